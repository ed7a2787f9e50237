// Feeds arbitrary text to the query-string helpers: a page or address, a link and a parameter
// name to read a value out of it, and key and value pairs to build a VK query. Escaping a value
// leaves only unreserved characters and "%XX" and unescapes to the value; a value read from a
// link or a form is a piece of the page without the characters that end it; a query holds each
// pair in order, up to the first missing value, its value unescaping to what was given.
#include "FuzzTarget.h"

#include "core/net/NSDictionaryExtensions.h"
#include "core/net/NSStringExtensions.h"
#include "core/vk/VKAPI.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <string>
#include <vector>

namespace {

bool isUnreserved(char16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
bool isUpperHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void checkEscaped(const NSString* text) {
    rt::Ref<NSString> escaped = Extensions::URLEncodedString(text);
    TN_FUZZ_CHECK(escaped);
    const std::u16string_view e = escaped->view();
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i] == '%') {
            TN_FUZZ_CHECK(i + 2 < e.size() && isUpperHex(e[i + 1]) && isUpperHex(e[i + 2]));
            i += 2;
        } else {
            TN_FUZZ_CHECK(isUnreserved(e[i]));
        }
    }
    rt::Ref<NSString> back = escaped->stringByReplacingPercentEscapesUsingEncoding(NSUTF8StringEncoding);
    TN_FUZZ_CHECK(back && back->utf8() == text->utf8());
}

// A value read from the page: a piece of it, without the characters that end a value.
void checkPiece(const rt::Ref<NSString>& value, const NSString* page, std::u16string_view enders) {
    if (!value) return;
    TN_FUZZ_CHECK(value->view().find_first_of(enders) == std::u16string_view::npos);
    TN_FUZZ_CHECK(page->view().find(value->view()) != std::u16string_view::npos);
}

}  // namespace

TN_FUZZ_TARGET(query_string) {
    rt::AutoreleasePool pool;
    tn_fuzz::InputReader input(data, size);
    rt::Ref<NSString> page = NSString::with(input.piece());
    rt::Ref<NSString> link = NSString::with(input.piece());
    rt::Ref<NSString> name = NSString::with(input.piece());

    checkEscaped(page.get());
    checkEscaped(name.get());
    checkPiece(Extensions::valueFromLinkByName(page.get(), link.get(), name.get()), page.get(), u"&\"");
    checkPiece(Extensions::valueFromLinkModifiedByName(page.get(), link.get(), name.get()), page.get(), u"\"");
    checkPiece(Extensions::formValueByName(page.get(), name.get()), page.get(), u"\"");
    TN_FUZZ_CHECK(Extensions::isEmpty(page.get()) == (page->length() == 0));
    TN_FUZZ_CHECK(Extensions::isNotNillOrEmpty(page.get()) == (page->length() != 0));

    // Pairs: a key, then its value; an empty value stands for a missing one.
    vk::Query query;
    rt::Ref<NSMutableDictionary> dictionary = NSMutableDictionary::dictionary();
    std::string expected;
    bool cut = false;
    for (int k = 0; !input.atEnd() && k < 16; ++k) {
        const std::string key = "k" + std::to_string(k);
        std::string_view value = input.piece();
        if (value.empty()) {
            query.emplace_back(key, std::nullopt);
            cut = true;
            continue;
        }
        query.emplace_back(key, std::string(value));
        dictionary->setObjectForKey(NSString::with(value).get(), NSString::with(key).get());
        if (!cut) expected += "&" + key + "=" + Extensions::URLEncodedString(NSString::with(value).get())->utf8();
    }
    TN_FUZZ_CHECK(vk::queryString(query) == expected);
    std::string plain;
    for (auto [key, value] : *dictionary) plain += "&" + key->description() + "=" + value->description();
    TN_FUZZ_CHECK(Extensions::toHttpRequestString(dictionary.get())->utf8() == plain);
    return 0;
}
