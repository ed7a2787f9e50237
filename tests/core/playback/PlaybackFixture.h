// For the playback tests: a fresh sandbox and store, a local storage of the test's own in the
// sandbox's Documents answering the song model's file questions, and songs made in the store.
#pragma once

#include "core/model/Song.h"
#include "core/model/SongModelServices.h"
#include "core/storage/LocalStorage.h"
#include "core/store/CoreStoreFixture.h"

#include <memory>
#include <string>

namespace tn_test {

class PlaybackFixture : public CoreStoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A song in the main context, saved.
    rt::Ref<Song> makeSong(const std::string& uid, const std::string& url, bool cached = false,
                           const std::string& title = "Song", const std::string& artist = "Artist");
    std::string songsPath() const { return documents() + "/Songs"; }

    rt::Ref<LocalStorage> storage;

private:
    std::shared_ptr<model::SongFileStorage> files_;
};

}  // namespace tn_test
