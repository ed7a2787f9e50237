// Number text is written and read the same whatever locale the process runs under (a library
// that calls setlocale must not turn "0.5" into "0,5" in replies, files or formats).
#pragma once

#include <clocale>
#include <locale.h>

namespace rt::detail {

class CNumericLocale {
public:
    CNumericLocale() noexcept {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        previous_ = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    }
    ~CNumericLocale() {
        if (previous_) uselocale(previous_);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t previous_;
};

}  // namespace rt::detail
