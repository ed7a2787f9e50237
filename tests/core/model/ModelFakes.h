// Stand-ins for the parts the song model asks (files, downloads, player, VK refresh, settings),
// registered for a test's scope on top of a fresh store.
#pragma once

#include "core/model/Song.h"
#include "core/model/SongModelServices.h"
#include "core/store/CoreStoreFixture.h"
#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "platform/dispatch/Dispatch.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tn_test {

// Reports a file as stored only if its uid is in `files`. Every delete request is appended to
// `deleted` in call order, with "<nil>" for a null uid, so tests can check both which files exist
// and which deletions were asked for.
struct FakeFiles : model::SongFileStorage {
    std::set<std::string> files;
    std::vector<std::string> deleted;
    bool hasSavedSongWithUID(const NSString* uid) override { return uid && files.count(uid->utf8()); }
    void deleteSongWithUID(const NSString* uid) override {
        deleted.push_back(uid ? uid->utf8() : "<nil>");
        if (uid) files.erase(uid->utf8());
    }
    rt::Ref<NSURL> localURLForSongWithUID(const NSString* uid) override {
        // Builds a path only for stored uids; for example, "r" in `files` gives the file URL
        // /songs/r.mp3, and any other uid gives null.
        if (!hasSavedSongWithUID(uid)) return nullptr;
        return NSURL::fileURLWithPath(NSString::with("/songs/" + uid->utf8() + ".mp3").get());
    }
};

struct FakeTransfers : model::SongTransferState {
    std::map<std::string, Transfer> transfers;
    Transfer unfinishedTransferForSongWithUID(const NSString* uid) override {
        // A null uid or a uid with no entry reports Transfer::None, so tests add entries only for
        // songs they want in flight.
        auto it = uid ? transfers.find(uid->utf8()) : transfers.end();
        return it == transfers.end() ? Transfer::None : it->second;
    }
};

struct FakePlayer : model::NowPlaying {
    std::string playing;
    // A null uid never matches. Otherwise exactly one uid, the one in `playing`, counts as
    // playing.
    bool isAudioPlayingNowSongWithUID(const NSString* uid) override { return uid && uid->utf8() == playing; }
};

// Records the uid of each song it is asked to refresh and never changes the song itself.
struct FakeUpdater : model::SongUpdater {
    std::vector<std::string> updated;
    // As the VK client does when the fetch fails: the closure still runs on the main queue.
    void updateSongCompleteBlock(Song* song, std::function<void()> completeBlock) override {
        rt::Ref<NSString> uid = song->uid();
        updated.push_back(uid ? uid->utf8() : "<nil>");
        // Posting the block instead of calling it means it never runs before this call returns, so
        // tests must run the main loop to see it.
        dispatch_async(dispatch_get_main_queue(), std::move(completeBlock));
    }
};

struct FakeSettings : model::AccountSettings {
    rt::Ref<NSString> user;
    rt::Ref<NSString> userId() override { return user; }
};

class ModelFixture : public CoreStoreFixture {
protected:
    // The store comes up first, then all five fakes are registered, so every test body runs
    // against them.
    void SetUp() override {
        CoreStoreFixture::SetUp();
        model::SongModelServices::setFileStorage(files);
        model::SongModelServices::setTransferState(transfers);
        model::SongModelServices::setNowPlaying(player);
        model::SongModelServices::setSongUpdater(updater);
        model::SongModelServices::setAccountSettings(settings);
    }
    // The services are cleared in reverse of SetUp, before the store goes down, so the next test
    // never sees this test's fakes.
    void TearDown() override {
        model::SongModelServices::setFileStorage(nullptr);
        model::SongModelServices::setTransferState(nullptr);
        model::SongModelServices::setNowPlaying(nullptr);
        model::SongModelServices::setSongUpdater(nullptr);
        model::SongModelServices::setAccountSettings(nullptr);
        CoreStoreFixture::TearDown();
    }

    // The element children of the root of an XML text.
    static std::vector<rt::Ref<XMLElement>> elements(const std::string& xml, std::string_view name) {
        rt::Ref<NSError> error;
        auto doc = XMLDocument::alloc()->initWithXMLStringOptionsError(xml, 0, &error);
        // A parse failure fails the current test with the parser's message but still returns an
        // empty list, so the caller's size assertion reports it too.
        EXPECT_TRUE(doc) << (error ? error->description() : std::string());
        return doc ? doc->rootElement()->elementsForName(name) : std::vector<rt::Ref<XMLElement>>{};
    }

    // Tests set and read fake state through these fields, for example `files->deleted` or
    // `settings->user`.
    std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
    std::shared_ptr<FakeTransfers> transfers = std::make_shared<FakeTransfers>();
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
};

}  // namespace tn_test
