// Feeds arbitrary bytes as the configuration store's file ("appconfig.plist") and starts local
// storage on it, as the program's start does. A file that is a dictionary gives every value back
// and keeps them all through the saves of the start; the storage counters are the decimal,
// hexadecimal ("0x") or octal (leading 0) texts under their keys and 0 otherwise; the maxima are
// 8 GiB. A binary one that the XML written back cannot carry only for dates it cannot hold gives
// and keeps its other values the same way; the file as it was is kept beside it as
// "appconfig.plist.damaged-1", byte for byte, and stays in place until the store writes. Any other
// file is moved aside as "appconfig.plist.damaged-1", byte for byte, and the store starts empty.
#include "FuzzPropertyLists.h"
#include "FuzzTarget.h"

#include "core/storage/LocalStorage.h"
#include "core/storage/VTConfiguration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

struct ConfigurationStoreEnvironment {
    tn_fuzz::TemporaryDirectory documents;
    std::string path = documents.file("appconfig.plist");
};

rt::Ref<NSString> counterKey(int type, int info) {
    return NSString::with("LSResource_" + std::to_string(type) + "_" + std::to_string(info));
}

// The whole file, or nothing when there is none.
std::optional<std::string> configurationFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t counterFrom(const NSObject* value) {
    auto* text = rt::as<NSString>(value);
    if (!text || text->length() == 0) return 0;
    return std::strtoull(text->utf8().c_str(), nullptr, 0);
}

}  // namespace

TN_FUZZ_TARGET_IN(configuration_store, ConfigurationStoreEnvironment) {
    rt::AutoreleasePool pool;
    std::error_code ec;
    std::filesystem::remove_all(environment.documents.path(), ec);
    std::filesystem::create_directories(environment.documents.path(), ec);
    {
        std::ofstream out(environment.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        TN_FUZZ_CHECK(out.good());
    }
    rt::Ref<NSObject> plist = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        NSData::dataWithBytes(data, size).get(), NSPropertyListMutableContainersAndLeaves, nullptr, nullptr);
    rt::Ref<NSDictionary> file(rt::as<NSDictionary>(plist));
    // A file (binary) holding what the XML written back cannot carry is a damaged one; its values
    // are kept when dates are all that XML cannot hold.
    enum { Whole, Dated, Damaged } found = Whole;
    if (file && !NSPropertyListSerialization::propertyListIsValidForFormat(file.get(), NSPropertyListXMLFormat_v1_0)) {
        file = tn_fuzz::withoutDatesXMLCannotHold(file.get());
        found = file ? Dated : Damaged;
    }
    if (!file) {
        found = Damaged;
        file = NSDictionary::dictionary();
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string aside = environment.path + ".damaged-1";

    rt::Ref<VTConfiguration> configuration = VTConfiguration::alloc()->initWithPathDefaultsPath(environment.path, std::nullopt);
    for (auto [key, value] : *file) {
        TN_FUZZ_CHECK(tn_fuzz::samePropertyList(configuration->getValueForKey(rt::as<NSString>(key)).get(), value));
    }
    TN_FUZZ_CHECK(configurationFileBytes(aside) == (found == Whole ? std::nullopt : std::optional<std::string>(input)));
    TN_FUZZ_CHECK(configurationFileBytes(environment.path) == (found == Damaged ? std::nullopt : std::optional<std::string>(input)));

    rt::Ref<LocalStorage> storage =
        LocalStorage::alloc()->initWithDocumentsPathConfiguration(environment.documents.path(), configuration.get());
    for (int type = 0; type < 2; ++type) {
        for (int info = 0; info < 3; ++info) {
            const uint64_t expected = info == LocalResourceInfoMaximumSize ? LocalStorage::kMaximumResourcesSize
                                                                           : counterFrom(file->objectForKey(counterKey(type, info).get()));
            TN_FUZZ_CHECK(storage->infoForResourcesTypeInfoType(LocalResourceType(type), LocalResourceInfoType(info)) == expected);
        }
    }

    // What the start wrote: every value of the file, and the maxima.
    rt::Ref<VTConfiguration> reopened = VTConfiguration::alloc()->initWithPathDefaultsPath(environment.path, std::nullopt);
    rt::Ref<NSDictionary> kept = rt::as<NSDictionary>(tn_fuzz::throughXML(file.get()));
    TN_FUZZ_CHECK(kept);
    for (auto [key, value] : *kept) {
        auto* name = rt::as<NSString>(key);
        if (name->isEqualToString(counterKey(0, 1).get()) || name->isEqualToString(counterKey(1, 1).get())) continue;
        TN_FUZZ_CHECK(tn_fuzz::samePropertyList(reopened->getValueForKey(name).get(), value));
    }
    for (int type = 0; type < 2; ++type) {
        rt::Ref<NSObject> maximum = reopened->getValueForKey(counterKey(type, 1).get());
        TN_FUZZ_CHECK(rt::as<NSString>(maximum) && maximum->description() == "8589934592");
    }
    // The written file is read whole: nothing more goes beside it.
    TN_FUZZ_CHECK(configurationFileBytes(aside) == (found == Whole ? std::nullopt : std::optional<std::string>(input)));
    TN_FUZZ_CHECK(!configurationFileBytes(environment.path + ".damaged-2"));
    return 0;
}
