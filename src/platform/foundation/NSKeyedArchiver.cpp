/*
 * Writes an object graph into a keyed-archive object table and, when finished, serializes that
 * table as a binary property list. Every encode call goes through State. State::archive gives an
 * object its index in the table. It writes value classes itself through archiveValues, and writes
 * other objects through their encodeWithCoder:, whose nested encode calls land in the frame pushed
 * for that object. Strings are shared by content, other objects by identity, and class entries by
 * class name. A failure is recorded with failWithCode; after that every object archives as
 * reference 0 and finishEncoding produces no data.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include "platform/foundation/CFKeyedArchiverUID.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableString.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/detail/KeyedArchive.h"
#include "platform/runtime/Runtime.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

TN_DEFINE_CLASS(NSKeyedArchiver) {}

namespace {

// Wraps a table index as the reference value the property list stores; index 0 is the "$null"
// entry, so a reference of 0 reads back as nil.
rt::Ref<CFKeyedArchiverUID> archiveReference(uint64_t uid) { return CFKeyedArchiverUID::withValue(uid); }

// The archived class name of a value class, with its superclasses; empty for other objects.
std::vector<std::string> valueClassChain(const NSObject* object) {
    // Mutable classes are tested before their immutable bases, because rt::as of a mutable object
    // also matches its base (isPlainValue relies on that); an NSMutableArray must get its own
    // chain, not {"NSArray", "NSObject"}.
    if (rt::as<NSMutableString>(object)) return {"NSMutableString", "NSString", "NSObject"};
    if (rt::as<NSMutableData>(object)) return {"NSMutableData", "NSData", "NSObject"};
    if (rt::as<NSDate>(object)) return {"NSDate", "NSObject"};
    if (rt::as<NSURL>(object)) return {"NSURL", "NSObject"};
    if (rt::as<NSMutableArray>(object)) return {"NSMutableArray", "NSArray", "NSObject"};
    if (rt::as<NSArray>(object)) return {"NSArray", "NSObject"};
    if (rt::as<NSMutableDictionary>(object)) return {"NSMutableDictionary", "NSDictionary", "NSObject"};
    if (rt::as<NSDictionary>(object)) return {"NSDictionary", "NSObject"};
    return {};
}

// Strings, numbers and data that are not mutable stand in the object table as they are.
bool isPlainValue(const NSObject* object) {
    // Mutable strings and data are excluded so that they go through valueClassChain and are
    // written as dictionaries holding an immutable copy, keeping their class name in the archive.
    return (rt::as<NSString>(object) && !rt::as<NSMutableString>(object)) || rt::as<NSNumber>(object) ||
           (rt::as<NSData>(object) && !rt::as<NSMutableData>(object));
}

}  // namespace

// Bookkeeping for one archiver: "objects" becomes "$objects", "top" becomes "$top", and "frames"
// is the stack of objects whose values are being encoded right now.
struct NSKeyedArchiver::State {
    // The values of one object being written, and how many unkeyed values it has.
    struct Frame {
        rt::Ref<NSMutableDictionary> values;
        // Numbers the unkeyed values (encodeDataObject) of this one object; each new frame starts
        // again at 0.
        long long unkeyed = 0;
    };

    explicit State(NSKeyedArchiver* owner) : archiver(owner) {}

    NSKeyedArchiver* archiver;
    // Entry 0 is "$null", so the first real object gets index 1.
    rt::Ref<NSMutableArray> objects = NSMutableArray::with({"$null"});
    Frame top{NSMutableDictionary::dictionary(), 0};
    // Objects already in the table, by identity; each is kept alive until the end, so that a
    // value made only for the encoding is not mistaken for a later one at the same address.
    std::unordered_map<const NSObject*, uint64_t> uids;
    std::vector<rt::Ref<NSObject>> kept;
    // Plain strings by content, so equal strings share one entry.
    std::unordered_map<std::u16string, uint64_t> strings;
    // Index of each class entry, keyed by the first name in its chain.
    std::unordered_map<std::string, uint64_t> classes;
    // Objects whose values are being encoded now; reaching one of them again means the graph has a
    // cycle.
    std::unordered_set<const NSObject*> open;
    std::vector<Frame> frames;
    // Set by finishEncoding; stays null when encoding failed.
    rt::Ref<NSData> data;
    bool finished = false;

    // Encode calls made outside any object's encoding (such as the root under "root") go to the
    // top frame.
    Frame& current() { return frames.empty() ? top : frames.back(); }

    void checkOpen(const char* selector) const {
        if (finished)
            rt::raise(rt::NSInvalidArgumentException,
                      std::string("*** -[NSKeyedArchiver ") + selector + "]: the archive is already finished");
    }

    // Uses setObjectForKey, so encoding the same key twice in one frame keeps only the later
    // value.
    void put(NSObject* value, const NSString* key) { current().values->setObjectForKey(value, key); }

    // The object's index in the table, writing it (and what it refers to) when it is new; 0 for
    // nil and after a failure.
    uint64_t archive(NSObject* object) {
        // After a failure, every object becomes a nil reference, and finishEncoding then discards
        // the table.
        if (!object || archiver->error()) return 0;
        const bool plain = isPlainValue(object);
        // Equal strings are one entry whatever their identity, as the property list keeps them.
        if (auto* text = plain ? rt::as<NSString>(object) : nullptr) {
            // try_emplace proposes the next free index; if the text is already present, its old
            // index comes back and nothing is appended. For example, with 3 entries in the table,
            // encoding "a" twice yields 3 both times.
            auto [it, added] = strings.try_emplace(std::u16string(text->view()), objects->count());
            if (added) objects->addObject(object);
            return it->second;
        }
        if (auto it = uids.find(object); it != uids.end()) {
            // An object already indexed but still open is being reached from inside its own
            // values. That is a cycle, so it fails here instead of recursing forever; an object
            // that is indexed but closed is simply shared.
            if (open.contains(object)) {
                archiver->failWithCode(NSCoderInvalidValueError, "an object of class " + object->getClass()->name() +
                                                                     " refers to itself through its values");
                return 0;
            }
            return it->second;
        }
        std::vector<std::string> chain;
        if (!plain) {
            chain = valueClassChain(object);
            // An object is archivable only if it is a value class or responds to encodeWithCoder:.
            if (chain.empty() && !object->respondsToSelector(NSCoding::encodeWithCoder)) {
                archiver->failWithCode(NSCoderInvalidValueError,
                                       "an object of class " + object->getClass()->name() + " cannot be archived");
                return 0;
            }
            // Only dictionary entries nest. The limit is the same keyed_archive constant the
            // unarchiver checks, so anything this writes stays within the depth that can be read.
            if (frames.size() >= keyed_archive::kMaxObjectDepth) {
                archiver->failWithCode(NSCoderInvalidValueError, "the objects nest too deeply");
                return 0;
            }
        }
        const uint64_t uid = objects->count();
        // The index is recorded before the values are encoded, so a reference back to this object
        // finds it in uids and open.
        uids.emplace(object, uid);
        kept.emplace_back(object);
        if (plain) {
            objects->addObject(object);
            return uid;
        }
        const bool coded = chain.empty();
        // The entry's place is taken now, so that what it refers to comes after it.
        objects->addObject(NSNull::null());
        open.insert(object);
        // The new frame collects what this object's encoding puts, including the encode calls made
        // by encodeWithCoder:.
        frames.push_back({NSMutableDictionary::dictionary(), 0});
        if (coded) {
            rt::send(object, NSCoding::encodeWithCoder, static_cast<NSCoder*>(archiver));
            // For coded classes, the chain is built from the runtime class upward through every
            // superclass, after the values are encoded.
            for (rt::Class* c = object->getClass(); c; c = c->superclass()) chain.push_back(c->name());
        } else {
            archiveValues(object);
        }
        // The dictionary is held by this Ref before pop_back destroys the frame that owned it.
        rt::Ref<NSMutableDictionary> values = frames.back().values;
        frames.pop_back();
        open.erase(object);
        // The class entry is looked up or appended only now, then the placeholder at uid is
        // replaced by the finished dictionary.
        values->setObjectForKey(archiveReference(archiveClass(chain)).get(), "$class"_ns);
        objects->replaceObjectAtIndexWithObject(uid, values.get());
        return uid;
    }

    // The index of a class entry for the chain of names, written once per class.
    uint64_t archiveClass(const std::vector<std::string>& chain) {
        // Only the first name is the key, so a later object of the same class reuses the entry as
        // it is.
        if (auto it = classes.find(chain.front()); it != classes.end()) return it->second;
        std::vector<rt::Ref<NSObject>> names;
        for (const std::string& name : chain) names.push_back(NSString::with(name));
        const uint64_t uid = objects->count();
        // The class entry is a dictionary: "$classname" holds the class's own name, and "$classes"
        // holds the whole chain from that class to its root.
        objects->addObject(NSDictionary::with({{"$classname", chain.front()},
                                               {"$classes", NSArray::arrayWithVector(std::move(names))}})
                               .get());
        classes.emplace(chain.front(), uid);
        return uid;
    }

    rt::Ref<NSArray> references(const NSArray* items) {
        std::vector<rt::Ref<NSObject>> refs;
        refs.reserve(items->count());
        // Elements are archived in order, so element i of the array becomes reference i.
        for (NSObject* item : *items) refs.push_back(archiveReference(archive(item)));
        return NSArray::arrayWithVector(std::move(refs));
    }

    // The values of a value class, into its frame.
    void archiveValues(NSObject* object) {
        if (auto* string = rt::as<NSMutableString>(object)) {
            // The copy is stored inline in the object's dictionary as a property-list value, not
            // as a reference to a table entry.
            put(string->copy().get(), "NS.string"_ns);
        } else if (auto* data = rt::as<NSMutableData>(object)) {
            put(data->copy().get(), "NS.data"_ns);
        } else if (auto* date = rt::as<NSDate>(object)) {
            // A date is stored as a double counting seconds since the reference date.
            put(NSNumber::numberWithDouble(date->timeIntervalSinceReferenceDate()).get(), "NS.time"_ns);
        } else if (auto* url = rt::as<NSURL>(object)) {
            // A URL without a base archives nil, which becomes reference 0.
            put(archiveReference(archive(url->baseURL())).get(), "NS.base"_ns);
            put(archiveReference(archive(url->relativeString())).get(), "NS.relative"_ns);
        } else if (auto* array = rt::as<NSArray>(object)) {
            // Mutable arrays reach here too, since rt::as<NSArray> matches them.
            put(references(array).get(), "NS.objects"_ns);
        } else if (auto* dictionary = rt::as<NSDictionary>(object)) {
            std::vector<rt::Ref<NSObject>> keys, values;
            // Keys and values are archived in pairs, so keys[i] belongs to values[i]; the
            // unarchiver pairs them by position.
            for (auto [key, value] : *dictionary) {
                keys.push_back(archiveReference(archive(key)));
                values.push_back(archiveReference(archive(value)));
            }
            put(NSArray::arrayWithVector(std::move(keys)).get(), "NS.keys"_ns);
            put(NSArray::arrayWithVector(std::move(values)).get(), "NS.objects"_ns);
        }
    }
};

NSKeyedArchiver::NSKeyedArchiver() noexcept = default;
NSKeyedArchiver::~NSKeyedArchiver() = default;

rt::Ref<NSKeyedArchiver> NSKeyedArchiver::init() {
    // Every other method dereferences state_, so init must run before any encoding.
    state_ = std::make_unique<State>(this);
    return rt::Ref<NSKeyedArchiver>(this);
}

rt::Ref<NSData> NSKeyedArchiver::archivedDataWithRootObject(NSObject* root) {
    rt::Ref<NSKeyedArchiver> archiver = alloc()->init();
    // The root is stored in the top frame under "root"; encodedData then finishes the archive.
    archiver->encodeObjectForKey(root, NSKeyedArchiveRootObjectKey);
    return archiver->encodedData();
}

void NSKeyedArchiver::encodeObjectForKey(NSObject* object, const NSString* key) {
    state_->checkOpen("encodeObject:forKey:");
    state_->put(archiveReference(state_->archive(object)).get(), keyed_archive::storedKey(key).get());
}

void NSKeyedArchiver::encodeBoolForKey(bool value, const NSString* key) {
    state_->checkOpen("encodeBool:forKey:");
    state_->put(NSNumber::numberWithBool(value).get(), keyed_archive::storedKey(key).get());
}

void NSKeyedArchiver::encodeIntegerForKey(NSInteger value, const NSString* key) {
    state_->checkOpen("encodeInteger:forKey:");
    state_->put(NSNumber::numberWithLongLong(value).get(), keyed_archive::storedKey(key).get());
}

void NSKeyedArchiver::encodeDoubleForKey(double value, const NSString* key) {
    state_->checkOpen("encodeDouble:forKey:");
    state_->put(NSNumber::numberWithDouble(value).get(), keyed_archive::storedKey(key).get());
}

void NSKeyedArchiver::encodeDataObject(NSData* data) {
    state_->checkOpen("encodeDataObject:");
    const uint64_t uid = state_->archive(data);
    // Each call takes the next number in the current object's frame, so an object's first data
    // object is stored under unkeyedKey(0), its second under unkeyedKey(1), and so on.
    state_->put(archiveReference(uid).get(), keyed_archive::unkeyedKey(state_->current().unkeyed++).get());
}

void NSKeyedArchiver::finishEncoding() {
    State& s = *state_;
    // Finishing only once means encodedData can be called repeatedly and returns the same data.
    if (s.finished) return;
    s.finished = true;
    // After a failure, no property list is built and data stays null.
    if (error()) return;
    auto archive = NSDictionary::with({{"$version", keyed_archive::kArchiveVersion},
                                       {"$archiver", keyed_archive::kArchiverName},
                                       {"$top", s.top.values},
                                       {"$objects", s.objects}});
    rt::Ref<NSError> failure;
    s.data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(archive.get(), NSPropertyListBinaryFormat_v1_0,
                                                                                 0, &failure);
    // A serialization failure becomes the archiver's own error.
    if (!s.data) failWithError(failure.get());
}

rt::Ref<NSData> NSKeyedArchiver::encodedData() {
    // Because this finishes the archive, any encode call afterwards raises.
    finishEncoding();
    return state_->data;
}
