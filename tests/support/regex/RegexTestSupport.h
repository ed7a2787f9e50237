// Shared helpers of the regular-expression library tests: strings from UTF-8 and UTF-16, arrays
// of strings as plain vectors, a fixture that starts every test from empty caches (optionally
// with every subject read through the UTF-16 copies), and the check of a raised exception.
#pragma once

#include "platform/foundation/Foundation.h"
#include "support/regex/RXLRegexEngine.h"
#include "support/regex/RegexLibAdditions.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Ranges in failure messages as {location, length}.
void PrintTo(const NSRange& range, std::ostream* out);

namespace tn_test {

rt::Ref<NSString> ns(std::string_view utf8);
rt::Ref<NSString> ns16(std::u16string units);

// Null for a null array; each element's UTF-8 text (nested arrays as "[a|b]").
std::vector<std::string> texts(const NSArray* array);

// The exception `body` raises: its name, reason and user information.
struct Raised {
    std::string name;
    std::string reason;
    rt::Ref<NSDictionary> userInfo;
    bool raised = false;
};
Raised raisedBy(const std::function<void()>& body);

// Every test starts with empty caches; the parameter (when used) routes every subject through
// the UTF-16 copies instead of reading its units in place.
class RegexCacheTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

class RegexModeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace tn_test
