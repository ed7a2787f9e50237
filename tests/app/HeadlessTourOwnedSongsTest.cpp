// The program's headless tour when VK's search finds only songs the user owns (an artist of the
// user's own list): the tour lists what VK found, in VK's order, passes over the hits whose files
// are already on the device, downloads the first that is not yet a favourite and plays it; when
// every hit is a favourite it plays the first as it is. One run of the program per process: the
// tests are the binary's shards.
#include "app/HeadlessProgram.h"

#include "HeadlessTesting.h"

#include "core/model/Song.h"
#include "core/storage/LocalStorage.h"
#include "mockvk/Mp3Generator.h"
#include "mockvk/Server.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class HeadlessTourTest : public tn_test::HeadlessProgramFixture {
protected:
    static constexpr const char* kQuery = "Harbour Lights";

    // The program searching for kQuery, with three songs of the user's list that match it (and
    // nothing else in VK does); the files of the first `saved` are on the device already, so the
    // synchronisation makes them favourites. Runs the program until the tour has ended.
    void runTour(size_t saved) {
        app::ProgramOptions programOptions = options();
        programOptions.query = kQuery;
        program_ = std::make_unique<app::HeadlessProgram>(programOptions);
        ASSERT_NE(program_->localServer(), nullptr);
        mockvk::State& vk = program_->localServer()->state();
        for (const char* title : {"Harbour Lights", "Harbour Lights (live)", "Harbour Lights (demo)"}) {
            mockvk::Song song;
            song.ownerId = vk.account().uid;
            song.artist = "Quay";
            song.title = title;
            owned.push_back(vk.addSong(song));
        }
        ASSERT_EQ(vk.search(kQuery).size(), owned.size());
        for (size_t i = 0; i < saved; ++i) {
            std::string mp3 = mockvk::Mp3Generator::generate({.title = owned[i].title, .artist = "Quay", .seconds = 1});
            LocalStorage::sharedInstance()->saveSongWithPathData(owned[i].aid + ".mp3",
                                                                 NSData::dataWithBytes(mp3.data(), mp3.size()).get());
        }
        ASSERT_TRUE(launch(*program_, &delegate_));
        ASSERT_TRUE(runUntil([&] { return program_->tour().isFinished() || program_->signInFailed(); }));
        for (const std::string& line : lines()) std::printf("| %s\n", line.c_str());
        EXPECT_FALSE(program_->signInFailed());
        EXPECT_TRUE(program_->tour().completed());
        EXPECT_LT(find("search: nothing found"), 0);
    }
    void TearDown() override { end(delegate_.get()); }
    static size_t favourites() {
        rt::Ref<NSArray> all = Song::findAllFavoritesSongs();
        return all ? all->count() : 0;
    }

    std::vector<mockvk::Song> owned;

private:
    std::unique_ptr<app::HeadlessProgram> program_;
    rt::Ref<TunorinAppDelegate> delegate_;
};

TEST_F(HeadlessTourTest, WhenEveryHitIsTheUsersOwnTheFirstNotYetAFavouriteIsDownloaded) {
    runTour(1);
    expectInOrder({"library: 43 songs, 3 albums, 1 favourites", "search: \"Harbour Lights\"", "search: 3 songs found",
                   "  1. Quay — Harbour Lights", "  2. Quay — Harbour Lights (live)", "  3. Quay — Harbour Lights (demo)",
                   "download: Quay — Harbour Lights (live) into the favourites", "download: saved ",
                   "player: playing Quay — Harbour Lights (live)", "tour: done"});
    // Downloaded into the favourites, and still one of the user's own songs.
    rt::Ref<Song> downloaded = Song::findOneWithUID(NSString::with(owned[1].aid).get());
    ASSERT_TRUE(downloaded);
    EXPECT_TRUE(downloaded->isCachedValue());
    EXPECT_FALSE(downloaded->isTempValue());
    EXPECT_FALSE(downloaded->favOnlyValue());
    EXPECT_TRUE(LocalStorage::sharedInstance()->hasSavedSongWithUID(owned[1].aid));
    EXPECT_EQ(favourites(), 2u);
}

TEST_F(HeadlessTourTest, WhenEveryHitIsAFavouriteTheFirstPlaysAsItIs) {
    runTour(3);
    expectInOrder({"library: 43 songs, 3 albums, 3 favourites", "search: 3 songs found",
                   "download: Quay — Harbour Lights is a favourite already",
                   "player: playing Quay — Harbour Lights (", "tour: done"});
    EXPECT_NE(lines()[static_cast<size_t>(find("player: playing"))].find("from the saved file"), std::string::npos);
    EXPECT_LT(find("download: saved "), 0) << "nothing is downloaded again";
    EXPECT_EQ(favourites(), 3u);
}

}  // namespace
