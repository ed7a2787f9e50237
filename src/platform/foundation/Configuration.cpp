/*
 * Holds one process-wide Settings object behind a mutex and reads it from the environment on first
 * use by current, sandboxRoot or set. Readers get copies. set replaces the settings, advances the
 * generation counter and then calls the listeners with the old and new settings after the lock is
 * released, so a listener may call back into Configuration. sandboxRoot makes the sandbox folders
 * once for each distinct root it sees. ScopedConfiguration is built on current and set: it points
 * the sandbox at a fresh temporary directory and restores the previous settings when destroyed.
 */
#include "platform/foundation/Configuration.h"

#include <unistd.h>
#include <pwd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace tn {

namespace {

namespace fs = std::filesystem;

// Every field is guarded by m; loaded stays false until loadLocked first reads the environment.
struct State {
    std::mutex m;
    bool loaded = false;
    Settings settings;
    // The sandbox whose folders have been made; a root is prepared when its path is first asked
    // for, so reading other settings creates nothing in the user's home.
    std::string preparedRoot;
    // Copied out under the lock by set and called after it is released; nothing ever removes an
    // entry.
    std::vector<Configuration::Listener> listeners;
};

// Never destroyed: settings are read until the very end of the process.
State& state() {
    static State* s = new State;
    return *s;
}

// Atomic so that generation() needs no lock; set advances it while holding the lock.
std::atomic<uint64_t> gGeneration{0};

// An empty value counts as unset, so override leaves the default in place for VAR= as well as for
// a missing variable.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void override(std::string& setting, const char* name) {
    if (const char* v = env(name)) setting = v;
}

// Tried in order: HOME, then the password entry of the real user id, then the temporary directory
// as a last resort.
std::string homeDirectory() {
    if (const char* home = env("HOME")) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::temp_directory_path().string();
}

std::string defaultSandboxRoot() {
    // Only an absolute XDG_DATA_HOME is used; a relative value such as "data" falls through to
    // <home>/.local/share/tunorin.
    if (const char* data = env("XDG_DATA_HOME"); data && data[0] == '/') return (fs::path(data) / "tunorin").string();
    return (fs::path(homeDirectory()) / ".local" / "share" / "tunorin").string();
}

std::string defaultResourcesRoot() {
    std::error_code ec;
    // For a program at /opt/x/bin/tunorin this tries /opt/x/bin/resources, then /opt/x/resources;
    // if both fail, the compile-time path is used, or else the relative "resources".
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate : {exe.parent_path() / "resources", exe.parent_path().parent_path() / "resources"}) {
            if (fs::is_directory(candidate, ec)) return candidate.string();
        }
    }
#ifdef TN_SOURCE_RESOURCES
    return TN_SOURCE_RESOURCES;
#else
    return "resources";
#endif
}

// The match is exact and case-sensitive: "DEBUG" or "verbose" keeps `otherwise`.
LogLevel logLevelNamed(std::string_view name, LogLevel otherwise) {
    if (name == "debug") return LogLevel::Debug;
    if (name == "info") return LogLevel::Info;
    if (name == "warning") return LogLevel::Warning;
    if (name == "error") return LogLevel::Error;
    if (name == "off") return LogLevel::Off;
    return otherwise;
}

// With the state locked.
void loadLocked(State& s) {
    // This guard makes the environment be read only once. Because set also calls this, a later
    // current() never replaces settings that set installed.
    if (s.loaded) return;
    s.settings = Configuration::fromEnvironment();
    s.loaded = true;
}

}  // namespace

std::string Settings::sandboxPath(std::string_view relative) const {
    // An empty relative path gives the root itself, with no trailing separator.
    if (relative.empty()) return sandboxRoot;
    return (fs::path(sandboxRoot) / fs::path(relative)).string();
}

bool isConfinedRelativePath(std::string_view name) {
    // For example, "img/a.png" passes, while "/x", "../x", "./x" and "x/" (whose last part is
    // empty) all fail.
    if (name.empty() || name.front() == '/') return false;
    for (const auto& part : fs::path(name)) {
        if (part == ".." || part == "." || part.empty()) return false;
    }
    return true;
}

Settings Configuration::fromEnvironment() {
    Settings s;
    s.sandboxRoot = defaultSandboxRoot();
    override(s.sandboxRoot, "TUNORIN_HOME");
    // The /proc lookup runs only when TUNORIN_RESOURCES is absent or empty.
    if (const char* v = env("TUNORIN_RESOURCES")) s.resourcesRoot = v;
    else s.resourcesRoot = defaultResourcesRoot();
    override(s.language, "TUNORIN_LANGUAGE");
    override(s.vkOAuthBase, "TUNORIN_VK_OAUTH_BASE");
    override(s.vkLoginBase, "TUNORIN_VK_LOGIN_BASE");
    override(s.vkApiBase, "TUNORIN_VK_API_BASE");
    override(s.vkWebBase, "TUNORIN_VK_WEB_BASE");
    override(s.vkClientId, "TUNORIN_VK_CLIENT_ID");
    // Only the exact word switches the mock on, as the sign-in flow has always read it.
    if (const char* v = env("MOCK_VKAPI")) s.mockVkApi = std::string_view(v) == "YES";
    override(s.vkMockBase, "TUNORIN_VK_MOCK_BASE");
    override(s.metadataBase, "TUNORIN_METADATA_BASE");
    override(s.metadataApiKey, "TUNORIN_METADATA_API_KEY");
    override(s.makerBase, "TUNORIN_MAKER_BASE");
    override(s.makerWallGroupId, "TUNORIN_MAKER_WALL_GROUP");
    override(s.makerBoardGroupId, "TUNORIN_MAKER_BOARD_GROUP");
    override(s.makerJobTopicId, "TUNORIN_MAKER_JOB_TOPIC");
    override(s.makerWishTopicId, "TUNORIN_MAKER_WISH_TOPIC");
    override(s.feedbackMail, "TUNORIN_FEEDBACK_MAIL");
    override(s.jobMail, "TUNORIN_JOB_MAIL");
    override(s.storeLink, "TUNORIN_STORE_LINK");
    override(s.analyticsHost, "TUNORIN_ANALYTICS_HOST");
    override(s.analyticsAppKey, "TUNORIN_ANALYTICS_APP_KEY");
    override(s.adServerBase, "TUNORIN_AD_SERVER_BASE");
    // Any value other than the exact "YES", such as "yes", sets the flag to false.
    if (const char* v = env("TUNORIN_ADVERTISING_TRACKING")) s.advertisingTrackingEnabled = std::string_view(v) == "YES";
    override(s.publicAddressURL, "TUNORIN_PUBLIC_ADDRESS_URL");
    override(s.extraCaFile, "TUNORIN_CA_FILE");
    // An unknown level name keeps the default Info.
    if (const char* v = env("TUNORIN_LOG_LEVEL")) s.logLevel = logLevelNamed(v, s.logLevel);
    override(s.systemVersion, "TUNORIN_SYSTEM_VERSION");
    override(s.urlOpener, "TUNORIN_URL_OPENER");
    override(s.appStoreId, "TUNORIN_APP_STORE_ID");
    override(s.storeHost, "TUNORIN_STORE_HOST");
    return s;
}

Settings Configuration::current() {
    State& s = state();
    std::lock_guard g(s.m);
    loadLocked(s);
    return s.settings;
}

std::string Configuration::sandboxRoot() {
    State& s = state();
    std::lock_guard g(s.m);
    loadLocked(s);
    // preparedRoot remembers the last root that was prepared, so repeated asks do nothing. After
    // set changes the root, the folders are made at the next ask, still under the lock.
    if (s.preparedRoot != s.settings.sandboxRoot) {
        createSandboxFolders(s.settings.sandboxRoot);
        s.preparedRoot = s.settings.sandboxRoot;
    }
    return s.settings.sandboxRoot;
}

void Configuration::set(Settings settings) {
    State& s = state();
    Settings before;
    std::vector<Listener> listeners;
    {
        std::lock_guard g(s.m);
        // Loading first marks the state loaded, so the first later read does not overwrite these
        // settings with the environment.
        loadLocked(s);
        before = std::move(s.settings);
        s.settings = settings;
        listeners = s.listeners;
        // This is advanced before the listeners run, so a listener that reads generation() already
        // sees the new value.
        gGeneration.fetch_add(1);
    }
    // The listeners run outside the lock, in the order they were added, on the caller's thread.
    for (const Listener& l : listeners) l(before, settings);
}

uint64_t Configuration::generation() { return gGeneration.load(); }

void Configuration::addListener(Listener listener) {
    State& s = state();
    std::lock_guard g(s.m);
    s.listeners.push_back(std::move(listener));
}

void Configuration::createSandboxFolders(const std::string& root) {
    // An empty root is skipped, so no folders are created relative to the working directory.
    // Per-folder errors are ignored.
    if (root.empty()) return;
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        std::error_code ec;
        fs::create_directories(fs::path(root) / folder, ec);
    }
}

ScopedConfiguration::ScopedConfiguration(const std::function<void(Settings&)>& edit)
    : previous_(Configuration::current()), settings_(previous_) {
    std::string pattern = (fs::temp_directory_path() / "tunorin-sandbox-XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure the constructor throws before set, so the
    // settings in force stay as they were.
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    temporaryRoot_ = pattern;
    settings_.sandboxRoot = temporaryRoot_;
    // The edit runs after the sandbox is pointed at the temporary folder, so it may redirect the
    // sandbox elsewhere.
    if (edit) edit(settings_);
    // The folders are made here explicitly because set only replaces the settings and tells the
    // listeners.
    Configuration::createSandboxFolders(settings_.sandboxRoot);
    Configuration::set(settings_);
}

ScopedConfiguration::~ScopedConfiguration() {
    // The settings are restored before the folder is removed. Nested scopes unwind in reverse
    // order. Only the temporary folder is removed, not a root the edit substituted, and removal
    // errors are ignored.
    Configuration::set(previous_);
    std::error_code ec;
    fs::remove_all(temporaryRoot_, ec);
}

}  // namespace tn
