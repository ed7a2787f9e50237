// Interface files. This platform ships none: each file a screen names ("SongCell", "AlbumCell",
// "BaseSongsViewController"...) is a builder registered under that name, which makes the file's
// views in code, connects the owner's outlets and answers the top-level objects in the file's
// order. A builder reads the main screen's height itself when the file has a 4-inch (568 points)
// and a 3.5-inch (480 points) layout.
//
// A file can also be data: a keyed archive whose root object is the array of the top-level
// objects (nibWithDataBundle). Each load decodes it afresh, every object made with initWithCoder:
// then gets awakeFromNib in the order they were made, and the top-level objects are answered; such
// a file connects no outlets.
//
// Registration is safe on any thread (libraries register their files while they load, through
// UINib::Registration); loading is main-thread work like every view. The registry keeps the
// builders for the life of the process.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/runtime/NSObject.h"

#include <functional>
#include <string>
#include <vector>

class NSBundle;
class NSData;
class NSDictionary;

class UINib : public NSObject {
    TN_DECLARE_CLASS(UINib, NSObject)
public:
    // Makes the file's objects for `owner` (nil when the file has no owner's outlets to set).
    using Builder = std::function<std::vector<rt::Ref<NSObject>>(NSObject* owner)>;

    // The registry. A later registration under a name replaces the earlier one.
    static void registerNibNamed(const std::string& name, Builder builder);
    static bool isNibRegistered(const std::string& name);
    // Registers a builder while the library that holds it loads:
    // `static const UINib::Registration kCell("SongCell", &buildSongCell);`
    struct Registration {
        Registration(const std::string& name, Builder builder) { registerNibNamed(name, std::move(builder)); }
    };

    // Making: nil when no file has the name. The bundle is the main bundle whatever is given.
    static rt::Ref<UINib> nibWithNameBundle(const std::string& name, NSBundle* bundle);
    // Making from archived data (copied); nil for no data.
    static rt::Ref<UINib> nibWithDataBundle(const NSData* data, NSBundle* bundle);
    const std::string& name() const noexcept { return name_; }

    // A fresh set of the file's objects; the options are accepted and not read (this platform
    // has no external objects or proxies). Nil when archived data does not decode to an array
    // (the failure is logged).
    rt::Ref<NSArray> instantiateWithOwnerOptions(NSObject* owner, const NSDictionary* options);

private:
    std::string name_;
    Builder builder_;
    rt::Ref<NSData> data_;
};

// NSBundle(UINibLoadingAdditions)
namespace UINibLoadingAdditions {
// The file's top-level objects, its outlets connected to `owner`; nil when no file has the name.
rt::Ref<NSArray> loadNibNamedOwnerOptions(NSBundle* bundle, const std::string& name, NSObject* owner,
                                          const NSDictionary* options);
}  // namespace UINibLoadingAdditions
