// Pasteboards: the general one that copy and paste use, and named ones that programs share
// (found by name, made on demand). Each holds strings, the first being its `string`. A change
// is posted as UIPasteboardChangedNotification with the pasteboard as object, which is how the
// desktop bridge keeps the general pasteboard and the desktop's clipboard together. Main thread.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/NSObject.h"

#include <string>
#include <vector>

inline constinit rt::StringConstant UIPasteboardChangedNotification{"UIPasteboardChangedNotification"};
inline constinit rt::StringConstant UIPasteboardNameGeneral{"com.apple.UIKit.pboard.general"};

class UIPasteboard : public NSObject {
    TN_DECLARE_CLASS(UIPasteboard, NSObject)
public:
    static UIPasteboard* generalPasteboard();
    // A named pasteboard; null when there is none by that name and `create` is NO.
    static UIPasteboard* pasteboardWithNameCreate(const std::string& name, bool create);
    static void removePasteboardWithName(const std::string& name);

    const std::string& name() const noexcept { return name_; }
    // The first string, or "" for none.
    std::string string() const { return strings_.empty() ? std::string() : strings_.front(); }
    void setString(const std::string& value);
    const std::vector<std::string>& strings() const noexcept { return strings_; }
    void setStrings(std::vector<std::string> values);

    UIPasteboard() = default;

private:
    std::string name_;
    std::vector<std::string> strings_;
};
