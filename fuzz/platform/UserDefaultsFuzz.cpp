// Feeds arbitrary bytes as the user-defaults file of a sandbox and opens the defaults on it.
// A file that is a dictionary gives every one of its values back, through every typed getter
// without fault, and keeps them all when a new value is written beside them. A binary one that
// the XML written back cannot carry only for dates it cannot hold gives and keeps its other
// values the same way; the file as it was is kept beside it as "<name>.damaged-1", byte for
// byte, and stays in place until the defaults write. Any other file is moved aside as
// "<name>.damaged-1", byte for byte, and the defaults start empty.
#include "FuzzPropertyLists.h"
#include "FuzzTarget.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/detail/FileIO.h"
#include "platform/runtime/Runtime.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

struct UserDefaultsEnvironment {
    // Damaged files are the rule here: their warnings are not written.
    tn::ScopedConfiguration sandbox{[](tn::Settings& s) { s.logLevel = tn::LogLevel::Off; }};
    // Where the defaults of the sandbox live.
    std::string path = sandbox.settings().sandboxPath("Library/Preferences") + "/" +
                       sandbox.settings().bundleIdentifier + ".plist";
};

constexpr const char* kAddedKey = "TNFuzzAddedValue";

std::optional<std::string> readDefaultsFile(const std::string& path) {
    int err = 0;
    return rt::detail::readWholeFile(path, err);
}

// Every value of the file's dictionary is in the defaults, and only the registered ones besides.
void checkHolds(NSUserDefaults* defaults, const NSDictionary* file, const NSObject* added) {
    for (auto [key, value] : *file) {
        auto* name = rt::as<NSString>(key);
        if (added && name->utf8() == kAddedKey) continue;
        TN_FUZZ_CHECK(tn_fuzz::samePropertyList(defaults->objectForKey(name).get(), value));
    }
    if (added) TN_FUZZ_CHECK(tn_fuzz::samePropertyList(defaults->objectForKey(NSString::with(kAddedKey).get()).get(), added));
    rt::Ref<NSDictionary> all = defaults->dictionaryRepresentation();
    for (auto [key, value] : *all) {
        auto* name = rt::as<NSString>(key);
        TN_FUZZ_CHECK(name);
        TN_FUZZ_CHECK(file->objectForKey(name) || name->utf8() == "AppleLanguages" || (added && name->utf8() == kAddedKey));
    }
}

void readEveryWay(NSUserDefaults* defaults) {
    rt::Ref<NSDictionary> all = defaults->dictionaryRepresentation();
    for (auto [key, value] : *all) {
        auto* name = rt::as<NSString>(key);
        defaults->stringForKey(name);
        defaults->arrayForKey(name);
        defaults->dictionaryForKey(name);
        defaults->dataForKey(name);
        defaults->boolForKey(name);
        defaults->integerForKey(name);
        defaults->floatForKey(name);
        defaults->doubleForKey(name);
    }
}

}  // namespace

TN_FUZZ_TARGET_IN(user_defaults, UserDefaultsEnvironment) {
    rt::AutoreleasePool pool;
    const std::string& path = environment.path;
    const std::string aside = path + ".damaged-1";
    for (int n = 1; std::remove((path + ".damaged-" + std::to_string(n)).c_str()) == 0; ++n) {
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TN_FUZZ_CHECK(rt::detail::writeFileAtomically(path, bytes) == 0);

    rt::Ref<NSObject> plist = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        NSData::dataWithBytes(bytes).get(), NSPropertyListImmutable, nullptr, nullptr);
    rt::Ref<NSDictionary> file(rt::as<NSDictionary>(plist));
    // A file (binary) holding what the XML written back cannot carry is a damaged one; its values
    // are kept when dates are all that XML cannot hold.
    bool dated = false;
    if (file && !NSPropertyListSerialization::propertyListIsValidForFormat(file.get(), NSPropertyListXMLFormat_v1_0)) {
        file = tn_fuzz::withoutDatesXMLCannotHold(file.get());
        dated = file.get() != nullptr;
    }

    rt::Ref<NSNumber> added = NSNumber::numberWithInt(static_cast<int>(size));
    {
        rt::AutoreleasePool inner;
        rt::Ref<NSUserDefaults> defaults = NSUserDefaults::alloc()->init();
        readEveryWay(defaults.get());
        if (!file) {
            TN_FUZZ_CHECK(readDefaultsFile(aside) == std::string(bytes));
            TN_FUZZ_CHECK(!readDefaultsFile(path));
            checkHolds(defaults.get(), NSDictionary::dictionary().get(), nullptr);
            return 0;
        }
        if (dated) {
            TN_FUZZ_CHECK(readDefaultsFile(aside) == std::string(bytes));
            TN_FUZZ_CHECK(readDefaultsFile(path) == std::string(bytes));
        } else {
            TN_FUZZ_CHECK(!readDefaultsFile(aside));
        }
        checkHolds(defaults.get(), file.get(), nullptr);
        defaults->setObjectForKey(added.get(), NSString::with(kAddedKey).get());
        TN_FUZZ_CHECK(defaults->synchronize());
    }
    rt::AutoreleasePool inner;
    rt::Ref<NSUserDefaults> reopened = NSUserDefaults::alloc()->init();
    rt::Ref<NSObject> kept = tn_fuzz::throughXML(file.get());
    TN_FUZZ_CHECK(rt::as<NSDictionary>(kept));
    checkHolds(reopened.get(), rt::as<NSDictionary>(kept), added.get());
    // The written file is read whole: nothing more goes beside it.
    TN_FUZZ_CHECK(readDefaultsFile(aside) == (dated ? std::optional<std::string>(bytes) : std::nullopt));
    TN_FUZZ_CHECK(!readDefaultsFile(path + ".damaged-2"));
    return 0;
}
