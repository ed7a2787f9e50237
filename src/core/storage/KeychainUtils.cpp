/*
 * Reads, writes and removes one keychain password per user name and service name, each call
 * building its query from those two names only. Storing first reads through the getter. It then
 * skips the write when the stored password already matches, replaces the data of an existing item,
 * or adds a new item; an item whose password cannot be read is deleted first and the pair is then
 * treated as new. Each method clears the caller's error once its arguments are present, and sets
 * it only when it fails.
 */
#include "core/storage/KeychainUtils.h"

#include "platform/runtime/Runtime.h"
#include "platform/security/SecKeychain.h"

TN_DEFINE_CLASS(KeychainUtils) {}

namespace {

// Matches by account and service only; the label that add and update set plays no part in look-ups
// or deletes.
SecItemQuery passwordQuery(const std::string& username, const std::string& serviceName) {
    SecItemQuery q;
    q.account = username;
    q.service = serviceName;
    return q;
}

// A null out-parameter is left alone; otherwise the code, either one of the -2000/-1999 constants
// or a raw keychain status, becomes the NSError code in KeychainUtilsErrorDomain.
void setError(rt::Ref<NSError>* error, NSInteger code) {
    if (error) *error = NSError::errorWithDomain(KeychainUtilsErrorDomain, code);
}

void clearError(rt::Ref<NSError>* error) {
    if (error) *error = nullptr;
}

// Every failure answers NO, whether or not the caller asked for the error.
bool finish(OSStatus status, rt::Ref<NSError>* error) {
    // Any status other than errSecSuccess is passed on unchanged as the error code, e.g. a delete
    // of a missing item reports that status.
    if (status == errSecSuccess) return true;
    setError(error, status);
    return false;
}

}  // namespace

KeychainUtils::OptionalText KeychainUtils::getPasswordForUsernameAndServiceNameError(const OptionalText& username,
                                                                                    const OptionalText& serviceName,
                                                                                    rt::Ref<NSError>* error) {
    if (!username || !serviceName) {
        setError(error, KeychainUtilsMissingArgumentError);
        return std::nullopt;
    }
    // Cleared before any keychain call, so a stale error from the caller never survives a
    // successful or not-found look-up.
    clearError(error);
    SecItemQuery query = passwordQuery(*username, *serviceName);
    // The first call only asks whether the item exists, so a missing item ends here as nil with no
    // error set.
    OSStatus status = SecItemCopyMatching(query, nullptr);
    if (status == errSecItemNotFound) return std::nullopt;
    if (status != errSecSuccess) {
        setError(error, status);
        return std::nullopt;
    }
    SecItem found;
    // The second call fetches the data; the item may have gone between the two calls.
    status = SecItemCopyMatching(query, &found);
    if (status == errSecSuccess && found.data) {
        // Bytes that are not valid UTF-8 give no string and fall through to the unreadable case
        // below.
        if (auto text = NSString::stringWithBytes(found.data->data(), found.data->size(), NSUTF8StringEncoding))
            return text->utf8();
    }
    // Success without data or readable text, or an item gone since the first call, counts as
    // unreadable (-1999); any other status becomes the code.
    if (status == errSecSuccess || status == errSecItemNotFound)
        setError(error, KeychainUtilsUnreadablePasswordError);
    else
        setError(error, status);
    return std::nullopt;
}

bool KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError(const OptionalText& username,
                                                                              const OptionalText& password,
                                                                              const OptionalText& serviceName,
                                                                              bool updateExisting,
                                                                              rt::Ref<NSError>* error) {
    // Unlike the getter, a password is required too; any missing argument answers NO with -2000.
    if (!username || !password || !serviceName) {
        setError(error, KeychainUtilsMissingArgumentError);
        return false;
    }
    // The error of the look-up decides what follows, whether or not the caller asked for it.
    rt::Ref<NSError> lookupError;
    // A nil result with no error means no item exists; a password means one does.
    OptionalText existing = getPasswordForUsernameAndServiceNameError(username, serviceName, &lookupError);
    // An unreadable item is removed and the pair then stored as new. The delete's own result is
    // dropped, so the add that follows reports whatever the keychain answers.
    if (lookupError && lookupError->code() == KeychainUtilsUnreadablePasswordError) {
        lookupError = nullptr;
        deleteItemForUsernameAndServiceNameError(username, serviceName, &lookupError);
        lookupError = nullptr;
    }
    if (lookupError) {
        if (error) *error = lookupError;
        return false;
    }
    clearError(error);
    // Nothing is written when the stored password already matches, or when one exists and updating
    // was not asked for; both answer YES.
    if (existing && (*existing == *password || !updateExisting)) return true;
    SecBytes bytes = SecBytesFromString(*password);
    // An existing item only has its data replaced.
    if (existing) {
        SecItemQuery query = passwordQuery(*username, *serviceName);
        query.label = *serviceName;
        SecItemChanges changes;
        changes.data = std::move(bytes);
        return finish(SecItemUpdate(query, changes), error);
    }
    // A new item carries the service name as both service and label, and the user name as account.
    SecItem item;
    item.service = *serviceName;
    item.label = *serviceName;
    item.account = *username;
    item.data = std::move(bytes);
    return finish(SecItemAdd(item), error);
}

bool KeychainUtils::deleteItemForUsernameAndServiceNameError(const OptionalText& username,
                                                             const OptionalText& serviceName,
                                                             rt::Ref<NSError>* error) {
    if (!username || !serviceName) {
        setError(error, KeychainUtilsMissingArgumentError);
        return false;
    }
    clearError(error);
    // Any status other than errSecSuccess answers NO, with that status as the error code.
    return finish(SecItemDelete(passwordQuery(*username, *serviceName)), error);
}
