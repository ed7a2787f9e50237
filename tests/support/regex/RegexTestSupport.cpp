/*
 * Implements the shared test helpers: strings from UTF-8 or UTF-16, arrays flattened into string
 * vectors, capture of a raised exception, and fixtures that clear the string cache around each
 * test and set subject copying from the parameter.
 */
#include "RegexTestSupport.h"

// Google Test uses this overload to print NSRange values, showing the not-found location as
// "NotFound".
void PrintTo(const NSRange& range, std::ostream* out) {
    if (range.location == RXLNotFoundRange.location) *out << "{NotFound, " << range.length << "}";
    else *out << "{" << range.location << ", " << range.length << "}";
}

namespace tn_test {

rt::Ref<NSString> ns(std::string_view utf8) { return NSString::with(utf8); }

rt::Ref<NSString> ns16(std::u16string units) { return NSString::withUTF16(std::move(units)); }

std::vector<std::string> texts(const NSArray* array) {
    std::vector<std::string> out;
    if (!array) return out;
    for (NSObject* o : *array) {
        if (auto* inner = rt::as<NSArray>(o)) {
            std::string joined = "[";
            // The bar goes in only after the opening "[", so the first element has no separator
            // before it.
            for (const std::string& t : texts(inner)) joined += (joined.size() > 1 ? "|" : "") + t;
            out.push_back(joined + "]");
        } else {
            out.push_back(o->description());
        }
    }
    return out;
}

// RegexException is caught first so that its user info is kept. Other rt::Exception types give a
// null userInfo, and any other exception type passes through.
Raised raisedBy(const std::function<void()>& body) {
    Raised r;
    try {
        body();
    } catch (const rxl::RegexException& e) {
        r = Raised{e.name(), e.reason(), rt::Ref<NSDictionary>(e.userInfo()), true};
    } catch (const rt::Exception& e) {
        r = Raised{e.name(), e.reason(), nullptr, true};
    }
    return r;
}

void RegexCacheTest::SetUp() { RegexLibAdditions::clearStringCache(); }

void RegexCacheTest::TearDown() { RegexLibAdditions::clearStringCache(); }

void RegexModeTest::SetUp() {
    RegexLibAdditions::clearStringCache();
    rxl::inspect::setCopiesSubjects(GetParam());
}

void RegexModeTest::TearDown() {
    // Copying is switched off again so the mode does not carry over into tests that do not set it.
    rxl::inspect::setCopiesSubjects(false);
    RegexLibAdditions::clearStringCache();
}

}  // namespace tn_test
