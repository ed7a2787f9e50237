// Property lists: trees of strings, numbers (integers, reals, booleans), dates, data, arrays and
// dictionaries with string keys, turned into the platform's XML property-list text and back.
// Reading and writing go through libxml2; the reader loads no external entity or DTD, so input
// from anywhere is safe to read. Malformed text gives nil and an error, never a crash. Class
// operations only; any thread.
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
    // Whether the tree can be written in the format (only the XML format is written here).
    static bool propertyListIsValidForFormat(const NSObject* plist, NSPropertyListFormat format);

    // XML text of the tree; nil and an error (NSPropertyListWriteInvalidError) for another
    // format, an object that is not a property-list value, a dictionary key that is not a
    // string, or a string holding a character that XML cannot carry.
    static rt::Ref<NSData> dataWithPropertyListFormatOptionsError(const NSObject* plist, NSPropertyListFormat format,
                                                                   NSPropertyListWriteOptions options,
                                                                   rt::Ref<NSError>* error);

    // The tree read from XML property-list text, immutable or with mutable containers (and
    // leaves) as asked; the format read goes to `format` when given. Nil and an error
    // (NSPropertyListReadCorruptError, its description naming the fault) for anything else.
    // Dates are whole seconds in UTC ("2012-03-04T05:06:07Z"), data is base64.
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
