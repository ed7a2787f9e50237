/*
 * Implements the item vocabulary: status texts, byte and text conversion, query matching, and the
 * list semantics that keychain backends share. The SecItemList functions take the whole item
 * vector by reference and report through their status and the changed flag; SecKeychain's backends
 * run them inside withItems, which uses changed to decide whether to keep the result. Identity is
 * service, account and access group together, and add and update both refuse to leave two items
 * with one identity. operator<< and PrintTo render an item without its value bytes.
 */
#include "platform/security/SecItem.h"

#include <algorithm>
#include <ostream>

// Codes not listed still get a text that carries the number: a status of 7 gives "Unknown keychain
// error 7.".
std::string SecCopyErrorMessageString(OSStatus status) {
    switch (status) {
        case errSecSuccess: return "No error.";
        case errSecUnimplemented: return "Function or operation not implemented.";
        case errSecIO: return "I/O error.";
        case errSecParam: return "One or more parameters passed to a function were not valid.";
        case errSecAllocate: return "Failed to allocate memory.";
        case errSecInternalComponent: return "An internal component failed.";
        case errSecNotAvailable: return "No keychain is available.";
        case errSecDuplicateItem: return "The specified item already exists in the keychain.";
        case errSecItemNotFound: return "The specified item could not be found in the keychain.";
        case errSecInteractionNotAllowed: return "User interaction is not allowed.";
        case errSecDecode: return "Unable to decode the provided data.";
        default: return "Unknown keychain error " + std::to_string(status) + ".";
    }
}

SecBytes SecBytesFromString(std::string_view text) { return SecBytes(text.begin(), text.end()); }

std::string SecStringFromBytes(const SecBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each attribute the query gives must equal the item's. Generic and label compare as optionals, so
// a query with a label never matches an item without one. An empty query matches every item.
bool SecItemQuery::matches(const SecItem& item) const {
    if (service && *service != item.service) return false;
    if (account && *account != item.account) return false;
    if (accessGroup && *accessGroup != item.accessGroup) return false;
    if (generic && generic != item.generic) return false;
    if (label && label != item.label) return false;
    return true;
}

// Generic and label stay unset. The group is always set, so an item in the default empty group
// yields a query for that group only, not for every group.
SecItemQuery SecItemQuery::identityOf(const SecItem& item) {
    SecItemQuery q;
    q.service = item.service;
    q.account = item.account;
    q.accessGroup = item.accessGroup;
    return q;
}

bool SecItemChanges::empty() const { return !service && !account && !generic && !label && !data; }

namespace {

// Generic, label and data play no part in a clash.
bool sameIdentity(const SecItem& a, const SecItem& b) {
    return a.service == b.service && a.account == b.account && a.accessGroup == b.accessGroup;
}

}  // namespace

namespace SecItemList {

// A clash answers errSecDuplicateItem, with changed false and the list untouched.
OSStatus add(std::vector<SecItem>& items, const SecItem& item, bool& changed) {
    changed = false;
    for (const auto& existing : items)
        if (sameIdentity(existing, item)) return errSecDuplicateItem;
    items.push_back(item);
    changed = true;
    return errSecSuccess;
}

// Applies the changes to a copy and keeps it only if an item matched and no two items share an
// identity afterwards. Example: items (s, a1) and (s, a2), query account a1, changes account a2.
// The copy holds two (s, a2) items, so the call answers errSecDuplicateItem and the items keep
// their old values.
OSStatus update(std::vector<SecItem>& items, const SecItemQuery& query, const SecItemChanges& changes,
                bool& changed) {
    changed = false;
    if (changes.empty()) return errSecParam;
    std::vector<SecItem> next = items;
    bool any = false;
    for (auto& item : next) {
        if (!query.matches(item)) continue;
        any = true;
        if (changes.service) item.service = *changes.service;
        if (changes.account) item.account = *changes.account;
        if (changes.generic) item.generic = changes.generic;
        if (changes.label) item.label = changes.label;
        if (changes.data) item.data = changes.data;
    }
    // With no match the call answers errSecItemNotFound before the identity check runs.
    if (!any) return errSecItemNotFound;
    // An update that would give two items one identity is refused whole, as an add would be.
    for (size_t i = 0; i < next.size(); ++i)
        for (size_t j = i + 1; j < next.size(); ++j)
            if (sameIdentity(next[i], next[j])) return errSecDuplicateItem;
    items = std::move(next);
    changed = true;
    return errSecSuccess;
}

// Removes every matching item, so an empty query empties the list. Both the status and changed
// follow from whether the size dropped.
OSStatus remove(std::vector<SecItem>& items, const SecItemQuery& query, bool& changed) {
    auto before = items.size();
    items.erase(std::remove_if(items.begin(), items.end(), [&](const SecItem& i) { return query.matches(i); }),
                items.end());
    changed = items.size() != before;
    return changed ? errSecSuccess : errSecItemNotFound;
}

// Takes the first match in list order; with a null result pointer this is only an existence test.
OSStatus copyMatching(const std::vector<SecItem>& items, const SecItemQuery& query, SecItem* result) {
    for (const auto& item : items) {
        if (!query.matches(item)) continue;
        if (result) *result = item;
        return errSecSuccess;
    }
    return errSecItemNotFound;
}

// Matches are collected locally, so result is written only on success and keeps its old content on
// errSecItemNotFound.
OSStatus copyAllMatching(const std::vector<SecItem>& items, const SecItemQuery& query,
                         std::vector<SecItem>* result) {
    std::vector<SecItem> found;
    for (const auto& item : items)
        if (query.matches(item)) found.push_back(item);
    if (found.empty()) return errSecItemNotFound;
    if (result) *result = std::move(found);
    return errSecSuccess;
}

}  // namespace SecItemList

std::ostream& operator<<(std::ostream& os, const SecItem& item) {
    os << "{service=\"" << item.service << "\" account=\"" << item.account << "\"";
    // The default empty group is left out of the text, and generic appears only as its byte count.
    if (!item.accessGroup.empty()) os << " accessGroup=\"" << item.accessGroup << "\"";
    if (item.generic) os << " generic=<" << item.generic->size() << " bytes>";
    if (item.label) os << " label=\"" << *item.label << "\"";
    // Values are secrets: their presence is shown, never their bytes or their length.
    os << (item.data ? " data=<redacted>" : " data=<none>") << "}";
    return os;
}

// Lets gtest print items in failed assertions through the same redacted text.
void PrintTo(const SecItem& item, std::ostream* os) { *os << item; }
