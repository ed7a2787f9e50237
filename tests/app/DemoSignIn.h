// The demo account typed into the sign-in form as a user types it: the address, Return (which
// moves to the password), the password, Return (which signs in).
#pragma once

#include "mockvk/Server.h"
#include "platform/uikit/UIApplication.h"
#include "screens/account/LoginViewController.h"

#include <gtest/gtest.h>

namespace tn_test {

inline testing::AssertionResult typeDemoAccount(LoginViewController* login) {
    if (!login) return testing::AssertionFailure() << "no sign-in form";
    UIApplication* application = UIApplication::sharedApplication();
    if (!login->emailTextField()->becomeFirstResponder())
        return testing::AssertionFailure() << "the address field takes no focus";
    if (!application->raiseInsertText(mockvk::State::kDemoEmail) || !application->raiseReturnKey())
        return testing::AssertionFailure() << "the address was not typed";
    if (!login->passwordTextField()->isFirstResponder())
        return testing::AssertionFailure() << "Return after the address did not move to the password";
    if (!application->raiseInsertText(mockvk::State::kDemoPassword) || !application->raiseReturnKey())
        return testing::AssertionFailure() << "the password was not typed";
    return testing::AssertionSuccess();
}

}  // namespace tn_test
