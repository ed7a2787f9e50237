// The user's mail program, which the mail composer hands its message to (internal to the
// interface layer). On the desktop the message goes to `xdg-email`, the freedesktop tool that
// opens the user's mail program with a new message filled in: recipients, subject, body and
// attached files. It is started with an argument list (posix_spawnp, no shell, so nothing in a
// message is ever read as a command), its exit status answers whether the message got there, and
// attachments are written as files under the sandbox's tmp/ first. Tests replace the launcher
// with a recording one. Main thread; the waiting for the program happens on a global queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui::detail::MailProgram {

struct Message {
    std::vector<std::string> to, cc, bcc;
    std::string subject, body;
    // Files already written.
    std::vector<std::string> attachmentPaths;
};

// The program's arguments for a message, the program's name first. Addresses that begin with
// "-" are left out: they are no addresses, and the program would read them as options.
std::vector<std::string> arguments(const Message& message);

// Writes an attachment's bytes under a fresh folder of the sandbox's tmp/ with the given file
// name (kept as given, spaces and any script included, when it is one plain name; a name with
// folders in it keeps only its last part); the path, or "" when it could not be written.
std::string writeAttachment(const std::vector<uint8_t>& bytes, const std::string& fileName);

// Starts a program with an argument list and tells `done` on the main run loop whether it ran
// and exited with status 0.
using Launcher = std::function<void(const std::vector<std::string>& arguments, std::function<void(bool)> done)>;
void launch(const std::vector<std::string>& arguments, std::function<void(bool)> done);
// Whether there is a program to hand messages to (with the default launcher: `xdg-email` on
// the PATH).
bool isAvailable();
// Tests: a launcher in place of starting programs (null: the default again).
void setLauncher(Launcher launcher);

}  // namespace ui::detail::MailProgram
