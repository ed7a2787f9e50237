/*
 * Drives the settings view controller directly, inside a navigation controller presented on the
 * fixture's content controller. The tests check the table layout, the storage size texts and the
 * progress bar, the Yes/No confirmations for logout and clearing, the Wi-Fi and status switches,
 * the account row and its avatar, and the screens and mail or compose sheets that the rows open.
 * Server effects are read back from the local VK server's state and request log, and alerts from
 * the shown-alert list. Each test builds its own screen with screen(), which first waits until
 * nothing else is presented.
 */
#include "screens/settings/SettingsViewController.h"

#include "core/model/SocialAccount.h"
#include "core/playback/ScreenServices.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKAPI.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/HeadlessDriver.h"
#include "screens/account/DefaultLoginController.h"
#include "screens/account/IntroViewController.h"
#include "screens/common/ScreenMakers.h"
#include "screens/settings/LegalInfoViewController.h"
#include "screens/settings/MailViewController.h"
#include "support/widgets/compose/ComposeViewController.h"
#include "screens/settings/SettingsTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using tn_test::runMainLoopUntil;

class SettingsViewControllerTest : public tn_test::SettingsScreenTest {
protected:
    // Tests that install a mail launcher leave it set, so it is cleared here for the next test.
    ~SettingsViewControllerTest() override { MFMailComposeViewController::setMailLauncher(nullptr); }

    // The screen inside a navigation controller presented on the content navigation controller.
    rt::Ref<SettingsViewController> screen() {
        // A controller that is already presenting would refuse a second presentation, so this
        // waits up to 5 seconds for any earlier screen to finish dismissing.
        EXPECT_TRUE(runMainLoopUntil([&] { return app->content->presentedViewController() == nullptr; }, 5.0));
        rt::Ref<SettingsViewController> c = SettingsViewController::alloc();
        c->init();
        rt::Ref<UINavigationController> nav = UINavigationController::alloc();
        nav->initWithRootViewController(c.get());
        app->content->presentViewControllerAnimatedCompletion(nav.get(), false, nullptr);
        // Presenting without animation loads the view at once, which lets callers read the
        // screen's labels straight away.
        EXPECT_TRUE(c->isViewLoaded());
        return c;
    }
    // Stores a social account for the demo uid with a fixed first and last name and the given
    // photo address. The screen reads these for its account row.
    void account(const std::string& photo) {
        rt::Ref<SocialAccount> a = SocialAccount::createOne();
        a->setUid(NSString::with(demoUid()).get());
        a->setFirstName(NSString::with("Иван").get());
        a->setLastName(NSString::with("Петров").get());
        a->setPhoto(NSString::with(photo).get());
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    }
    // The autoreleased path lets callers pass the raw pointer inline without holding a reference.
    static NSIndexPath* path(NSInteger row, NSInteger section) {
        return rt::autorelease(NSIndexPath::indexPathForRowInSection(row, section));
    }
    // Returns the most recently shown alert, or null when none is shown.
    static UIAlertView* lastAlert() {
        std::vector<rt::Ref<UIAlertView>> alerts = UIAlertView::shownAlerts();
        return alerts.empty() ? nullptr : alerts.back().get();
    }
};

TEST_F(SettingsViewControllerTest, TheTableHasItsFiveSections) {
    rt::Ref<SettingsViewController> c = screen();
    UITableView* t = c->tableView();
    // The five section headers are checked against the texts in order, and any section past the
    // last one gets an empty header.
    ASSERT_EQ(c->numberOfSectionsInTableView(t), 5);
    const NSInteger rows[] = {1, 2, 2, 5, 1};
    const char* headers[] = {"Ваш аккаунт ВКонтакте", "Хранилище", "Дополнительные опции", "О приложении",
                             "Хочу в команду тунорина"};
    for (NSInteger s = 0; s < 5; ++s) {
        EXPECT_EQ(c->tableViewNumberOfRowsInSection(t, s), rows[s]);
        EXPECT_EQ(c->tableViewTitleForHeaderInSection(t, s)->utf8(), headers[s]);
    }
    EXPECT_EQ(c->tableViewTitleForHeaderInSection(t, 5)->utf8(), "");
    EXPECT_EQ(c->tableViewCellForRowAtIndexPath(t, path(4, 3)), c->feedbackCell());
    // Heights are fixed per row: 88 for the account row, 64 for the first storage row and 44 for
    // the second. Section 0's footer takes the height of the delete-all-audio cell's frame.
    EXPECT_EQ(c->tableViewHeightForRowAtIndexPath(t, path(0, 0)), 88);
    EXPECT_EQ(c->tableViewHeightForRowAtIndexPath(t, path(0, 1)), 64);
    EXPECT_EQ(c->tableViewHeightForRowAtIndexPath(t, path(1, 1)), 44);
    EXPECT_EQ(c->tableViewHeightForFooterInSection(t, 0), c->deleteAllAudioCell()->frame().size.height);
    EXPECT_EQ(c->tableViewHeightForFooterInSection(t, 2), 0);
    EXPECT_EQ(c->versionCellLabel()->text(), tn::Configuration::current().shortVersion);
    saveScreen(c->navigationController()->view(), "SettingsViewController");
}

TEST_F(SettingsViewControllerTest, StorageSizesAndTheBar) {
    // Sizes use 1024-based units with one decimal place: 4000000 / 1048576 ≈ 3.81 gives "3.8 MB",
    // and 5120 gives "5.0 kB". Zero bytes is a bare "0" and 1022 stays in bytes.
    const std::pair<uint64_t, const char*> sizes[] = {{0, "0"},
                                                     {1022, "1022 bytes"},
                                                     {1024 * 5, "5.0 kB"},
                                                     {4000000, "3.8 MB"},
                                                     {3ull * 1024 * 1024 * 1024, "3.0 GB"}};
    for (auto [bytes, text] : sizes) EXPECT_EQ(SettingsViewController::stringFromFileSize(bytes), text) << bytes;
    const uint64_t quota = 8ull * 1024 * 1024 * 1024;
    // 8 GiB is 8589934592 bytes, so the expected 4/8589 matches both sizes taken in whole millions
    // of bytes rather than their exact byte ratio.
    EXPECT_FLOAT_EQ(SettingsViewController::storageProgress(4000000, quota), 4.0f / 8589.0f);
    EXPECT_FLOAT_EQ(SettingsViewController::storageProgress(0, quota), 0.0f);

    // With nothing stored, the total reads "0", the bar is empty, and the quota label found by its
    // tag shows the 8 GB quota.
    rt::Ref<SettingsViewController> c = screen();
    EXPECT_EQ(c->totalSizeLabel()->text(), "0");
    EXPECT_FLOAT_EQ(c->totalSizeProgressBar()->progress(), 0.0f);
    auto* quotaLabel = rt::as<UILabel>(c->totalAudioStorageSizeCell()->viewWithTag(SettingsViewController::kQuotaLabelTag));
    ASSERT_TRUE(quotaLabel);
    EXPECT_EQ(quotaLabel->text(), "8.0 GB");
}

TEST_F(SettingsViewControllerTest, ConfirmationsActOnlyOnYes) {
    rt::Ref<Song> saved = storedSong(server.state().songs(demoUid()).at(0));
    struct Case {
        bool logout;
        NSInteger button;  // 0 "Нет", 1 "Да"
    };
    // Each pairing of the logout or clear button with No (0) or Yes (1) is tried. Before every
    // case the song is marked cached again, so the clear case has something to remove.
    const Case cases[] = {{true, 0}, {false, 0}, {false, 1}, {true, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.logout ? "logout " : "clear ") + (k.button ? "Да" : "Нет"));
        saved->setIsCachedValue(true);
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        rt::Ref<SettingsViewController> c = screen();
        int logouts = app->logouts;
        // Both layouts are forced so that the buttons have frames inside the window before the tap
        // is simulated.
        window->layoutIfNeeded();
        c->tableView()->layoutIfNeeded();
        if (k.logout) ASSERT_TRUE(tn_test::tapControl(c->logoutLoginButton()));
        else ASSERT_TRUE(tn_test::tapControl(c->clearButton()));
        UIAlertView* alert = lastAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Тунорин");
        EXPECT_EQ(alert->message(), k.logout ? "Сменить текущего пользователя?" : "Удалить все аудиозаписи сохраненные в телефоне?");
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Нет");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Да");
        // The screen records which confirmation is pending. The Yes button acts on this operation,
        // not on the alert's text.
        EXPECT_EQ(c->currentOperation(), k.logout ? SettingsViewController::OperationLogout : SettingsViewController::OperationClear);
        ASSERT_TRUE(alert->raiseButtonTap(k.button));
        EXPECT_TRUE(runMainLoopUntil([] { return UIAlertView::shownAlerts().empty(); }, 5.0));
        // Only logout with Yes calls the delegate's logout. That also takes the settings off the
        // content controller and empties the name label.
        if (k.logout && k.button == 1) {
            EXPECT_TRUE(runMainLoopUntil([&] { return app->logouts == logouts + 1; }, 5.0));
            EXPECT_EQ(app->content->presentedViewController(), nullptr);
            EXPECT_EQ(c->fullNameLabel()->text(), "");
        } else {
            EXPECT_EQ(app->logouts, logouts);
            EXPECT_EQ(app->content->presentedViewController(), c->navigationController());
            // In every other case the settings stay presented. They are dismissed here so that the
            // next iteration's screen() can present again.
            app->content->dismissViewControllerAnimatedCompletion(false, nullptr);
        }
        // Only clear with Yes unmarks the cached song. The count label then drops from "1" to "0".
        bool cleared = !k.logout && k.button == 1;
        EXPECT_EQ(saved->isCachedValue(), !cleared);
        EXPECT_EQ(c->totalCountLabel()->text(), cleared ? "0" : "1");
    }
}

TEST_F(SettingsViewControllerTest, TheWiFiAlertShowsOnlyWhenTurnedOn) {
    rt::Ref<SettingsViewController> c = screen();
    const bool states[] = {true, false};
    for (bool on : states) {
        SCOPED_TRACE(on);
        c->audioWifiSwitch()->setOn(on);
        // The change handler is called directly, as the switch's action would be. The setting
        // follows the switch both ways, but only turning it on shows the sync alert.
        c->wifiSwitchChanged(c->audioWifiSwitch());
        EXPECT_EQ(TunorinSettings::sharedInstance()->isSyncAudioOnlyWithWiFi(), on);
        if (on) {
            ASSERT_TRUE(lastAlert());
            EXPECT_EQ(lastAlert()->title(), "Синхронизация");
            EXPECT_EQ(lastAlert()->message(), "Песни будут синхронизироваться только при включенном  Wi-Fi");
            dismissAlerts();
        } else {
            EXPECT_EQ(lastAlert(), nullptr);
        }
    }
}

TEST_F(SettingsViewControllerTest, TheStatusSwitchSyncsWhenOnAndClearsTheStatusWhenOff) {
    rt::Ref<SettingsViewController> c = screen();
    // The synchronisation runs on a worker of its own: the test ends only after it has merged.
    auto synced = std::make_shared<std::atomic<bool>>(false);
    // The observer is given no queue, so its block may run on the worker that posts the
    // notification. The flag is therefore atomic and held by a shared pointer that the block keeps
    // alive.
    rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        AllModelsUpdatedNotification.get(), nullptr, nullptr, [synced](NSNotification*) { *synced = true; });
    c->transferToStatusSwitch()->setOn(true);
    c->transferToStatusSwitchChanged(c->transferToStatusSwitch());
    EXPECT_TRUE(TunorinSettings::sharedInstance()->isTransferPlayingSongToStatus());
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->title(), "Обновление статуса");
    EXPECT_TRUE(runMainLoopUntil([&] { return synced->load(); }, 30.0));
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
    EXPECT_GT(server.requests().count("/method/audio.get.xml"), 0u);
    dismissAlerts();

    // A status is set on the server first, so that clearing it when the switch is turned off can
    // be seen.
    server.state().setStatus(mockvk::StatusUpdate{demoUid(), "playing", ""});
    size_t checks = server.requests().count("/method/getUserSettings.xml");
    c->transferToStatusSwitch()->setOn(false);
    c->transferToStatusSwitchChanged(c->transferToStatusSwitch());
    EXPECT_FALSE(TunorinSettings::sharedInstance()->isTransferPlayingSongToStatus());
    // Turning the switch off still sends getUserSettings before anything else. The count is
    // compared with the one taken just before.
    EXPECT_GT(server.requests().count("/method/getUserSettings.xml"), checks) << "the token check runs first";
    // The status becomes empty on the server, and no alert is shown for turning the switch off.
    ASSERT_TRUE(runMainLoopUntil([&] { return server.state().status(demoUid())->text.empty(); }, 20.0));
    EXPECT_EQ(lastAlert(), nullptr);
}

// The avatar address points at the local server's 20x20 image, and the image view is expected to
// end up with that size.
TEST_F(SettingsViewControllerTest, TheAccountRowAndItsAvatar) {
    account(server.baseUrl() + "/img/20x20/ff0000.png");
    rt::Ref<SettingsViewController> c = screen();
    // The name is shown as last name, then first name.
    EXPECT_EQ(c->fullNameLabel()->text(), "Петров Иван");
    EXPECT_EQ(c->emailLabel()->text(), mockvk::State::kDemoEmail);
    ASSERT_TRUE(runMainLoopUntil([&] { return c->userAvatarImageView()->image() != nullptr; }, 20.0));
    EXPECT_EQ(c->userAvatarImageView()->image()->size(), CGSizeMake(20, 20));

    // A tap on the avatar opens the profile.
    size_t opened = UIApplication::sharedApplication()->openedURLs().size();
    // Layout gives the avatar its frame so that the simulated tap can hit it. The tap opens
    // exactly one URL, the profile built from the VK web base and the demo uid.
    c->tableView()->layoutIfNeeded();
    ASSERT_TRUE(tn_test::tapView(c->userAvatarImageView()));
    ASSERT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened + 1);
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().back()->absoluteString()->utf8(), "https://vk.com/id" + demoUid());
}

// A file: photo address is never loaded. The 0.2 s spin gives any load time to finish before the
// image is checked as still empty.
TEST_F(SettingsViewControllerTest, AnAvatarIsFetchedOnlyFromTheWeb) {
    account("file:///etc/hostname");
    rt::Ref<SettingsViewController> c = screen();
    EXPECT_EQ(c->fullNameLabel()->text(), "Петров Иван");
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(c->userAvatarImageView()->image(), nullptr);
}

// The intro and legal rows each present their page in a navigation controller. Each page's finish
// callback makes the settings dismiss it, and the test waits for that before selecting the next
// row.
TEST_F(SettingsViewControllerTest, RowsOpenTheirScreensAndBeforeFiveTheMails) {
    rt::Ref<SettingsViewController> c = screen();
    UITableView* t = c->tableView();
    c->tableViewDidSelectRowAtIndexPath(t, path(2, 3));
    auto* nav = rt::as<UINavigationController>(c->presentedViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(rt::as<IntroViewController>(nav->topViewController()));
    rt::send(c.get(), IntroViewControllerDelegate::introViewControllerDidFinished, nav->topViewController());
    ASSERT_TRUE(runMainLoopUntil([&] { return c->presentedViewController() == nullptr; }, 5.0));

    c->tableViewDidSelectRowAtIndexPath(t, path(3, 3));
    nav = rt::as<UINavigationController>(c->presentedViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(rt::as<LegalInfoViewController>(nav->topViewController()));
    c->legalInfoViewControllerDidFinished(nav->topViewController());
    ASSERT_TRUE(runMainLoopUntil([&] { return c->presentedViewController() == nullptr; }, 5.0));

    // With the system version set to 4.3, the feedback row uses the mail screen. The stub launcher
    // reports success at once, so no real mail client is needed.
    tn::ScopedConfiguration old([](tn::Settings& s) { s.systemVersion = "4.3"; });
    MFMailComposeViewController::setMailLauncher([](const std::vector<std::string>&, std::function<void(bool)> done) { done(true); });
    c->tableViewDidSelectRowAtIndexPath(t, path(4, 3));
    auto* mail = rt::as<MailViewController>(c->presentedViewController());
    ASSERT_TRUE(mail) << "the feedback mail shows over the settings screen";
    EXPECT_EQ(mail->subject(), "Tunorin feedback");
}

// At the default system version, the feedback row (4,3) and the team row (0,4) both open a compose
// sheet titled "VK". The feedback row posts to the wall and the team row to the board, as the
// server's comment kinds show.
TEST_F(SettingsViewControllerTest, FromFiveTheCommentsGoThroughTheComposeSheet) {
    rt::Ref<SettingsViewController> c = screen();
    UITableView* t = c->tableView();
    struct Case {
        NSIndexPath* row;
        bool post;
        std::string kind, prefill;
    };
    // The feedback prefill begins with the system version and device model. The team row's prefill
    // asks for a phone number. The board is tried once cancelled and once posted.
    const Case cases[] = {
        {path(4, 3), true, "wall", "iOS version: 6.1\nDevice model: "},
        {path(0, 4), false, "board", "Пожалуйста напишите тут телефон, по которому наш HR может вам перезвонить."},
        {path(0, 4), true, "board", "Пожалуйста напишите тут телефон, по которому наш HR может вам перезвонить."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind + (k.post ? " posted" : " cancelled"));
        ASSERT_TRUE(runMainLoopUntil([&] { return c->presentedViewController() == nullptr; }, 5.0));
        size_t before = server.state().comments().size();
        c->tableViewDidSelectRowAtIndexPath(t, k.row);
        auto* sheet = rt::as<ComposeViewController>(c->presentedViewController());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), "VK");
        // rfind from position 0 checks only that the text starts with the prefill, since the
        // device model that follows may vary.
        EXPECT_EQ(sheet->text().rfind(k.prefill, 0), 0u) << sheet->text();
        EXPECT_FALSE(sheet->hasAttachment());
        if (!k.post) {
            sheet->cancelButtonPressed();
            ASSERT_TRUE(runMainLoopUntil([&] { return c->presentedViewController() == nullptr; }, 5.0));
            // The short spin after cancelling lets any late request reach the server before the
            // comment count is checked.
            runMainLoopUntil([] { return false; }, 0.2);
            EXPECT_EQ(server.state().comments().size(), before) << "a cancelled sheet sends nothing";
            continue;
        }
        // Ampersand, equals sign, hash and Cyrillic text together check that the server receives
        // the text exactly as typed. A "Сообщение отправлено" alert then follows.
        sheet->setText("Спасибо & до встречи = 1 #тег");
        sheet->postButtonPressed();
        ASSERT_TRUE(runMainLoopUntil([&] { return server.state().comments().size() == before + 1; }, 20.0));
        EXPECT_EQ(server.state().comments().back().kind, k.kind);
        EXPECT_EQ(server.state().comments().back().text, "Спасибо & до встречи = 1 #тег");
        ASSERT_TRUE(runMainLoopUntil([] { return !UIAlertView::shownAlerts().empty(); }, 20.0));
        EXPECT_EQ(UIAlertView::shownAlerts()[0]->title(), "Сообщение отправлено");
        dismissAlerts();
    }
}

// The maker functions return the concrete screen types, and the sign-in maker passes the given
// email and password through unchanged.
TEST_F(SettingsViewControllerTest, TheSongListsMakeTheSettingsAndWebSignInScreensThroughTheirMakers) {
    rt::Ref<UIViewController> settings = ScreenMakers::makeSettingsScreen();
    EXPECT_TRUE(rt::as<SettingsViewController>(settings.get()));
    rt::Ref<UIViewController> login = ScreenMakers::makeDefaultLoginScreen("a@b.c", "секрет");
    auto* web = rt::as<DefaultLoginController>(login.get());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->email(), "a@b.c");
    EXPECT_EQ(web->pass(), "секрет");
}

}  // namespace
