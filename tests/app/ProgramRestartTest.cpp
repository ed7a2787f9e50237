// The program started again on the sandbox an earlier run left (a kept TUNORIN_HOME): the first
// run signs the demo account in through the drawn sign-in form and ends; the second, whose
// bundled local VK server is a new one on other ports, shows the friends tab and a friend's
// songs with the token the first run kept, as VK honours a token across the program's runs,
// without signing in again. The drawn screens as the program composes them, on the manual
// clock; both runs in this process, one after the other.
#include "app/HeadlessProgram.h"

#include "DemoSignIn.h"
#include "HeadlessTesting.h"

#include "core/storage/TunorinSettings.h"
#include "mockvk/Server.h"
#include "platform/uikit/HeadlessDriver.h"
#include "screens/account/IntroViewController.h"
#include "screens/account/LoginViewController.h"
#include "screens/lists/FriendsViewController.h"
#include "screens/tabs/TunorinTabsViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class ProgramRestartTest : public tn_test::HeadlessProgramFixture {
protected:
    // A run of the program on the test's sandbox, launched as its main launches it.
    void start() {
        app::ProgramOptions programOptions = options();
        // The program's own keychain file in the sandbox, which the next run reads.
        programOptions.fileKeychain = true;
        programOptions.hasWindow = [] { return true; };
        program_ = std::make_unique<app::HeadlessProgram>(programOptions);
        ASSERT_NE(program_->localServer(), nullptr);
        ASSERT_TRUE(launch(*program_, &delegate_));
        ASSERT_TRUE(program_->isWindowed());
    }
    // The run's end as the program ends it (the store saved), its local servers stopped.
    void end() {
        HeadlessProgramFixture::end(delegate_.get());
        delegate_ = nullptr;
        program_.reset();
    }
    void TearDown() override {
        if (program_) end();
    }

    UIViewController* presented() {
        UINavigationController* content = delegate_->contentNavigationController();
        return content ? content->presentedViewController() : nullptr;
    }
    TunorinTabsViewController* tabs() { return rt::as<TunorinTabsViewController>(delegate_->tabsViewController()); }
    UINavigationController* tab(NSUInteger i) {
        return rt::as<UINavigationController>(tabs()->controllers()->objectAtIndex(i));
    }

    std::unique_ptr<app::HeadlessProgram> program_;
    rt::Ref<TunorinAppDelegate> delegate_;
};

TEST_F(ProgramRestartTest, TheFriendsTabOfARestartedRunListsTheFriends) {
    // The first run: the demo account typed into the sign-in form; the intro closed.
    start();
    ASSERT_TRUE(runUntil([&] { return rt::as<LoginViewController>(presented()) != nullptr; }));
    ASSERT_TRUE(tn_test::typeDemoAccount(rt::as<LoginViewController>(presented())));
    ASSERT_TRUE(runUntil([&] {
        auto* nav = rt::as<UINavigationController>(presented());
        return nav && rt::as<IntroViewController>(nav->topViewController());
    }));
    rt::as<IntroViewController>(rt::as<UINavigationController>(presented())->topViewController())->doneButtonTapped(nullptr);
    ASSERT_TRUE(runUntil([&] { return TunorinSettings::sharedInstance()->isSynchronized() && !presented(); }));
    end();

    // The second run on the same sandbox: its local VK server is a new one.
    start();
    ASSERT_TRUE(runUntil([&] { return tabs() && tabs()->view()->window(); }));
    ASSERT_TRUE(tn_test::tapControl(tabs()->friendsTabButton()));
    auto* friends = rt::as<FriendsViewController>(tab(2)->topViewController());
    ASSERT_NE(friends, nullptr);
    // The first page of ten.
    EXPECT_TRUE(runUntil([&] { return friends->friendsArray()->count() == 10; }))
        << friends->friendsArray()->count() << " friends listed";
    ASSERT_GT(friends->friendsArray()->count(), 0u);

    // A friend's songs, fetched from VK (none of them is stored yet).
    ASSERT_TRUE(tn_test::tapRow(friends->tableView(), NSIndexPath::indexPathForRowInSection(0, 0).get()));
    FriendSongsViewController* songs = nullptr;
    EXPECT_TRUE(runUntil([&] {
        songs = rt::as<FriendSongsViewController>(tab(2)->topViewController());
        return songs && songs->songs() && songs->songs()->count() == 5;
    }));
    // The kept sign-in served both: the new server was never asked for one.
    EXPECT_EQ(program_->localServer()->requests().count("/authorize"), 0u);
    EXPECT_EQ(program_->localServer()->requests().count("/login"), 0u);
}

}  // namespace
