// A small key/value store of property-list values kept in an XML property list,
// Documents/"appconfig.plist", written after every change. Local storage keeps its counters here.
// Its first contents come from that file, else from the bundle's "appconfig.plist", else nothing.
// A file of its own that it cannot read whole is not lost to its next write: a damaged one is moved
// beside it as "appconfig.plist.damaged-N" (N the first free number) and the store starts empty;
// a binary one whose only fault is a date the XML cannot hold keeps its other values, and a copy
// goes beside it. A damaged file that cannot be set aside is never written over: the store then
// keeps its values in memory only.
//
// One store for the process (`instance`), never released; tests make their own on a path of
// their choosing. Any thread: the dictionary and its file are changed under one lock.
#pragma once

#include "platform/runtime/NSObject.h"

#include <mutex>
#include <optional>
#include <string>

class NSMutableDictionary;
class NSString;

class VTConfiguration : public NSObject {
    TN_DECLARE_CLASS(VTConfiguration, NSObject)
public:
    static VTConfiguration* instance();

    // Making: Documents/appconfig.plist of the configuration's sandbox, the bundle's copy as the
    // first contents; or a file and an optional first-contents file of one's own.
    rt::Ref<VTConfiguration> init();
    rt::Ref<VTConfiguration> initWithPathDefaultsPath(std::string path, std::optional<std::string> defaultsPath);

    // Values. `putValueForKey` stores and saves at once (NO when the save fails, the value kept in
    // memory); a nil value removes the key. A value that cannot be written as a property list is
    // refused (NO) and the store is left as it was.
    bool putValueForKey(NSObject* value, const NSString* key);
    rt::Ref<NSObject> getValueForKey(const NSString* key) const;
    // Writes the whole store atomically; NO when it could not be written.
    bool save();

    const std::string& path() const { return path_; }

    VTConfiguration();
    // Saves first.
    ~VTConfiguration() override;

private:
    bool saveLocked();

    mutable std::mutex lock_;
    rt::Ref<NSMutableDictionary> root_;
    std::string path_;
    // NO while the file is a damaged one that could not be set aside.
    bool writable_{true};
};
