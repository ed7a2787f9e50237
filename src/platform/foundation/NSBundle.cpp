/*
 * Finds the program's resources under the configuration's resourcesRoot, its language folders and
 * their strings tables. It also builds the info dictionary from Info.plist and the configured
 * identity. Everything derived is kept in a Cache owned by the bundle and guarded by lock_.
 * cache() empties it whenever tn::Configuration's generation moves, so new settings take effect on
 * the next call. Parsed tables and the info dictionary are memoized until then.
 */
#include "platform/foundation/NSBundle.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Runtime.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;

struct NSBundle::Cache {
    // The generation the rest was built from; a mismatch makes cache() replace every field.
    uint64_t generation = ~0ull;
    tn::Settings settings;
    rt::Ref<NSDictionary> info;
    std::map<std::string, rt::Ref<NSDictionary>> tables;
};

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    // True only for an existing regular file; a failed stat gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The language's folders, most specific first ("pt-BR" then "pt").
std::vector<std::string> languageFolders(const std::string& language) {
    std::vector<std::string> out;
    if (language.empty()) return out;
    out.push_back(language + ".lproj");
    // Splits at the first dash or underscore: "zh-Hant-TW" gives "zh-Hant-TW.lproj" then
    // "zh.lproj", and "en" gives only "en.lproj".
    size_t dash = language.find_first_of("-_");
    if (dash != std::string::npos) out.push_back(language.substr(0, dash) + ".lproj");
    return out;
}

// A strings file's text: UTF-16 with its byte-order mark, else UTF-8.
rt::Ref<NSString> stringsFileText(const NSData* data) {
    auto bytes = data->span();
    // A byte-order mark in either byte order selects UTF-16; any other start, or fewer than two
    // bytes, is read as UTF-8.
    bool utf16 = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    return NSString::stringWithData(data, utf16 ? NSUTF16StringEncoding : NSUTF8StringEncoding);
}

}  // namespace

TN_DEFINE_CLASS(NSBundle) {}

NSBundle::NSBundle() : cache_(new Cache) {}
NSBundle::~NSBundle() { delete cache_; }

NSBundle* NSBundle::mainBundle() {
    static NSBundle* const bundle = [] {
        // Created once and never released; the static keeps the pointer for every later call.
        NSBundle* b = alloc().leak();
        b->makeImmortal();
        return b;
    }();
    return bundle;
}

// With lock_ held.
NSBundle::Cache& NSBundle::cache() const {
    uint64_t generation = tn::Configuration::generation();
    if (cache_->generation != generation) {
        *cache_ = Cache{};
        cache_->generation = generation;
        cache_->settings = tn::Configuration::current();
    }
    return *cache_;
}

rt::Ref<NSString> NSBundle::bundlePath() const {
    std::lock_guard g(lock_);
    return NSString::with(cache().settings.resourcesRoot);
}

rt::Ref<NSString> NSBundle::pathForResourceOfType(const NSString* name, const NSString* type) const {
    if (!name) return nullptr;
    std::string file = name->utf8();
    if (type && type->length()) {
        std::string ext = type->utf8();
        // "png" and ".png" both give "name.png".
        file += ext.front() == '.' ? ext : "." + ext;
    }
    if (!tn::isConfinedRelativePath(file)) return nullptr;
    tn::Settings settings;
    {
        std::lock_guard g(lock_);
        // The settings are copied under the lock so the filesystem checks below run without
        // holding it.
        settings = cache().settings;
    }
    std::vector<std::string> places{settings.resourcesRoot};
    for (const std::string& folder : languageFolders(settings.language)) places.push_back(settings.resourcesRoot + "/" + folder);
    // Search order is the root first, then the specific language, then the general one. For
    // language "pt-BR", "a.txt" tries root/a.txt, root/pt-BR.lproj/a.txt, root/pt.lproj/a.txt, and
    // the first existing file or directory wins.
    for (const std::string& place : places) {
        std::string path = place + "/" + file;
        if (isFile(path) || fs::is_directory(path)) return NSString::with(path);
    }
    return nullptr;
}

rt::Ref<NSURL> NSBundle::URLForResourceWithExtension(const NSString* name, const NSString* extension) const {
    rt::Ref<NSString> path = pathForResourceOfType(name, extension);
    return path ? NSURL::fileURLWithPath(path.get()) : nullptr;
}

rt::Ref<NSString> NSBundle::bundleIdentifier() const {
    return rt::as<NSString>(objectForInfoDictionaryKey("CFBundleIdentifier"_ns));
}

rt::Ref<NSDictionary> NSBundle::infoDictionary() const {
    std::lock_guard g(lock_);
    Cache& c = cache();
    if (c.info) return c.info;
    rt::Ref<NSMutableDictionary> info = NSMutableDictionary::dictionary();
    std::string plistPath = c.settings.resourcesRoot + "/Info.plist";
    if (rt::Ref<NSData> data = NSData::dataWithContentsOfFile(NSString::with(plistPath).get())) {
        rt::Ref<NSDictionary> read = rt::as<NSDictionary>(NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
            data.get(), NSPropertyListImmutable, nullptr, nullptr));
        // A missing file leaves info empty here. A file that reads but is not a dictionary is
        // logged and ignored.
        if (read) info->addEntriesFromDictionary(read.get());
        else tn::Log::warning("NSBundle", plistPath + " is not a property-list dictionary; left out");
    }
    const std::pair<const char*, const std::string*> identity[] = {
        {"CFBundleIdentifier", &c.settings.bundleIdentifier},
        {"CFBundleName", &c.settings.bundleName},
        {"CFBundleShortVersionString", &c.settings.shortVersion},
        {"CFBundleVersion", &c.settings.bundleVersion},
        {"CFBundleDevelopmentRegion", &c.settings.language},
    };
    // Set after the plist's entries, so the configured identity overrides what Info.plist says for
    // these five keys.
    for (const auto& [key, value] : identity) info->setObjectForKey(NSString::with(*value).get(), NSString::with(key).get());
    // An immutable copy is cached and returned, so callers share one dictionary until the
    // generation changes.
    c.info = rt::static_ref_cast<NSDictionary>(info->copy());
    return c.info;
}

rt::Ref<NSObject> NSBundle::objectForInfoDictionaryKey(const NSString* key) const {
    if (!key) return nullptr;
    return infoDictionary()->objectForKey(key);
}

rt::Ref<NSDictionary> NSBundle::table(const std::string& name) const {
    std::lock_guard g(lock_);
    Cache& c = cache();
    if (auto found = c.tables.find(name); found != c.tables.end()) return found->second;
    rt::Ref<NSMutableDictionary> merged = NSMutableDictionary::dictionary();
    // The general language's entries first, so the specific one's win.
    std::vector<std::string> folders = languageFolders(c.settings.language);
    // Read general to specific so that a specific table's entries overwrite the general one's for
    // the same key.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string path = c.settings.resourcesRoot + "/" + *it + "/" + name + ".strings";
        rt::Ref<NSData> data = NSData::dataWithContentsOfFile(NSString::with(path).get());
        // A missing or unreadable file is skipped silently.
        if (!data) continue;
        rt::Ref<NSString> text = stringsFileText(data.get());
        rt::Ref<NSDictionary> entries =
            text ? NSExtendedStringPropertyListParsing::propertyListFromStringsFileFormat(text.get()) : nullptr;
        if (!entries) {
            tn::Log::warning("NSBundle", path + " is not a strings table; its keys stand for themselves");
            continue;
        }
        merged->addEntriesFromDictionary(entries.get());
    }
    rt::Ref<NSDictionary> table = rt::static_ref_cast<NSDictionary>(merged->copy());
    // The merged table is cached even when empty, so missing files are not looked for again until
    // the configuration changes.
    c.tables.emplace(name, table);
    return table;
}

rt::Ref<NSString> NSBundle::localizedStringForKeyValueTable(const NSString* key, const NSString* value,
                                                           const NSString* tableName) const {
    // A nil key returns the given value, or an empty string when there is none.
    if (!key) return value ? rt::Ref<NSString>(const_cast<NSString*>(value)) : NSString::string();
    rt::Ref<NSDictionary> entries = table(tableName && tableName->length() ? tableName->utf8() : "Localizable");
    // Only a string entry counts. Other values fall through to the fallbacks below.
    if (auto* text = rt::as<NSString>(entries->objectForKey(key))) return text;
    // An empty value does not count, so the key itself is returned. This matches "its keys stand
    // for themselves" in the warning above.
    if (value && value->length()) return const_cast<NSString*>(value);
    return const_cast<NSString*>(key);
}

// The comment argument is accepted and not used; the default "Localizable" table is searched.
rt::Ref<NSString> NSLocalizedString(const NSString* key, const NSString*) {
    return NSBundle::mainBundle()->localizedStringForKeyValueTable(key, nullptr, nullptr);
}

rt::Ref<NSString> NSLocalizedString(std::string_view key, std::string_view) {
    return NSLocalizedString(NSString::with(key).get(), nullptr);
}
