/*
 * Each NSCharacterSet wraps an ICU USet. Every factory builds a thawed set, and adopt freezes it
 * and hands ownership to a new object, whose destructor closes it. The standard sets come from
 * property patterns and are kept in function-local statics marked immortal. Derived sets clone the
 * frozen set thawed, change the clone and adopt it.
 */
#include "platform/foundation/NSCharacterSet.h"

#include "platform/foundation/NSString.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"

#include <unicode/uset.h>

namespace {

USet* uset(void* p) { return static_cast<USet*>(p); }

// Marks the set immortal and gives up the reference, so the static pointer keeps it for the life
// of the process and it is never released.
NSCharacterSet* immortal(rt::Ref<NSCharacterSet> s) {
    s->makeImmortal();
    return s.leak();
}

}  // namespace

TN_DEFINE_CLASS(NSCharacterSet) {}

NSCharacterSet::~NSCharacterSet() {
    if (set_) uset_close(uset(set_));
}

rt::Ref<NSCharacterSet> NSCharacterSet::adopt(void* set) {
    auto s = alloc();
    // Freezing after building makes the set read-only, which is what lets one set be read from
    // many threads without a lock.
    uset_freeze(uset(set));
    s->set_ = set;
    return s;
}

rt::Ref<NSCharacterSet> NSCharacterSet::fromPattern(const char16_t* pattern) {
    UErrorCode err = U_ZERO_ERROR;
    USet* set = uset_openPattern(reinterpret_cast<const UChar*>(pattern), -1, &err);
    // A pattern ICU rejects yields an empty set, not nil.
    if (U_FAILURE(err)) set = uset_openEmpty();
    return adopt(set);
}

NSCharacterSet* NSCharacterSet::whitespaceCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{Zs}\\u0009]"));
    return s;
}

NSCharacterSet* NSCharacterSet::whitespaceAndNewlineCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{Z}\\u000A-\\u000D\\u0085\\u0009]"));
    return s;
}

NSCharacterSet* NSCharacterSet::newlineCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\u000A-\\u000D\\u0085\\u2028\\u2029]"));
    return s;
}

NSCharacterSet* NSCharacterSet::decimalDigitCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{Nd}]"));
    return s;
}

NSCharacterSet* NSCharacterSet::letterCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{L}\\p{M}]"));
    return s;
}

NSCharacterSet* NSCharacterSet::lowercaseLetterCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{Ll}]"));
    return s;
}

NSCharacterSet* NSCharacterSet::uppercaseLetterCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{Lu}\\p{Lt}]"));
    return s;
}

NSCharacterSet* NSCharacterSet::alphanumericCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{L}\\p{M}\\p{N}]"));
    return s;
}

NSCharacterSet* NSCharacterSet::punctuationCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{P}]"));
    return s;
}

NSCharacterSet* NSCharacterSet::symbolCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{S}]"));
    return s;
}

NSCharacterSet* NSCharacterSet::controlCharacterSet() {
    static NSCharacterSet* const s = immortal(fromPattern(u"[\\p{Cc}\\p{Cf}]"));
    return s;
}

rt::Ref<NSCharacterSet> NSCharacterSet::characterSetWithCharactersInString(const NSString* characters) {
    USet* set = uset_openEmpty();
    if (characters) {
        std::u16string_view v = characters->view();
        // Units one by one, so that a lone surrogate is a member too; pairs add their code point.
        for (size_t i = 0; i < v.size(); ++i) {
            // A high surrogate followed by a low one becomes one code point: D83D then DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; an unpaired surrogate is added as its own
            // unit.
            if (rt::isHighSurrogate(v[i]) && i + 1 < v.size() && rt::isLowSurrogate(v[i + 1])) {
                uset_add(set, 0x10000 + ((v[i] - 0xD800) << 10) + (v[i + 1] - 0xDC00));
                ++i;
            } else {
                uset_add(set, v[i]);
            }
        }
    }
    return adopt(set);
}

rt::Ref<NSCharacterSet> NSCharacterSet::characterSetWithCharactersInString(std::string_view utf8) {
    // The UTF-8 text goes through NSString so that its pairs reach the same surrogate-joining
    // loop.
    return characterSetWithCharactersInString(NSString::with(utf8).get());
}

rt::Ref<NSCharacterSet> NSCharacterSet::characterSetWithRange(NSRange range) {
    USet* set = uset_openEmpty();
    // An empty range, or one starting past U+10FFFF, gives an empty set; the end is clamped, so
    // location 0x10FFF0 with length 0x100 covers 0x10FFF0 through 0x10FFFF.
    if (range.length && range.location <= 0x10FFFF) {
        NSUInteger last = std::min<NSUInteger>(range.location + range.length - 1, 0x10FFFF);
        uset_addRange(set, static_cast<UChar32>(range.location), static_cast<UChar32>(last));
    }
    return adopt(set);
}

rt::Ref<NSCharacterSet> NSCharacterSet::invertedSet() const {
    // The clone is thawed because a frozen set cannot be changed; adopt freezes the result again.
    USet* set = uset_cloneAsThawed(uset(set_));
    uset_complement(set);
    return adopt(set);
}

rt::Ref<NSCharacterSet> NSCharacterSet::setByAddingCharactersInSet(const NSCharacterSet* other) const {
    USet* set = uset_cloneAsThawed(uset(set_));
    // A nil other gives a plain copy of this set.
    if (other) uset_addAll(set, uset(other->set_));
    return adopt(set);
}

bool NSCharacterSet::characterIsMember(unichar c) const noexcept {
    // A default-constructed set has no USet and contains nothing.
    return set_ && uset_contains(uset(set_), c);
}

bool NSCharacterSet::longCharacterIsMember(char32_t c) const noexcept {
    return set_ && uset_contains(uset(set_), static_cast<UChar32>(c));
}
