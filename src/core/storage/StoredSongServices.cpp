/*
 * Connects the model's file-storage and account interfaces to the shared LocalStorage and
 * TunorinSettings, passing identifiers on as UTF-8 text; a nil identifier answers NO, does nothing
 * or gives nil.
 */
#include "core/storage/StoredSongServices.h"

#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"

bool StoredSongFiles::hasSavedSongWithUID(const NSString* uid) {
    return uid && LocalStorage::sharedInstance()->hasSavedSongWithUID(uid->utf8());
}

void StoredSongFiles::deleteSongWithUID(const NSString* uid) {
    if (uid) LocalStorage::sharedInstance()->deleteSongWithUID(uid->utf8());
}

rt::Ref<NSURL> StoredSongFiles::localURLForSongWithUID(const NSString* uid) {
    return uid ? LocalStorage::sharedInstance()->localURLForSongWithUID(uid->utf8()) : nullptr;
}

rt::Ref<NSString> SettingsAccount::userId() {
    std::optional<std::string> id = TunorinSettings::sharedInstance()->userId();
    // No stored id gives nil; a stored empty id stays an empty string.
    return id ? NSString::with(*id) : nullptr;
}
