/*
 * Reads a keyed archive back into objects. initForReadingFromDataError parses the binary property
 * list and checks its "$archiver", "$version", "$objects" and "$top". Decode calls look up keys in
 * the current frame and follow references through State::object, which makes each table entry once
 * and caches it. Value classes are rebuilt here; any other class is found through the name
 * registry or the runtime and made by its initWithCoder:, whose decode calls read the frame pushed
 * for it. A ReadBudget sized by the data's length bounds the work that references can cause. Any
 * fault records NSCoderReadCorruptError, and later decodes then return nil, false or zero.
 */
#include "platform/foundation/NSKeyedUnarchiver.h"

#include "platform/foundation/CFKeyedArchiverUID.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableString.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/detail/KeyedArchive.h"
#include "platform/foundation/detail/ReadBudget.h"
#include "platform/runtime/Runtime.h"

#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

TN_DEFINE_CLASS(NSKeyedUnarchiver) {}

namespace {

// A process-wide map from archived name to class, changed by setClassForClassName; its mutex is
// taken for every read and write.
struct ClassNameRegistry {
    std::mutex mutex;
    std::map<std::string, rt::Class*, std::less<>> classes;
};

ClassNameRegistry& classNameRegistry() {
    // Allocated once and never deleted, so no destructor runs for it at exit.
    static ClassNameRegistry* const registry = new ClassNameRegistry;
    return *registry;
}

// Rejects null, metaclasses, and any class that lacks NSCoding conformance or an initWithCoder:
// for its instances.
bool isCodable(rt::Class* cls) {
    return cls && !cls->isMetaClass() && cls->conformsTo(NSCoding::protocol()) &&
           cls->instancesRespondTo(NSCoding::initWithCoder);
}

}  // namespace

struct NSKeyedUnarchiver::State {
    // The values of the object being read, and how many of its unkeyed values were read.
    struct Frame {
        // Borrowed from the object table or from topValues, both of which State holds for as long
        // as it lives.
        const NSDictionary* values;
        long long unkeyed = 0;
    };

    // Null data gets a budget of 0; initialization then fails anyway, because null data is not a
    // property list.
    State(NSKeyedUnarchiver* owner, const NSData* data) : unarchiver(owner), budget(data ? data->length() : 0) {}

    NSKeyedUnarchiver* unarchiver;
    // Each reference to an entry makes an object of its own, and many references may name one
    // entry: what they make together is held to the archive's size.
    rt::detail::ReadBudget budget;
    rt::Ref<NSArray> objects;
    rt::Ref<NSDictionary> topValues;
    Frame top{nullptr, 0};
    std::vector<Frame> frames;
    // Objects made, by reference, and the references being made now.
    std::unordered_map<uint64_t, rt::Ref<NSObject>> made;
    std::unordered_set<uint64_t> open;
    // Called for each object made through initWithCoder:; value classes rebuilt here do not
    // trigger it.
    std::function<void(NSObject*)> didDecodeObject;
    bool finished = false;

    Frame& current() { return frames.empty() ? top : frames.back(); }

    void checkOpen(const char* selector) const {
        if (finished)
            rt::raise(rt::NSInvalidArgumentException,
                      std::string("*** -[NSKeyedUnarchiver ") + selector + "]: decoding is already finished");
    }

    // Returns false so that bool helpers can end with return fail(...).
    bool fail(const std::string& fault) {
        unarchiver->failWithCode(NSCoderReadCorruptError, fault);
        return false;
    }

    bool spend(uint64_t work) {
        // Returns true while the budget allows the work; otherwise it records the failure and
        // returns false.
        return budget.spend(work) || fail("the archive makes its objects too many times over");
    }

    // The stored value under a key of the current object; null when absent or after a failure.
    NSObject* value(const NSString* key) {
        // After a failure, and in the top frame before initialization has succeeded, every key
        // reads as absent.
        if (unarchiver->error() || !current().values) return nullptr;
        return current().values->objectForKey(keyed_archive::storedKey(key).get());
    }

    NSNumber* number(const NSString* key) {
        // An absent key yields null without a failure, so the decode methods return false or 0; a
        // value that is present but is not a number fails.
        NSObject* v = value(key);
        if (!v) return nullptr;
        if (auto* n = rt::as<NSNumber>(v)) return n;
        fail("the value for the key \"" + key->utf8() + "\" is not a number");
        return nullptr;
    }

    // The object a stored reference names.
    rt::Ref<NSObject> follow(NSObject* stored, const std::string& what) {
        // A missing value means nil, not an error.
        if (!stored) return nullptr;
        auto* uid = rt::as<CFKeyedArchiverUID>(stored);
        if (!uid) {
            fail(what + " is not an object reference");
            return nullptr;
        }
        return object(uid->value());
    }

    rt::Ref<NSObject> object(uint64_t uid) {
        // Reference 0 is the "$null" entry, so it means nil.
        if (uid == 0 || unarchiver->error()) return nullptr;
        if (uid >= objects->count()) {
            fail("the object reference " + std::to_string(uid) + " is out of range");
            return nullptr;
        }
        if (auto it = made.find(uid); it != made.end()) return it->second;
        // An entry that is open but not yet made is being reached from inside its own values,
        // which means a cycle.
        if (open.contains(uid)) {
            fail("the object " + std::to_string(uid) + " refers to itself through its values");
            return nullptr;
        }
        NSObject* entry = objects->objectAtIndex(uid);
        // Strings, numbers and data stand in the table as they are; they are returned directly,
        // cost no budget and are not cached.
        if (rt::as<NSString>(entry) || rt::as<NSNumber>(entry) || rt::as<NSData>(entry)) return rt::Ref<NSObject>(entry);
        auto* values = rt::as<NSDictionary>(entry);
        rt::Ref<NSString> className = values ? classNameOf(values, uid) : nullptr;
        // When values is present, classNameOf has already recorded the fault; only a
        // non-dictionary entry fails here.
        if (!className) {
            if (!values) fail("the object " + std::to_string(uid) + " is not an archived object");
            return nullptr;
        }
        // Uses the same depth limit as the archiver.
        if (frames.size() >= keyed_archive::kMaxObjectDepth) {
            fail("the objects nest too deeply");
            return nullptr;
        }
        // Each dictionary entry that is made costs one unit of the budget.
        if (!spend(1)) return nullptr;
        open.insert(uid);
        // The pushed frame is what value(), number() and initWithCoder:'s decode calls read while
        // this entry is made.
        frames.push_back({values, 0});
        rt::Ref<NSObject> result = make(className.get());
        frames.pop_back();
        open.erase(uid);
        if (result) made.emplace(uid, result);
        return result;
    }

    // The "$classname" of the class entry an object's "$class" names.
    rt::Ref<NSString> classNameOf(const NSDictionary* values, uint64_t uid) {
        auto* ref = rt::as<CFKeyedArchiverUID>(values->objectForKey("$class"_ns));
        // A reference that is out of range, or that points to something other than a dictionary,
        // counts as naming no class entry.
        auto* entry = ref && ref->value() < objects->count() ? rt::as<NSDictionary>(objects->objectAtIndex(ref->value())) : nullptr;
        auto* name = entry ? rt::as<NSString>(entry->objectForKey("$classname"_ns)) : nullptr;
        if (!name) {
            fail("the object " + std::to_string(uid) + " names no class entry");
            return nullptr;
        }
        return rt::Ref<NSString>(name);
    }

    rt::Ref<NSObject> make(const NSString* className) {
        const std::string name = className->utf8();
        if (name == "NSString" || name == "NSMutableString") {
            auto* text = rt::as<NSString>(value("NS.string"_ns));
            if (!text) return missing("a string");
            // An immutable string costs no budget, but a mutable one spends its length; a
            // 10-character NSMutableString costs 10.
            if (name == "NSString") return text->copy();
            if (!spend(text->length())) return nullptr;
            return NSMutableString::stringWithString(text);
        }
        if (name == "NSData" || name == "NSMutableData") {
            auto* bytes = rt::as<NSData>(value("NS.data"_ns));
            if (!bytes) return missing("data");
            if (name == "NSData") return bytes->copy();
            if (!spend(bytes->length())) return nullptr;
            return NSMutableData::dataWithData(bytes);
        }
        if (name == "NSDate") {
            auto* time = rt::as<NSNumber>(value("NS.time"_ns));
            // A time that is NaN or infinite is rejected, as is a missing one.
            if (!time || !std::isfinite(time->doubleValue())) return missing("a date");
            return NSDate::dateWithTimeIntervalSinceReferenceDate(time->doubleValue());
        }
        // URLs, arrays and dictionaries follow references, so they recurse through object().
        if (name == "NSURL") return url();
        if (name == "NSArray" || name == "NSMutableArray") {
            std::vector<rt::Ref<NSObject>> items;
            if (!objectsUnder("NS.objects"_ns, items)) return nullptr;
            if (name == "NSArray") return NSArray::arrayWithVector(std::move(items));
            return NSMutableArray::arrayWithVector(std::move(items));
        }
        if (name == "NSDictionary" || name == "NSMutableDictionary") return dictionary(name == "NSMutableDictionary");
        return coded(className);
    }

    rt::Ref<NSObject> missing(const std::string& what) {
        fail("an archived object does not hold " + what);
        return nullptr;
    }

    rt::Ref<NSObject> url() {
        rt::Ref<NSObject> relative = follow(value("NS.relative"_ns), "the URL's text");
        rt::Ref<NSObject> base = follow(value("NS.base"_ns), "the URL's base");
        if (unarchiver->error()) return nullptr;
        auto* text = rt::as<NSString>(relative);
        // The text must be a string; the base, if present, must be a URL.
        if (!text || (base && !rt::as<NSURL>(base))) return missing("a URL");
        rt::Ref<NSURL> made = base ? NSURL::URLWithStringRelativeToURL(text, rt::as<NSURL>(base)) : NSURL::URLWithString(text);
        if (!made) return missing("a URL");
        // Its parts hold its text resolved against the base.
        if (!spend(made->absoluteString()->length())) return nullptr;
        return made;
    }

    // The objects named by an array of references under the key; none may be nil.
    bool objectsUnder(const NSString* key, std::vector<rt::Ref<NSObject>>& out) {
        auto* refs = rt::as<NSArray>(value(key));
        if (!refs) return fail("an archived collection has no array \"" + key->utf8() + "\"");
        // The whole count is spent before any element is followed, so an array of a million
        // references to one entry fails early on a small archive.
        if (!spend(refs->count())) return false;
        out.reserve(refs->count());
        const std::string element = "an element of \"" + key->utf8() + "\"";
        for (NSObject* ref : *refs) {
            rt::Ref<NSObject> item = follow(ref, element);
            // A reference of 0 and a failed element both give nil here, and either one fails the
            // whole collection.
            if (!item) return fail("an archived collection holds nil");
            out.push_back(std::move(item));
        }
        return true;
    }

    rt::Ref<NSObject> dictionary(bool mutableResult) {
        std::vector<rt::Ref<NSObject>> keys, values;
        if (!objectsUnder("NS.keys"_ns, keys) || !objectsUnder("NS.objects"_ns, values)) return nullptr;
        // Keys and values are paired by position, so the two arrays must have the same length.
        if (keys.size() != values.size()) return missing("as many keys as values");
        rt::Ref<NSMutableDictionary> dict = NSMutableDictionary::dictionaryWithCapacity(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            // A dictionary copies its keys: only values, which copy, can be keys.
            NSObject* key = keys[i].get();
            // Only the value classes are accepted as keys; any other object, including one made by
            // initWithCoder:, fails.
            if (!rt::as<NSString>(key) && !rt::as<NSNumber>(key) && !rt::as<NSData>(key) && !rt::as<NSDate>(key) &&
                !rt::as<NSURL>(key) && !rt::as<NSArray>(key) && !rt::as<NSDictionary>(key))
                return missing("keys that can be copied");
            // A mutable key is charged what its copy makes; an immutable key is charged nothing.
            if (!spend(copiedSize(key))) return nullptr;
            dict->setObjectForKey(values[i].get(), key);
        }
        if (mutableResult) return dict;
        // The immutable result is a copy of the mutable dictionary built above.
        return dict->copy();
    }

    // What the dictionary's copy of a key makes: nothing for an immutable key, which is its own copy.
    static uint64_t copiedSize(const NSObject* key) {
        if (auto* s = rt::as<NSMutableString>(key)) return s->length();
        if (auto* d = rt::as<NSMutableData>(key)) return d->length();
        if (auto* a = rt::as<NSMutableArray>(key)) return a->count();
        if (auto* d = rt::as<NSMutableDictionary>(key)) return d->count();
        return 0;
    }

    // An object of a class that adopts NSCoding, made by its initWithCoder:.
    rt::Ref<NSObject> coded(const NSString* className) {
        // The registry is checked first, then the runtime class of the same name; either one must
        // pass isCodable.
        rt::Class* cls = NSKeyedUnarchiver::classForClassName(className);
        if (!cls) {
            fail("no class that can be made from an archive is named \"" + className->utf8() + "\"");
            return nullptr;
        }
        rt::Ref<NSObject> fresh = cls->createInstance();
        // initWithCoder: may return an object other than fresh; the returned one is kept.
        NSObject* initialized = rt::send(fresh.get(), NSCoding::initWithCoder, static_cast<NSCoder*>(unarchiver));
        rt::Ref<NSObject> result(initialized);
        // A nil result and an error recorded during initWithCoder: both count as the object
        // refusing its values.
        if (!result || unarchiver->error()) {
            fail("an object of class " + cls->name() + " refused its archived values");
            return nullptr;
        }
        if (didDecodeObject) didDecodeObject(result.get());
        return result;
    }
};

NSKeyedUnarchiver::NSKeyedUnarchiver() noexcept = default;
NSKeyedUnarchiver::~NSKeyedUnarchiver() = default;

void NSKeyedUnarchiver::setClassForClassName(rt::Class* cls, const NSString* codedName) {
    ClassNameRegistry& registry = classNameRegistry();
    std::lock_guard lock(registry.mutex);
    // Passing a null class removes the mapping, so the name falls back to the runtime lookup.
    if (cls) registry.classes[codedName->utf8()] = cls;
    else registry.classes.erase(codedName->utf8());
}

rt::Class* NSKeyedUnarchiver::classForClassName(const NSString* codedName) {
    const std::string name = codedName->utf8();
    rt::Class* cls = nullptr;
    {
        ClassNameRegistry& registry = classNameRegistry();
        std::lock_guard lock(registry.mutex);
        if (auto it = registry.classes.find(name); it != registry.classes.end()) cls = it->second;
    }
    if (!cls) cls = rt::Class::named(name);
    return isCodable(cls) ? cls : nullptr;
}

rt::Ref<NSKeyedUnarchiver> NSKeyedUnarchiver::initForReadingFromDataError(const NSData* data, rt::Ref<NSError>* error) {
    // State is created before parsing, so the failure path can record its error and later calls on
    // this object still have state to use.
    state_ = std::make_unique<State>(this, data);
    rt::Ref<NSError> plistError;
    rt::Ref<NSObject> plist =
        NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data, NSPropertyListImmutable, nullptr, &plistError);
    auto* archive = rt::as<NSDictionary>(plist);
    auto* version = archive ? rt::as<NSNumber>(archive->objectForKey("$version"_ns)) : nullptr;
    std::string fault;
    if (!plist) {
        fault = "the data is not a property list (" + plistError->localizedDescription()->utf8() + ")";
    } else if (!archive || !rt::as<NSString>(archive->objectForKey("$archiver"_ns))) {
        fault = "the property list is not a keyed archive";
    } else if (!version || version->isFloatingPoint() || version->longLongValue() != keyed_archive::kArchiveVersion) {
        fault = "the archive is of an unknown version";
    } else if (!(state_->objects = rt::as<NSArray>(archive->objectForKey("$objects"_ns))) ||
               !(state_->topValues = rt::as<NSDictionary>(archive->objectForKey("$top"_ns)))) {
        fault = "the archive has no object table or no top level";
    }
    if (!fault.empty()) {
        failWithCode(NSCoderReadCorruptError, fault);
        // The error stays on the unarchiver and is also copied out when the caller asked for it.
        if (error) *error = this->error();
        return nullptr;
    }
    // Until this point, the top frame has no values.
    state_->top.values = state_->topValues.get();
    return rt::Ref<NSKeyedUnarchiver>(this);
}

rt::Ref<NSObject> NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(rt::Class* cls, const NSData* data,
                                                                          rt::Ref<NSError>* error) {
    rt::Ref<NSKeyedUnarchiver> unarchiver = alloc()->initForReadingFromDataError(data, error);
    if (!unarchiver) return nullptr;
    rt::Ref<NSObject> root = unarchiver->decodeObjectOfClassForKey(cls, NSKeyedArchiveRootObjectKey);
    // Decoding is closed once the root is read, so later decode calls on this unarchiver raise.
    unarchiver->finishDecoding();
    // An absent root with no other fault is reported as NSCoderValueNotFoundError instead of
    // returning nil silently.
    if (!root && !unarchiver->error())
        unarchiver->failWithCode(NSCoderValueNotFoundError, "the archive holds no root object");
    if (unarchiver->error()) {
        if (error) *error = unarchiver->error();
        return nullptr;
    }
    return root;
}

// Only marks decoding as finished; every decode method checks this flag and raises afterwards.
void NSKeyedUnarchiver::finishDecoding() { state_->finished = true; }

void NSKeyedUnarchiver::setDidDecodeObject(std::function<void(NSObject*)> didDecodeObject) {
    state_->didDecodeObject = std::move(didDecodeObject);
}

bool NSKeyedUnarchiver::containsValueForKey(const NSString* key) {
    state_->checkOpen("containsValueForKey:");
    return state_->value(key) != nullptr;
}

rt::Ref<NSObject> NSKeyedUnarchiver::decodeObjectForKey(const NSString* key) {
    state_->checkOpen("decodeObjectForKey:");
    // The key's text is passed along to name the value in any failure message.
    return state_->follow(state_->value(key), "the value for the key \"" + key->utf8() + "\"");
}

bool NSKeyedUnarchiver::decodeBoolForKey(const NSString* key) {
    state_->checkOpen("decodeBoolForKey:");
    NSNumber* n = state_->number(key);
    // An absent or failed value reads as false.
    return n && n->boolValue();
}

NSInteger NSKeyedUnarchiver::decodeIntegerForKey(const NSString* key) {
    state_->checkOpen("decodeIntegerForKey:");
    NSNumber* n = state_->number(key);
    return n ? n->integerValue() : 0;
}

double NSKeyedUnarchiver::decodeDoubleForKey(const NSString* key) {
    state_->checkOpen("decodeDoubleForKey:");
    NSNumber* n = state_->number(key);
    return n ? n->doubleValue() : 0;
}

rt::Ref<NSData> NSKeyedUnarchiver::decodeDataObject() {
    state_->checkOpen("decodeDataObject");
    State::Frame& frame = state_->current();
    // The counter advances even when the value is absent, so the nth call always reads the nth
    // unkeyed value.
    rt::Ref<NSString> key = keyed_archive::unkeyedKey(frame.unkeyed++);
    // The unkeyed key is looked up as it is, without storedKey, matching the archiver, which
    // stores unkeyedKey unaltered.
    NSObject* stored = state_->unarchiver->error() || !frame.values ? nullptr : frame.values->objectForKey(key.get());
    rt::Ref<NSObject> object = state_->follow(stored, "the unkeyed value " + key->utf8());
    // Nil passes through as nil and data is returned; anything else fails.
    if (!object || rt::as<NSData>(object)) return rt::Ref<NSData>(rt::as<NSData>(object));
    state_->fail("the unkeyed value " + key->utf8() + " is not data");
    return nullptr;
}
