// Property lists: trees of strings, numbers (integers, reals, booleans), dates, data, arrays and
// dictionaries with string keys, turned into the platform's XML property-list text or its binary
// form ("bplist00") and back. The binary form also carries the keyed archive's object references
// (CFKeyedArchiverUID), which the XML form has no element for. XML goes through libxml2, whose
// reader loads no external entity or DTD; the binary form is read with every offset, count and
// reference checked. Input from anywhere is safe to read: malformed data gives nil and an error,
// never a crash. Class operations only; any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"

class NSData;
class NSDictionary;
class NSError;
class NSString;

using NSPropertyListFormat = NSUInteger;
inline constexpr NSPropertyListFormat NSPropertyListOpenStepFormat = 1;
inline constexpr NSPropertyListFormat NSPropertyListXMLFormat_v1_0 = 100;
inline constexpr NSPropertyListFormat NSPropertyListBinaryFormat_v1_0 = 200;

using NSPropertyListReadOptions = NSUInteger;
inline constexpr NSPropertyListReadOptions NSPropertyListImmutable = 0;
inline constexpr NSPropertyListReadOptions NSPropertyListMutableContainers = 1;
inline constexpr NSPropertyListReadOptions NSPropertyListMutableContainersAndLeaves = 2;

using NSPropertyListWriteOptions = NSUInteger;

// Error codes (NSCocoaErrorDomain).
inline constexpr NSInteger NSPropertyListReadCorruptError = 3840;
inline constexpr NSInteger NSPropertyListReadUnknownVersionError = 3841;
inline constexpr NSInteger NSPropertyListWriteInvalidError = 3851;

class NSPropertyListSerialization : public NSObject {
    TN_DECLARE_CLASS(NSPropertyListSerialization, NSObject)
public:
    // Whether the tree can be written in the format (XML or binary).
    static bool propertyListIsValidForFormat(const NSObject* plist, NSPropertyListFormat format);

    // The tree in XML text or the binary form; nil and an error (NSPropertyListWriteInvalidError)
    // for another format, an object that is not a property-list value (a reference in XML), a
    // dictionary key that is not a string, a container that holds itself, or (XML) a string
    // holding a character that XML cannot carry or a date outside the years 1 to 9999.
    static rt::Ref<NSData> dataWithPropertyListFormatOptionsError(const NSObject* plist, NSPropertyListFormat format,
                                                                   NSPropertyListWriteOptions options,
                                                                   rt::Ref<NSError>* error);

    // The tree read from XML property-list text or the binary form (told by its header),
    // immutable or with mutable containers (and leaves) as asked; the format read goes to
    // `format` when given. Nil and an error (NSPropertyListReadCorruptError, its description
    // naming the fault) for anything else. In XML, dates are whole seconds in UTC
    // ("2012-03-04T05:06:07Z") and data is base64; the binary form keeps dates exactly.
    static rt::Ref<NSObject> propertyListWithDataOptionsFormatError(const NSData* data, NSPropertyListReadOptions options,
                                                                    NSPropertyListFormat* format, rt::Ref<NSError>* error);

    NSPropertyListSerialization() = default;
};

// The platform's reading of a strings table ("key" = "value"; pairs, as the files
// <language>.lproj/<table>.strings hold them): quoted or bare keys and values, the escapes \n \t
// \r \" \' \\ \a \b \f \v, \U and \u with up to four hexadecimal digits, octal \ooo, comments
// /* */ and //, "key"; for a value equal to its key, and an optional pair of braces around it all.
// Nil when the text does not follow the format.
namespace NSExtendedStringPropertyListParsing {
rt::Ref<NSDictionary> propertyListFromStringsFileFormat(const NSString* text);
}  // namespace NSExtendedStringPropertyListParsing
