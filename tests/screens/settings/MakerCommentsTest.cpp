/*
 * Tests posting comments to the maker's VK pages through MakerComments, against the mock VK server
 * and signed in as the demo account. post() sends a comment and waits up to 20 s for its result
 * callback. The tests check each kind's API method, owner and topic, that the text arrives
 * unchanged, the success alert and what each of its two buttons does, and that any reply other
 * than an acceptance gives NoReply or Refused with no alert, where error code 7 also triggers a
 * fresh sign-in.
 */
#include "screens/settings/MakerComments.h"

#include "core/vk/VKTesting.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tn_test::runMainLoopUntil;

class MakerCommentsTest : public tn_test::VKTest {
protected:
    MakerCommentsTest() { signInDemoAccount(); }
    // Dismissing in the destructor keeps alerts from one test out of the next.
    ~MakerCommentsTest() override { dismissAlerts(); }

    // Posts and waits for the end.
    MakerComments::Result post(MakerComments::Kind kind, const std::string& text) {
        std::optional<MakerComments::Result> result;
        MakerComments::postComment(kind, text, [&](MakerComments::Result r) { result = r; });
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 20.0));
        // If the callback never came, the result is NoReply, which is also a real result of the
        // empty-reply case; a timeout is told apart from it only by the failed EXPECT above.
        return result.value_or(MakerComments::Result::NoReply);
    }
    static void dismissAlerts() {
        // Index -1 dismisses an alert without choosing any of its buttons.
        for (const rt::Ref<UIAlertView>& alert : UIAlertView::shownAlerts()) alert->dismissWithClickedButtonIndexAnimated(-1, false);
    }
};

TEST_F(MakerCommentsTest, EachKindGoesToItsPlaceWithTheTextIntact) {
    // The text mixes Cyrillic with "&", "=", "?", "+", "#" and "%", which must all be escaped in a
    // request body, so the check below proves they arrive intact.
    const std::string text = "Ну & что = ответ? +1 #тег 100%";
    struct Case {
        MakerComments::Kind kind;
        std::string method, kindName, owner, topic, page;
    };
    // Feedback goes to a wall post through wall.addComment; the other two kinds go to different
    // board topics of one owner through board.addComment.
    const Case cases[] = {
        {MakerComments::Feedback, "/method/wall.addComment.xml", "wall", "-73217204", "4",
         "https://vk.com/wall-73217204_4"},
        {MakerComments::JobApplication, "/method/board.addComment.xml", "board", "73217205", "28716143",
         "https://vk.com/topic-73217205_28716143"},
        {MakerComments::Wish, "/method/board.addComment.xml", "board", "73217205", "28716144",
         "https://vk.com/topic-73217205_28716144"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // Counting first lets each case check that exactly one new comment was stored.
        size_t before = server.state().comments().size();
        EXPECT_EQ(post(c.kind, text), MakerComments::Result::Posted);
        std::vector<mockvk::Comment> comments = server.state().comments();
        ASSERT_EQ(comments.size(), before + 1);
        EXPECT_EQ(comments.back().kind, c.kindName);
        EXPECT_EQ(comments.back().ownerId, c.owner);
        EXPECT_EQ(comments.back().topicId, c.topic);
        EXPECT_EQ(comments.back().text, text);
        EXPECT_EQ(comments.back().uid, demoUid());
        EXPECT_EQ(MakerComments::pageAddress(c.kind), c.page);

        // The success alert: "Просмотреть" opens the page, "Нет, спасибо" nothing.
        std::vector<rt::Ref<UIAlertView>> alerts = UIAlertView::shownAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Сообщение отправлено");
        EXPECT_EQ(alerts[0]->message(), "Ваше сообщение отправлено на страницу \"Тунорина\" в VK");
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Просмотреть");
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "Нет, спасибо");
        size_t opened = UIApplication::sharedApplication()->openedURLs().size();
        // Tapping the first button opens exactly one URL: the kind's page address.
        ASSERT_TRUE(alerts[0]->raiseButtonTap(0));
        ASSERT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened + 1);
        EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().back()->absoluteString()->utf8(), c.page);
        EXPECT_TRUE(runMainLoopUntil([] { return UIAlertView::shownAlerts().empty(); }, 5.0));
    }
    // The second button opens nothing.
    post(MakerComments::Wish, "again");
    size_t opened = UIApplication::sharedApplication()->openedURLs().size();
    ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
    ASSERT_TRUE(UIAlertView::shownAlerts()[0]->raiseButtonTap(1));
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened);
}

TEST_F(MakerCommentsTest, RepliesOtherThanAnAcceptanceShowNothing) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        MakerComments::Result result;
        bool signsInAgain;
    };
    const Case cases[] = {
        {"empty reply",
         [&] { server.faults().add("/method/board.addComment.xml", mockvk::Fault::body(""), 1); },
         MakerComments::Result::NoReply, false},
        {"code 7 signs in again silently", [&] { server.state().failMethod("board.addComment", 7, {}, 1); },
         MakerComments::Result::Refused, true},
        {"code 5", [&] { server.state().failMethod("board.addComment", 5, {}, 1); }, MakerComments::Result::Refused,
         false},
        {"not a VK reply",
         [&] {
             server.faults().add("/method/board.addComment.xml",
                                 mockvk::Fault::body("<html><body>Bad gateway</body></html>", "text/html"), 1);
         },
         MakerComments::Result::Refused, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of sign-in requests is taken before each case so that only that case's
        // sign-ins are compared.
        size_t signIns = server.requests().count("/authorize");
        c.arrange();
        EXPECT_EQ(post(MakerComments::Wish, "wish"), c.result);
        // No failure case shows an alert, neither a success alert nor an error one.
        EXPECT_TRUE(UIAlertView::shownAlerts().empty());
        if (c.signsInAgain) {
            // The fresh sign-in may finish after the result is delivered, so the test polls for it
            // instead of checking at once.
            EXPECT_TRUE(runMainLoopUntil([&] { return server.requests().count("/authorize") > signIns; }, 20.0));
        } else {
            EXPECT_EQ(server.requests().count("/authorize"), signIns);
        }
    }
}

}  // namespace
