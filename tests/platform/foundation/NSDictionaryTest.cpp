/*
 * Tests dictionaries that keep their keys in insertion order. It covers ordering through edits, a
 * randomized run checked against a plain vector, key copying and value equality, copy identity,
 * description text, enumeration guards and key-value coding. keys() joins the keys in enumeration
 * order, which is what the order tests compare.
 */
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using tn_test::raisedReason;

namespace {

std::string keys(const NSDictionary* d) {
    std::string out;
    for (auto [key, value] : *d) {
        if (!out.empty()) out += ",";
        out += rt::as<NSString>(key)->utf8();
    }
    return out;
}

}  // namespace

TEST(NSDictionaryTest, KeepsInsertionOrder) {
    auto d = NSMutableDictionary::with({{"b", 1}, {"a", 2}, {"c", 3}});
    EXPECT_EQ(keys(d.get()), "b,a,c");
    // Setting an existing key keeps its place.
    d->setObjectForKey("new"_ns, "b"_ns);
    EXPECT_EQ(keys(d.get()), "b,a,c");
    EXPECT_TRUE(rt::as<NSString>(d->objectForKey("b"_ns))->equals("new"));
    // Removed and added again, it goes last.
    d->removeObjectForKey("b"_ns);
    EXPECT_EQ(keys(d.get()), "a,c");
    // The key b was removed first, so setting it again appends it after a and c.
    d->setObjectForKey(NSNumber::numberWithInt(9).get(), "b"_ns);
    EXPECT_EQ(keys(d.get()), "a,c,b");
    EXPECT_EQ(d->allKeys()->componentsJoinedByString(","_ns)->utf8(), "a,c,b");
    EXPECT_EQ(d->allValues()->componentsJoinedByString(","_ns)->utf8(), "2,3,9");
    EXPECT_EQ(d->count(), 3u);
}

TEST(NSDictionaryTest, LargeTablesMatchAModelThroughRemovals) {
    auto d = NSMutableDictionary::dictionary();
    std::vector<std::string> model;
    std::mt19937 rng(7);
    // A fixed seed makes the run repeat. 4000 steps pick among 700 keys and remove about one time
    // in three. The vector follows the same rules: removing a missing key does nothing, and
    // setting a present key keeps its place. Its order must therefore equal the dictionary's.
    for (int step = 0; step < 4000; ++step) {
        std::string k = "k" + std::to_string(rng() % 700);
        auto key = NSString::with(k);
        auto at = std::find(model.begin(), model.end(), k);
        if (rng() % 3 == 0) {
            d->removeObjectForKey(key.get());
            if (at != model.end()) model.erase(at);
        } else {
            d->setObjectForKey(NSNumber::numberWithInt(step).get(), key.get());
            if (at == model.end()) model.push_back(k);
        }
    }
    ASSERT_EQ(d->count(), model.size());
    std::string want;
    for (const auto& k : model) want += (want.empty() ? "" : ",") + k;
    EXPECT_EQ(keys(d.get()), want);
    for (const auto& k : model) EXPECT_TRUE(d->objectForKey(NSString::with(k).get())) << k;
    EXPECT_FALSE(d->objectForKey("missing"_ns));
    // A nil key finds nothing and does not raise.
    EXPECT_FALSE(d->objectForKey(nullptr));
}

TEST(NSDictionaryTest, KeysAreCopiedAndComparedByValue) {
    auto key = NSMutableString::with("name");
    auto d = NSMutableDictionary::dictionary();
    d->setObjectForKey("value"_ns, key.get());
    // The dictionary stored its own copy of the key, so changing the original leaves the entry
    // under name.
    key->appendUTF8("-changed");
    EXPECT_TRUE(d->objectForKey("name"_ns));
    EXPECT_FALSE(d->objectForKey(key.get()));
    // Numbers of different types find the same entry.
    d->setObjectForKey("one"_ns, NSNumber::numberWithInt(1).get());
    EXPECT_TRUE(rt::as<NSString>(d->objectForKey(NSNumber::numberWithDouble(1.0).get()))->equals("one"));
    // The nil-object reason names the key, and a nil key has a reason of its own.
    EXPECT_EQ(raisedReason(rt::NSInvalidArgumentException, [&] { d->setObjectForKey(nullptr, "k"_ns); }),
              "*** -[NSMutableDictionary setObject:forKey:]: object cannot be nil (key: k)");
    EXPECT_EQ(raisedReason(rt::NSInvalidArgumentException, [&] { d->setObjectForKey("v"_ns, nullptr); }),
              "*** -[NSMutableDictionary setObject:forKey:]: key cannot be nil");
}

TEST(NSDictionaryTest, CopyIdentityAndEquality) {
    auto d = NSDictionary::with({{"a", 1}, {"b", 2}});
    // An immutable dictionary's copy is itself, while the mutable copy's copy is a new immutable
    // snapshot.
    EXPECT_EQ(d->copy().get(), d.get());
    auto m = d->mutableDictionaryCopy();
    m->setObjectForKey(NSNumber::numberWithInt(3).get(), "c"_ns);
    EXPECT_EQ(d->count(), 2u);
    auto frozen = m->copy();
    EXPECT_NE(frozen.get(), m.get());
    EXPECT_TRUE(frozen->isMemberOfClass(NSDictionary::staticClass()));
    // Equality ignores order.
    EXPECT_TRUE(d->isEqual(NSDictionary::with({{"b", 2}, {"a", 1.0}}).get()));
    // 1 and 1.0 compare equal as values. A missing entry makes two dictionaries unequal.
    EXPECT_FALSE(d->isEqual(NSDictionary::with({{"a", 1}}).get()));
}

TEST(NSDictionaryTest, DescriptionSortsStringKeys) {
    auto d = NSDictionary::with({{"b", "x y"}, {"a", 1}});
    // Keys print sorted, not in insertion order, and a value with a space is quoted.
    EXPECT_EQ(d->description(), "{\n    a = 1;\n    b = \"x y\";\n}");
    EXPECT_EQ(NSDictionary::dictionary()->description(), "{\n}");
}

TEST(NSDictionaryTest, EditingDuringEnumerationRaises) {
    auto d = NSMutableDictionary::with({{"a", 1}, {"b", 2}});
    std::string reason = raisedReason(rt::NSGenericException, [&] {
        // Removing during a range-for raises. The block form below may remove the current key when
        // it then sets stop.
        for (auto [key, value] : *d) d->removeObjectForKey(key);
    });
    EXPECT_NE(reason.find("was mutated while being enumerated."), std::string::npos);
    int n = 0;
    d->enumerateKeysAndObjectsUsingBlock([&](NSObject* key, NSObject*, bool* stop) {
        ++n;
        d->removeObjectForKey(key);
        *stop = true;
    });
    EXPECT_EQ(n, 1);
}

TEST(NSDictionaryTest, KeyValueCodingReadsEntries) {
    auto inner = NSDictionary::with({{"upload_url", "http://x"}});
    auto d = NSDictionary::with({{"response", inner}});
    // A dotted path reads nested dictionaries one key at a time, and @count gives the number of
    // entries.
    EXPECT_TRUE(rt::as<NSString>(NSKeyValueCoding::valueForKeyPath(d.get(), "response.upload_url"))->equals("http://x"));
    EXPECT_FALSE(NSKeyValueCoding::valueForKey(d.get(), "missing"));
    EXPECT_EQ(rt::as<NSNumber>(NSKeyValueCoding::valueForKey(d.get(), "@count"))->intValue(), 1);
    auto m = NSMutableDictionary::dictionary();
    NSKeyValueCoding::setValueForKey(m.get(), "v"_ns, "k");
    EXPECT_EQ(m->count(), 1u);
    // Setting nil through key-value coding removes the key.
    NSKeyValueCoding::setValueForKey(m.get(), nullptr, "k");
    EXPECT_EQ(m->count(), 0u);
}
