// Feeds arbitrary bytes to the property-list reader (XML or binary), under the option the first
// byte picks, and the rest as a strings table to the strings-file reader. Whatever the
// property-list reader accepts has the containers (and leaves) it was asked for, writes out again
// in its form, and reads back as the same tree; writing that tree again gives the same bytes; what
// was XML also goes through the binary form and back.
#include "FuzzPropertyLists.h"
#include "FuzzTarget.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableString.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

namespace {

// Containers (and, when asked, strings and data) are of the mutable classes.
bool mutableAsAsked(const NSObject* v, bool containers, bool leaves) {
    if (auto* a = rt::as<NSArray>(v)) {
        if (containers != (rt::as<NSMutableArray>(v) != nullptr)) return false;
        for (NSObject* item : *a) {
            if (!mutableAsAsked(item, containers, leaves)) return false;
        }
        return true;
    }
    if (auto* d = rt::as<NSDictionary>(v)) {
        if (containers != (rt::as<NSMutableDictionary>(v) != nullptr)) return false;
        for (auto [key, item] : *d) {
            if (!mutableAsAsked(item, containers, leaves)) return false;
        }
        return true;
    }
    if (rt::as<NSString>(v)) return !leaves || rt::as<NSMutableString>(v);
    if (rt::as<NSData>(v)) return !leaves || rt::as<NSMutableData>(v);
    return true;
}

void readStringsTable(std::string_view bytes) {
    rt::Ref<NSDictionary> table =
        NSExtendedStringPropertyListParsing::propertyListFromStringsFileFormat(NSString::with(bytes).get());
    if (!table) return;
    for (auto [key, value] : *table) TN_FUZZ_CHECK(rt::as<NSString>(key) && rt::as<NSString>(value));
}

}  // namespace

TN_FUZZ_TARGET(property_list) {
    rt::AutoreleasePool pool;
    if (size == 0) return 0;
    const NSPropertyListReadOptions options = data[0] % 3;
    rt::Ref<NSData> bytes = NSData::dataWithBytesNoCopy(const_cast<uint8_t*>(data + 1), size - 1, false);
    readStringsTable(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    NSPropertyListFormat format = 0;
    rt::Ref<NSError> error;
    rt::Ref<NSObject> plist =
        NSPropertyListSerialization::propertyListWithDataOptionsFormatError(bytes.get(), options, &format, &error);
    if (!plist) {
        TN_FUZZ_CHECK(error && error->code() == NSPropertyListReadCorruptError);
        return 0;
    }
    TN_FUZZ_CHECK(format == NSPropertyListXMLFormat_v1_0 || format == NSPropertyListBinaryFormat_v1_0);
    TN_FUZZ_CHECK(mutableAsAsked(plist.get(), options != NSPropertyListImmutable,
                                 options == NSPropertyListMutableContainersAndLeaves));

    // Written in the form it was read in; binary keeps what XML cannot carry (archive references,
    // lone surrogates, control characters).
    rt::Ref<NSData> written = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(plist.get(), format, 0, &error);
    TN_FUZZ_CHECK(written);
    rt::Ref<NSObject> again = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        written.get(), NSPropertyListImmutable, nullptr, &error);
    TN_FUZZ_CHECK(again);
    TN_FUZZ_CHECK(tn_fuzz::samePropertyList(plist.get(), again.get()));
    rt::Ref<NSData> rewritten = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(again.get(), format, 0, &error);
    TN_FUZZ_CHECK(rewritten && rewritten->view() == written->view());
    // Whatever XML gives also goes through the binary form and back.
    if (format == NSPropertyListXMLFormat_v1_0) {
        rt::Ref<NSData> binary = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
            plist.get(), NSPropertyListBinaryFormat_v1_0, 0, &error);
        TN_FUZZ_CHECK(binary);
        rt::Ref<NSObject> back = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
            binary.get(), NSPropertyListImmutable, nullptr, &error);
        TN_FUZZ_CHECK(back && tn_fuzz::samePropertyList(plist.get(), back.get()));
    }
    return 0;
}
