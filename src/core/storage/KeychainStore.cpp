/*
 * Maps each key to one generic-password item. Its query carries the service, the key as account
 * and again as generic attribute, and the access group when one is given. The class operations
 * build that query with keyQuery and call the keychain directly; the text forms differ only by the
 * UTF-8 conversion in textOf and dataOfText. An instance keeps pending writes and removals in
 * itemsToUpdate_, answers reads from that map first, and replays it through the class operations
 * in synchronize. Listing and bulk removal share listItems, which turns any failure into an empty
 * list.
 */
#include "core/storage/KeychainStore.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/runtime/Runtime.h"
#include "platform/security/SecKeychain.h"


TN_DEFINE_CLASS(KeychainStore) {}

namespace {

// Returns a reference either into the caller's optional or to the static default, so it must be
// copied before the optional goes away; every caller here copies it at once.
const std::string& serviceOrDefault(const KeychainStore::OptionalText& service) {
    return service ? *service : KeychainStore::defaultService();
}

// The item of one key: class, service, generic attribute and account, and the group when given.
SecItemQuery keyQuery(std::string_view key, const KeychainStore::OptionalText& service,
                      const KeychainStore::OptionalText& accessGroup) {
    SecItemQuery q;
    q.service = serviceOrDefault(service);
    // The key is stored twice, as generic attribute and as account, and both are part of every
    // lookup by key.
    q.generic = SecBytesFromString(key);
    q.account = std::string(key);
    if (accessGroup) q.accessGroup = *accessGroup;
    return q;
}

rt::Ref<NSData> dataOf(const SecBytes& bytes) { return NSData::dataWithBytes(bytes.data(), bytes.size()); }

KeychainStore::OptionalText textOf(const NSData* data) {
    if (!data) return std::nullopt;
    // Bytes that are not UTF-8 give no string, which becomes nullopt here.
    auto text = NSString::stringWithBytes(data->bytes(), data->length(), NSUTF8StringEncoding);
    if (!text) return std::nullopt;
    return text->utf8();
}

rt::Ref<NSData> dataOfText(const KeychainStore::OptionalText& value) {
    if (!value) return nullptr;
    return NSData::dataWithBytes(std::string_view(*value));
}

std::vector<SecItem> listItems(const KeychainStore::OptionalText& service,
                               const KeychainStore::OptionalText& accessGroup) {
    SecItemQuery q;
    q.service = serviceOrDefault(service);
    if (accessGroup) q.accessGroup = *accessGroup;
    std::vector<SecItem> items;
    // Any error, including finding no items, becomes an empty list, so callers cannot tell a
    // failure from an empty service.
    if (SecItemCopyAllMatching(q, &items) != errSecSuccess) return {};
    return items;
}

}  // namespace

const std::string& KeychainStore::defaultService() {
    // Read once, under C++ function-static initialisation; a bundle without an identifier gives
    // the empty string as service.
    static const std::string service = [] {
        rt::Ref<NSString> identifier = NSBundle::mainBundle()->bundleIdentifier();
        return identifier ? identifier->utf8() : std::string();
    }();
    return service;
}

// Class operations

KeychainStore::OptionalText KeychainStore::stringForKeyServiceAccessGroup(std::string_view key,
                                                                          const OptionalText& service,
                                                                          const OptionalText& accessGroup) {
    return textOf(dataForKeyServiceAccessGroup(key, service, accessGroup).get());
}

void KeychainStore::setStringForKeyServiceAccessGroup(const OptionalText& value, std::string_view key,
                                                      const OptionalText& service, const OptionalText& accessGroup) {
    setDataForKeyServiceAccessGroup(dataOfText(value).get(), key, service, accessGroup);
}

rt::Ref<NSData> KeychainStore::dataForKeyServiceAccessGroup(std::string_view key, const OptionalText& service,
                                                            const OptionalText& accessGroup) {
    if (key.empty()) return nullptr;
    SecItem found;
    // Answers nil both when the lookup fails and when the item carries no data.
    if (SecItemCopyMatching(keyQuery(key, service, accessGroup), &found) != errSecSuccess || !found.data)
        return nullptr;
    return dataOf(*found.data);
}

void KeychainStore::setDataForKeyServiceAccessGroup(const NSData* data, std::string_view key,
                                                    const OptionalText& service, const OptionalText& accessGroup) {
    if (key.empty()) return;
    SecItemQuery query = keyQuery(key, service, accessGroup);
    // Existence is checked first because adding and updating are separate calls: a missing item is
    // added, and an existing one gets only its data updated. Any other status writes nothing.
    OSStatus status = SecItemCopyMatching(query, nullptr);
    if (status == errSecItemNotFound) {
        // A removal of an item that is not there needs no call.
        if (!data) return;
        SecItem item;
        item.service = serviceOrDefault(service);
        item.account = std::string(key);
        item.generic = SecBytesFromString(key);
        if (accessGroup) item.accessGroup = *accessGroup;
        item.data = SecBytes(data->span().begin(), data->span().end());
        SecItemAdd(item);
    } else if (status == errSecSuccess) {
        if (!data) {
            // No data for an existing item deletes it, at the cost of a second keychain lookup.
            removeItemForKeyServiceAccessGroup(key, service, accessGroup);
            return;
        }
        SecItemChanges changes;
        changes.data = SecBytes(data->span().begin(), data->span().end());
        SecItemUpdate(query, changes);
    }
}

void KeychainStore::removeItemForKeyServiceAccessGroup(std::string_view key, const OptionalText& service,
                                                       const OptionalText& accessGroup) {
    if (key.empty()) return;
    SecItemDelete(keyQuery(key, service, accessGroup));
}

rt::Ref<NSArray> KeychainStore::itemsForServiceAccessGroup(const OptionalText& service,
                                                           const OptionalText& accessGroup) {
    std::vector<SecItem> items = listItems(service, accessGroup);
    // Nil rather than an empty array when there are no items, and also when the listing failed.
    if (items.empty()) return nullptr;
    auto array = NSMutableArray::array();
    for (const SecItem& item : items) {
        auto entry = NSMutableDictionary::dictionary();
        entry->setObjectForKey(NSString::with("genp").get(), KeychainItemKey::itemClass);
        entry->setObjectForKey(NSString::with(item.service).get(), KeychainItemKey::service);
        entry->setObjectForKey(NSString::with(item.account).get(), KeychainItemKey::account);
        entry->setObjectForKey(NSString::with(item.accessGroup).get(), KeychainItemKey::accessGroup);
        if (item.generic) entry->setObjectForKey(dataOf(*item.generic).get(), KeychainItemKey::generic);
        if (item.label) entry->setObjectForKey(NSString::with(*item.label).get(), KeychainItemKey::label);
        if (item.data) entry->setObjectForKey(dataOf(*item.data).get(), KeychainItemKey::valueData);
        array->addObject(entry.get());
    }
    return array;
}

void KeychainStore::removeAllItemsForServiceAccessGroup(const OptionalText& service, const OptionalText& accessGroup) {
    // Each listed item is deleted by a query built from that item, not from a key.
    for (const SecItem& item : listItems(service, accessGroup)) SecItemDelete(SecItemQuery::identityOf(item));
}

rt::Ref<KeychainStore> KeychainStore::keyChainStore() { return alloc()->init(); }

rt::Ref<KeychainStore> KeychainStore::keyChainStoreWithService(const OptionalText& service) {
    return alloc()->initWithService(service);
}

rt::Ref<KeychainStore> KeychainStore::keyChainStoreWithServiceAccessGroup(const OptionalText& service,
                                                                          const OptionalText& accessGroup) {
    return alloc()->initWithServiceAccessGroup(service, accessGroup);
}

// Instances

rt::Ref<KeychainStore> KeychainStore::init() { return initWithServiceAccessGroup(std::nullopt, std::nullopt); }

rt::Ref<KeychainStore> KeychainStore::initWithService(const OptionalText& service) {
    return initWithServiceAccessGroup(service, std::nullopt);
}

rt::Ref<KeychainStore> KeychainStore::initWithServiceAccessGroup(const OptionalText& service,
                                                                 const OptionalText& accessGroup) {
    // The default service is resolved and stored here, so later calls pass service_ as an explicit
    // service.
    service_ = serviceOrDefault(service);
    accessGroup_ = accessGroup;
    // Re-initialising drops pending changes left from an earlier init.
    itemsToUpdate_.clear();
    return this;
}

void KeychainStore::setStringForKey(const OptionalText& value, std::string_view key) {
    setDataForKey(dataOfText(value).get(), key);
}

KeychainStore::OptionalText KeychainStore::stringForKey(std::string_view key) const {
    return textOf(dataForKey(key).get());
}

void KeychainStore::setDataForKey(const NSData* data, std::string_view key) {
    if (key.empty()) return;
    if (!data) {
        removeItemForKey(key);
        return;
    }
    // Retains the data; writing the same key again replaces the pending value.
    itemsToUpdate_[std::string(key)] = rt::Ref<NSData>(const_cast<NSData*>(data));
}

rt::Ref<NSData> KeychainStore::dataForKey(std::string_view key) const {
    if (key.empty()) return nullptr;
    // A pending removal answers nil without asking the keychain, so the removal is visible before
    // synchronize.
    if (auto pending = itemsToUpdate_.find(key); pending != itemsToUpdate_.end())
        return pending->second ? *pending->second : nullptr;
    return dataForKeyServiceAccessGroup(key, service_, accessGroup_);
}

void KeychainStore::removeItemForKey(std::string_view key) {
    if (key.empty()) return;
    // Dropping only the pending value would let the next synchronize keep a secret the caller
    // asked to remove: the removal is recorded instead and reaches the keychain with the rest.
    if (auto pending = itemsToUpdate_.find(key); pending != itemsToUpdate_.end()) {
        pending->second = std::nullopt;
        return;
    }
    // With no pending change for the key, the removal goes to the keychain at once rather than
    // waiting for synchronize.
    removeItemForKeyServiceAccessGroup(key, service_, accessGroup_);
}

void KeychainStore::removeAllItems() {
    // Both the pending changes and the stored items go, so a later synchronize has nothing to
    // write back.
    itemsToUpdate_.clear();
    removeAllItemsForServiceAccessGroup(service_, accessGroup_);
}

void KeychainStore::synchronize() {
    // Entries stay in the map afterwards, so a second call writes them all again, in key order.
    // Each write is an existence query followed by an add, update or delete.
    for (const auto& [key, data] : itemsToUpdate_) {
        if (data)
            setDataForKeyServiceAccessGroup(data->get(), key, service_, accessGroup_);
        else
            removeItemForKeyServiceAccessGroup(key, service_, accessGroup_);
    }
}

std::string KeychainStore::description() const {
    auto list = NSMutableArray::array();
    // Lists only what the keychain holds; pending changes are not shown.
    for (const SecItem& item : listItems(service_, accessGroup_)) {
        // Secrets are never shown: only whether the item holds a value.
        list->addObject(NSDictionary::with({{"Service", item.service},
                                            {"Account", item.account},
                                            {"AccessGroup", item.accessGroup},
                                            {"Value", item.data ? "<redacted>" : "<none>"}})
                              .get());
    }
    return list->description();
}
