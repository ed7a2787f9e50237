// A scoped numeric locale that writes decimal commas, for tests that check number text does not
// follow the process locale.
#pragma once

#include <string>

namespace tn_test {

// Switches LC_ALL to a locale whose decimal separator is a comma (an installed one, the one the
// build made, or one built into a temporary directory with localedef) for its lifetime;
// `active()` is false when none could be made.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    bool active() const noexcept { return active_; }

private:
    bool active_ = false;
    bool locpathSet_ = false;
    std::string dir_;
    std::string previous_;
};

}  // namespace tn_test
