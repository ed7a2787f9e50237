// What the VK client asks of the layers above the music core: the web-view sign-in screen the
// sign-in flow hands over to when its scripted flow meets a page it does not expect, the
// analytics session it records that hand-over with, and the application delegate's import of
// song files that belong to no song of the user (after a synchronisation). The screens, the
// analytics library and the application implement these small interfaces and the application
// registers them at start-up. Until one is registered the client answers as if that part were
// absent: no hand-over is possible (the flow reports failure instead), nothing is recorded, and
// leftover files stay as they are. Registration and lookup are safe on any thread.
#pragma once

#include "platform/foundation/NSDictionary.h"

#include <memory>
#include <string>
#include <vector>

class VKAuthenticator;

namespace vk {

// The web-view sign-in (the screens' DefaultLoginController inside a navigation controller,
// presented modally from the sign-in screen when that is the driver's delegate, else from the
// application's content navigation controller). It pre-fills the e-mail and password and
// reports every outcome through VKAuthenticator::controllerdidFinishedAccessTokenUser.
class WebSignInPresenter {
public:
    virtual ~WebSignInPresenter() = default;
    // Called on the main thread; `delegate` is the driver's delegate (nil when it has gone).
    virtual void presentDefaultLogin(VKAuthenticator* authenticator, NSObject* delegate, const std::string& email,
                                     const std::string& password) = 0;
};

// The analytics session's event call.
class SignInEventRecorder {
public:
    virtual ~SignInEventRecorder() = default;
    // attributes: text values, or nil for an event without attributes.
    virtual void tagEvent(const std::string& name, const NSDictionary* attributes) = 0;
};

// The application delegate's createFavOnlySongsWithArray: songs made for stored files that no
// song of the user claims. Called on the synchronising task's worker thread.
class LeftoverSongFilesImporter {
public:
    virtual ~LeftoverSongFilesImporter() = default;
    virtual void createFavOnlySongsWithArray(const std::vector<std::string>& songUIDs) = 0;
};

class VKServices {
public:
    static void setWebSignInPresenter(std::shared_ptr<WebSignInPresenter> presenter);
    static void setEventRecorder(std::shared_ptr<SignInEventRecorder> recorder);
    static void setLeftoverSongFilesImporter(std::shared_ptr<LeftoverSongFilesImporter> importer);
    static std::shared_ptr<WebSignInPresenter> webSignInPresenter();
    static std::shared_ptr<SignInEventRecorder> eventRecorder();
    static std::shared_ptr<LeftoverSongFilesImporter> leftoverSongFilesImporter();
};

}  // namespace vk
