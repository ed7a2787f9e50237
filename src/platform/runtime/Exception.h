// Exceptions are for programming errors only (a missing method, a broken invariant, an
// assertion): a name and a reason, as the platform raises them. Failures of outside input are
// reported, never thrown.
#pragma once

#include <exception>
#include <string>

namespace rt {

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSGenericException = "NSGenericException";
inline constexpr const char* NSMallocException = "NSMallocException";

class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason) : name_(std::move(name)), reason_(std::move(reason)) {
        what_ = name_ + ": " + reason_;
    }
    const std::string& name() const noexcept { return name_; }
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    std::string what_;
};

[[noreturn]] void raise(const char* name, std::string reason);

}  // namespace rt
