/*
 * Formats, redacts and writes log lines. write first checks the level, which is cached per
 * configuration generation. It then builds timestamp, level, tag and redacted message, and under
 * one mutex hands the line to the installed sink or to stderr. LogCapture swaps in a sink that
 * gathers text and puts the previous sink back when it is destroyed. Captures therefore nest:
 * destroying them in reverse order of creation restores the original sink.
 */
#include "platform/foundation/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace tn {

namespace {

// The mutex guards the sink and also serialises writes to stderr.
struct Output {
    std::mutex m;
    Log::Sink sink;
};

// Never destroyed: lines may be written while the process ends.
Output& output() {
    static Output* o = new Output;
    return *o;
}

// The configured level, read again only when the configuration changes.
std::atomic<uint64_t> gLevelGeneration{~0ull};
std::atomic<int> gLevel{static_cast<int>(LogLevel::Info)};

LogLevel currentLevel() {
    uint64_t generation = Configuration::generation();
    // Two threads may both reload on a change; each stores the same level, so no harm follows.
    if (gLevelGeneration.load(std::memory_order_acquire) != generation) {
        gLevel.store(static_cast<int>(Configuration::current().logLevel));
        gLevelGeneration.store(generation, std::memory_order_release);
    }
    return static_cast<LogLevel>(gLevel.load());
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
        case LogLevel::Off: break;
    }
    // Off, which write never reaches, maps to an empty name.
    return "";
}

// Gives local time with milliseconds, then the process id and the kernel thread id, in a 96-byte
// buffer.
std::string stamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d tunorin[%d:%ld] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis),
                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    return text;
}

// Keys whose values are secrets (or personal), compared without case.
constexpr std::string_view kSecretKeys[] = {"access_token", "token", "password", "pass", "secret", "client_secret",
                                            "api_key", "sig", "hash", "email", "remixsid"};

bool isKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool isSecretKey(std::string_view key) {
    return std::any_of(std::begin(kSecretKeys), std::end(kSecretKeys), [&](std::string_view k) { return equalsNoCase(k, key); });
}

// Requires at <= text.size(); otherwise the unsigned subtraction wraps.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    return text.size() - at >= word.size() && equalsNoCase(text.substr(at, word.size()), word);
}

constexpr std::string_view kRedacted = "<redacted>";

// The length of a secret key and what joins it to its value, when one starts at `i`: key= (the
// key starting a word) or "key": / "key" = ; 0 otherwise.
size_t secretKeyPrefix(std::string_view text, size_t i) {
    bool quoted = text[i] == '"';
    // An unquoted key must start a word: in "mytoken=x" no match begins at "token".
    if (!quoted && (!isKeyChar(text[i]) || (i > 0 && isKeyChar(text[i - 1])))) return 0;
    size_t keyStart = quoted ? i + 1 : i;
    size_t at = keyStart;
    while (at < text.size() && isKeyChar(text[at])) ++at;
    if (at == keyStart || !isSecretKey(text.substr(keyStart, at - keyStart))) return 0;
    // Example: "password=abc" at i=0 gives 9, the length of "password=". A quoted key needs its
    // closing quote right after the name. Spaces around ':' or '=' are then taken in, so
    // "\"token\" : x" gives 10.
    if (!quoted) return at < text.size() && text[at] == '=' ? at + 1 - i : 0;
    if (at >= text.size() || text[at] != '"') return 0;
    ++at;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || (text[at] != ':' && text[at] != '=')) return 0;
    ++at;
    while (at < text.size() && text[at] == ' ') ++at;
    return at - i;
}

// Where a value that starts at `i` ends: after its closing quote, or at a separator.
size_t valueEnd(std::string_view text, size_t i) {
    // A quoted value without a closing quote runs to the end of the text.
    if (i < text.size() && text[i] == '"') {
        size_t close = text.find('"', i + 1);
        return close == std::string_view::npos ? text.size() : close + 1;
    }
    while (i < text.size() && std::string_view("&#; \t\r\n\"'<>,}").find(text[i]) == std::string_view::npos) ++i;
    return i;
}

}  // namespace

std::string Log::redact(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (i == 0 || text[i - 1] == '\n') {
            bool header = false;
            // "Cookie: a=b" becomes "Cookie: <redacted>". The header name keeps its case, and the
            // rest of the line is dropped.
            for (std::string_view name : {"authorization:", "cookie:", "set-cookie:"}) {
                if (!startsWithNoCase(text, i, name)) continue;
                out.append(text.substr(i, name.size())).append(" ").append(kRedacted);
                // i stops on the newline, which the next pass copies, so later lines are still
                // examined; with no newline it ends the text.
                i = std::min(text.find('\n', i), text.size());
                header = true;
                break;
            }
            if (header) continue;
        }
        if (size_t prefix = secretKeyPrefix(text, i)) {
            out.append(text.substr(i, prefix));
            size_t end = valueEnd(text, i + prefix);
            // A quoted value keeps its quotes, so {"token": "abc"} stays valid JSON as {"token":
            // "<redacted>"}.
            bool quotedValue = end > i + prefix && text[i + prefix] == '"';
            out.append(quotedValue ? "\"<redacted>\"" : kRedacted);
            i = end;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

bool Log::isEnabled(LogLevel level) { return level != LogLevel::Off && level >= currentLevel(); }

void Log::write(LogLevel level, std::string_view tag, std::string_view message) {
    if (!isEnabled(level)) return;
    std::string line = stamp();
    // Only non-Info lines carry a level tag such as "<error> ".
    if (level != LogLevel::Info) line.append("<").append(levelName(level)).append("> ");
    if (!tag.empty()) line.append(tag).append(": ");
    line.append(redact(message));
    // Each line ends with exactly one newline; a message that already ends in one is not doubled.
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    Output& o = output();
    std::lock_guard g(o.m);
    // The sink runs under the output mutex, so a sink that logs would deadlock on this
    // non-recursive mutex.
    if (o.sink) {
        o.sink(level, line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// An empty Sink sends lines back to stderr.
void Log::setSink(Sink sink) {
    Output& o = output();
    std::lock_guard g(o.m);
    o.sink = std::move(sink);
}

struct LogCapture::Lines {
    std::mutex m;
    std::string text;
    Log::Sink previous;
};

LogCapture::LogCapture() : lines_(new Lines) {
    Output& o = output();
    std::lock_guard g(o.m);
    lines_->previous = std::move(o.sink);
    Lines* lines = lines_;
    // The lambda holds a raw pointer; it stays valid because the destructor removes this sink
    // before deleting lines_.
    o.sink = [lines](LogLevel, const std::string& line) {
        std::lock_guard lg(lines->m);
        lines->text += line;
    };
}

LogCapture::~LogCapture() {
    {
        Output& o = output();
        std::lock_guard g(o.m);
        // The sink is restored under the lock before Lines is freed, so no write in progress can
        // reach freed memory.
        o.sink = std::move(lines_->previous);
    }
    delete lines_;
}

std::string LogCapture::text() const {
    std::lock_guard g(lines_->m);
    return lines_->text;
}

void logFormatted(const rt::FormatArg* args, size_t count, std::string_view format) {
    // Checking first skips formatting when Info is off; write checks again.
    if (!Log::isEnabled(LogLevel::Info)) return;
    Log::write(LogLevel::Info, {}, NSString::formatted(format, args, count)->utf8());
}

}  // namespace tn
