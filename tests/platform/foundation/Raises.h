// The reason of the exception a call raises (empty, with a test failure, when it raises none or
// one of another name).
#pragma once

#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace tn_test {

template <class F>
std::string raisedReason(const char* name, F&& f) {
    try {
        f();
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), name) << e.reason();
        return e.reason();
    }
    ADD_FAILURE() << "nothing was raised";
    return {};
}

}  // namespace tn_test
