// The program's headless runs in a test: a fresh sandbox, the manual clock stepped while the
// loopback peers answer on real time, the lines the program prints, kept for the test to find in
// order, and a run launched and ended as the program's main does it.
#pragma once

#include "app/HeadlessProgram.h"
#include "core/store/CoreDataStack.h"
#include "platform/foundation/Configuration.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tn_test {

class HeadlessProgramFixture : public testing::Test {
protected:
    // The printed lines so far.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    // The index of the first line from `from` on that starts with `prefix`; -1 for none.
    long find(const std::string& prefix, long from = 0) {
        std::vector<std::string> all = lines();
        for (size_t i = static_cast<size_t>(from); i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1;
    }
    // Steps the program on the manual clock, giving the loopback peers real time to answer.
    bool runUntil(const std::function<bool()>& done, int steps = 3000) {
        for (int i = 0; i < steps; ++i) {
            if (done()) return true;
            tn_test::runMainLoopUntil([] { return false; }, 0.01);
            clock_.advance(0.05);
        }
        return done();
    }
    // The program's options for a run in this test: the keychain in memory, the lines kept.
    app::ProgramOptions options() {
        app::ProgramOptions options;
        options.fileKeychain = false;
        options.print = [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
        };
        return options;
    }
    // The run launched as the program's main launches it, on a store of the test's own in the
    // sandbox: `delegate` is the application's delegate from the start, for end() to let go of.
    testing::AssertionResult launch(app::HeadlessProgram& program, rt::Ref<TunorinAppDelegate>* delegate) {
        std::string store = sandbox_.sandboxRoot() + "/Documents/" + CoreDataStack::StoreFileName;
        CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
        *delegate = program.makeDelegate();
        UIApplication* application = UIApplication::sharedApplication();
        application->setDelegate(delegate->get());
        if (!(*delegate)->applicationDidFinishLaunchingWithOptions(application, nullptr))
            return testing::AssertionFailure() << "the launch did not finish";
        program.launched(delegate->get());
        return testing::AssertionSuccess();
    }
    // The run's end as the program ends it (the store saved), its window let go of and the store
    // closed.
    static void end(TunorinAppDelegate* delegate) {
        if (delegate) {
            UIApplication* application = UIApplication::sharedApplication();
            delegate->applicationWillTerminate(application);
            application->setDelegate(nullptr);
            delegate->window()->setRootViewController(nullptr);
            delegate->window()->setHidden(true);
        }
        CoreDataStack::setSharedInstance(nullptr);
    }
    // Each line starting with one of the prefixes, in this order.
    void expectInOrder(const std::vector<std::string>& prefixes) {
        long at = 0;
        for (const std::string& step : prefixes) {
            long next = find(step, at);
            EXPECT_GE(next, at) << "missing after line " << at << ": " << step;
            if (next >= 0) at = next + 1;
        }
    }

    tn::ScopedConfiguration sandbox_;
    tn_test::ManualClock clock_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace tn_test
