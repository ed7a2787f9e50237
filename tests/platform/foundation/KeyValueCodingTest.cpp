/*
 * Drives key-value coding against Track, whose accessors become reachable by key string once
 * TN_DEFINE_CLASS registers them under selector names. Reads try the plain name, the is- and
 * get-prefixed forms, and a declared property's getter. Scalar results come back boxed as NSNumber
 * or NSValue, and setters unbox them. The tests also check that nil and unknown keys raise with
 * set reasons, that dotted key paths walk through next, and that a key given to an NSArray is
 * applied to each element.
 */
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"

#include <gtest/gtest.h>

using tn_test::raisedReason;
namespace kvc = NSKeyValueCoding;

namespace {

// The fields are public so tests can set up and check state directly, without going through the
// registered accessors.
class Track : public NSObject {
    TN_DECLARE_CLASS(Track, NSObject)
public:
    NSString* title() { return title_.get(); }
    void setTitle(NSString* t) { title_ = t; }
    NSInteger duration() { return duration_; }
    void setDuration(NSInteger d) { duration_ = d; }
    double rating() { return rating_; }
    void setRating(double r) { rating_ = r; }
    bool isCached() { return cached_; }
    void setCached(bool c) { cached_ = c; }
    // Has no field and no setter; the tests reach it only through the key "stars", by way of the
    // get prefix.
    unsigned char getStars() { return 4; }
    CGRect frame() { return frame_; }
    void setFrame(CGRect f) { frame_ = f; }
    // Reached only through the "downloaded" property, never by its own key in these tests.
    bool hasFile() { return true; }
    Track* next() { return next_.get(); }
    void setNext(Track* t) { next_ = t; }

    rt::Ref<NSString> title_;
    NSInteger duration_ = 0;
    double rating_ = 0;
    bool cached_ = false;
    CGRect frame_{};
    rt::Ref<Track> next_;
};

}  // namespace

TN_DEFINE_CLASS(Track) {
    b.method<&Track::title>(rt::Sel<NSString*()>("title"));
    b.method<&Track::setTitle>(rt::Sel<void(NSString*)>("setTitle:"));
    b.method<&Track::duration>(rt::Sel<NSInteger()>("duration"));
    b.method<&Track::setDuration>(rt::Sel<void(NSInteger)>("setDuration:"));
    b.method<&Track::rating>(rt::Sel<double()>("rating"));
    b.method<&Track::setRating>(rt::Sel<void(double)>("setRating:"));
    b.method<&Track::isCached>(rt::Sel<bool()>("isCached"));
    b.method<&Track::setCached>(rt::Sel<void(bool)>("setCached:"));
    b.method<&Track::getStars>(rt::Sel<unsigned char()>("getStars"));
    b.method<&Track::frame>(rt::Sel<CGRect()>("frame"));
    b.method<&Track::setFrame>(rt::Sel<void(CGRect)>("setFrame:"));
    b.method<&Track::hasFile>(rt::Sel<bool()>("hasFile"));
    b.method<&Track::next>(rt::Sel<Track*()>("next"));
    b.method<&Track::setNext>(rt::Sel<void(Track*)>("setNext:"));
    // The attributes name hasFile as the getter and mark the property read-only. So "downloaded"
    // reads through hasFile, and setting it raises because no setter exists.
    b.property("downloaded", "TB,R,N,GhasFile");
}

TEST(KeyValueCodingTest, GettersAreFoundAndScalarsBoxed) {
    auto t = Track::alloc();
    t->title_ = NSString::with("Ёлка");
    t->duration_ = 215;
    t->rating_ = 4.5;
    t->cached_ = true;
    t->frame_ = CGRectMake(1, 2, 3, 4);
    // Object values come back as the very object held, compared by pointer, not as a copy.
    EXPECT_EQ(kvc::valueForKey(t.get(), "title").get(), t->title_.get());
    auto duration = rt::as<NSNumber>(kvc::valueForKey(t.get(), "duration"));
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->integerValue(), 215);
    // NSInteger boxes with the type code the test expects for a 64-bit integer, so the number
    // keeps its integer kind.
    EXPECT_STREQ(duration->objCType(), "q");
    EXPECT_DOUBLE_EQ(rt::as<NSNumber>(kvc::valueForKey(t.get(), "rating"))->doubleValue(), 4.5);
    // "isKey", "getKey" and a registered property's getter name.
    EXPECT_EQ(kvc::valueForKey(t.get(), "cached").get(), NSNumber::numberWithBool(true).get());
    EXPECT_EQ(rt::as<NSNumber>(kvc::valueForKey(t.get(), "stars"))->intValue(), 4);
    EXPECT_EQ(kvc::valueForKey(t.get(), "downloaded").get(), NSNumber::numberWithBool(true).get());
    auto frame = rt::as<NSValue>(kvc::valueForKey(t.get(), "frame"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->CGRectValue(), CGRectMake(1, 2, 3, 4));
    // A nil receiver gives nil instead of raising.
    EXPECT_FALSE(kvc::valueForKey(nullptr, "title"));
}

TEST(KeyValueCodingTest, SettersUnboxAndUnknownKeysRaise) {
    auto t = Track::alloc();
    kvc::setValueForKey(t.get(), NSNumber::numberWithInt(42).get(), "duration");
    EXPECT_EQ(t->duration_, 42);
    // A string set on an integer key is parsed, so "17" stores 17.
    kvc::setValueForKey(t.get(), "17"_ns, "duration");
    EXPECT_EQ(t->duration_, 17);
    kvc::setValueForKey(t.get(), NSNumber::numberWithDouble(2.5).get(), "rating");
    EXPECT_EQ(t->rating_, 2.5);
    kvc::setValueForKey(t.get(), NSNumber::numberWithBool(true).get(), "cached");
    EXPECT_TRUE(t->cached_);
    kvc::setValueForKey(t.get(), NSValue::valueWithCGRect(CGRectMake(5, 6, 7, 8)).get(), "frame");
    EXPECT_EQ(t->frame_, CGRectMake(5, 6, 7, 8));
    kvc::setValueForKey(t.get(), "Песня"_ns, "title");
    EXPECT_TRUE(t->title_->equals("Песня"));
    // Nil on an object key clears it; nil on a scalar key raises instead.
    kvc::setValueForKey(t.get(), nullptr, "title");
    EXPECT_FALSE(t->title_);

    std::string reason = raisedReason(rt::NSInvalidArgumentException, [&] { kvc::setValueForKey(t.get(), nullptr, "duration"); });
    EXPECT_NE(reason.find("setNilValueForKey]: could not set nil as the value for the key duration."), std::string::npos) << reason;
    // The reason starts with the class name and the receiver's address, then names the key.
    reason = raisedReason(kvc::NSUnknownKeyException, [&] { kvc::valueForKey(t.get(), "bogus"); });
    EXPECT_EQ(reason.rfind("[<Track 0x", 0), 0u) << reason;
    EXPECT_NE(reason.find("> valueForUndefinedKey:]: this class is not key value coding-compliant for the key bogus."),
              std::string::npos) << reason;
    // A read-only property with no setter counts as an unknown key for setting.
    raisedReason(kvc::NSUnknownKeyException, [&] { kvc::setValueForKey(t.get(), "x"_ns, "downloaded"); });
}

TEST(KeyValueCodingTest, KeyPathsAndArrays) {
    auto a = Track::alloc();
    auto b = Track::alloc();
    a->title_ = NSString::with("first");
    a->next_ = b;
    b->title_ = NSString::with("second");
    EXPECT_TRUE(rt::as<NSString>(kvc::valueForKeyPath(a.get(), "next.title"))->equals("second"));
    kvc::setValueForKeyPath(a.get(), "changed"_ns, "next.title"_ns);
    EXPECT_TRUE(b->title_->equals("changed"));
    // A nil link part-way along the path gives nil rather than raising.
    EXPECT_FALSE(kvc::valueForKeyPath(b.get(), "next.title"));
    auto list = NSArray::with({a, b, Track::alloc()});
    auto titles = rt::as<NSArray>(kvc::valueForKey(list.get(), "title"));
    ASSERT_TRUE(titles);
    // The third track's nil title stays in the result as an entry whose description is <null>. The
    // result therefore keeps one entry per element.
    EXPECT_EQ(titles->componentsJoinedByString(","_ns)->utf8(), "first,changed,<null>");
    // Setting a key on an array sets it on every element.
    kvc::setValueForKey(list.get(), NSNumber::numberWithInt(3).get(), "duration");
    EXPECT_EQ(a->duration_, 3);
    EXPECT_EQ(b->duration_, 3);
}
