/*
 * Equality and round-trip helpers for the property-list fuzz targets. samePropertyList dispatches
 * on the class of its first argument and recurses through arrays and dictionaries, leaving numbers
 * to sameNumber, which decides them by kind first. throughXML writes a tree as XML and reads it
 * back. withoutDatesXMLCannotHold uses the private date walk to drop the values that XML refuses
 * because of their dates.
 */
#include "FuzzPropertyLists.h"

#include "platform/foundation/CFKeyedArchiverUID.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <cmath>

namespace tn_fuzz {

namespace {

// Kinds must agree before values are compared: a boolean true never equals the integer 1, and the
// double 1.0 never equals the integer 1.
bool sameNumber(const NSNumber* a, const NSNumber* b) {
    if (a->isBoolean() != b->isBoolean() || a->isFloatingPoint() != b->isFloatingPoint()) return false;
    if (a->isBoolean()) return a->boolValue() == b->boolValue();
    if (a->isFloatingPoint()) {
        double x = a->doubleValue(), y = b->doubleValue();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    // A signed and an unsigned number differ even at equal value. Two unsigned numbers compare as
    // unsigned long long, so values above the signed range stay distinct.
    if (a->isUnsigned() || b->isUnsigned()) {
        return a->isUnsigned() == b->isUnsigned() && a->unsignedLongLongValue() == b->unsignedLongLongValue();
    }
    return a->longLongValue() == b->longLongValue();
}

// Walks arrays and dictionary values to any depth; dictionary keys are not checked.
bool isOrHoldsDateXMLCannotHold(const NSObject* v) {
    if (rt::as<NSDate>(v)) return !NSPropertyListSerialization::propertyListIsValidForFormat(v, NSPropertyListXMLFormat_v1_0);
    if (auto* a = rt::as<NSArray>(v)) {
        for (NSUInteger i = 0; i < a->count(); ++i) {
            if (isOrHoldsDateXMLCannotHold(a->objectAtIndex(i))) return true;
        }
    }
    if (auto* d = rt::as<NSDictionary>(v)) {
        for (auto [key, value] : *d) {
            if (isOrHoldsDateXMLCannotHold(value)) return true;
        }
    }
    return false;
}

}  // namespace

bool samePropertyList(const NSObject* a, const NSObject* b) {
    if (!a || !b) return a == b;
    if (auto* s = rt::as<NSString>(a)) {
        auto* t = rt::as<NSString>(b);
        return t && s->view() == t->view();
    }
    if (auto* n = rt::as<NSNumber>(a)) {
        auto* m = rt::as<NSNumber>(b);
        return m && sameNumber(n, m);
    }
    if (auto* d = rt::as<NSDate>(a)) {
        auto* e = rt::as<NSDate>(b);
        // Floors rather than truncates: 10.2 and 10.9 both give 10 and match, while -0.4 gives -1
        // and differs from 0.4.
        return e && std::floor(d->timeIntervalSince1970()) == std::floor(e->timeIntervalSince1970());
    }
    if (auto* u = rt::as<CFKeyedArchiverUID>(a)) {
        auto* v = rt::as<CFKeyedArchiverUID>(b);
        return v && u->value() == v->value();
    }
    if (auto* d = rt::as<NSData>(a)) {
        auto* e = rt::as<NSData>(b);
        return e && d->view() == e->view();
    }
    if (auto* x = rt::as<NSArray>(a)) {
        auto* y = rt::as<NSArray>(b);
        if (!y || x->count() != y->count()) return false;
        for (NSUInteger i = 0; i < x->count(); ++i) {
            if (!samePropertyList(x->objectAtIndex(i), y->objectAtIndex(i))) return false;
        }
        return true;
    }
    if (auto* x = rt::as<NSDictionary>(a)) {
        auto* y = rt::as<NSDictionary>(b);
        if (!y || x->count() != y->count()) return false;
        // Equal counts, with every key of a matching in b, leave b no extra keys.
        for (auto [key, value] : *x) {
            if (!samePropertyList(value, y->objectForKey(key))) return false;
        }
        return true;
    }
    // Any other class is unequal, even to itself.
    return false;
}

rt::Ref<NSObject> throughXML(const NSObject* plist) {
    rt::Ref<NSData> xml =
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(plist, NSPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!xml) return nullptr;
    return NSPropertyListSerialization::propertyListWithDataOptionsFormatError(xml.get(), NSPropertyListImmutable, nullptr,
                                                                               nullptr);
}

// For example, a date that XML refuses beside a string gives a dictionary holding the string
// alone. With no such date the result is null.
rt::Ref<NSDictionary> withoutDatesXMLCannotHold(const NSDictionary* plist) {
    rt::Ref<NSMutableDictionary> others = NSMutableDictionary::dictionary();
    bool dated = false;
    for (auto [key, value] : *plist) {
        if (isOrHoldsDateXMLCannotHold(value)) dated = true;
        else others->setObjectForKey(value, key);
    }
    if (!dated || !NSPropertyListSerialization::propertyListIsValidForFormat(others.get(), NSPropertyListXMLFormat_v1_0))
        return nullptr;
    return others;
}

}  // namespace tn_fuzz
