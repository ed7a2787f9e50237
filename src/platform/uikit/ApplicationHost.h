// What shows the application on a desktop and feeds it input: the window library's GTK window.
// UIApplicationMain starts the registered host before the launch when a display is present
// (DISPLAY or WAYLAND_DISPLAY) and the arguments do not hold "--headless", and stops it after
// the run has ended; without a host (none registered, no display, a host that cannot start) the
// run is headless, as the tests' runs are. Main thread; the program registers the factory once.
#pragma once

#include <functional>
#include <memory>

class UIApplication;

namespace ui {

class ApplicationHost {
public:
    virtual ~ApplicationHost() = default;
    // Before the launch. False when it cannot show anything here (the run goes on headless).
    virtual bool start(UIApplication* application) = 0;
    // After the main run loop has ended.
    virtual void stop() = 0;
};

using ApplicationHostFactory = std::function<std::unique_ptr<ApplicationHost>()>;
void setApplicationHostFactory(ApplicationHostFactory factory);

// Whether a run with these arguments in this environment asks for a desktop host.
bool wantsApplicationHost(int argc, char** argv);

}  // namespace ui
