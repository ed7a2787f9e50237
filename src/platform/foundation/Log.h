// The program's one log: lines by level to the standard error stream (or a test's sink), each
// stamped with the local time and the process and thread, below the configuration's level
// dropped. `NSLog` is the platform's log call on top of it, formatting with the values' own
// directives (%@ writes an object's description).
//
// Secrets never reach the log: callers pass no tokens, passwords or keys in the first place, and
// every line goes through `Log::redact` on its way out, which masks the values of secret
// parameters (access_token=…, "password": …, Authorization: …) should one slip through in an
// address or a body. Any thread; lines are written whole.
#pragma once

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSString.h"

#include <functional>
#include <string>
#include <string_view>

namespace tn {

class Log {
public:
    // Writing. The tag names the part of the program ("Metrics", "AdKit"); empty for none.
    static void write(LogLevel level, std::string_view tag, std::string_view message);
    static void debug(std::string_view tag, std::string_view message) { write(LogLevel::Debug, tag, message); }
    static void info(std::string_view tag, std::string_view message) { write(LogLevel::Info, tag, message); }
    static void warning(std::string_view tag, std::string_view message) { write(LogLevel::Warning, tag, message); }
    static void error(std::string_view tag, std::string_view message) { write(LogLevel::Error, tag, message); }
    // Whether a line of the level would be written (to skip building costly messages).
    static bool isEnabled(LogLevel level);

    // The text with the value of every secret parameter replaced by "<redacted>": the query,
    // fragment and form keys access_token, token, password, pass, secret, client_secret, api_key,
    // sig, hash, email and remixsid (key=value), the same keys quoted in JSON or property-list
    // text ("key": value, "key" = value), and the rest of an Authorization or Cookie header line.
    static std::string redact(std::string_view text);

    // Where finished lines go: the standard error stream when no sink is set. A test sets one
    // for its scope with LogCapture.
    using Sink = std::function<void(LogLevel level, const std::string& line)>;
    static void setSink(Sink sink);
};

// Collects the lines the log would write, for a test's scope, instead of writing them; the
// previous sink comes back at the end.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;

private:
    struct Lines;
    Lines* lines_;
};

// The format is the platform's (NSString's directives); the line goes out at the info level.
void logFormatted(const rt::FormatArg* args, size_t count, std::string_view format);

}  // namespace tn

template <class... A>
void NSLog(std::string_view format, const A&... args) {
    const rt::FormatArg list[] = {rt::formatArg(args)..., rt::FormatArg{}};
    tn::logFormatted(list, sizeof...(A), format);
}
template <class... A>
void NSLog(const NSString* format, const A&... args) {
    const rt::FormatArg list[] = {rt::formatArg(args)..., rt::FormatArg{}};
    tn::logFormatted(list, sizeof...(A), format ? std::string_view(format->utf8()) : std::string_view("(null)"));
}
