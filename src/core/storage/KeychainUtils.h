// Passwords in the keychain by user name and service name: one generic-password item per pair
// (account the user name, service and label the service name, value the password's UTF-8
// bytes). Failures are reported through the error out-parameter, in "KeychainUtilsErrorDomain":
// -2000 when a user name, password or service name is missing, -1999 when an item exists but
// its password cannot be read, otherwise the keychain's status. Class operations; any thread.
#pragma once

#include "platform/foundation/NSError.h"

#include <optional>
#include <string>

inline constinit rt::StringConstant KeychainUtilsErrorDomain{"KeychainUtilsErrorDomain"};
inline constexpr NSInteger KeychainUtilsMissingArgumentError = -2000;
inline constexpr NSInteger KeychainUtilsUnreadablePasswordError = -1999;

class KeychainUtils : public NSObject {
    TN_DECLARE_CLASS(KeychainUtils, NSObject)
public:
    using OptionalText = std::optional<std::string>;

    // The password, or nil: without an error when there is no item, with one otherwise.
    static OptionalText getPasswordForUsernameAndServiceNameError(const OptionalText& username,
                                                                  const OptionalText& serviceName,
                                                                  rt::Ref<NSError>* error);
    // Adds the item, or replaces a different stored password when `updateExisting`; an item whose
    // password cannot be read is deleted first. YES when the keychain holds the pair afterwards
    // (or kept its own password because updating was not asked for).
    static bool storeUsernameAndPasswordForServiceNameUpdateExistingError(const OptionalText& username,
                                                                          const OptionalText& password,
                                                                          const OptionalText& serviceName,
                                                                          bool updateExisting, rt::Ref<NSError>* error);
    static bool deleteItemForUsernameAndServiceNameError(const OptionalText& username, const OptionalText& serviceName,
                                                         rt::Ref<NSError>* error);

    KeychainUtils() = default;
};
