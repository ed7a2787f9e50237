/*
 * Tests the lyrics settings screen, which fetches texts for downloaded favourite songs from the
 * mock VK server through audio.getLyrics. favourite() stores the demo user's song at an index as
 * cached with that index as its favourite order; given a non-empty text, it registers that text on
 * the server and puts the returned id on the song. The tests check which songs still count as
 * needing a text, that a tap or repeated calls run a single pass that issues one request at a time
 * with a delay driven by a manual clock, that a failed fetch leaves the song waiting with a
 * rebuilt button, and the preview pager's layout.
 */
#include "screens/settings/LyricsViewController.h"

#include "core/model/Lyrics.h"
#include "core/store/CoreDataStack.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/uikit/HeadlessDriver.h"
#include "screens/settings/ExtrasPanels.h"
#include "screens/settings/SettingsTesting.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using tn_test::runMainLoopUntil;

class LyricsViewControllerTest : public tn_test::SettingsScreenTest {
protected:
    LyricsViewControllerTest() {
        // Events are recorded as "name user_id", or "name -" when the attributes or the user id
        // are missing.
        ExtrasPanels::setEventListener([this](const std::string& name, const NSDictionary* attributes) {
            NSObject* user = attributes ? attributes->objectForKey(NSString::with("user_id").get()) : nullptr;
            events.push_back(name + " " + (user ? user->description() : "-"));
        });
    }
    // The listener captures this, so it is cleared before the fixture goes away.
    ~LyricsViewControllerTest() override { ExtrasPanels::setEventListener(nullptr); }

    // A downloaded song whose lyrics VK holds under a fresh identifier with the text.
    rt::Ref<Song> favourite(int index, const std::string& text) {
        rt::Ref<Song> song = storedSong(server.state().songs(demoUid()).at(static_cast<size_t>(index)));
        song->setIsCachedValue(true);
        song->setFavOrderValue(index);
        // An empty text leaves the song without a lyrics id, so that song is not counted as
        // needing a text.
        if (!text.empty()) song->setLyrics_id(NSString::with(server.state().setLyrics({}, text)).get());
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        return song;
    }
    rt::Ref<LyricsViewController> screen() {
        rt::Ref<LyricsViewController> c = LyricsViewController::alloc();
        c->initWithNibNameBundle("LyricsViewController", nullptr);
        app->content->pushViewControllerAnimated(c.get(), false);
        EXPECT_TRUE(c->isViewLoaded());
        return c;
    }
    size_t lyricsRequests() { return server.requests().count("/method/audio.getLyrics.xml"); }
    // "(nil)" stands for no Lyrics object or a Lyrics object without text, which keeps both apart
    // from an empty stored text.
    static std::string storedText(Song* song) {
        rt::Ref<Lyrics> lyrics = song->lyrics();
        rt::Ref<NSString> text = lyrics ? lyrics->text() : nullptr;
        return text ? text->utf8() : "(nil)";
    }

    std::vector<std::string> events;
};

TEST_F(LyricsViewControllerTest, ThreeSongsAreFetchedOneAfterAnotherAndTheButtonGoes) {
    // The manual clock holds back each next request until it is advanced.
    tn_test::ManualClock clock;
    std::vector<rt::Ref<Song>> songs = {favourite(0, "Первый текст"), favourite(1, "Second & text"),
                                        favourite(2, "Третий")};
    rt::Ref<Song> without = favourite(3, "");
    // This song has a lyrics id but already holds a Lyrics object whose text is empty. Together
    // with the song without an id, it leaves only the three songs with texts in the list.
    rt::Ref<Song> done = favourite(4, "");
    done->setLyrics_id(NSString::with("42").get());
    rt::Ref<Lyrics> empty = Lyrics::createOne();
    empty->setText(NSString::with("").get());
    done->setLyrics(empty.get());
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();

    rt::Ref<LyricsViewController> c = screen();
    saveScreen(c->view(), "LyricsViewController");
    EXPECT_EQ(events, (std::vector<std::string>{"Lyrics store opened " + demoUid()}));
    ASSERT_EQ(c->songsWithTextArray().size(), 3u);
    ASSERT_TRUE(c->updateButton());
    EXPECT_EQ(c->updateButton()->superview(), c->panelView());
    EXPECT_EQ(c->updateButton()->frame(), CGRectMake(180, 54, 100, 24));

    ASSERT_TRUE(tn_test::tapControl(c->updateButton()));
    // The button is disabled while the pass runs.
    EXPECT_FALSE(c->updateButton()->isEnabled());
    const std::string expected[] = {"Первый текст", "Second & text", "Третий"};
    for (size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(runMainLoopUntil([&] { return storedText(songs[i].get()) == expected[i]; }, 20.0));
        // After the i-th text arrives exactly i+1 requests have gone out, because the next request
        // is sent only once kNextRequestDelay has passed on the clock.
        EXPECT_EQ(lyricsRequests(), i + 1) << "the next request waits for its 0.01 s";
        clock.advance(LyricsViewController::kNextRequestDelay);
    }
    // Once every text is stored the list is empty and the button is removed.
    EXPECT_TRUE(c->songsWithTextArray().empty());
    EXPECT_EQ(c->updateButton(), nullptr);
    EXPECT_EQ(lyricsRequests(), 3u);
    EXPECT_EQ(storedText(without.get()), "(nil)");
    // The song that already had an empty text was never requested and keeps that text.
    EXPECT_EQ(storedText(done.get()), "");
}

TEST_F(LyricsViewControllerTest, ADoublePressRunsOnePassEachTextOnItsOwnSong) {
    std::vector<rt::Ref<Song>> songs = {favourite(0, "one"), favourite(1, "two"), favourite(2, "three")};
    rt::Ref<LyricsViewController> c = screen();
    c->downloadTextsForAllSongs();
    // The second call, made while the pass is running, starts no second pass: three requests go
    // out, not six, and each text lands on its own song.
    c->downloadTextsForAllSongs();
    EXPECT_TRUE(c->isPassRunning());
    ASSERT_TRUE(runMainLoopUntil([&] { return !c->isPassRunning(); }, 20.0));
    EXPECT_EQ(lyricsRequests(), 3u);
    EXPECT_EQ(storedText(songs[0].get()), "one");
    EXPECT_EQ(storedText(songs[1].get()), "two");
    EXPECT_EQ(storedText(songs[2].get()), "three");
}

TEST_F(LyricsViewControllerTest, ASongWithoutATextStaysWaitingAndTheButtonIsRebuilt) {
    rt::Ref<Song> song = favourite(0, "never");
    // The next audio.getLyrics call fails with error code 100; the later press succeeds, which
    // shows that only that one call fails.
    server.state().failMethod("audio.getLyrics", 100, {}, 1);
    rt::Ref<LyricsViewController> c = screen();
    // Keeps a reference to the first button so the test can see that it is replaced and removed
    // from the panel.
    rt::Ref<StyledButton> first(c->updateButton());
    c->downloadTextsForAllSongs();
    ASSERT_TRUE(runMainLoopUntil([&] { return !c->isPassRunning(); }, 20.0));
    EXPECT_EQ(storedText(song.get()), "(nil)");
    // A Lyrics object now exists but has no text, and the song still counts as waiting. The song
    // with an empty text in the first test counted as done.
    ASSERT_TRUE(song->lyrics());
    ASSERT_EQ(c->songsWithTextArray().size(), 1u);
    ASSERT_TRUE(c->updateButton());
    EXPECT_NE(c->updateButton(), first.get());
    EXPECT_EQ(first->superview(), nullptr) << "the old button leaves the panel";
    EXPECT_TRUE(c->updateButton()->isEnabled());
    // The next press fetches it.
    c->downloadTextsForAllSongs();
    ASSERT_TRUE(runMainLoopUntil([&] { return !c->isPassRunning(); }, 20.0));
    EXPECT_EQ(storedText(song.get()), "never");
    EXPECT_EQ(c->updateButton(), nullptr);
}

TEST_F(LyricsViewControllerTest, WithNothingToFetchThereIsNoButton) {
    favourite(0, "");
    rt::Ref<LyricsViewController> c = screen();
    EXPECT_EQ(c->updateButton(), nullptr);
    // With nothing to fetch, the preview pager shows two pages of 220 by 300.
    EXPECT_EQ(c->itemCount(c->scrollViewPreview()), 2);
    EXPECT_EQ(c->scrollViewPreview()->pageSize(), CGSizeMake(220, 300));
    rt::Ref<UIView> page = c->viewForItemAtIndex(c->scrollViewPreview(), 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->frame().size, CGSizeMake(220, 300));
    EXPECT_EQ(page->contentMode(), UIViewContentModeCenter);
    // The scroll callback moves the page control to the shown page.
    c->scrollViewDidScrolltoPage(1);
    EXPECT_EQ(c->pageControl()->currentPage(), 1);
    c->viewWillAppear(false);
    // viewWillAppear sets the content height to 540 and keeps the scroll view's own width.
    EXPECT_EQ(c->scrollView()->contentSize(), CGSizeMake(c->scrollView()->frame().size.width, 540));
}

}  // namespace
