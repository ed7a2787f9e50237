/*
 * Tests the lyrics task two ways. One is the static call's callback; the other runs a task through
 * runTasks and watches LyricsLoadingFinishedNotification. The helpers turn nil into "(nil)" and no
 * notice into "(none)" so plain strings can be compared. Empty or unknown lyrics and dropped
 * requests give nil, and only long enough text is announced.
 */
#include "core/vk/VKLyricsGetTask.h"
#include "core/vk/VKTesting.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tn_test::runMainLoopUntil;

class VKLyricsGetTaskTest : public tn_test::VKTest {
protected:
    VKLyricsGetTaskTest() { signInDemoAccount(); }

    // The closure's answer: the text, or "(nil)".
    std::string lyrics(const std::string& lyricsId) {
        // The optional tells a callback that delivered nil apart from one that never ran.
        std::optional<std::string> answer;
        VKLyricsGetTask::lyricsForLyricsIdWithCallback(lyricsId, [&](NSString* text) {
            answer = text ? text->utf8() : "(nil)";
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
        // "(no answer)" appears only when the main loop timed out before the callback.
        return answer.value_or("(no answer)");
    }
    // What the task announced, or "(none)".
    std::string announced(const std::string& lyricsId) {
        std::string text = "(none)";
        // The observer is added before the task runs and removed after, so only this task's notice
        // is captured; the test relies on it arriving before runTasks returns.
        rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            LyricsLoadingFinishedNotification.get(), nullptr, nullptr,
            [&](NSNotification* note) { text = note->object() ? note->object()->description() : "(nil)"; });
        rt::Ref<Song> song = Song::createOne();
        song->setLyrics_id(NSString::with(lyricsId).get());
        rt::Ref<VKLyricsGetTask> task = VKLyricsGetTask::alloc()->initWithSong(song.get());
        EXPECT_EQ(task->lyricsId(), lyricsId);
        // The task finishes Done even when it announces nothing, as for the empty and
        // ten-character texts.
        EXPECT_EQ(runTasks({task}), TaskFinishReasonDone);
        NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
        return text;
    }
};

// Empty text comes back as nil, ten characters reach the callback unchanged, and the long text
// keeps its newlines and ampersand.
TEST_F(VKLyricsGetTaskTest, EmptyShortAndLongTexts) {
    const std::string longText = "Line one\nLine two & more\nLine three";
    server.state().setLyrics("5001", "");
    server.state().setLyrics("5002", "0123456789");
    server.state().setLyrics("5003", longText);

    EXPECT_EQ(lyrics("5001"), "(nil)");
    EXPECT_EQ(lyrics("5002"), "0123456789");
    EXPECT_EQ(lyrics("5003"), longText);
    EXPECT_EQ(lyrics("4040"), "(nil)");  // VK has no such lyrics

    EXPECT_EQ(announced("5001"), "(none)");
    EXPECT_EQ(announced("5002"), "(none)");  // ten characters are no lyrics to announce
    EXPECT_EQ(announced("5003"), longText);
}

TEST_F(VKLyricsGetTaskTest, FailedRequestGivesNil) {
    server.state().setLyrics("5003", "A text long enough to count");
    // A dropped connection gives the static call nil, and a task for the same id ends Failed with
    // an error set.
    server.faults().add("/method/audio.getLyrics.xml", mockvk::Fault::drop());
    EXPECT_EQ(lyrics("5003"), "(nil)");
    // No song is given, so the id is set afterwards through setLyricsId before running.
    rt::Ref<VKLyricsGetTask> task = VKLyricsGetTask::alloc()->initWithSong(nullptr);
    task->setLyricsId(std::string("5003"));
    EXPECT_EQ(runTasks({task}), TaskFinishReasonFailed);
    EXPECT_TRUE(task->error());
}

}  // namespace
