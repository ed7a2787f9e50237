/*
 * Tests header handling and copying in NSURLRequest and its mutable form, and how
 * NSHTTPURLResponse derives content length, media type, text encoding, canonical header names and
 * status texts from its fields.
 */
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

#include <gtest/gtest.h>

// Header names match regardless of case: "accept" replaces the value set under "Accept", and
// adding under "ACCEPT" appends with ", ", which still leaves one field. copy() yields an
// immutable snapshot that later edits do not reach. Setting a nil value removes the field, and an
// empty method reads back as "GET".
TEST(NSURLRequestTest, HeaderFieldsIgnoreLetterCaseAndCopiesAreIndependent) {
    auto url = NSURL::URLWithString("http://127.0.0.1/a");
    auto request = NSMutableURLRequest::requestWithURL(url.get(), NSURLRequestReloadIgnoringLocalCacheData, 30.0);
    EXPECT_EQ(request->method(), "GET");
    EXPECT_EQ(request->allHTTPHeaderFields(), nullptr);
    request->setValueForHTTPHeaderField("text/html", "Accept");
    request->setValueForHTTPHeaderField("text/plain", "accept");
    request->addValueForHTTPHeaderField(NSString::with("*/*").get(), NSString::with("ACCEPT").get());
    EXPECT_TRUE(request->valueForHTTPHeaderField(NSString::with("Accept").get())->equals("text/plain, */*"));
    EXPECT_EQ(request->allHTTPHeaderFields()->count(), 1u);

    request->setHTTPMethod("POST");
    request->setHTTPBody(NSData::dataWithBytes("a=1").get());
    auto frozen = rt::static_ref_cast<NSURLRequest>(request->copy());
    request->setValueForHTTPHeaderField(nullptr, NSString::with("accept").get());
    request->setHTTPMethod("");
    EXPECT_EQ(request->allHTTPHeaderFields(), nullptr);
    EXPECT_EQ(request->method(), "GET");
    EXPECT_FALSE(frozen->isKindOfClass(NSMutableURLRequest::staticClass()));
    EXPECT_EQ(frozen->method(), "POST");
    EXPECT_EQ(frozen->HTTPBody()->view(), "a=1");
    EXPECT_EQ(frozen->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_EQ(frozen->timeoutInterval(), 30.0);
    EXPECT_NE(frozen->valueForHTTPHeaderField(NSString::with("Accept").get()), nullptr);
}

TEST(NSHTTPURLResponseTest, ReadsCanonicalFieldsLengthAndMediaType) {
    auto url = NSURL::URLWithString("http://127.0.0.1/a");
    struct Case {
        NSHTTPURLResponse::HeaderFields fields;
        long long expected;
        const char* mime;
        const char* encoding;
    };
    // Lowercase names are still found; the media type and charset come out lowercased and
    // unquoted. A chunked Transfer-Encoding overrides Content-Length, and a non-numeric length
    // such as "4x" or a missing one gives -1.
    const Case cases[] = {
        {{{"content-length", "42"}, {"content-type", "Text/HTML; Charset=\"UTF-8\""}}, 42, "text/html", "utf-8"},
        {{{"Content-Length", "42"}, {"Transfer-Encoding", "chunked"}}, -1, nullptr, nullptr},
        {{{"Content-Length", "4x"}}, -1, nullptr, nullptr},
        {{}, -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto r = NSHTTPURLResponse::responseWithURL(url.get(), 200, c.fields);
        EXPECT_EQ(r->expectedContentLength(), c.expected);
        EXPECT_EQ(r->MIMEType() ? r->MIMEType()->utf8() : "", c.mime ? c.mime : "");
        EXPECT_EQ(r->textEncodingName() ? r->textEncodingName()->utf8() : "", c.encoding ? c.encoding : "");
    }

    auto r = NSHTTPURLResponse::responseWithURL(url.get(), 302,
                                                {{"location", "/next"}, {"set-cookie", "a=1"}, {"Set-Cookie", "b=2"}});
    EXPECT_EQ(r->statusCode(), 302);
    EXPECT_TRUE(rt::as<NSString>(r->allHeaderFields()->objectForKey(NSString::with("Location").get()))->equals("/next"));
    // Two Set-Cookie fields whose names differ only in case are joined with ", ".
    EXPECT_TRUE(r->valueForHTTPHeaderField("SET-COOKIE")->equals("a=1, b=2"));
    // Each dash-separated word starts with a capital letter and the rest is lowercased.
    EXPECT_EQ(NSHTTPURLResponse::canonicalHeaderName("x-vk-request-ID"), "X-Vk-Request-Id");
}

// Listed codes have their own text; other codes fall back to their class's text, so 299 gives
// "success" and 599 gives "server error".
TEST(NSHTTPURLResponseTest, StatusTexts) {
    struct Case {
        NSInteger status;
        const char* text;
    } cases[] = {
        {200, "no error"},       {304, "not modified"},          {400, "bad request"}, {404, "not found"},
        {500, "internal server error"}, {503, "service unavailable"}, {299, "success"},     {399, "redirected"},
        {499, "client error"},   {599, "server error"},          {100, "continue"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(c.status)->utf8(), c.text) << c.status;
}
