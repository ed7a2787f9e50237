// The VK server's faults: the shared ones of every local server (Fault, per path) and the
// sign-in's own: asking for a captcha, or showing the grant page again and again. Thread safe;
// owned by the Server.
#pragma once

#include "mockvk/LocalServer.h"

#include <atomic>

namespace mockvk {

class Faults : public localserver::Faults {
public:
    void clear() override;  // every fault, the sign-in's too

    // The sign-in's own faults.
    void setCaptchaOnSignIn(bool on) { captcha_ = on; }
    bool captchaOnSignIn() const { return captcha_; }
    void setGrantLoops(bool on) { grantLoops_ = on; }
    bool grantLoops() const { return grantLoops_; }

private:
    std::atomic<bool> captcha_{false};
    std::atomic<bool> grantLoops_{false};
};

}  // namespace mockvk
