/*
 * Tests the keyed archiver and unarchiver: round trips of Foundation values and a custom codable
 * class, the binary property-list layout they produce, and the many ways reading must refuse bad
 * input. `treeOf` turns an archive into a mutable property-list tree, a case edits it to break one
 * rule, and `dataOf` writes it back as binary data. Helpers find an object's entry or class entry
 * in the "$objects" table by following CFKeyedArchiverUID indexes. SongRecord and Refuser adopt
 * NSCoding through their class definitions. Hand-built archives test nesting depth, a missing root
 * and one entry referenced thousands of times.
 */
#include "ArchiveTesting.h"

#include "platform/foundation/CFKeyedArchiverUID.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/url/NSURLResponse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// A codable record with every kind of keyed value, an unkeyed data object and a key that begins
// with "$"; `answer` says what its initWithCoder answers.
class SongRecord : public NSObject {
    TN_DECLARE_CLASS(SongRecord, NSObject)
public:
    // Reads each field by key. containsValueForKey is asked before decoding, so a duration that
    // was never written can be told apart from one written as zero. The two decodeDataObject calls
    // take unkeyed values by position, so they must stay in the same order as the encodeDataObject
    // calls in encodeWithCoder.
    SongRecord* initWithCoder(NSCoder* coder) {
        hadDuration = coder->containsValueForKey("duration"_ns);
        duration = coder->decodeIntegerForKey("duration"_ns);
        cached = coder->decodeBoolForKey("isCached"_ns);
        rating = coder->decodeDoubleForKey("rating"_ns);
        // "$class" here is the record's own key; the tests expect it to stay apart from the
        // "$class" reference the archive gives each object entry.
        dollar = coder->decodeIntegerForKey("$class"_ns);
        artwork = coder->decodeDataObject();
        lyrics = coder->decodeDataObject();
        title = coder->decodeObjectOfClassForKey<NSString>("title"_ns);
        album = coder->decodeObjectForKey("album"_ns);
        return this;
    }
    // The same reader with an NSObject* return type, which is the form bound as NSCoding's
    // initWithCoder in the class definition below.
    NSObject* initWithCoder_r(NSCoder* coder) { return initWithCoder(coder); }
    void encodeWithCoder(NSCoder* coder) {
        // Leaving out duration when hadDuration is false produces an archive with a missing key,
        // which the second half of ACodableClassReadsWhatItWrote needs.
        if (hadDuration) coder->encodeIntegerForKey(duration, "duration"_ns);
        coder->encodeBoolForKey(cached, "isCached"_ns);
        coder->encodeDoubleForKey(rating, "rating"_ns);
        coder->encodeIntegerForKey(dollar, "$class"_ns);
        coder->encodeDataObject(artwork.get());
        coder->encodeDataObject(lyrics.get());
        coder->encodeObjectForKey(title.get(), "title"_ns);
        coder->encodeObjectForKey(album.get(), "album"_ns);
    }

    // True by default, so a freshly allocated record writes its duration.
    bool hadDuration = true;
    NSInteger duration = 0;
    bool cached = false;
    double rating = 0;
    NSInteger dollar = 0;
    // Either may be null; a null data object is still written in its place among the unkeyed
    // values.
    rt::Ref<NSData> artwork, lyrics;
    rt::Ref<NSString> title;
    rt::Ref<NSObject> album;
};

// Refuses any coded form: its initWithCoder answers nil without saying why.
class Refuser : public NSObject {
    TN_DECLARE_CLASS(Refuser, NSObject)
public:
    NSObject* initWithCoder(NSCoder*) { return nullptr; }
    void encodeWithCoder(NSCoder*) {}
};

}  // namespace

// The builder `b` adopts NSCoding and binds the coder methods to its selectors; the tests expect
// classForClassName to find only classes that adopt the protocol.
TN_DEFINE_CLASS(SongRecord) {
    b.adopt(NSCoding::protocol());
    b.method<&SongRecord::initWithCoder_r>(NSCoding::initWithCoder);
    b.method<&SongRecord::encodeWithCoder>(NSCoding::encodeWithCoder);
}

TN_DEFINE_CLASS(Refuser) {
    b.adopt(NSCoding::protocol());
    b.method<&Refuser::initWithCoder>(NSCoding::initWithCoder);
    b.method<&Refuser::encodeWithCoder>(NSCoding::encodeWithCoder);
}

namespace {

// With cls null, the tests expect a root of any codable class to come back; with a class given, a
// root of another class is refused.
rt::Ref<NSObject> unarchive(const NSData* data, rt::Ref<NSError>* error = nullptr, rt::Class* cls = nullptr) {
    return NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(cls, data, error);
}

// The archive as an editable tree, and back, for breaking it on purpose.
rt::Ref<NSMutableDictionary> treeOf(const NSData* data) {
    // Mutable containers let the damage cases edit nested entries in place; the result is null
    // when the data isn't a dictionary property list.
    return rt::as<NSMutableDictionary>(NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        data, NSPropertyListMutableContainers, nullptr, nullptr));
}

rt::Ref<NSData> dataOf(const NSObject* tree) {
    // Written in the binary format, the same one the archiver produces, as
    // TheArchiveHasThePlatformsLayout checks.
    return NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(tree, NSPropertyListBinaryFormat_v1_0, 0,
                                                                               nullptr);
}

// The archive's object table, into which every CFKeyedArchiverUID is an index.
NSMutableArray* objectsOf(NSMutableDictionary* tree) { return rt::as<NSMutableArray>(tree->objectForKey("$objects"_ns)); }

rt::Ref<CFKeyedArchiverUID> uid(uint64_t value) { return CFKeyedArchiverUID::withValue(value); }

// The class entry that an object's entry names with "$class"; null when it names none.
NSMutableDictionary* classEntryOf(NSMutableDictionary* tree, const NSDictionary* entry) {
    auto* ref = rt::as<CFKeyedArchiverUID>(entry->objectForKey("$class"_ns));
    // The UID's value is used as an index into "$objects"; the result is also null if the entry
    // found there is not a dictionary.
    return ref ? rt::as<NSMutableDictionary>(objectsOf(tree)->objectAtIndex(ref->value())) : nullptr;
}

// The entry of the archive whose class entry is named `className`.
NSMutableDictionary* entryOfClass(NSMutableDictionary* tree, const std::string& className) {
    // Linear scan that returns the first match. Strings, numbers, "$null" and the class entries
    // themselves have no "$class" and are passed over, and the result is null when no entry has
    // that class.
    for (NSObject* entry : *objectsOf(tree)) {
        auto* values = rt::as<NSMutableDictionary>(entry);
        NSMutableDictionary* cls = values ? classEntryOf(tree, values) : nullptr;
        if (cls && cls->objectForKey("$classname"_ns)->description() == className) return values;
    }
    return nullptr;
}

}  // namespace

TEST(NSKeyedArchiverTest, ValuesComeBackAsTheyWent) {
    auto base = NSURL::URLWithString("http://ads.example.com/v1/");
    auto headers = std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/html; charset=UTF-8"},
                                                                    {"X-Adkit-Refresh", "30"}};
    auto http = NSHTTPURLResponse::responseWithURL(NSURL::URLWithString("http://ads.example.com/ad?slot=7").get(), 200,
                                                   headers);
    auto plain = NSURLResponse::alloc()->initWithURL(NSURL::URLWithString("file:///tmp/a.mp3").get(), "audio/mpeg"_ns,
                                                     4096, nullptr);
    // One array stored under two keys, to check that it comes back as one object.
    auto shared = NSArray::with({"twice"});
    auto mutableText = NSMutableString::with("editable");
    // The values cover text, a large integer and the unsigned maximum, a double, a boolean, data
    // with zero and 0xFF bytes, mutable containers, a date with a fractional second, absolute and
    // relative URLs, a shared object, two kinds of URL response and an empty dictionary.
    auto root = NSDictionary::with({
        {"title", "Группа крови"},
        {"count", 287},
        {"largest", NSNumber::numberWithUnsignedLongLong(ULLONG_MAX)},
        {"rating", 4.25},
        {"yes", true},
        {"bytes", NSData::dataWithBytes(std::string("\0\1\xff", 3))},
        {"growing", NSMutableData::dataWithBytes("ab", 2)},
        {"editable", mutableText},
        {"added", NSDate::dateWithTimeIntervalSinceReferenceDate(353632567.25)},
        {"absolute", NSURL::URLWithString("https://vk.com/audio?id=1#top")},
        {"relative", NSURL::URLWithStringRelativeToURL("ad?slot=7"_ns, base.get())},
        {"list", NSMutableArray::with({1, "two", NSArray::array()})},
        {"map", NSMutableDictionary::with({{"k", "v"}})},
        {"first", shared},
        {"second", shared},
        {"http", http},
        {"plain", plain},
        {"nothing", NSDictionary::dictionary()},
    });
    rt::Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(root.get());
    ASSERT_TRUE(data);
    rt::Ref<NSError> error;
    // Asking for NSDictionary makes the unarchiver check the root's class as well.
    auto back = rt::as<NSDictionary>(unarchive(data.get(), &error, NSDictionary::staticClass()));
    ASSERT_TRUE(back) << error->description();
    // The URLs and responses are left out of this loop and checked through their properties below.
    for (const char* key : {"title", "count", "largest", "rating", "yes", "bytes", "growing", "editable", "added",
                            "list", "map", "first", "nothing"}) {
        rt::Ref<NSString> k = NSString::with(key);
        EXPECT_TRUE(rt::ObjectEqual()(back->objectForKey(k.get()), root->objectForKey(k.get())))
            << key << ": " << back->objectForKey(k.get())->description();
    }
    // Mutable values come back mutable, while the immutable root stays immutable.
    EXPECT_TRUE(rt::as<NSMutableString>(back->objectForKey("editable"_ns)));
    EXPECT_TRUE(rt::as<NSMutableData>(back->objectForKey("growing"_ns)));
    EXPECT_TRUE(rt::as<NSMutableArray>(back->objectForKey("list"_ns)));
    EXPECT_TRUE(rt::as<NSMutableDictionary>(back->objectForKey("map"_ns)));
    EXPECT_FALSE(rt::as<NSMutableDictionary>(back));
    EXPECT_TRUE(rt::as<NSNumber>(back->objectForKey("yes"_ns))->isBoolean());
    // .25 is exact in binary, so exact equality of the time interval is a fair test.
    EXPECT_EQ(rt::as<NSDate>(back->objectForKey("added"_ns))->timeIntervalSinceReferenceDate(), 353632567.25);
    // Compared by pointer, not by value.
    EXPECT_EQ(back->objectForKey("first"_ns), back->objectForKey("second"_ns)) << "an object met twice is one object";

    auto* absolute = rt::as<NSURL>(back->objectForKey("absolute"_ns));
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->absoluteString()->utf8(), "https://vk.com/audio?id=1#top");
    auto* relative = rt::as<NSURL>(back->objectForKey("relative"_ns));
    // The relative URL keeps its base, and resolving "ad?slot=7" against a base ending in "/v1/"
    // appends it after "v1/".
    ASSERT_TRUE(relative && relative->baseURL());
    EXPECT_EQ(relative->relativeString()->utf8(), "ad?slot=7");
    EXPECT_EQ(relative->absoluteString()->utf8(), "http://ads.example.com/v1/ad?slot=7");

    auto* httpBack = rt::as<NSHTTPURLResponse>(back->objectForKey("http"_ns));
    ASSERT_TRUE(httpBack);
    EXPECT_EQ(httpBack->statusCode(), 200);
    EXPECT_EQ(httpBack->URL()->absoluteString()->utf8(), "http://ads.example.com/ad?slot=7");
    // Header lookup ignores case, since the header was stored with capitals.
    EXPECT_EQ(httpBack->valueForHTTPHeaderField("x-adkit-refresh")->utf8(), "30");
    // The MIME type and text encoding both come from the Content-Type header "text/html;
    // charset=UTF-8", with the charset lowercased.
    EXPECT_EQ(httpBack->MIMEType()->utf8(), "text/html");
    EXPECT_EQ(httpBack->textEncodingName()->utf8(), "utf-8");
    auto* plainBack = rt::as<NSURLResponse>(back->objectForKey("plain"_ns));
    ASSERT_TRUE(plainBack);
    EXPECT_FALSE(rt::as<NSHTTPURLResponse>(plainBack));
    EXPECT_EQ(plainBack->MIMEType()->utf8(), "audio/mpeg");
    EXPECT_EQ(plainBack->expectedContentLength(), 4096);
    // A response built with no encoding name still has none after reading.
    EXPECT_FALSE(plainBack->textEncodingName());
}

TEST(NSKeyedArchiverTest, TheArchiveHasThePlatformsLayout) {
    rt::Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(
        NSArray::with({"text", NSDate::dateWithTimeIntervalSinceReferenceDate(0)}).get());
    ASSERT_TRUE(data);
    // "bplist00" opens every binary property list.
    EXPECT_TRUE(data->view().starts_with("bplist00"));
    rt::Ref<NSMutableDictionary> tree = treeOf(data.get());
    ASSERT_TRUE(tree);
    // The header names the archiver and carries version 100000; the damage cases below show
    // reading refuses any other value.
    EXPECT_EQ(tree->objectForKey("$archiver"_ns)->description(), "NSKeyedArchiver");
    EXPECT_EQ(rt::as<NSNumber>(tree->objectForKey("$version"_ns))->longLongValue(), 100000);
    auto* top = rt::as<NSDictionary>(tree->objectForKey("$top"_ns));
    ASSERT_TRUE(top);
    auto* root = rt::as<CFKeyedArchiverUID>(top->objectForKey("root"_ns));
    ASSERT_TRUE(root);
    NSMutableArray* objects = objectsOf(tree.get());
    // Index 0 holds "$null", so a UID of 0 stands for nil; the damage cases below use uid(0) that
    // way.
    EXPECT_EQ(objects->objectAtIndex(0)->description(), "$null");
    auto* array = rt::as<NSDictionary>(objects->objectAtIndex(root->value()));
    ASSERT_TRUE(array);
    auto* items = rt::as<NSArray>(array->objectForKey("NS.objects"_ns));
    ASSERT_TRUE(items && items->count() == 2);
    EXPECT_EQ(objects->objectAtIndex(rt::as<CFKeyedArchiverUID>(items->objectAtIndex(0))->value())->description(), "text")
        << "a string stands as itself";
    auto* date = rt::as<NSDictionary>(objects->objectAtIndex(rt::as<CFKeyedArchiverUID>(items->objectAtIndex(1))->value()));
    ASSERT_TRUE(date);
    // A date is stored as an entry holding its seconds since the reference date under "NS.time".
    EXPECT_EQ(rt::as<NSNumber>(date->objectForKey("NS.time"_ns))->doubleValue(), 0);
    NSMutableDictionary* cls = classEntryOf(tree.get(), array);
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->objectForKey("$classname"_ns)->description(), "NSArray");
    // "$classes" lists the class and then its superclass, ending at NSObject.
    EXPECT_TRUE(cls->objectForKey("$classes"_ns)->isEqual(NSArray::with({"NSArray", "NSObject"}).get()));
}

TEST(NSKeyedArchiverTest, ACodableClassReadsWhatItWrote) {
    rt::Ref<SongRecord> record = SongRecord::alloc();
    // Every field gets a value other than its default: a negative duration, 42 under the record's
    // own "$class" key, non-ASCII text, and an album array of a string and a number. Only lyrics
    // stays null.
    record->duration = -287;
    record->cached = true;
    record->rating = 0.5;
    record->dollar = 42;
    record->artwork = NSData::dataWithBytes("png", 3);
    record->title = NSString::with("Кукушка");
    record->album = NSArray::with({"Чёрный альбом", 1990});
    rt::Ref<NSData> data = NSKeyedArchiver::archivedDataWithRootObject(record.get());
    ASSERT_TRUE(data);
    rt::Ref<NSError> error;
    auto back = rt::as<SongRecord>(unarchive(data.get(), &error, SongRecord::staticClass()));
    ASSERT_TRUE(back) << error->description();
    // A new object is made; the original is not handed back.
    EXPECT_NE(back.get(), record.get());
    EXPECT_TRUE(back->hadDuration);
    EXPECT_EQ(back->duration, -287);
    EXPECT_TRUE(back->cached);
    EXPECT_EQ(back->rating, 0.5);
    EXPECT_EQ(back->dollar, 42) << "a key beginning with $ is the caller's own";
    ASSERT_TRUE(back->artwork);
    EXPECT_EQ(back->artwork->view(), "png");
    EXPECT_FALSE(back->lyrics) << "unkeyed data objects come back in order, nil too";
    EXPECT_EQ(back->title->utf8(), "Кукушка");
    EXPECT_TRUE(back->album->isEqual(record->album.get()));

    // Keys that were never written read as nothing, without an error.
    record->hadDuration = false;
    record->title = nullptr;
    // No class is given here, so any codable root is accepted.
    back = rt::as<SongRecord>(unarchive(NSKeyedArchiver::archivedDataWithRootObject(record.get()).get(), &error));
    ASSERT_TRUE(back) << error->description();
    EXPECT_FALSE(back->hadDuration);
    // A missing integer key reads as 0.
    EXPECT_EQ(back->duration, 0);
    EXPECT_FALSE(back->title);
}

TEST(NSKeyedArchiverTest, ObjectsThatCannotBeArchivedGiveNoData) {
    // An array that contains itself forms a cycle.
    auto loop = NSMutableArray::array();
    loop->addObject(loop.get());
    rt::Ref<NSObject> deep = NSArray::with({"bottom"});
    // 301 nested arrays, with "bottom" in the innermost one.
    for (int i = 0; i < 300; ++i) deep = NSArray::with({deep});
    const std::pair<const char*, rt::Ref<NSObject>> cases[] = {
        {"a plain object", NSArray::with({NSObject::alloc()})},
        {"a null", NSArray::with({NSNull::null()})},
        {"an array holding itself", loop},
        {"nesting past the unarchiver's depth", deep},
    };
    // Each root is tried twice. The archiver's own encodeObjectForKey leaves null data and records
    // the error, and the one-call convenience returns null.
    for (const auto& [what, root] : cases) {
        rt::Ref<NSKeyedArchiver> archiver = NSKeyedArchiver::alloc()->init();
        archiver->encodeObjectForKey(root.get(), NSKeyedArchiveRootObjectKey);
        EXPECT_FALSE(archiver->encodedData()) << what;
        ASSERT_TRUE(archiver->error()) << what;
        EXPECT_EQ(archiver->error()->code(), NSCoderInvalidValueError) << what;
        EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(root.get())) << what;
    }
    // Empties the array, so it no longer holds a reference to itself.
    loop->removeAllObjects();
    rt::Ref<NSKeyedArchiver> finished = NSKeyedArchiver::alloc()->init();
    finished->finishEncoding();
    // Encoding after finishEncoding must throw.
    EXPECT_THROW(finished->encodeIntegerForKey(1, "late"_ns), rt::Exception);
}

TEST(NSKeyedArchiverTest, DamagedArchivesAreRefusedWithAnError) {
    rt::Ref<SongRecord> record = SongRecord::alloc();
    record->title = NSString::with("title");
    record->artwork = NSData::dataWithBytes("a", 1);
    // The album brings NSDictionary, NSArray, NSDate and NSURL entries into the archive, which the
    // damage cases target by class name.
    record->album = NSDictionary::with({{"name", NSArray::with({NSDate::date(), NSURL::URLWithString("http://vk.com")})}});
    const rt::Ref<NSData> good = NSKeyedArchiver::archivedDataWithRootObject(record.get());
    ASSERT_TRUE(good);
    // The undamaged archive reads, so each failure below comes from its damage alone.
    ASSERT_TRUE(unarchive(good.get()));

    // Each case breaks a fresh copy of the archive's tree.
    using Damage = std::function<void(NSMutableDictionary* tree)>;
    // The finders take the tree as an argument because each case works on its own fresh copy.
    auto entry = [](const char* cls) {
        return [cls](NSMutableDictionary* tree) -> NSMutableDictionary* { return entryOfClass(tree, cls); };
    };
    auto songEntry = entry("SongRecord");
    auto songClass = [songEntry](NSMutableDictionary* tree) { return classEntryOf(tree, songEntry(tree)); };
    // Each case breaks one rule. The targets are the header keys, the object table, the root
    // reference, class entries, a wrong kind of value under a SongRecord key, references that are
    // out of range or circular, and the values of the container, date and URL entries.
    const std::pair<const char*, Damage> damages[] = {
        {"not a keyed archive", [](NSMutableDictionary* t) { t->removeObjectForKey("$archiver"_ns); }},
        {"another version", [](NSMutableDictionary* t) { t->setObjectForKey(NSNumber::numberWithInt(99).get(), "$version"_ns); }},
        {"no object table", [](NSMutableDictionary* t) { t->setObjectForKey("objects"_ns, "$objects"_ns); }},
        {"no top level", [](NSMutableDictionary* t) { t->removeObjectForKey("$top"_ns); }},
        {"root that is no reference",
         [](NSMutableDictionary* t) { rt::as<NSMutableDictionary>(t->objectForKey("$top"_ns))->setObjectForKey("x"_ns, "root"_ns); }},
        {"root out of range",
         [](NSMutableDictionary* t) { rt::as<NSMutableDictionary>(t->objectForKey("$top"_ns))->setObjectForKey(uid(9999).get(), "root"_ns); }},
        {"root naming a class entry's names",
         [songClass](NSMutableDictionary* t) {
             // The class entry's "$classes" array is appended to the table and the root pointed at
             // it, so the root is an array rather than an object entry.
             objectsOf(t)->addObject(songClass(t)->objectForKey("$classes"_ns));
             rt::as<NSMutableDictionary>(t->objectForKey("$top"_ns))->setObjectForKey(uid(objectsOf(t)->count() - 1).get(), "root"_ns);
         }},
        {"no class", [songEntry](NSMutableDictionary* t) { songEntry(t)->removeObjectForKey("$class"_ns); }},
        {"class entry that is a string", [songEntry](NSMutableDictionary* t) { songEntry(t)->setObjectForKey(uid(0).get(), "$class"_ns); }},
        {"class name that is a number",
         [songClass](NSMutableDictionary* t) { songClass(t)->setObjectForKey(NSNumber::numberWithInt(1).get(), "$classname"_ns); }},
        {"unknown class",
         [songClass](NSMutableDictionary* t) { songClass(t)->setObjectForKey("NoSuchClass"_ns, "$classname"_ns); }},
        {"class that is not codable",
         [songClass](NSMutableDictionary* t) { songClass(t)->setObjectForKey("NSError"_ns, "$classname"_ns); }},
        {"integer that is text", [songEntry](NSMutableDictionary* t) { songEntry(t)->setObjectForKey("many"_ns, "duration"_ns); }},
        {"object that is a number", [songEntry](NSMutableDictionary* t) { songEntry(t)->setObjectForKey(NSNumber::numberWithInt(5).get(), "title"_ns); }},
        {"title of another class", [songEntry](NSMutableDictionary* t) { songEntry(t)->setObjectForKey(songEntry(t)->objectForKey("album"_ns), "title"_ns); }},
        {"unkeyed value that is no data", [songEntry](NSMutableDictionary* t) { songEntry(t)->setObjectForKey(songEntry(t)->objectForKey("title"_ns), "$0"_ns); }},
        {"reference out of range", [songEntry](NSMutableDictionary* t) { songEntry(t)->setObjectForKey(uid(1u << 30).get(), "album"_ns); }},
        {"object that refers to itself",
         [songEntry](NSMutableDictionary* t) {
             // The album now points at the record itself, a cycle that must be refused rather than
             // followed.
             auto* top = rt::as<NSDictionary>(t->objectForKey("$top"_ns));
             songEntry(t)->setObjectForKey(top->objectForKey("root"_ns), "album"_ns);
         }},
        {"array without its elements", [](NSMutableDictionary* t) { entryOfClass(t, "NSArray")->removeObjectForKey("NS.objects"_ns); }},
        {"array holding nil", [](NSMutableDictionary* t) { entryOfClass(t, "NSArray")->setObjectForKey(NSArray::with({uid(0)}).get(), "NS.objects"_ns); }},
        {"dictionary with more keys than values",
         [](NSMutableDictionary* t) {
             // Two keys stand against the one value in "NS.objects", and the second key is nil.
             NSMutableDictionary* d = entryOfClass(t, "NSDictionary");
             d->setObjectForKey(NSArray::with({rt::as<NSArray>(d->objectForKey("NS.keys"_ns))->objectAtIndex(0), uid(0)}).get(), "NS.keys"_ns);
         }},
        {"date that is text", [](NSMutableDictionary* t) { entryOfClass(t, "NSDate")->setObjectForKey("today"_ns, "NS.time"_ns); }},
        {"date that is no number", [](NSMutableDictionary* t) { entryOfClass(t, "NSDate")->setObjectForKey(NSNumber::numberWithDouble(NAN).get(), "NS.time"_ns); }},
        {"URL without its text", [](NSMutableDictionary* t) { entryOfClass(t, "NSURL")->setObjectForKey(uid(0).get(), "NS.relative"_ns); }},
    };
    for (const auto& [what, damage] : damages) {
        // A fresh tree for each case keeps the damages from adding up.
        rt::Ref<NSMutableDictionary> tree = treeOf(good.get());
        ASSERT_TRUE(tree);
        damage(tree.get());
        rt::Ref<NSError> error;
        rt::Ref<NSObject> result = unarchive(dataOf(tree.get()).get(), &error);
        EXPECT_FALSE(result) << what << ": " << result->description();
        ASSERT_TRUE(error) << what;
        // Every case must fail the same way: NSCocoaErrorDomain, NSCoderReadCorruptError, and a
        // message containing the phrase with its typographic apostrophe.
        EXPECT_TRUE(error->domain()->equals("NSCocoaErrorDomain")) << what;
        EXPECT_EQ(error->code(), NSCoderReadCorruptError) << what << ": " << error->localizedDescription()->utf8();
        EXPECT_NE(error->localizedDescription()->utf8().find("isn’t in the correct format: "), std::string::npos) << what;
    }
}

TEST(NSKeyedArchiverTest, DataThatIsNoArchiveAndDeepOrRefusingObjectsGiveAnError) {
    const rt::Ref<NSData> good = NSKeyedArchiver::archivedDataWithRootObject(NSArray::with({"a", "b"}).get());
    ASSERT_TRUE(good);
    // Three hundred arrays, each holding the next: deeper than anything is read.
    std::vector<rt::Ref<NSObject>> objects{NSString::with("$null"),
                                           NSDictionary::with({{"$classname", "NSArray"}, {"$classes", NSArray::with({"NSArray"})}})};
    // Entry i sits at index i + 2 and refers to index i + 3, so the 300 arrays chain from the root
    // at 2 down to "bottom" at 302. Each entry names the NSArray class entry at index 1.
    for (uint64_t i = 0; i < 300; ++i)
        objects.push_back(NSDictionary::with({{"$class", uid(1)}, {"NS.objects", NSArray::with({uid(i + 3)})}}));
    objects.push_back(NSString::with("bottom"));
    auto deep = NSDictionary::with({{"$archiver", "NSKeyedArchiver"},
                                    {"$version", 100000},
                                    {"$top", NSDictionary::with({{"root", uid(2)}})},
                                    {"$objects", NSArray::arrayWithVector(objects)}});
    // "$top" has no "root"; this is the one case expected to give NSCoderValueNotFoundError rather
    // than a corruption error.
    auto noRoot = NSDictionary::with({{"$archiver", "NSKeyedArchiver"},
                                      {"$version", 100000},
                                      {"$top", NSDictionary::dictionary()},
                                      {"$objects", NSArray::with({"$null"})}});
    // An XML property list whose dictionary has "$archiver" but no "$version"; the error is
    // expected to mention the version.
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>$archiver</key><string>x</string></dict></plist>";
    // A dictionary copies its keys; a record cannot be copied.
    rt::Ref<NSMutableDictionary> recordKey = treeOf(
        NSKeyedArchiver::archivedDataWithRootObject(NSArray::with({SongRecord::alloc(), NSDictionary::with({{"k", "v"}})}).get()).get());
    ASSERT_TRUE(recordKey);
    // The reference to the SongRecord element becomes the dictionary's only key.
    NSObject* recordRef = rt::as<NSArray>(entryOfClass(recordKey.get(), "NSArray")->objectForKey("NS.objects"_ns))->objectAtIndex(0);
    entryOfClass(recordKey.get(), "NSDictionary")->setObjectForKey(NSArray::with({recordRef}).get(), "NS.keys"_ns);
    // Each case names the expected error code and a phrase the description must contain. The "cut
    // short" case drops the last nine bytes of a good binary archive.
    struct Case {
        const char* what;
        rt::Ref<NSData> data;
        NSInteger code;
        const char* says;
    } cases[] = {
        {"no data", NSData::data(), NSCoderReadCorruptError, "not a property list"},
        {"garbage", NSData::dataWithBytes(std::string("\x01\x02garbage")), NSCoderReadCorruptError, "not a property list"},
        {"cut short", NSData::dataWithBytes(good->view().substr(0, good->length() - 9)), NSCoderReadCorruptError,
         "binary property list"},
        {"an XML property list", NSData::dataWithBytes(xml), NSCoderReadCorruptError, "version"},
        {"nesting past the limit", dataOf(deep.get()), NSCoderReadCorruptError, "nest too deeply"},
        {"no root object", dataOf(noRoot.get()), NSCoderValueNotFoundError, "no root object"},
        {"an object that refuses", NSKeyedArchiver::archivedDataWithRootObject(Refuser::alloc().get()), NSCoderReadCorruptError,
         "refused its archived values"},
        {"a key that cannot be copied", dataOf(recordKey.get()), NSCoderReadCorruptError, "keys that can be copied"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.data) << c.what;
        rt::Ref<NSError> error;
        EXPECT_FALSE(unarchive(c.data.get(), &error)) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->code(), c.code) << c.what;
        EXPECT_NE(error->localizedDescription()->utf8().find(c.says), std::string::npos)
            << c.what << ": " << error->localizedDescription()->utf8();
    }
    rt::Ref<NSError> error;
    // The root is an NSArray but NSDictionary is asked for, and the message must name both
    // classes.
    EXPECT_FALSE(unarchive(good.get(), &error, NSDictionary::staticClass())) << "a root of another class";
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription()->utf8().find("of class NSArray, not NSDictionary"), std::string::npos)
        << error->localizedDescription()->utf8();

    rt::Ref<NSKeyedUnarchiver> unarchiver = NSKeyedUnarchiver::alloc()->initForReadingFromDataError(good.get(), nullptr);
    ASSERT_TRUE(unarchiver);
    unarchiver->finishDecoding();
    // Decoding after finishDecoding must throw.
    EXPECT_THROW(unarchiver->decodeObjectForKey(NSKeyedArchiveRootObjectKey), rt::Exception);
}

TEST(NSKeyedArchiverTest, RegisteredNamesChooseTheClassMade) {
    rt::Ref<NSError> error;
    // The closure's values are encoded and read back as a SongRecord; only duration is written,
    // and it is the value checked.
    auto record = rt::as<SongRecord>(tn_test::decodeCodedFormAs(
        SongRecord::staticClass(), [](NSCoder* coder) { coder->encodeIntegerForKey(31, "duration"_ns); }, &error));
    ASSERT_TRUE(record) << error->description();
    EXPECT_EQ(record->duration, 31);
    EXPECT_EQ(NSKeyedUnarchiver::classForClassName("CodedForm"_ns), nullptr) << "the registration ends with the read";
    EXPECT_EQ(NSKeyedUnarchiver::classForClassName("SongRecord"_ns), SongRecord::staticClass());
    EXPECT_EQ(NSKeyedUnarchiver::classForClassName("NSObject"_ns), nullptr) << "only classes that adopt NSCoding";
    {
        // Inside this scope NSObject is the registered class, which is the case the lookup below
        // tests.
        tn_test::DecodedAs plain(NSObject::staticClass());
        EXPECT_EQ(NSKeyedUnarchiver::classForClassName("CodedForm"_ns), nullptr) << "a registered class must adopt it too";
    }
}

namespace {

// A class entry for `name` whose "$classes" chain ends at NSObject.
rt::Ref<NSDictionary> classEntry(const char* name) {
    return NSDictionary::with({{"$classname", name}, {"$classes", NSArray::with({name, "NSObject"})}});
}

using ArchivedValues = std::function<rt::Ref<NSMutableDictionary>(uint64_t firstExtra)>;
using ArchivedObjects = std::function<std::vector<rt::Ref<NSObject>>(uint64_t firstExtra)>;

// An archive whose root array names `slots` entries that are all one shared entry of the class
// `className` with the values `values(firstExtra)`; the objects `extras(firstExtra)` come after
// the slots, the first of them at the index `firstExtra`.
rt::Ref<NSData> sharedEntryArchive(unsigned slots, const char* className, const ArchivedValues& values,
                                   const ArchivedObjects& extras) {
    // The table holds "$null" at 0, the NSArray class entry at 1, the entry for className at 2 and
    // the root array at 3, followed by the slots. With slots = 3, the slots sit at 4, 5 and 6 and
    // the extras start at 7.
    const uint64_t firstSlot = 4, firstExtra = firstSlot + slots;
    rt::Ref<NSMutableDictionary> shared = values(firstExtra);
    // Every slot's "$class" points at index 2.
    shared->setObjectForKey(uid(2).get(), "$class"_ns);
    std::vector<rt::Ref<NSObject>> refs, objects{NSString::with("$null"), classEntry("NSArray"), classEntry(className)};
    for (uint64_t i = 0; i < slots; ++i) refs.push_back(uid(firstSlot + i));
    objects.push_back(NSDictionary::with({{"$class", uid(1)}, {"NS.objects", NSArray::arrayWithVector(std::move(refs))}}));
    // The same dictionary fills every slot, so the root array names `slots` table entries with
    // identical content.
    objects.insert(objects.end(), slots, shared);
    for (rt::Ref<NSObject>& extra : extras(firstExtra)) objects.push_back(std::move(extra));
    return dataOf(NSDictionary::with({{"$archiver", "NSKeyedArchiver"},
                                      {"$version", 100000},
                                      {"$top", NSDictionary::with({{"root", uid(3)}})},
                                      {"$objects", NSArray::arrayWithVector(std::move(objects))}})
                      .get());
}

}  // namespace

TEST(NSKeyedArchiverTest, ManyReferencesToOneEntryMakeNoMoreThanTheArchiveAllows) {
    // Twenty thousand slots, each made into twenty thousand elements or a hundred thousand units:
    // gigabytes made from a few hundred kilobytes.
    constexpr unsigned n = 20000, length = 100000;
    using Objects = std::vector<rt::Ref<NSObject>>;
    // For cases that need no extra objects.
    auto none = [](uint64_t) { return Objects{}; };
    struct Case {
        const char* what;
        const char* className;
        ArchivedValues values;
        ArchivedObjects extras;
    } cases[] = {
        {"arrays of one shared list", "NSArray",
         [](uint64_t x) {
             // The shared list names the extra "x" n times; made fresh for each slot, it would
             // come to n × n = 400 million elements.
             return NSMutableDictionary::with({{"NS.objects", NSArray::arrayWithVector(Objects(n, uid(x)))}});
         },
         [](uint64_t) { return Objects{NSString::with("x")}; }},
        {"mutable strings of one text", "NSMutableString",
         [](uint64_t) { return NSMutableDictionary::with({{"NS.string", NSString::with(std::string(length, 's'))}}); },
         none},
        {"mutable data of one text", "NSMutableData",
         [](uint64_t) { return NSMutableDictionary::with({{"NS.data", NSData::dataWithBytes(std::string(length, 'd'))}}); },
         none},
        {"URLs of one text", "NSURL",
         [](uint64_t x) { return NSMutableDictionary::with({{"NS.base", uid(0)}, {"NS.relative", uid(x)}}); },
         [](uint64_t) { return Objects{NSString::with("http://vk.com/" + std::string(length, 'a'))}; }},
        {"dictionaries keyed by one mutable list", "NSDictionary",
         [](uint64_t x) {
             // The key at x is a mutable list of n references to "v" at x + 1, with its
             // NSMutableArray class entry at x + 2. Because a dictionary copies its keys, each
             // slot would copy a 20,000-element list.
             return NSMutableDictionary::with({{"NS.keys", NSArray::with({uid(x)})}, {"NS.objects", NSArray::with({uid(x + 1)})}});
         },
         [](uint64_t x) {
             auto list = NSDictionary::with({{"$class", uid(x + 2)}, {"NS.objects", NSArray::arrayWithVector(Objects(n, uid(x + 1)))}});
             return Objects{list, NSString::with("v"), classEntry("NSMutableArray")};
         }},
    };
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        // Three slots read fine, so the refusal below comes from the count alone and not from the
        // entry's form.
        rt::Ref<NSData> few = sharedEntryArchive(3, c.className, c.values, c.extras);
        auto made = rt::as<NSArray>(unarchive(few.get(), &error));
        ASSERT_TRUE(made) << c.what << ": " << error->description();
        EXPECT_EQ(made->count(), 3u) << c.what;

        rt::Ref<NSData> many = sharedEntryArchive(n, c.className, c.values, c.extras);
        // The many-slot archive still stays under 500,000 bytes.
        ASSERT_LT(many->length(), 500'000u) << c.what;
        // Cleared so the checks below see only this read's error.
        error = nullptr;
        EXPECT_FALSE(unarchive(many.get(), &error)) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->code(), NSCoderReadCorruptError) << c.what;
        EXPECT_NE(error->localizedDescription()->utf8().find("too many times"), std::string::npos)
            << c.what << ": " << error->localizedDescription()->utf8();
    }
}
