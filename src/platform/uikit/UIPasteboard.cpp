#include "platform/uikit/UIPasteboard.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIKitInternals.h"

#include <map>

TN_DEFINE_CLASS(UIPasteboard) {}

namespace {

std::map<std::string, rt::Ref<UIPasteboard>>& named() {
    static auto* const boards = new std::map<std::string, rt::Ref<UIPasteboard>>;
    return *boards;
}

}  // namespace

UIPasteboard* UIPasteboard::generalPasteboard() {
    return pasteboardWithNameCreate(UIPasteboardNameGeneral.get()->utf8(), true);
}

UIPasteboard* UIPasteboard::pasteboardWithNameCreate(const std::string& name, bool create) {
    ui::detail::assertMainThread("+[UIPasteboard pasteboardWithName:create:]");
    auto& boards = named();
    auto it = boards.find(name);
    if (it != boards.end()) return it->second.get();
    if (!create) return nullptr;
    rt::Ref<UIPasteboard> board = alloc();
    board->name_ = name;
    return boards.emplace(name, board).first->second.get();
}

void UIPasteboard::removePasteboardWithName(const std::string& name) { named().erase(name); }

void UIPasteboard::setString(const std::string& value) { setStrings({value}); }

void UIPasteboard::setStrings(std::vector<std::string> values) {
    strings_ = std::move(values);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIPasteboardChangedNotification, this);
}
