// Small values kept as generic-password items of the keychain (the security layer's default
// keychain): one item per key, identified by service and account, with the key again as its
// generic attribute. The class operations read and write the keychain at once, by key, under a
// service that defaults to the bundle identifier; an instance adds pending changes that reach the
// keychain only when it is synchronised. The settings keep every value through the class forms
// `setStringForKeyServiceAccessGroup` / `stringForKeyServiceAccessGroup` with the default service.
//
// C++ cannot hold a class and an instance operation of one name and shape, so the class
// operations carry their whole selector (`stringForKey:service:accessGroup:` is
// `stringForKeyServiceAccessGroup`); service and access group may be left out for the shorter
// forms. An empty key stands for no key: nothing is written and nothing is read.
//
// Class operations: any thread, each one or two keychain calls on the calling thread. An
// instance is used by one thread at a time. Failures are not reported: the keychain is left as
// it was and reads answer nil. Values are secrets and never appear in any description.
#pragma once

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

class NSArray;

// The keys of the dictionaries that `itemsForServiceAccessGroup` answers (the platform's
// attribute names).
namespace KeychainItemKey {
inline constinit rt::StringConstant itemClass{"class"};  // always "genp", a generic password
inline constinit rt::StringConstant service{"svce"};
inline constinit rt::StringConstant account{"acct"};
inline constinit rt::StringConstant accessGroup{"agrp"};
inline constinit rt::StringConstant generic{"gena"};
inline constinit rt::StringConstant label{"labl"};
inline constinit rt::StringConstant valueData{"v_Data"};
}  // namespace KeychainItemKey

class KeychainStore : public NSObject {
    TN_DECLARE_CLASS(KeychainStore, NSObject)
public:
    using OptionalText = std::optional<std::string>;

    // The service used when none is given: the bundle identifier, read once.
    static const std::string& defaultService();

    // Class operations on the keychain.
    // The item's data as UTF-8 text; nil without an item or when the bytes are not UTF-8.
    static OptionalText stringForKeyServiceAccessGroup(std::string_view key, const OptionalText& service = {},
                                                       const OptionalText& accessGroup = {});
    // Stores the text's UTF-8 bytes; no text removes the item.
    static void setStringForKeyServiceAccessGroup(const OptionalText& value, std::string_view key,
                                                  const OptionalText& service = {}, const OptionalText& accessGroup = {});
    static rt::Ref<NSData> dataForKeyServiceAccessGroup(std::string_view key, const OptionalText& service = {},
                                                        const OptionalText& accessGroup = {});
    // Adds the item, or updates the data of the one there; no data removes it.
    static void setDataForKeyServiceAccessGroup(const NSData* data, std::string_view key, const OptionalText& service = {},
                                                const OptionalText& accessGroup = {});
    static void removeItemForKeyServiceAccessGroup(std::string_view key, const OptionalText& service = {},
                                                   const OptionalText& accessGroup = {});
    // Every item of the service (and group) as a dictionary of KeychainItemKey entries; nil when
    // there is none or the keychain cannot be read.
    static rt::Ref<NSArray> itemsForServiceAccessGroup(const OptionalText& service = {},
                                                       const OptionalText& accessGroup = {});
    static void removeAllItemsForServiceAccessGroup(const OptionalText& service = {},
                                                    const OptionalText& accessGroup = {});

    // New instances (not owned by the caller beyond the answer).
    static rt::Ref<KeychainStore> keyChainStore();
    static rt::Ref<KeychainStore> keyChainStoreWithService(const OptionalText& service);
    static rt::Ref<KeychainStore> keyChainStoreWithServiceAccessGroup(const OptionalText& service,
                                                                      const OptionalText& accessGroup);

    // Making an instance: the default service when none is given; no pending changes.
    rt::Ref<KeychainStore> init();
    rt::Ref<KeychainStore> initWithService(const OptionalText& service);
    rt::Ref<KeychainStore> initWithServiceAccessGroup(const OptionalText& service, const OptionalText& accessGroup);

    // Pending changes. Reads see the instance's pending value or removal first, then the
    // keychain; `synchronize` writes every pending change (they stay recorded).
    void setStringForKey(const OptionalText& value, std::string_view key);
    OptionalText stringForKey(std::string_view key) const;
    void setDataForKey(const NSData* data, std::string_view key);
    rt::Ref<NSData> dataForKey(std::string_view key) const;
    void removeItemForKey(std::string_view key);
    // Drops every pending change and deletes every item of the service and group.
    void removeAllItems();
    void synchronize();

    // Accessors
    const std::string& service() const { return service_; }
    const OptionalText& accessGroup() const { return accessGroup_; }

    // The service's items, each with "Service", "Account", "AccessGroup" and "Value", the value
    // shown as "<redacted>".
    std::string description() const override;

    KeychainStore() = default;

private:
    std::string service_;
    OptionalText accessGroup_;
    // Key to pending data; an empty value is a pending removal.
    std::map<std::string, std::optional<rt::Ref<NSData>>, std::less<>> itemsToUpdate_;
};
