/*
 * Extends the store fixture with a LocalStorage rooted in the test's documents folder. For the
 * length of each test it gives the song model a file-storage adapter over that storage. makeSong
 * saves each song through the current thread's context before returning it.
 */
#include "PlaybackFixture.h"

#include "core/storage/VTConfiguration.h"

namespace tn_test {

namespace {

// The song model's questions about files, answered by the test's storage.
class StorageFiles : public model::SongFileStorage {
public:
    explicit StorageFiles(LocalStorage* storage) : storage_(storage) {}
    // A null uid answers false here and is not passed on to the storage; the two calls below treat
    // null the same way.
    bool hasSavedSongWithUID(const NSString* uid) override { return uid && storage_->hasSavedSongWithUID(uid->utf8()); }
    void deleteSongWithUID(const NSString* uid) override {
        if (uid) storage_->deleteSongWithUID(uid->utf8());
    }
    rt::Ref<NSURL> localURLForSongWithUID(const NSString* uid) override {
        return uid ? storage_->localURLForSongWithUID(uid->utf8()) : nullptr;
    }

private:
    rt::Ref<LocalStorage> storage_;
};

}  // namespace

void PlaybackFixture::SetUp() {
    CoreStoreFixture::SetUp();
    // The configuration file is looked for in the documents folder, with no defaults path.
    auto configuration = VTConfiguration::alloc()->initWithPathDefaultsPath(documents() + "/appconfig.plist", std::nullopt);
    storage = LocalStorage::alloc()->initWithDocumentsPathConfiguration(documents(), configuration.get());
    files_ = std::make_shared<StorageFiles>(storage.get());
    // Registered once storage exists; TearDown clears it before the store fixture is torn down.
    model::SongModelServices::setFileStorage(files_);
}

void PlaybackFixture::TearDown() {
    model::SongModelServices::setFileStorage(nullptr);
    CoreStoreFixture::TearDown();
}

rt::Ref<Song> PlaybackFixture::makeSong(const std::string& uid, const std::string& url, bool cached,
                                        const std::string& title, const std::string& artist) {
    rt::Ref<Song> song = Song::createOne();
    song->setUid(NSString::with(uid).get());
    song->setUrl(NSString::with(url).get());
    song->setIsCachedValue(cached);
    song->setTitle(NSString::with(title).get());
    song->setArtist(NSString::with(artist).get());
    // Saved at once, so the song is in the store before the test passes it to a service.
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    return song;
}

}  // namespace tn_test
