/*
 * Builds the program and runs it. The constructor may start the local VK server and analytics
 * collector and aim the configuration at them, then installs a keychain, makes the console and
 * choosing screen factories and the tour, and registers the core's services; the destructor
 * unregisters them and puts the previous keychain back. runProgram reads the arguments, turns
 * SIGINT and SIGTERM into a descriptor watched by the main run loop, chooses a throwaway sandbox
 * when needed, and runs UIApplicationMain until termination. The order it needs is: construct,
 * makeDelegate, launch, then `launched` from the launch notification.
 */
#include "app/HeadlessProgram.h"

#include "app/AppServices.h"
#include "app/SharedMetricsSession.h"
#include "app/SharedRatingPrompt.h"
#include "app/WindowScreens.h"
#include "core/model/SongModelServices.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/StoredSongServices.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKServices.h"
#include "mockcollector/Collector.h"
#include "mockvk/Server.h"
#include "platform/dispatch/Clock.h"
#include "screens/account/DefaultLoginPresenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/url/NSURLConnection.h"
#include "platform/security/SecFileKeychain.h"
#include "platform/security/SecMemoryKeychain.h"
#include "platform/uikit/DesktopOpener.h"
#include "platform/uikit/UIApplication.h"
#include "platform/window/MprisService.h"
#include "platform/window/WindowHost.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/signalfd.h>
#include <unistd.h>

namespace app {

namespace {

// The synchronisation's leftover files go to the application delegate.
class DelegateImporter : public vk::LeftoverSongFilesImporter {
public:
    explicit DelegateImporter(TunorinAppDelegate* delegate) : delegate_(delegate) {}
    void createFavOnlySongsWithArray(const std::vector<std::string>& songUIDs) override {
        // When the delegate is already gone the leftover song UIDs are dropped without error.
        if (rt::Ref<TunorinAppDelegate> d = delegate_.lock()) d->createFavOnlySongsWithArray(songUIDs);
    }

private:
    // Held weakly, so the importer registered with VKServices does not own the delegate it
    // forwards to.
    rt::Weak<TunorinAppDelegate> delegate_;
};

}  // namespace

HeadlessProgram::HeadlessProgram(ProgramOptions options) : options_(std::move(options)) {
    // A missing printer becomes one that does nothing, so every later `options_.print` call can
    // skip a null check.
    if (!options_.print) options_.print = [](const std::string&) {};
    if (options_.localServer) startLocalServer();

    // Kept so the destructor can restore it.
    previousKeychain_ = SecKeychain::defaultKeychain();
    // The sandbox root may already point at the temporary home runProgram chose, so a file
    // keychain lands there.
    if (options_.fileKeychain) SecKeychain::setDefaultKeychain(SecFileKeychain::createAtRoot(tn::Configuration::sandboxRoot()));
    else SecKeychain::setDefaultKeychain(SecMemoryKeychain::create());

    screens_ = std::make_shared<ConsoleScreenFactory>(options_.print, options_.account);
    // The handlers get copies of the flag, the printer and the exit choice rather than `this`.
    std::shared_ptr<bool> failed = signInFailed_;
    bool exitWhenDone = options_.exitWhenDone;
    screens_->setSignInFailedHandler([failed] {
        *failed = true;
        // Nobody is there to type the password again.
        UIApplication::sharedApplication()->raiseTerminate();
    });
    chosenScreens_ = std::make_shared<ChoosingScreenFactory>(std::make_shared<WindowScreenFactory>(), screens_,
                                                             options_.hasWindow);
    tour_ = std::make_unique<ConsoleTour>(options_.print, options_.query, screens_);
    ConsolePrinter print = options_.print;
    // The completed flag is not used here; runProgram reads `tour().completed()` for the exit
    // status instead.
    tour_->setFinishedHandler([exitWhenDone, print](bool) {
        if (exitWhenDone) {
            UIApplication::sharedApplication()->raiseTerminate();
        } else {
            print("tunorin: the application keeps running; press Ctrl-C to quit");
        }
    });
    registerServices();
}

HeadlessProgram::~HeadlessProgram() {
    // The tour goes first, before the services its steps use are unregistered below.
    tour_.reset();
    vk::VKServices::setLeftoverSongFilesImporter(nullptr);
    vk::VKServices::setWebSignInPresenter(nullptr);
    AppServices::setScreenFactory(nullptr);
    ApplicationAudioService::setPlayerViewControllerFactory(nullptr);
    model::SongModelServices::setFileStorage(nullptr);
    model::SongModelServices::setAccountSettings(nullptr);
    AppServices::setAnalyticsSession(nullptr);
    AppServices::setRatingPrompt(nullptr);
    vk::VKServices::setEventRecorder(nullptr);
    SecKeychain::setDefaultKeychain(previousKeychain_);
    if (server_) {
        // Undoes the certificate file set in startLocalServer before the server it trusts stops.
        NSURLConnection::setExtraCertificateAuthorityFile("");
        server_->stop();
    }
    if (collector_) collector_->stop();
}

void HeadlessProgram::startLocalServer() {
    // Only reached with `localServer` set, so the destructor's `server_` check tells whether this
    // ran.
    server_ = std::make_unique<mockvk::Server>();
    // VK keeps a token valid across the program's runs; the local server starts afresh with each
    // run, so a kept sandbox's token would be unknown to it (and the friends tab empty) unless
    // the server finds its tokens beside that sandbox's data.
    std::string tokens = tn::Configuration::current().sandboxPath(kLocalServerTokens);
    // Failure only warns: this run still works, but a kept sandbox's token will be unknown next
    // run.
    if (!server_->sessions().keepTokensIn(tokens))
        options_.print("tunorin: the local VK server cannot keep its tokens in " + tokens +
                       "; the next run will not know this run's sign-in");
    collector_ = std::make_unique<mockcollector::Collector>();
    ConsolePrinter print = options_.print;
    collector_->setUploadObserver([print](const mockcollector::Upload& upload) {
        print("tunorin: analytics upload arrived at the local collector (" + std::to_string(upload.lines.size()) +
              " records)");
        for (const mockcollector::Line& line : upload.lines) print("  " + line.text);
    });
    // The two local authorities in one file: the VK server's and the collector's.
    std::string authorities = tn::Configuration::sandboxRoot() + "/tmp/local-authorities.pem";
    std::ofstream(authorities) << server_->caCertificatePem() << collector_->caCertificatePem();

    tn::Settings settings = tn::Configuration::current();
    settings.vkApiBase = server_->httpsBaseUrl();
    settings.vkOAuthBase = server_->baseUrl();
    settings.vkLoginBase = server_->httpsBaseUrl();
    settings.vkMockBase = server_->baseUrl();
    settings.mockVkApi = false;
    // A configured client identifier is kept; only an empty one is replaced.
    if (settings.vkClientId.empty()) settings.vkClientId = kLocalClientId;
    settings.metadataBase = server_->baseUrl();
    settings.makerBase = server_->baseUrl();
    settings.analyticsHost = collector_->httpsBaseUrl();
    // The key is replaced only while it still equals a default-constructed Settings' key, so a
    // deployment's own key survives.
    if (settings.analyticsAppKey == tn::Settings{}.analyticsAppKey) settings.analyticsAppKey = kLocalAnalyticsKey;
    settings.extraCaFile = authorities;
    tn::Configuration::set(settings);
    NSURLConnection::setExtraCertificateAuthorityFile(authorities);
    // The demo credentials are used only when no email was given; a given account is left as it
    // is.
    if (options_.account.email.empty()) {
        options_.account.email = mockvk::State::kDemoEmail;
        options_.account.password = mockvk::State::kDemoPassword;
    }
    options_.print("tunorin: local VK server on " + server_->baseUrl() + " and " + server_->httpsBaseUrl() +
                   " (demo account " + options_.account.email + ")");
    options_.print("tunorin: local analytics collector on " + collector_->httpsBaseUrl());
    if (options_.inAppWelcome) serveInAppWelcome();
}

void HeadlessProgram::serveInAppWelcome() {
    collector_->setCreative(kWelcomeCreative,
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                            "<body style=\"margin:0;background:#1c1c1e;color:#fff;font:16px sans-serif\">"
                            "<h3 style=\"margin:16px\">Добро пожаловать в Tunorin</h3>"
                            "<p style=\"margin:16px\">Ваша музыка ВКонтакте — с собой.</p>"
                            "<p style=\"margin:16px\"><a id=\"listen\" style=\"color:#6cf\" "
                            "href=\"metrics://close?inAppAction=listen\">Слушать</a></p>"
                            "</body></html>");
    // One year ahead: 365 × 86400 = 31,536,000 is added to `rt::Clock::now()`.
    long long expiry = static_cast<long long>(rt::Clock::now()) + 365LL * 86400;
    // Only the two expiry values and the creative's address vary; the rest of the rule is fixed
    // text.
    std::string rule = std::string(R"({"amp":[{"campaign_id":1,"rule_name":"welcome","version":1,)") +
                       R"("display_events":["In-app Loaded"],"location":"center","devices":"phone",)" +
                       R"("expiration":)" + std::to_string(expiry) + R"(,"ttl_expiration":)" + std::to_string(expiry) +
                       R"(,"phone_location":")" + collector_->creativeUrl(kWelcomeCreative) + R"("}]})";
    // The rule goes out as a 200 reply with a JSON body.
    collector_->setReply({200, rule, "application/json"});
    options_.print("tunorin: the local collector offers an in-app welcome message");
}

void HeadlessProgram::registerServices() {
    model::SongModelServices::setFileStorage(std::make_shared<StoredSongFiles>());
    model::SongModelServices::setAccountSettings(std::make_shared<SettingsAccount>());
    // After the file storage and account settings above are in place.
    VKAPIService::registerWithSongModel();
    // The sign-in driver's hand-over to the web sign-in (the console sign-in never asks for it).
    vk::VKServices::setWebSignInPresenter(std::make_shared<DefaultLoginPresenter>());
    AppServices::setScreenFactory(chosenScreens_);
    analytics_ = std::make_shared<SharedMetricsSession>();
    AppServices::setAnalyticsSession(analytics_);
    vk::VKServices::setEventRecorder(analytics_);
    // Before the delegate's class is first used: the prompt then observes the launch.
    AppServices::setRatingPrompt(std::make_shared<SharedRatingPrompt>());
    // A copy of the shared pointer, so the factory lambda keeps the choosing factory alive on its
    // own.
    std::shared_ptr<ChoosingScreenFactory> screens = chosenScreens_;
    ApplicationAudioService::setPlayerViewControllerFactory([screens] { return screens->makePlayerViewController(); });
    // Made here, on the main thread, whose run loop carries their timers.
    LocalStorage::sharedInstance();
    TransfersCenter::sharedInstance();
}

rt::Ref<TunorinAppDelegate> HeadlessProgram::makeDelegate() {
    rt::Ref<TunorinAppDelegate> delegate = TunorinAppDelegate::alloc()->init();
    // The importer is registered before launch, so a synchronisation started during launch finds
    // it.
    vk::VKServices::setLeftoverSongFilesImporter(std::make_shared<DelegateImporter>(delegate.get()));
    return delegate;
}

bool HeadlessProgram::isWindowed() const { return chosenScreens_->isWindowed(); }

void HeadlessProgram::launched(TunorinAppDelegate* delegate) {
    // With a window the user drives the player and the tour never starts.
    if (isWindowed()) {
        options_.print("tunorin: the player is in its window; search, play and the media keys are yours");
        return;
    }
    tour_->startWhenReady(delegate);
}

// The program

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: tunorin [--headless] [--exit-when-done] [--query TEXT] [--remote-vk] [--in-app-welcome]\n"
                 "  Runs the player against the bundled local VK server, in a window when a display\n"
                 "  is present (--headless: without one).\n"
                 "  --remote-vk signs in to the configured VK addresses with TUNORIN_VK_EMAIL and\n"
                 "  TUNORIN_VK_PASSWORD instead.\n"
                 "  --in-app-welcome has the local analytics collector offer an in-app welcome message.\n");
}

// One lock for every line, so lines printed from different threads never interleave.
std::mutex printLock;

void printLine(const std::string& line) {
    std::lock_guard<std::mutex> hold(printLock);
    std::fprintf(stdout, "%s\n", line.c_str());
    // Flushed each time so lines show at once even when stdout is a pipe.
    std::fflush(stdout);
}

}  // namespace

// Returns 2 for bad arguments or missing remote credentials, 1 for a setup failure, a failed
// sign-in, an exception or an incomplete tour under --exit-when-done, and 0 otherwise.
int runProgram(int argc, char** argv) {
    ProgramOptions options;
    options.print = printLine;
    options.hasWindow = [] { return desktop::WindowHost::running() != nullptr; };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--exit-when-done") {
            options.exitWhenDone = true;
        } else if (arg == "--query" && i + 1 < argc) {
            options.query = argv[++i];
        } else if (arg == "--remote-vk") {
            options.localServer = false;
        } else if (arg == "--in-app-welcome") {
            options.inAppWelcome = true;
        } else if (arg == "--headless") {
            // UIApplicationMain reads it: no window.
        } else {
            usage();
            return 2;
        }
    }
    if (!options.localServer) {
        const char* email = std::getenv("TUNORIN_VK_EMAIL");
        const char* password = std::getenv("TUNORIN_VK_PASSWORD");
        // The email must be set and non-empty; the password only needs to be set.
        if (!email || !*email || !password) {
            usage();
            return 2;
        }
        options.account = {email, password};
    }

    // The stop signals arrive through a descriptor on the main loop, so terminating runs on the
    // main thread between two items, never inside one. Blocked before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked here so the threads started later inherit the mask and the signals reach only the
    // descriptor.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Non-blocking, so a read when nothing is pending cannot stall the main loop.
    int fd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
        std::perror("tunorin: signalfd");
        return 1;
    }

    // A run against the local server keeps nothing unless a home is given: every run is a
    // first run with a sign-in.
    std::string temporaryHome;
    const char* home = std::getenv("TUNORIN_HOME");
    // A TUNORIN_HOME that is set and non-empty, or a run against remote VK, keeps the configured
    // sandbox.
    if (options.localServer && (!home || !*home)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tunorin-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place in the string's own buffer.
        if (!mkdtemp(pattern.data())) {
            std::perror("tunorin: mkdtemp");
            return 1;
        }
        temporaryHome = pattern;
        tn::Settings settings = tn::Configuration::current();
        settings.sandboxRoot = temporaryHome;
        tn::Configuration::set(settings);
    }
    printLine("tunorin: sandbox " + tn::Configuration::sandboxRoot());

    int status = 0;
    try {
        // Made after the sandbox is settled, since the keychain, token and certificate paths are
        // taken from it.
        HeadlessProgram program(options);
        unsigned signo = 0;
        NSRunLoop::FdSourceId stopSource = NSRunLoop::mainRunLoop()->addFileDescriptor(fd, NSRunLoop::FdReadable, [&](unsigned) {
            signalfd_siginfo info{};
            // Only a whole siginfo record counts; a short or failed read does nothing.
            if (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                signo = info.ssi_signo;
                printLine(std::string("tunorin: ") + strsignal(static_cast<int>(signo)) + "; stopping");
                UIApplication::sharedApplication()->raiseTerminate();
            }
        });
        // The window when there is a display, the desktop's media controls either way, and its
        // opener for the addresses the application hands out.
        desktop::installWindowHost();
        UIApplication* application = UIApplication::sharedApplication();
        // A handler that is already installed is left in place.
        if (!application->hasOpenURLHandler()) application->setOpenURLHandler(ui::DesktopOpener::open);
        desktop::MprisService mediaControls;
        mediaControls.start();
        // The delegate, and the importer that points at it, exist before the launch observer and
        // UIApplicationMain use them.
        rt::Ref<TunorinAppDelegate> delegate = program.makeDelegate();
        rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            UIApplicationDidFinishLaunchingNotification.get(), nullptr, nullptr,
            [&](NSNotification*) { program.launched(delegate.get()); });
        // Returns once the application has terminated, either from the tour, a failed sign-in or a
        // stop signal.
        UIApplicationMain(argc, argv, delegate.get());
        NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
        NSRunLoop::mainRunLoop()->removeFileDescriptor(stopSource);
        if (program.signInFailed()) status = 1;
        else if (options.exitWhenDone && !program.tour().completed()) status = 1;
    } catch (const std::exception& e) {
        printLine(std::string("tunorin: ") + e.what());
        status = 1;
    }
    close(fd);
    if (!temporaryHome.empty()) {
        std::error_code ignored;
        // Errors are swallowed so cleanup never changes the exit status.
        std::filesystem::remove_all(temporaryHome, ignored);
    }
    printLine("tunorin: stopped");
    return status;
}

}  // namespace app
