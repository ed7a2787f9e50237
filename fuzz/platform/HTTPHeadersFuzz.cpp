// Feeds arbitrary bytes as an HTTP response head, line by line as the network hands it over,
// through the transfer's head reader into the response object the connection makes of it. Each
// final head gives a response whose fields are the head's under canonical names (repeated names
// joined with ", ", found with letter case ignored), whose length is the Content-Length when it
// is a plain number and the body does not come in chunks, and whose media type is lower case. A
// "Content-Range" line gives the stream reader a total only when it names one.
#include "FuzzTarget.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/foundation/url/URLTransfer.h"
#include "platform/media/StreamReader.h"
#include "platform/runtime/Runtime.h"

#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string trimmed(std::string s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

void checkResponse(const NSURL* url, const url_detail::TransferHead& head) {
    rt::Ref<NSHTTPURLResponse> response = NSHTTPURLResponse::responseWithURL(url, head.status, head.fields);
    TN_FUZZ_CHECK(response && response->statusCode() == head.status);

    // The fields by name, joined in the order they came; names and values as text, as the
    // response keeps them.
    std::vector<std::pair<std::string, std::string>> joined;
    for (const auto& [rawName, rawValue] : head.fields) {
        std::string name = NSString::with(trimmed(rawName))->utf8(), value = NSString::with(trimmed(rawValue))->utf8();
        auto it = joined.begin();
        while (it != joined.end() && !sameNoCase(it->first, name)) ++it;
        if (it == joined.end()) joined.emplace_back(name, value);
        else it->second += ", " + value;
    }
    NSDictionary* all = response->allHeaderFields();
    TN_FUZZ_CHECK(all && all->count() == joined.size());
    for (const auto& [name, value] : joined) {
        rt::Ref<NSString> found = response->valueForHTTPHeaderField(name);
        TN_FUZZ_CHECK(found && found->utf8() == value);
    }
    for (auto [key, value] : *all) {
        std::string name = key->description();
        TN_FUZZ_CHECK(NSHTTPURLResponse::canonicalHeaderName(name) == name);
    }

    long long expected = NSURLResponseUnknownLength;
    rt::Ref<NSString> length = response->valueForHTTPHeaderField("Content-Length");
    if (length && !response->valueForHTTPHeaderField("Transfer-Encoding")) {
        std::string text = length->utf8();
        long long value = -1;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value >= 0) expected = value;
    }
    TN_FUZZ_CHECK(response->expectedContentLength() == expected);
    if (NSString* type = response->MIMEType()) {
        std::string text = type->utf8();
        TN_FUZZ_CHECK(text.find(';') == std::string::npos);
        for (char c : text) TN_FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    } else {
        TN_FUZZ_CHECK(!response->valueForHTTPHeaderField("Content-Type"));
    }
}

}  // namespace

TN_FUZZ_TARGET(http_headers) {
    rt::AutoreleasePool pool;
    static rt::Ref<NSURL> const url = NSURL::URLWithString("http://127.0.0.1/song.mp3");
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    url_detail::TransferHead head;
    bool pending = false;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());

        if (std::optional<int64_t> total = media::contentRangeTotal(line)) TN_FUZZ_CHECK(*total >= 0);
        const url_detail::HeadLine kind = url_detail::readHeadLine(head, line);
        if (kind == url_detail::HeadLine::Status) TN_FUZZ_CHECK(head.fields.empty());
        if (kind != url_detail::HeadLine::End) {
            pending = true;
            continue;
        }
        checkResponse(url.get(), head);
        pending = false;
    }
    if (pending) checkResponse(url.get(), head);
    return 0;
}
