#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

namespace {

std::string str(const rt::Ref<NSString>& s) { return s ? s->utf8() : "(nil)"; }

}  // namespace

TEST(NSURLTest, ResolvesTheReferencesOfRFC3986) {
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> table[] = {
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
        {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
        {"../../g", "http://a/g"}, {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"}, {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."}, {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"}, {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"}, {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [ref, want] : table) {
        auto url = NSURL::URLWithStringRelativeToURL(NSString::with(ref).get(), base.get());
        ASSERT_TRUE(url) << ref;
        EXPECT_EQ(url->absoluteString()->utf8(), want) << ref;
    }
    auto rel = NSURL::URLWithStringRelativeToURL("g"_ns, base.get());
    EXPECT_EQ(rel->relativeString()->utf8(), "g");
    EXPECT_EQ(rel->baseURL(), base.get());
    EXPECT_EQ(rel->description(), "g -- http://a/b/c/d;p?q");
    EXPECT_EQ(rel->absoluteURL()->description(), "http://a/b/c/g");
    EXPECT_EQ(str(rel->host()), "a");
}

TEST(NSURLTest, AResolvedPathReadsBackAsAPath) {
    struct Case {
        const char* base;
        const char* ref;
        const char* absolute;
    };
    const Case cases[] = {
        {"s:/a", ".//x", "s:/.//x"},
        {"s:/a/b", "..//x/y", "s:/.//x/y"},
        {"a/b", "..//x", "/.//x"},
        {"b", "./c:d", "./c:d"},
        {"b?q", "../c:d/e", "./c:d/e"},
        {"a/b", "c:d", "c:d"},
        {"http://h/a/b", ".//x", "http://h/a//x"},
    };
    for (const Case& c : cases) {
        auto url = NSURL::URLWithStringRelativeToURL(NSString::with(c.ref).get(), NSURL::URLWithString(c.base).get());
        ASSERT_TRUE(url) << c.ref;
        EXPECT_EQ(url->absoluteString()->utf8(), c.absolute) << c.base << " " << c.ref;
        auto absolute = url->absoluteURL();
        ASSERT_TRUE(absolute) << c.ref;
        EXPECT_EQ(str(absolute->host()), str(url->host())) << c.base << " " << c.ref;
    }
}

TEST(NSURLTest, Components) {
    auto u = NSURL::URLWithString("http://user:pa%20ss@Example.com:8080/p%20a/b.mp3;type=a?x=1&y=%20#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(str(u->scheme()), "http");
    EXPECT_EQ(str(u->host()), "Example.com");
    EXPECT_EQ(u->port()->intValue(), 8080);
    EXPECT_EQ(str(u->user()), "user");
    EXPECT_EQ(str(u->password()), "pa ss");
    EXPECT_EQ(str(u->path()), "/p a/b.mp3");
    EXPECT_EQ(str(u->parameterString()), "type=a");
    EXPECT_EQ(str(u->query()), "x=1&y=%20");
    EXPECT_EQ(str(u->fragment()), "frag");
    EXPECT_EQ(str(u->lastPathComponent()), "b.mp3");
    EXPECT_EQ(str(u->pathExtension()), "mp3");
    EXPECT_EQ(str(u->absoluteString()), "http://user:pa%20ss@Example.com:8080/p%20a/b.mp3;type=a?x=1&y=%20#frag");

    auto bare = NSURL::URLWithString("http://a.com");
    EXPECT_EQ(str(bare->path()), "");
    EXPECT_FALSE(bare->port());
    EXPECT_FALSE(bare->query());
    auto dir = NSURL::URLWithString("http://a.com/x/y/");
    EXPECT_EQ(str(dir->path()), "/x/y");
    EXPECT_EQ(str(NSURL::URLWithString("http://[::1]:80/")->host()), "::1");
    auto mail = NSURL::URLWithString("mailto:a@b.c");
    EXPECT_FALSE(mail->path());
    EXPECT_EQ(str(mail->resourceSpecifier()), "a@b.c");
    auto bridge = NSURL::URLWithString("metrics://Open?x=1");
    EXPECT_EQ(str(bridge->host()), "Open");
    EXPECT_EQ(str(bridge->query()), "x=1");
    EXPECT_EQ(str(NSURL::URLWithString("http://a/#b#c")->fragment()), "b#c");
}

TEST(NSURLTest, RefusesWhatIsNoURL) {
    for (const char* bad : {"", "http://a b/", "http://a/\xD1\x91", "http://a/%zz", "http://a/<x>", "1http://a", ":x"}) {
        EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
    }
    EXPECT_FALSE(NSURL::URLWithString(static_cast<const NSString*>(nullptr)));
}

TEST(NSURLTest, FileURLsAndPathEdits) {
    auto f = NSURL::fileURLWithPath("/tmp/a b#1.mp3"_ns);
    EXPECT_EQ(f->absoluteString()->utf8(), "file:///tmp/a%20b%231.mp3");
    EXPECT_TRUE(f->isFileURL());
    EXPECT_EQ(str(f->path()), "/tmp/a b#1.mp3");
    EXPECT_EQ(NSURL::fileURLWithPathIsDirectory("/tmp"_ns, true)->absoluteString()->utf8(), "file:///tmp/");
    auto u = NSURL::URLWithString("http://h/a?q=1");
    EXPECT_EQ(u->URLByAppendingPathComponent("b c"_ns)->absoluteString()->utf8(), "http://h/a/b%20c?q=1");
    EXPECT_EQ(NSURL::URLWithString("http://h/a/b")->URLByDeletingLastPathComponent()->absoluteString()->utf8(), "http://h/a/");
    EXPECT_FALSE(u->isFileURL());
}

TEST(NSURLTest, Equality) {
    auto a = NSURL::URLWithString("http://h/x");
    EXPECT_TRUE(a->isEqual(NSURL::URLWithString("http://h/x").get()));
    EXPECT_FALSE(a->isEqual(NSURL::URLWithString("http://h/y").get()));
    auto rel = NSURL::URLWithStringRelativeToURL("x"_ns, NSURL::URLWithString("http://h/").get());
    EXPECT_FALSE(a->isEqual(rel.get()));
    EXPECT_EQ(a->hash(), NSURL::URLWithString("http://h/x")->hash());
    EXPECT_EQ(a->copy().get(), a.get());
}
