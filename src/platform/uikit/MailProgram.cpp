/*
 * Builds the argument list for `xdg-email` from a message, writes attachment bytes to files, and
 * starts the program, or a test's launcher in its place. A caller writes each attachment first,
 * puts the returned paths in the Message, builds the list with `arguments` and hands it to
 * `launch`. The one test-launcher slot decides both `launch` and `isAvailable` while it is set.
 */
#include "platform/uikit/MailProgram.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ChildProcess.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSUUID.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ui::detail::MailProgram {

namespace {

constexpr const char* kProgram = "xdg-email";

// Allocated once and never destroyed, so the slot is still there while statics are torn down; an
// empty function means the default launcher.
Launcher& testLauncher() {
    static auto* const launcher = new Launcher;
    return *launcher;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs(path);
    size_t start = 0;
    // The `<=` lets the entry after the last colon be checked too; empty entries are skipped.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A name from elsewhere made one plain file name.
std::string plainFileName(const std::string& name) {
    // Only the last part is kept: "../x/report.pdf" gives "report.pdf", while "", ".", ".." or a
    // name ending in "/" give "attachment".
    std::string last = std::filesystem::path(name).filename().string();
    if (last.empty() || last == "." || last == "..") return "attachment";
    return last;
}

}  // namespace

// Options come first and the To addresses last. For to {"a@x","-v"}, cc {"c@x"} and subject "Hi"
// the list is xdg-email --utf8 --cc c@x --subject Hi a@x.
std::vector<std::string> arguments(const Message& m) {
    std::vector<std::string> args{kProgram, "--utf8"};
    auto addresses = [](const std::vector<std::string>& list) {
        std::vector<std::string> out;
        for (const std::string& a : list)
            if (!a.empty() && a.front() != '-') out.push_back(a);
        return out;
    };
    for (const std::string& a : addresses(m.cc)) args.insert(args.end(), {"--cc", a});
    for (const std::string& a : addresses(m.bcc)) args.insert(args.end(), {"--bcc", a});
    if (!m.subject.empty()) args.insert(args.end(), {"--subject", m.subject});
    if (!m.body.empty()) args.insert(args.end(), {"--body", m.body});
    for (const std::string& path : m.attachmentPaths) args.insert(args.end(), {"--attach", path});
    for (const std::string& a : addresses(m.to)) args.push_back(a);
    return args;
}

std::string writeAttachment(const std::vector<uint8_t>& bytes, const std::string& fileName) {
    // A fresh UUID folder per call keeps two attachments with the same name from overwriting each
    // other.
    std::filesystem::path folder = std::filesystem::path(tn::Configuration::sandboxRoot()) / "tmp" /
                                   ("mail-" + NSUUID::UUID()->UUIDString()->utf8());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return {};
    std::filesystem::path file = folder / plainFileName(fileName);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // After close the stream's state reflects a failed open, write or close, and any of them gives
    // "".
    return out ? file.string() : std::string();
}

void launch(const std::vector<std::string>& args, std::function<void(bool)> done) {
    if (Launcher& test = testLauncher()) {
        test(args, std::move(done));
        return;
    }
    pid_t pid = tn::ChildProcess::spawn(args);
    if (pid < 0) {
        // A failed start still answers later on the main queue, not inside this call.
        dispatch_async(dispatch_get_main_queue(), [done] { done(false); });
        return;
    }
    // A signal or a nonzero status gives false.
    tn::ChildProcess::reapWhenEnded(pid, [done](int status) { done(WIFEXITED(status) && WEXITSTATUS(status) == 0); });
}

bool isAvailable() { return testLauncher() ? true : onPath(kProgram); }

void setLauncher(Launcher launcher) { testLauncher() = std::move(launcher); }

}  // namespace ui::detail::MailProgram
