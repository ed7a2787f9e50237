// The application's bundle: its resources folder (the configuration's resources root, shared with
// the drawing layer's named images), its identity and information dictionary, and its strings
// tables for the configured language (<root>/<language>.lproj/<table>.strings).
//
// The information dictionary is the resources' Info.plist when there is one, with the
// configuration's identity over it (CFBundleIdentifier, CFBundleName, CFBundleShortVersionString,
// CFBundleVersion, CFBundleDevelopmentRegion). Tables and the dictionary are read once and read
// again when the configuration changes. `mainBundle` is one object for the process; any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <mutex>
#include <string>
#include <string_view>

class NSDictionary;
class NSString;
class NSURL;

class NSBundle : public NSObject {
    TN_DECLARE_CLASS(NSBundle, NSObject)
public:
    static NSBundle* mainBundle();

    // Places. A resource is looked for at the root, then in the language's folder; a name that
    // would leave the root (absolute, "..") finds nothing. An empty or nil type takes the name
    // as it is.
    rt::Ref<NSString> bundlePath() const;
    rt::Ref<NSString> resourcePath() const { return bundlePath(); }
    rt::Ref<NSString> pathForResourceOfType(const NSString* name, const NSString* type) const;
    rt::Ref<NSURL> URLForResourceWithExtension(const NSString* name, const NSString* extension) const;

    // Identity and information
    rt::Ref<NSString> bundleIdentifier() const;
    rt::Ref<NSDictionary> infoDictionary() const;
    rt::Ref<NSObject> objectForInfoDictionaryKey(const NSString* key) const;

    // Localized text: the table's entry for the key (table nil: "Localizable"); else the value
    // when it is not empty; else the key itself.
    rt::Ref<NSString> localizedStringForKeyValueTable(const NSString* key, const NSString* value,
                                                      const NSString* table) const;

    NSBundle();
    ~NSBundle() override;

    struct Cache;

private:
    Cache& cache() const;
    rt::Ref<NSDictionary> table(const std::string& name) const;

    mutable std::mutex lock_;
    Cache* cache_;
};

// The platform's lookup of a text in the main bundle's default table: the key itself when the
// table has no entry (the screens' keys are their Russian texts). The comment is for translators.
rt::Ref<NSString> NSLocalizedString(const NSString* key, const NSString* comment);
rt::Ref<NSString> NSLocalizedString(std::string_view key, std::string_view comment);
