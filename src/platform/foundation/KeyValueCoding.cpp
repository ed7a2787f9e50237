/*
 * Gives every object key-value coding by installing runtime methods on the root class, and
 * overrides on dictionaries, mutable dictionaries and arrays, when the load hook runs. The public
 * functions send these selectors through the runtime, so subclass overrides win, and they wrap
 * each send in an autorelease pool. The root methods search candidate accessor names, read the
 * method's type encoding to learn the result or argument type, and call the implementation cast to
 * the matching C signature. Scalars go through NSNumber, and other types go through NSInvocation
 * and NSValue. Key paths are split at their first dot and resolved one key at a time by recursion.
 */
#include "platform/foundation/KeyValueCoding.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSValue.h"
#include "platform/foundation/detail/DescriptionText.h"
#include "platform/runtime/Runtime.h"

#include <cstring>
#include <optional>
#include <vector>

namespace NSKeyValueCoding {

namespace sel {
// Each selector carries its C signature; install passes its type string to replaceMethod.
const rt::Sel<NSObject*(NSString*)> valueForKey("valueForKey:");
const rt::Sel<void(NSObject*, NSString*)> setValueForKey("setValue:forKey:");
const rt::Sel<NSObject*(NSString*)> valueForKeyPath("valueForKeyPath:");
const rt::Sel<void(NSObject*, NSString*)> setValueForKeyPath("setValue:forKeyPath:");
const rt::Sel<NSObject*(NSString*)> valueForUndefinedKey("valueForUndefinedKey:");
const rt::Sel<void(NSObject*, NSString*)> setValueForUndefinedKey("setValue:forUndefinedKey:");
const rt::Sel<void(NSString*)> setNilValueForKey("setNilValueForKey:");
}  // namespace sel

namespace {

// Sent to values that are not NSNumber, so any object answering these selectors can feed a scalar
// setter.
const rt::Sel<long long()> numberLongLongValueSel("longLongValue");
const rt::Sel<double()> numberDoubleValueSel("doubleValue");
const rt::Sel<bool()> numberBoolValueSel("boolValue");

std::string capitalized(const std::string& key) {
    std::string k = key;
    // Only an ASCII lowercase first letter changes: "name" becomes "Name", while "URL" and
    // "éclair" stay as they are.
    if (!k.empty() && k[0] >= 'a' && k[0] <= 'z') k[0] = static_cast<char>(k[0] - 'a' + 'A');
    return k;
}

// The types of a method: its result, then its arguments after self and _cmd.
struct Shape {
    // The result's type encoding as rt::nextType yields it.
    std::string result;
    // One encoding per argument after self and _cmd; a setter must have exactly one.
    std::vector<std::string> args;
};

Shape shapeOf(const char* types) {
    Shape s;
    std::string t;
    // The first type is the result; the next two are self and _cmd, skipped by the index check
    // below.
    const char* p = rt::nextType(types, &s.result);
    int index = 0;
    while (p && *p) {
        t.clear();
        p = rt::nextType(p, &t);
        // An empty type means the encoding is exhausted or unreadable, so parsing stops there.
        if (t.empty()) break;
        if (index++ >= 2) s.args.push_back(t);
    }
    return s;
}

rt::Method* findMethod(const NSObject* object, const std::string& name) {
    rt::Method* m = object->isa()->lookup(rt::selRegisterName(name));
    // A forwarding entry counts as no method, so a forwarded selector is never taken for an
    // accessor.
    if (!m || rt::isForwardingEntry(m->implementation())) return nullptr;
    return m;
}

std::optional<rt::PropertyAttributes> propertyFor(const NSObject* object, const std::string& key) {
    // A registered property may name a custom getter or setter, which is tried before the
    // conventional names.
    std::optional<rt::Property> p = object->isa()->property(key);
    if (!p) return std::nullopt;
    return rt::PropertyAttributes::parse(p->attributes);
}

template <class T>
T callGetter(const NSObject* object, rt::Method* m) {
    // The implementation is called through a pointer of the exact return type, so a float or
    // double result is read from where the ABI puts it; T must match the encoding.
    return reinterpret_cast<T (*)(NSObject*, rt::SEL)>(m->implementation())(const_cast<NSObject*>(object), m->name());
}

rt::Ref<NSObject> boxResult(const NSObject* object, rt::Method* m, const std::string& type) {
    // The first character of the encoding picks the C type; an empty encoding is treated as "v"
    // and falls to the default case.
    switch (type.empty() ? 'v' : type[0]) {
    case '@':
    case '#':
        return rt::Ref<NSObject>(callGetter<NSObject*>(object, m));
    case 'B': return NSNumber::numberWithBool(callGetter<bool>(object, m));
    case 'c': return NSNumber::numberWithChar(callGetter<signed char>(object, m));
    case 'C': return NSNumber::numberWithUnsignedChar(callGetter<unsigned char>(object, m));
    case 's': return NSNumber::numberWithShort(callGetter<short>(object, m));
    case 'S': return NSNumber::numberWithUnsignedShort(callGetter<unsigned short>(object, m));
    case 'i': return NSNumber::numberWithInt(callGetter<int>(object, m));
    case 'I': return NSNumber::numberWithUnsignedInt(callGetter<unsigned>(object, m));
    case 'l':
    // 'l' and 'q' are both read as long long, and 'L' and 'Q' as unsigned long long.
    case 'q': return NSNumber::numberWithLongLong(callGetter<long long>(object, m));
    case 'L':
    case 'Q': return NSNumber::numberWithUnsignedLongLong(callGetter<unsigned long long>(object, m));
    case 'f': return NSNumber::numberWithFloat(callGetter<float>(object, m));
    case 'd': return NSNumber::numberWithDouble(callGetter<double>(object, m));
    default: {
        // Structures and pointers: through an invocation, into a value of the same type.
        rt::Ref<NSMethodSignature> sig = NSMethodSignature::signatureWithObjCTypes(m->typeEncoding());
        if (!sig) return nullptr;
        rt::Ref<NSInvocation> inv = NSInvocation::invocationWithMethodSignature(sig.get());
        inv->setTarget(const_cast<NSObject*>(object));
        inv->setSelector(m->name());
        inv->invokeUsingIMP(m->implementation());
        // The buffer gets 16 spare bytes beyond the return length the signature reports.
        std::vector<unsigned char> buffer(sig->methodReturnLength() + 16);
        inv->getReturnValue(buffer.data());
        // The NSValue keeps the getter's own type encoding, interned so its text outlives this
        // call.
        return NSValue::valueWithBytes(buffer.data(), rt::internTypes(type));
    }
    }
}

template <class T>
void callSetter(NSObject* object, rt::Method* m, T value) {
    reinterpret_cast<void (*)(NSObject*, rt::SEL, T)>(m->implementation())(object, m->name(), value);
}

long long integerOf(NSObject* value) {
    if (auto* n = rt::as<NSNumber>(value)) return n->longLongValue();
    return rt::send(value, numberLongLongValueSel);
}

unsigned long long unsignedOf(NSObject* value) {
    if (auto* n = rt::as<NSNumber>(value)) return n->unsignedLongLongValue();
    // Other objects answer only longLongValue, so for them -1 becomes 18446744073709551615.
    return static_cast<unsigned long long>(rt::send(value, numberLongLongValueSel));
}

double doubleOf(NSObject* value) {
    if (auto* n = rt::as<NSNumber>(value)) return n->doubleValue();
    return rt::send(value, numberDoubleValueSel);
}

bool boolOf(NSObject* value) {
    if (auto* n = rt::as<NSNumber>(value)) return n->boolValue();
    return rt::send(value, numberBoolValueSel);
}

void applySetter(NSObject* object, rt::Method* m, const std::string& type, NSObject* value, NSString* key) {
    // An empty encoding is treated as an object argument.
    char code = type.empty() ? '@' : type[0];
    if (code == '@' || code == '#') {
        // Objects and classes are passed as given, nil included.
        callSetter<NSObject*>(object, m, value);
        return;
    }
    // nil or NSNull can't become a scalar, so the decision goes to setNilValueForKey, which the
    // root class answers by raising and subclasses may override.
    if (!value || rt::as<NSNull>(value)) {
        rt::send(object, sel::setNilValueForKey, key);
        return;
    }
    switch (code) {
    case 'B': callSetter<bool>(object, m, boolOf(value)); return;
    // Narrowing keeps the low bits: 300 set on a 'c' setter arrives as 44.
    case 'c': callSetter<signed char>(object, m, static_cast<signed char>(integerOf(value))); return;
    case 'C': callSetter<unsigned char>(object, m, static_cast<unsigned char>(unsignedOf(value))); return;
    case 's': callSetter<short>(object, m, static_cast<short>(integerOf(value))); return;
    case 'S': callSetter<unsigned short>(object, m, static_cast<unsigned short>(unsignedOf(value))); return;
    case 'i': callSetter<int>(object, m, static_cast<int>(integerOf(value))); return;
    case 'I': callSetter<unsigned>(object, m, static_cast<unsigned>(unsignedOf(value))); return;
    case 'l':
    case 'q': callSetter<long long>(object, m, integerOf(value)); return;
    case 'L':
    case 'Q': callSetter<unsigned long long>(object, m, unsignedOf(value)); return;
    case 'f': callSetter<float>(object, m, static_cast<float>(doubleOf(value))); return;
    case 'd': callSetter<double>(object, m, doubleOf(value)); return;
    default: {
        auto* boxed = rt::as<NSValue>(value);
        rt::Ref<NSMethodSignature> sig = NSMethodSignature::signatureWithObjCTypes(m->typeEncoding());
        // The value must be an NSValue whose size matches the setter's one argument after self and
        // _cmd, and whose type matches the encoding; otherwise NSInvalidArgumentException is
        // raised.
        if (!boxed || !sig || sig->numberOfArguments() != 3 || boxed->valueSize() != sig->argumentSizeAtIndex(2) ||
            !rt::typesMatch(boxed->objCType(), type.c_str()))
            rt::raise(rt::NSInvalidArgumentException, "-[" + object->isa()->name() + " setValue:forKey:]: value for key " +
                                                          (key ? key->utf8() : "(null)") + " is not of type " + type);
        std::vector<unsigned char> buffer(boxed->valueSize() + 16);
        boxed->getValue(buffer.data());
        rt::Ref<NSInvocation> inv = NSInvocation::invocationWithMethodSignature(sig.get());
        inv->setTarget(object);
        inv->setSelector(m->name());
        // Argument index 2 is the first after self and _cmd.
        inv->setArgument(buffer.data(), 2);
        inv->invokeUsingIMP(m->implementation());
    }
    }
}

// Splits "a.b.c" at its first dot.
bool splitPath(const NSString* path, rt::Ref<NSString>& first, rt::Ref<NSString>& rest) {
    // For example "a.b.c" gives first "a" and rest "b.c"; a path without a dot returns false and
    // leaves both untouched.
    std::u16string_view v = path->view();
    size_t dot = v.find(u'.');
    if (dot == std::u16string_view::npos) return false;
    first = NSString::withUTF16(std::u16string(v.substr(0, dot)));
    rest = NSString::withUTF16(std::u16string(v.substr(dot + 1)));
    return true;
}

// --- The root class's runtime methods

NSObject* rootValueForKey(NSObject* self, rt::SEL, NSString* key) {
    // The Ref from the accessor search is autoreleased, so the returned raw pointer stays valid
    // until the pool opened by the public valueForKey closes, after that function has taken its
    // own reference.
    return rt::autorelease(accessorValueForKey(self, key));
}

void rootSetValueForKey(NSObject* self, rt::SEL, NSObject* value, NSString* key) { accessorSetValueForKey(self, value, key); }

NSObject* rootValueForKeyPath(NSObject* self, rt::SEL, NSString* keyPath) {
    rt::Ref<NSString> first, rest;
    // A null key path or one without a dot is looked up as a single key.
    if (!keyPath || !splitPath(keyPath, first, rest)) return rt::autorelease(valueForKey(self, keyPath));
    rt::Ref<NSObject> head = valueForKey(self, first.get());
    // If the head is nil, the public valueForKeyPath returns null for the rest, so the whole path
    // yields nil.
    return rt::autorelease(valueForKeyPath(head.get(), rest.get()));
}

void rootSetValueForKeyPath(NSObject* self, rt::SEL, NSObject* value, NSString* keyPath) {
    rt::Ref<NSString> first, rest;
    if (!keyPath || !splitPath(keyPath, first, rest)) {
        setValueForKey(self, value, keyPath);
        return;
    }
    rt::Ref<NSObject> head = valueForKey(self, first.get());
    // A nil intermediate object makes the public setValueForKeyPath return early, so nothing is
    // set and nothing raises.
    setValueForKeyPath(head.get(), value, rest.get());
}

NSObject* rootValueForUndefinedKey(NSObject* self, rt::SEL, NSString* key) {
    // rt::raise does not return here, so no value is produced.
    rt::raise(NSUnknownKeyException, "[<" + self->isa()->name() + " " + rt::detail::hexAddress(self) +
                                         "> valueForUndefinedKey:]: this class is not key value coding-compliant for the key " +
                                         (key ? key->utf8() : "(null)") + ".");
}

void rootSetValueForUndefinedKey(NSObject* self, rt::SEL, NSObject*, NSString* key) {
    rt::raise(NSUnknownKeyException, "[<" + self->isa()->name() + " " + rt::detail::hexAddress(self) +
                                         "> setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key " +
                                         (key ? key->utf8() : "(null)") + ".");
}

void rootSetNilValueForKey(NSObject* self, rt::SEL, NSString* key) {
    // Reached through applySetter when nil or NSNull is set for a scalar key.
    rt::raise(rt::NSInvalidArgumentException, "[<" + self->isa()->name() + " " + rt::detail::hexAddress(self) +
                                                  "> setNilValueForKey]: could not set nil as the value for the key " +
                                                  (key ? key->utf8() : "(null)") + ".");
}

NSObject* dictionaryValueForKey(NSObject* self, rt::SEL, NSString* key) {
    // Dictionaries answer with their own lookup instead of the accessor search.
    return rt::autorelease(static_cast<NSDictionary*>(self)->valueForKey(key));
}

void mutableDictionarySetValueForKey(NSObject* self, rt::SEL, NSObject* value, NSString* key) {
    static_cast<NSMutableDictionary*>(self)->setValueForKey(value, key);
}

NSObject* arrayValueForKey(NSObject* self, rt::SEL, NSString* key) {
    return rt::autorelease(static_cast<NSArray*>(self)->valueForKey(key));
}

void arraySetValueForKey(NSObject* self, rt::SEL, NSObject* value, NSString* key) {
    // Setting on an array sets the same value for the key on each element, in order.
    for (NSObject* o : *static_cast<NSArray*>(self)) setValueForKey(o, value, key);
}

template <class R, class... A>
void install(rt::Class* cls, const rt::Sel<R(A...)>& s, R (*fn)(NSObject*, rt::SEL, A...)) {
    // replaceMethod installs the method or replaces an existing one, using the selector's own type
    // string.
    cls->replaceMethod(s.sel(), reinterpret_cast<rt::IMP>(fn), s.types());
}

void installKeyValueCoding() {
    rt::Class* root = NSObject::staticClass();
    // The root class gets all seven methods; the collection classes below override only reading or
    // setting.
    install(root, sel::valueForKey, &rootValueForKey);
    install(root, sel::setValueForKey, &rootSetValueForKey);
    install(root, sel::valueForKeyPath, &rootValueForKeyPath);
    install(root, sel::setValueForKeyPath, &rootSetValueForKeyPath);
    install(root, sel::valueForUndefinedKey, &rootValueForUndefinedKey);
    install(root, sel::setValueForUndefinedKey, &rootSetValueForUndefinedKey);
    install(root, sel::setNilValueForKey, &rootSetNilValueForKey);
    install(NSDictionary::staticClass(), sel::valueForKey, &dictionaryValueForKey);
    install(NSMutableDictionary::staticClass(), sel::setValueForKey, &mutableDictionarySetValueForKey);
    install(NSArray::staticClass(), sel::valueForKey, &arrayValueForKey);
    install(NSArray::staticClass(), sel::setValueForKey, &arraySetValueForKey);
}

const rt::LoadHook hook(-900, "foundation.keyValueCoding", &installKeyValueCoding);

}  // namespace

rt::Ref<NSObject> valueForKey(const NSObject* object, const NSString* key) {
    // A null receiver yields null without sending anything.
    if (!object) return nullptr;
    rt::Ref<NSObject> out;
    {
        rt::AutoreleasePool pool;
        // The pool closes only after the result is held in `out`, so objects autoreleased during
        // the send are let go at the closing brace.
        out = rt::Ref<NSObject>(rt::send(object, sel::valueForKey, const_cast<NSString*>(key)));
    }
    return out;
}

rt::Ref<NSObject> valueForKey(const NSObject* object, std::string_view key) {
    // The std::string_view overloads wrap the key in an NSString and forward to the NSString
    // versions.
    return valueForKey(object, NSString::with(key).get());
}

void setValueForKey(NSObject* object, NSObject* value, const NSString* key) {
    if (!object) return;
    rt::AutoreleasePool pool;
    rt::send(object, sel::setValueForKey, value, const_cast<NSString*>(key));
}

void setValueForKey(NSObject* object, NSObject* value, std::string_view key) {
    setValueForKey(object, value, NSString::with(key).get());
}

rt::Ref<NSObject> valueForKeyPath(const NSObject* object, const NSString* keyPath) {
    if (!object) return nullptr;
    rt::Ref<NSObject> out;
    {
        rt::AutoreleasePool pool;
        out = rt::Ref<NSObject>(rt::send(object, sel::valueForKeyPath, const_cast<NSString*>(keyPath)));
    }
    return out;
}

rt::Ref<NSObject> valueForKeyPath(const NSObject* object, std::string_view keyPath) {
    return valueForKeyPath(object, NSString::with(keyPath).get());
}

void setValueForKeyPath(NSObject* object, NSObject* value, const NSString* keyPath) {
    if (!object) return;
    rt::AutoreleasePool pool;
    rt::send(object, sel::setValueForKeyPath, value, const_cast<NSString*>(keyPath));
}

rt::Ref<NSObject> accessorValueForKey(const NSObject* object, const NSString* key) {
    if (!object) return nullptr;
    // A null or empty key skips the search and goes straight to valueForUndefinedKey.
    if (key && key->length()) {
        std::string k = key->utf8();
        std::string K = capitalized(k);
        std::vector<std::string> names;
        if (auto p = propertyFor(object, k); p && !p->getter.empty()) names.push_back(p->getter);
        // For key "name" the tried order is the property's getter, then "getName", "name",
        // "isName" and "_name".
        names.insert(names.end(), {"get" + K, k, "is" + K, "_" + k});
        for (const std::string& name : names) {
            rt::Method* m = findMethod(object, name);
            if (!m) continue;
            Shape shape = shapeOf(m->typeEncoding());
            // Only methods without arguments and with a non-void result qualify; anything else
            // moves on to the next name.
            if (!shape.args.empty() || shape.result == "v") continue;
            rt::Ref<NSObject> out;
            {
                rt::AutoreleasePool pool;
                out = boxResult(object, m, shape.result);
            }
            return out;
        }
    }
    rt::Ref<NSObject> out;
    {
        rt::AutoreleasePool pool;
        // The root class raises NSUnknownKeyException here; a subclass override may return a value
        // instead.
        out = rt::Ref<NSObject>(rt::send(object, sel::valueForUndefinedKey, const_cast<NSString*>(key)));
    }
    return out;
}

void accessorSetValueForKey(NSObject* object, NSObject* value, const NSString* key) {
    if (!object) return;
    if (key && key->length()) {
        std::string k = key->utf8();
        std::string K = capitalized(k);
        std::vector<std::string> names;
        // A read-only property's setter name is never tried; the conventional names "setName:" and
        // "_setName:" follow.
        if (auto p = propertyFor(object, k); p && !p->readOnly && !p->setter.empty()) names.push_back(p->setter);
        names.insert(names.end(), {"set" + K + ":", "_set" + K + ":"});
        for (const std::string& name : names) {
            rt::Method* m = findMethod(object, name);
            if (!m) continue;
            Shape shape = shapeOf(m->typeEncoding());
            // Only a method with exactly one argument qualifies as a setter.
            if (shape.args.size() != 1) continue;
            // The pool stays open while the setter runs and until the return.
            rt::AutoreleasePool pool;
            applySetter(object, m, shape.args[0], value, const_cast<NSString*>(key));
            return;
        }
    }
    rt::AutoreleasePool pool;
    // When no setter fits, setValue:forUndefinedKey: decides; the root class raises
    // NSUnknownKeyException.
    rt::send(object, sel::setValueForUndefinedKey, value, const_cast<NSString*>(key));
}

}  // namespace NSKeyValueCoding
