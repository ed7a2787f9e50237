// The sheet on which the user shares the player's song: posted to their own VK wall (with the
// cover as an uploaded photo, the audio and the application's store link), or, with the wall
// switch off, added to their own VK audio list. It closes as soon as the user sends; the
// outcome shows afterwards as a short message over the root view or as an error alert.
//
// The wall post is a chain of VK calls: "photos.getWallUploadServer", a multipart upload of the
// cover, "photos.saveWallPhoto", then "wall.post" (with "audio.add.xml" first for a song that is
// not the user's own). Every query value is escaped on its own, replies are type-checked at
// each step, and the chain's closures keep the sheet alive until the last reply.
//
// Presented modally by the player screen, which sets `song`. Main thread only.
#pragma once

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSURL.h"
#include "core/model/Song.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UIViewController.h"

#include <functional>
#include <optional>
#include <string>

class HttpRequest;

class TellFriendsController : public UIViewController {
    TN_DECLARE_CLASS(TellFriendsController, UIViewController)
public:
    using CompleteBlock = std::function<void(HttpRequest*)>;

    // Making: the arguments are ignored; the views are those of "TellFriendsController".
    TellFriendsController* initWithNibNameBundle(const std::string& nibName, NSObject* bundle) override;
    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }

    // The buttons
    void cancelButtonTapped(NSObject* sender);
    // Runs the token check and the send, then closes the sheet.
    void sendToWall();

    // The chain
    // A GET of the address; the closure hears the finished request on the main thread.
    void sendRequestCompleteBlock(const NSURL* url, CompleteBlock completeBlock);
    void askUploadServerUrl();
    void sendPOSTRequestWithImageData(const std::string& uploadAddress, const NSData* pngData);
    void getPhotoIDAfterSavingWithServerPhotoAndHash(const std::string& server, const std::string& photo,
                                                     const std::string& hash);
    void postOnUserWallWithPhotoIDAudioIDMessageUrlString(const std::optional<std::string>& photoID,
                                                          const std::string& audioID, const std::string& message,
                                                          const std::string& urlString);
    // The upload's body for the boundary and the PNG bytes, closing boundary included.
    static rt::Ref<NSData> multipartBody(const std::string& boundary, const NSData* pngData);
    // "photo…,audio…,link", or "audio…,link" without a photo identifier.
    static std::string attachmentText(const std::optional<std::string>& photoID, const std::string& audioID,
                                      const std::string& urlString);

    // The outcome
    void sendFailedWithError(const std::string& text);
    void sendSuccessWithMessage(const std::string& text);

    // Outlets
    UINavigationItem* navItem() const noexcept { return navItem_.get(); }
    UINavigationBar* navBar() const noexcept { return navBar_.get(); }
    UIView* panelView() const noexcept { return panelView_.get(); }
    UIScrollView* scrollView() const noexcept { return scrollView_.get(); }
    UILabel* addToVKLabel() const noexcept { return addToVKLabel_.get(); }
    UILabel* listeningMusicLabel() const noexcept { return listeningMusicLabel_.get(); }
    UIImageView* albumImageView() const noexcept { return albumImageView_.get(); }
    UISwitch* sendSwitch() const noexcept { return sendSwitch_.get(); }
    UILabel* alsoPostLabel() const noexcept { return alsoPostLabel_.get(); }
    UIView* defaultImageViewContainer() const noexcept { return defaultImageViewContainer_.get(); }
    UIView* artworkImageViewContainer() const noexcept { return artworkImageViewContainer_.get(); }

    // Values
    Song* song() const noexcept { return song_.get(); }
    void setSong(Song* song);
    const std::string& user_id() const noexcept { return user_id_; }
    const std::string& accessToken() const noexcept { return accessToken_; }

    TellFriendsController() = default;
    ~TellFriendsController() override;

private:
    std::string audioID() const;

    rt::Ref<UINavigationItem> navItem_;
    rt::Ref<UINavigationBar> navBar_;
    rt::Ref<UIView> panelView_;
    rt::Ref<UIScrollView> scrollView_;
    rt::Ref<UILabel> addToVKLabel_;
    rt::Ref<UILabel> listeningMusicLabel_;
    rt::Ref<UIImageView> albumImageView_;
    rt::Ref<UISwitch> sendSwitch_;
    rt::Ref<UILabel> alsoPostLabel_;
    rt::Ref<UIView> defaultImageViewContainer_;
    rt::Ref<UIView> artworkImageViewContainer_;
    rt::Ref<Song> song_;
    std::string user_id_;
    std::string accessToken_;
};
