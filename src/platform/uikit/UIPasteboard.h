// Pasteboards: the general one and named ones that programs share by name. This desktop has no
// system-wide named pasteboards, so named ones live in the process (what one part writes,
// another reads); the general one is the process's too until the desktop bridge ties it to the
// window system's clipboard: each change of a pasteboard's text is posted as
// UIPasteboardChangedNotification with the pasteboard as object, on the changing thread. Only
// text is kept. Any thread.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/NSObject.h"

#include <mutex>
#include <optional>
#include <string>

inline constinit rt::StringConstant UIPasteboardChangedNotification{"UIPasteboardChangedNotification"};

class UIPasteboard : public NSObject {
    TN_DECLARE_CLASS(UIPasteboard, NSObject)
public:
    static UIPasteboard* generalPasteboard();
    // The pasteboard of that name; nil when there is none and `create` is NO (or the name is
    // empty).
    static UIPasteboard* pasteboardWithNameCreate(const std::string& name, bool create);
    // Forgets a named pasteboard.
    static void removePasteboardWithName(const std::string& name);

    const std::string& name() const noexcept { return name_; }
    // The text on the pasteboard, or nil.
    rt::Ref<NSString> string() const;
    void setString(const NSString* text);

    UIPasteboard() = default;

private:
    static UIPasteboard* lookUp(const std::string& name, bool create);

    std::string name_;
    mutable std::mutex lock_;
    std::optional<std::string> text_;
};
