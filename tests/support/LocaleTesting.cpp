/*
 * Switches the process locale to one whose decimal point is a comma, trying in turn the installed
 * German and Russian UTF-8 locales, then (when TN_TEST_LOCALE_DIR is defined) the one in that
 * folder, then one compiled with localedef into a fresh temporary folder. Each stage ends as soon
 * as localeconv reports a comma. The destructor restores the locale that was current at
 * construction, unsets LOCPATH if this object set it, and removes the temporary folder. When every
 * stage fails, active_ stays false and the locale is whatever the last attempt left.
 */
#include "support/LocaleTesting.h"

#include <clocale>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tn_test {

CommaLocale::CommaLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    // setlocale's answer can be overwritten by later calls, so it is copied into a string now. A
    // null answer falls back to "C", so the destructor always has a name to restore.
    previous_ = current ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            // A locale that loads but does not write a comma leaves active_ false, and the loop
            // goes on to the next name.
            active_ = std::localeconv()->decimal_point[0] == ',';
            if (active_) return;
        }
    }
#ifdef TN_TEST_LOCALE_DIR
    // Not installed: the one the build made.
    setenv("LOCPATH", TN_TEST_LOCALE_DIR, 1);
    locpathSet_ = true;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        active_ = std::localeconv()->decimal_point[0] == ',';
        if (active_) return;
    }
#endif
    // Nor made by the build: build one from the system's locale sources, without a shell.
    char pattern[] = "/tmp/tn-locale-XXXXXX";
    // mkdtemp fills in the XXXXXX in place. If it fails, the constructor returns with active_
    // false and dir_ empty, so the destructor has nothing to remove.
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    std::string out = dir_ + "/de_DE.UTF-8";
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid;
    // localedef is found on PATH and gets its arguments directly, with no shell. If the spawn
    // fails, dir_ is already set, so the empty folder is still removed later.
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status is not examined. Whether the output exists decides whether to go on.
    if (!std::filesystem::exists(out)) return;
    setenv("LOCPATH", dir_.c_str(), 1);
    locpathSet_ = true;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) active_ = std::localeconv()->decimal_point[0] == ',';
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    if (locpathSet_) unsetenv("LOCPATH");
    if (!dir_.empty()) {
        std::error_code ec;
        // This is the error_code overload of remove_all, so a destructor run during stack
        // unwinding cannot throw.
        std::filesystem::remove_all(dir_, ec);
    }
}

}  // namespace tn_test
