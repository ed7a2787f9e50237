/*
 * Tests the sheet that shares the current song on the user's wall, run against the mock VK server.
 * Each test stores a song, presents the sheet on the content navigation controller, calls
 * `sendToWall`, and then reads the server's recorded requests and state. It checks the request
 * chain (cover upload, photo save, an optional copy of the audio, the wall post), the multipart
 * body and attachment text on their own, what happens when the wall switch is off, how each wall
 * reply maps to an alert or to nothing, and how the panel's layout depends on the title.
 */
#include "screens/settings/TellFriendsController.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISwitch.h"
#include "platform/graphics/GraphicsTesting.h"
#include "screens/settings/SettingsTesting.h"
#include "support/widgets/progresshud/ProgressHUD.h"

#include <gtest/gtest.h>

namespace {

using tn_test::runMainLoopUntil;

// Builds a 40×40 opaque red image at scale 1, which gives the sheet a cover so the photo upload
// steps run.
rt::Ref<UIImage> cover() {
    UIGraphicsBeginImageContextWithOptions({40, 40}, true, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 40, 40));
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

class TellFriendsControllerTest : public tn_test::SettingsScreenTest {
protected:
    // The sheet for the song, presented on the content navigation controller as the player does.
    rt::Ref<TellFriendsController> sheet(Song* song) {
        // Waits until no earlier sheet is still presented, because the content controller can
        // present only one at a time and table cases reuse it.
        EXPECT_TRUE(runMainLoopUntil([&] { return app->content->presentedViewController() == nullptr; }, 5.0));
        rt::Ref<TellFriendsController> c = TellFriendsController::alloc();
        // An empty nib name is passed, so the sheet builds its views in code.
        c->initWithNibNameBundle("", nullptr);
        c->setSong(song);
        app->content->presentViewControllerAnimatedCompletion(c.get(), false, nullptr);
        return c;
    }
    mockvk::Song friendSong() {
        std::vector<mockvk::User> friends = server.state().friends(demoUid());
        // Takes the first song of the demo user's first friend, so it belongs to someone else and
        // triggers the copy to the user's list.
        return server.state().songs(friends.at(0).uid).at(0);
    }
    mockvk::Song ownSong() { return server.state().songs(demoUid()).at(0); }
    // The text of the message overlay on the root view (empty without one).
    std::string overlayText() {
        ProgressHUD* hud = ProgressHUD::HUDForView(app->content->view());
        // With no HUD on the root view the result is an empty string, which lets tests compare
        // against "" to mean no overlay.
        return hud ? hud->labelText() : "";
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server.requests().all()) {
            // The token check's own calls are not the chain's.
            if (r.path == "/method/getUserSettings.xml") continue;
            // `rfind(prefix, 0) == 0` is a starts-with test; only API method and upload paths are
            // kept, in the order the server got them.
            if (r.path.rfind("/method/", 0) == 0 || r.path.rfind("/upload/", 0) == 0) out.push_back(r.path);
        }
        return out;
    }
};

TEST_F(TellFriendsControllerTest, AFriendsSongGoesToTheWallWithItsCoverAudioAndLink) {
    // The artist and title contain &, #, = and ?, so the label and the post message show whether
    // they pass through unchanged.
    rt::Ref<Song> song = storedSong(friendSong(), "AC&DC #1", "Back = Black & Blue?");
    rt::Ref<TellFriendsController> c = sheet(song.get());
    saveScreen(c->view(), "TellFriendsController");
    // Black around the panel, white inside it.
    rt::Ref<UIImage> shot = c->view()->snapshotImage();
    ASSERT_TRUE(shot);
    // Pixel (3, 300) lies outside the panel and must be black; pixel (160, 84) lies inside and
    // must be white, each within 8 per channel.
    EXPECT_TRUE(tn_test::near(tn_test::pixel(shot->CGImage(), 3, 300), tn_test::RGBA{0, 0, 0, 255}, 8));
    EXPECT_TRUE(tn_test::near(tn_test::pixel(shot->CGImage(), 160, 44 + 10 + 30), tn_test::RGBA{255, 255, 255, 255}, 8));
    EXPECT_EQ(c->listeningMusicLabel()->text(), "AC&DC #1 - Back = Black & Blue?");
    // Setting a cover by hand is what makes the send begin with the photo upload.
    c->albumImageView()->setImage(cover().get());
    // The log is cleared so `paths()` lists only the calls the send makes.
    server.requests().clear();

    c->sendToWall();
    EXPECT_TRUE(runMainLoopUntil([&] { return app->content->presentedViewController() == nullptr; }, 5.0))
        << "the sheet closes as soon as the user sends";
    ASSERT_TRUE(runMainLoopUntil([&] { return !server.state().wallPosts().empty(); }, 20.0));
    ASSERT_TRUE(runMainLoopUntil([&] { return overlayText() == "Отправлено на стену"; }, 20.0));
    // The song's copy to the user's list goes out beside the post, unanswered: it may reach the
    // server before or after the post, and after the post's reply.
    ASSERT_TRUE(runMainLoopUntil([&] { return server.requests().count("/method/audio.add.xml") == 1; }, 20.0));

    std::vector<std::string> calls = paths();
    std::vector<std::string> expected = {"/method/photos.getWallUploadServer",
                                         "/upload/wall/" + demoUid(), "/method/photos.saveWallPhoto",
                                         "/method/audio.add.xml", "/method/wall.post"};
    ASSERT_EQ(calls.size(), expected.size());
    // The audio copy and the wall post can arrive in either order, so if the post came fourth the
    // two are swapped to match `expected`. For example, [..., wall.post, audio.add.xml] becomes
    // [..., audio.add.xml, wall.post].
    if (calls[3] == "/method/wall.post") std::swap(calls[3], calls[4]);
    // Only each expected prefix is compared, because recorded paths can be longer, such as a
    // method name followed by a suffix.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].substr(0, expected[i].size()), expected[i]) << i;

    // The upload: one photo part, the body closed by the final delimiter.
    std::vector<mockvk::Upload> uploads = server.state().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].fieldName, "photo");
    EXPECT_EQ(uploads[0].fileName, "Tunorin.png");
    EXPECT_EQ(uploads[0].contentType, "image/png");
    // Bytes 1 to 3 of a PNG file are the letters PNG, after the 0x89 lead byte of its signature.
    EXPECT_EQ(uploads[0].data.substr(1, 3), "PNG");
    // server, photo and hash went on as the upload gave them.
    std::optional<localserver::RecordedRequest> save = server.requests().last("/method/photos.saveWallPhoto");
    ASSERT_TRUE(save);
    // The save call must pass back exactly the photo and hash values the upload returned, plus
    // some server value.
    EXPECT_EQ(save->param("photo"), uploads[0].photoHash);
    EXPECT_EQ(save->param("hash"), uploads[0].hash);
    EXPECT_TRUE(save->param("server"));

    std::vector<mockvk::WallPost> posts = server.state().wallPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, "AC&DC #1 - Back = Black & Blue?");
    mockvk::Song source = friendSong();
    // The order is saved photo, then the friend's audio as audio<owner>_<aid>, then the store link
    // from the configuration.
    EXPECT_EQ(posts[0].attachments, (std::vector<std::string>{uploads[0].savedPhotoId,
                                                              "audio" + source.ownerId + "_" + source.aid,
                                                              tn::Configuration::current().storeLink}));
    EXPECT_EQ(posts[0].ownerId, demoUid());
    ASSERT_EQ(server.state().addedAudio().size(), 1u);
    EXPECT_EQ(server.state().addedAudio()[0].sourceAid, source.aid);
}

TEST(TellFriendsControllerBodyTest, TheUploadBodyEndsWithTheClosingDelimiter) {
    rt::Ref<NSData> png = NSData::dataWithBytes(std::string_view("\x89PNG\r\n\x1a\n"));
    // This is a static helper, tested without a controller: one photo part named Tunorin.png, then
    // the boundary closed with a trailing "--".
    rt::Ref<NSData> body = TellFriendsController::multipartBody("0xKhTmLbOuNdArY-B", png.get());
    std::string text(static_cast<const char*>(body->bytes()), body->length());
    EXPECT_EQ(text,
              "--0xKhTmLbOuNdArY-B\r\n"
              "Content-Disposition: form-data; name=\"photo\"; filename=\"Tunorin.png\"\r\n"
              "Content-Type: image/png\r\n\r\n"
              "\x89PNG\r\n\x1a\n"
              "\r\n--0xKhTmLbOuNdArY-B--\r\n");
    EXPECT_EQ(TellFriendsController::attachmentText("photo1_2", "audio3_4", "http://s/app"), "photo1_2,audio3_4,http://s/app");
    // Both an empty photo id and a missing one drop the photo, so the text begins with the audio.
    EXPECT_EQ(TellFriendsController::attachmentText("", "audio3_4", "http://s/app"), "audio3_4,http://s/app");
    EXPECT_EQ(TellFriendsController::attachmentText(std::nullopt, "audio3_4", "http://s/app"), "audio3_4,http://s/app");
}

TEST_F(TellFriendsControllerTest, TheUsersOwnSongWithoutACoverPostsAudioAndLinkOnly) {
    rt::Ref<Song> song = storedSong(ownSong());
    rt::Ref<TellFriendsController> c = sheet(song.get());
    c->sendToWall();
    ASSERT_TRUE(runMainLoopUntil([&] { return overlayText() == "Отправлено на стену"; }, 20.0));
    std::vector<mockvk::WallPost> posts = server.state().wallPosts();
    ASSERT_EQ(posts.size(), 1u);
    // There is no cover and the song is the user's own, so only the audio and the link are
    // attached, and neither the photo save nor audio.add runs.
    EXPECT_EQ(posts[0].attachments.size(), 2u);
    EXPECT_EQ(server.requests().count("/method/audio.add.xml"), 0u);
    EXPECT_EQ(server.requests().count("/method/photos.saveWallPhoto"), 0u);
}

TEST_F(TellFriendsControllerTest, WithTheWallSwitchOffTheAudioIsAddedToTheList) {
    struct Case {
        std::string name;
        bool own;
        std::function<void()> arrange;
        std::string overlay, alert;
        size_t addCalls;
    };
    // With the switch off nothing goes to the wall. The user's own song needs no copy (0 add
    // calls), a friend's song is copied once, and a VK error 15 or an empty reply shows an error
    // alert instead of an overlay.
    const Case cases[] = {
        {"own song: nothing to send", true, [] {}, "Аудиозапись уже добавлена", "", 0},
        {"friend's song added", false, [] {}, "Аудиозапись добавлена", "", 1},
        {"VK error", false, [&] { server.state().failMethod("audio.add", 15, {}, 1); }, "", "Ошибка на сервере", 1},
        {"no reply", false, [&] { server.faults().add("/method/audio.add.xml", mockvk::Fault::body(""), 1); }, "",
         "Нет соединения с интернетом", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's overlay, so `overlayText()` starts empty and cannot match a
        // stale message.
        ProgressHUD::hideAllHUDsForViewAnimated(app->content->view(), false);
        // Clears the request log, so the add and post counts below belong to this case only.
        server.requests().clear();
        // The fault is set up before the sheet exists, so it is already in place for the sheet's
        // first request.
        c.arrange();
        rt::Ref<Song> song = storedSong(c.own ? ownSong() : friendSong());
        rt::Ref<TellFriendsController> sheetController = sheet(song.get());
        sheetController->sendSwitch()->setOn(false);
        sheetController->sendToWall();
        if (!c.overlay.empty()) {
            ASSERT_TRUE(runMainLoopUntil([&] { return overlayText() == c.overlay; }, 20.0));
            EXPECT_TRUE(UIAlertView::shownAlerts().empty());
        } else {
            ASSERT_TRUE(runMainLoopUntil([&] { return !UIAlertView::shownAlerts().empty(); }, 20.0));
            EXPECT_EQ(UIAlertView::shownAlerts()[0]->title(), "Ошибка!");
            EXPECT_EQ(UIAlertView::shownAlerts()[0]->message(), c.alert);
            // Every failing case must show an alert and leave no overlay.
            EXPECT_EQ(overlayText(), "");
            dismissAlerts();
        }
        EXPECT_EQ(server.requests().count("/method/audio.add.xml"), c.addCalls);
        // Whatever the outcome, a switched-off send must never call `wall.post`.
        EXPECT_EQ(server.requests().count("/method/wall.post"), 0u);
    }
}

TEST_F(TellFriendsControllerTest, TheWallReplyDecidesTheMessage) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string overlay, alert;
    };
    // A VK error shows the server's own text. A non-JSON body shows the fixed connection message.
    // An empty reply shows no alert at all.
    const Case cases[] = {
        {"VK's own error text", [&] { server.state().failMethod("wall.post", 214, "Access to adding post denied", 1); },
         "", "Access to adding post denied"},
        {"not JSON",
         [&] { server.faults().add("/method/wall.post", mockvk::Fault::body("<html>gateway</html>", "text/html"), 1); },
         "", "Нет соединения с интернетом"},
        {"no reply", [&] { server.faults().add("/method/wall.post", mockvk::Fault::body(""), 1); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests().clear();
        c.arrange();
        rt::Ref<TellFriendsController> controller = sheet(storedSong(ownSong()).get());
        controller->sendToWall();
        // Waits for the post to reach the server before looking for its outcome.
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requests().count("/method/wall.post") == 1; }, 20.0));
        if (!c.alert.empty()) {
            ASSERT_TRUE(runMainLoopUntil([&] { return !UIAlertView::shownAlerts().empty(); }, 20.0));
            EXPECT_EQ(UIAlertView::shownAlerts()[0]->message(), c.alert);
            dismissAlerts();
        } else {
            // The reply has been handled once the request object has let go of the sheet.
            rt::Weak<TellFriendsController> weak(controller);
            controller = nullptr;
            EXPECT_TRUE(runMainLoopUntil([&] { return !weak.lock(); }, 20.0));
            EXPECT_TRUE(UIAlertView::shownAlerts().empty());
        }
        // In none of these cases may the success overlay appear.
        EXPECT_EQ(overlayText(), "");
    }
}

TEST_F(TellFriendsControllerTest, ATwoLineTitleMakesThePanelTaller) {
    rt::Ref<TellFriendsController> one = sheet(storedSong(ownSong(), "A", "B").get());
    CGFloat shortPanel = one->panelView()->frame().size.height;
    // Content height is the panel height plus 60 once the panel is over 400, otherwise 461. For
    // example, a panel of 420 gives 480 and a panel of 380 gives 461.
    EXPECT_EQ(one->scrollView()->contentSize().height, shortPanel > 400 ? shortPanel + 60 : 461);
    // The first sheet is dismissed without animation so that `sheet()` can present the second one.
    app->content->dismissViewControllerAnimatedCompletion(false, nullptr);
    rt::Ref<TellFriendsController> two =
        sheet(storedSong(ownSong(), "A very long artist name that wraps", "and a title that certainly needs a second line").get());
    CGFloat tallPanel = two->panelView()->frame().size.height;
    EXPECT_GT(tallPanel, shortPanel);
    // The switch sits 293 points below the top of the label's height, so a taller label pushes it
    // down by the same amount.
    EXPECT_EQ(two->sendSwitch()->frame().origin.y, two->listeningMusicLabel()->frame().size.height + 293);
    // The label wraps at a fixed width of 241 points rather than growing wider.
    EXPECT_EQ(two->listeningMusicLabel()->frame().size.width, 241);
    EXPECT_EQ(two->scrollView()->contentSize().height, tallPanel > 400 ? tallPanel + 60 : 461);
}

}  // namespace
