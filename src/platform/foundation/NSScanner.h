// Reads values out of a string from a scan location on: fixed texts, runs of characters from a
// set, text up to a marker, decimal and hexadecimal integers and floating-point numbers. Before
// each scan the characters to be skipped (white space and line breaks unless changed; nil skips
// nothing) are passed over. One thread uses a scanner at a time.
#pragma once

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSString.h"

class NSScanner : public NSObject {
    TN_DECLARE_CLASS(NSScanner, NSObject)
public:
    static rt::Ref<NSScanner> scannerWithString(const NSString* string);

    // State
    NSString* string() const noexcept { return string_.get(); }
    NSUInteger scanLocation() const noexcept { return location_; }
    // NSRangeException past the end.
    void setScanLocation(NSUInteger location);
    NSCharacterSet* charactersToBeSkipped() const noexcept { return skip_.get(); }
    void setCharactersToBeSkipped(const NSCharacterSet* set);
    // Case matters for scanString and scanUpToString only when set (the default is NO).
    bool caseSensitive() const noexcept { return caseSensitive_; }
    void setCaseSensitive(bool value) noexcept { caseSensitive_ = value; }
    // YES when only characters to be skipped remain.
    bool isAtEnd() const;

    // Scanning: each answers whether something was read, and leaves the location after it (the
    // out-parameters may be null)
    bool scanString(const NSString* text, rt::Ref<NSString>* into);
    bool scanCharactersFromSet(const NSCharacterSet* set, rt::Ref<NSString>* into);
    // Up to the marker (or the end when it does not occur); NO when nothing precedes it.
    bool scanUpToString(const NSString* marker, rt::Ref<NSString>* into);
    bool scanUpToCharactersFromSet(const NSCharacterSet* set, rt::Ref<NSString>* into);
    // Overflow gives the largest or smallest value, and still YES.
    bool scanInt(int* value);
    bool scanInteger(NSInteger* value);
    bool scanLongLong(long long* value);
    // An optional "0x" or "0X", then hexadecimal digits.
    bool scanHexInt(unsigned* value);
    bool scanHexLongLong(unsigned long long* value);
    bool scanDouble(double* value);
    bool scanFloat(float* value);

    NSScanner() noexcept = default;

private:
    void skip();
    template <class T>
    bool scanSigned(T* value, T min, T max);
    template <class T>
    bool scanHex(T* value);

    rt::Ref<NSString> string_;
    NSUInteger location_ = 0;
    rt::Ref<NSCharacterSet> skip_;
    bool caseSensitive_ = false;
};
