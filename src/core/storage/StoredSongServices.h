// The song model's view of what the application keeps: the song files in local storage and the
// signed-in user in the settings. The program registers these; tests that run the model against
// the real storage register the same ones.
#pragma once

#include "core/model/SongModelServices.h"

class StoredSongFiles : public model::SongFileStorage {
public:
    bool hasSavedSongWithUID(const NSString* uid) override;
    void deleteSongWithUID(const NSString* uid) override;
    rt::Ref<NSURL> localURLForSongWithUID(const NSString* uid) override;
};

class SettingsAccount : public model::AccountSettings {
public:
    rt::Ref<NSString> userId() override;
};
