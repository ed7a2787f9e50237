/*
 * Shares a song to VK from a small modal: it shows the artist and title, flips in the cover once
 * one is found, and on send either adds the song to the user's list or posts it on the user's
 * wall. The wall path runs as a chain of callbacks: getWallUploadServer, then a multipart PNG
 * upload of the shown cover, then saveWallPhoto, then wall.post with the photo, audio and store
 * link attached. If there is no cover, the chain jumps straight to wall.post. The user id and
 * token are read once after the token check and shared by every step. The screen is dismissed as
 * soon as sending starts, so results appear as an alert or as a HUD on the content navigation
 * controller.
 */
#include "screens/settings/TellFriendsController.h"

#include "core/model/Song.h"
#include "core/net/HttpRequest.h"
#include "core/playback/CoversService.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKAPIService.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISwitch.h"
#include "screens/settings/ScreenAlert.h"
#include "screens/settings/ScreenContext.h"
#include "support/json/JSONDecoder.h"
#include "support/widgets/progresshud/ProgressHUD.h"

namespace {

const rt::Sel<void(NSObject*)> cancelButtonTappedSel("cancelButtonTapped:");
const rt::Sel<void()> sendToWallSel("sendToWall");

// The upload's time-out in seconds.
constexpr double kUploadTimeout = 60.0;

// Type-checked steps through a decoded JSON reply.
NSObject* member(NSObject* object, const char* key) {
    // Returns null for a null or non-dictionary object, so lookups can be chained, as in
    // member(member(reply, "response"), "upload_url"), without checking each level.
    auto* dictionary = rt::as<NSDictionary>(object);
    return dictionary ? dictionary->objectForKey(NSString::with(key).get()) : nullptr;
}

// A text or a number as text; nil for anything else.
std::optional<std::string> textOf(NSObject* object) {
    if (auto* text = rt::as<NSString>(object)) return text->utf8();
    // Numbers are accepted because VK ids can arrive as JSON numbers; 42 becomes "42".
    if (auto* number = rt::as<NSNumber>(object)) return number->stringValue()->utf8();
    return std::nullopt;
}

rt::Ref<NSObject> decodeJSON(const NSData* data) {
    // An absent or empty body gives null instead of calling the decoder, and everything downstream
    // treats null as "no reply".
    if (!data || data->length() == 0) return nullptr;
    return JSONDecoder::decoder()->parseJSONData(data);
}

bool hasData(HttpRequest* request) { return request->data() && request->data()->length() > 0; }

}  // namespace

TN_DEFINE_CLASS(TellFriendsController) {
    b.method<&TellFriendsController::cancelButtonTapped>(cancelButtonTappedSel);
    b.method<&TellFriendsController::sendToWall>(sendToWallSel);
}

TellFriendsController::~TellFriendsController() = default;

TellFriendsController* TellFriendsController::initWithNibNameBundle(const std::string&, NSObject* bundle) {
    // The nib name passed in is ignored; the name "TellFriendsController" is always used.
    UIViewController::initWithNibNameBundle("TellFriendsController", bundle);
    return this;
}

void TellFriendsController::setSong(Song* song) { song_ = rt::Ref<Song>(song); }

void TellFriendsController::loadView() {
    rt::Ref<UIView> root = UIView::make<UIView>(CGRectMake(0, 0, 320, 480));
    navBar_ = UIView::make<UINavigationBar>(CGRectMake(0, 0, 320, 44));
    navItem_ = UINavigationItem::alloc();
    navItem_->initWithTitle("");
    navBar_->pushNavigationItemAnimated(navItem_.get(), false);
    scrollView_ = UIView::make<UIScrollView>(CGRectMake(0, 44, 320, 436));
    // The heights set here are starting values; viewDidLoad resizes the panel and moves the switch
    // row once the song label's height is known.
    panelView_ = UIView::make<UIView>(CGRectMake(10, 10, 300, 400));
    panelView_->setBackgroundColor(UIColor::whiteColor());
    addToVKLabel_ = UIView::make<UILabel>(CGRectMake(20, 12, 260, 24));
    addToVKLabel_->setText(ScreenAlert::localized("Добавить в VK"));
    addToVKLabel_->setFont(UIFont::boldSystemFontOfSize(17).get());
    defaultImageViewContainer_ = UIView::make<UIView>(CGRectMake(70, 44, 160, 160));
    defaultImageViewContainer_->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.85, 0.85, 0.85, 1).get());
    artworkImageViewContainer_ = UIView::make<UIView>(CGRectMake(70, 44, 160, 160));
    albumImageView_ = UIView::make<UIImageView>(CGRectMake(0, 0, 160, 160));
    artworkImageViewContainer_->addSubview(albumImageView_.get());
    listeningMusicLabel_ = UIView::make<UILabel>(CGRectMake(30, 216, 241, 21));
    listeningMusicLabel_->setNumberOfLines(0);
    sendSwitch_ = UIView::make<UISwitch>(CGRectMake(20, 293, 79, 27));
    sendSwitch_->setOn(true);
    alsoPostLabel_ = UIView::make<UILabel>(CGRectMake(110, 299, 170, 21));
    alsoPostLabel_->setText(ScreenAlert::localized("Также на стену"));
    // The artwork container is not added to the panel here. It takes the grey default container's
    // place only when the flip transition in viewDidLoad swaps them.
    for (UIView* v : std::initializer_list<UIView*>{addToVKLabel_.get(), defaultImageViewContainer_.get(),
                                                    listeningMusicLabel_.get(), sendSwitch_.get(), alsoPostLabel_.get()}) {
        panelView_->addSubview(v);
    }
    scrollView_->addSubview(panelView_.get());
    root->addSubview(scrollView_.get());
    root->addSubview(navBar_.get());
    setView(root.get());
}

void TellFriendsController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::blackColor());
    rt::Ref<NSString> artist = song_ ? song_->artist() : nullptr;
    rt::Ref<NSString> title = song_ ? song_->title() : nullptr;
    listeningMusicLabel_->setText((artist ? artist->utf8() : "") + " - " + (title ? title->utf8() : ""));
    // sizeToFit sets the height for the wrapped text, and the width is then put back to 241 so the
    // lines keep wrapping at the panel's width.
    listeningMusicLabel_->sizeToFit();
    CGRect label = listeningMusicLabel_->frame();
    label.size.width = 241;
    listeningMusicLabel_->setFrame(label);
    CGFloat h = label.size.height;

    CGRect panel = panelView_->frame();
    // Everything below the label moves down by its height h. For example, h = 21 gives a panel of
    // 380, the switch at 314 and its label at 320; the panel stays under 400, so the scroll
    // content is 461. h = 63 gives a 422 panel and a 482 content height.
    panel.size.height = h + 359;
    panelView_->setFrame(panel);
    panelView_->layer()->setCornerRadius(10);
    panelView_->layer()->setMasksToBounds(true);
    CGRect switchFrame = sendSwitch_->frame();
    switchFrame.origin.y = h + 293;
    sendSwitch_->setFrame(switchFrame);
    CGRect also = alsoPostLabel_->frame();
    also.origin.y = h + 299;
    alsoPostLabel_->setFrame(also);
    scrollView_->setContentSize(panel.size.height > 400 ? CGSizeMake(320, panel.size.height + 60) : CGSizeMake(320, 461));

    if (rt::Ref<UIImage> bar = UIImage::imageNamed("top_bar.png")) navBar_->setBackgroundImageForBarMetrics(bar.get(), UIBarMetricsDefault);
    navItem_->setTitle(ScreenAlert::localized("Добавить в VK"));
    rt::Ref<UIBarButtonItem> send = UIBarButtonItem::alloc();
    send->initWithTitleStyleTargetAction(ScreenAlert::localized("Отправить"), UIBarButtonItemStyleDone, this, sendToWallSel);
    navItem_->setRightBarButtonItem(send.get());
    rt::Ref<UIBarButtonItem> cancel = UIBarButtonItem::alloc();
    cancel->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemCancel, this, cancelButtonTappedSel);
    navItem_->setLeftBarButtonItem(cancel.get());

    if (!song_) return;
    // A weak reference is used so that a cover lookup finishing after the screen has closed
    // touches nothing. Only local file URLs that load as an image replace the grey placeholder.
    rt::Weak<TellFriendsController> weak(this);
    CoversService::sharedInstance()->findImageForAudioFindBlock(song_.get(), [weak](NSString*, NSURL* fileURL) {
        rt::Ref<TellFriendsController> self = weak.lock();
        if (!self || !fileURL || !fileURL->isFileURL()) return;
        rt::Ref<NSString> path = fileURL->path();
        rt::Ref<UIImage> image = path ? UIImage::imageWithContentsOfFile(path->utf8()) : nullptr;
        if (!image) return;
        self->albumImageView_->setImage(image.get());
        UIView::transitionFromViewToViewDurationOptionsCompletion(self->defaultImageViewContainer_.get(),
                                                                 self->artworkImageViewContainer_.get(), 0.5,
                                                                 UIViewAnimationOptionTransitionFlipFromRight, nullptr);
    });
}

void TellFriendsController::cancelButtonTapped(NSObject*) { dismissViewControllerAnimatedCompletion(true, nullptr); }

std::string TellFriendsController::audioID() const {
    // For example, owner "5" and uid "9" give "audio5_9"; without a song the result is "audio_".
    rt::Ref<NSString> owner = song_ ? song_->ownerID() : nullptr;
    rt::Ref<NSString> uid = song_ ? song_->uid() : nullptr;
    return "audio" + (owner ? owner->utf8() : "") + "_" + (uid ? uid->utf8() : "");
}

void TellFriendsController::sendToWall() {
    // The strong self kept by the callbacks keeps the controller alive through the whole request
    // chain, even though it is dismissed right after this call starts.
    rt::Ref<TellFriendsController> self(this);
    VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([self] {
        TunorinSettings* settings = TunorinSettings::sharedInstance();
        // The id and token are taken after the token check so every later request uses the
        // refreshed values; an absent setting becomes an empty string.
        self->user_id_ = settings->userId().value_or("");
        self->accessToken_ = settings->accessToken().value_or("");
        if (self->sendSwitch_->isOn()) {
            self->askUploadServerUrl();
            return;
        }
        rt::Ref<NSString> owner = self->song_ ? self->song_->ownerID() : nullptr;
        // With the switch off, a song that already belongs to the user is not sent again; only the
        // HUD message is shown.
        if (owner && owner->utf8() == self->user_id_) {
            self->sendSuccessWithMessage("Аудиозапись уже добавлена");
            return;
        }
        rt::Ref<NSString> uid = self->song_ ? self->song_->uid() : nullptr;
        rt::Ref<NSURL> url = vk::methodURL("audio.add", {{"aid", vk::textOf(uid.get())},
                                                         {"oid", vk::textOf(owner.get())},
                                                         {"access_token", self->accessToken_}});
        self->sendRequestCompleteBlock(url.get(), [self](HttpRequest* request) {
            if (!hasData(request)) {
                self->sendFailedWithError("Нет соединения с интернетом");
                return;
            }
            // audio.add's reply is read as XML, unlike the JSON replies of the wall path.
            rt::Ref<XMLDocument> reply = vk::parseReply(request->data());
            rt::Ref<XMLElement> root = reply ? reply->rootElement() : nullptr;
            // A body that is no XML at all is no success either.
            bool failed = !root || vk::childText(root.get(), "error_code").has_value();
            if (failed) self->sendFailedWithError("Ошибка на сервере");
            else self->sendSuccessWithMessage("Аудиозапись добавлена");
        });
    });
    // This runs right away, not after the token check completes, so all later feedback must go
    // through ScreenAlert or the content navigation controller's view.
    dismissViewControllerAnimatedCompletion(true, nullptr);
}

void TellFriendsController::sendRequestCompleteBlock(const NSURL* url, CompleteBlock completeBlock) {
    rt::Ref<HttpRequest> request = HttpRequest::alloc()->initWithURLCompleteBlock(url, std::move(completeBlock));
    request->start();
}

void TellFriendsController::askUploadServerUrl() {
    rt::Ref<TellFriendsController> self(this);
    rt::Ref<NSURL> url = vk::methodURL("photos.getWallUploadServer",
                                       {{"owner_id", user_id_}, {"access_token", accessToken_}}, true);
    sendRequestCompleteBlock(url.get(), [self](HttpRequest* request) {
        rt::Ref<NSObject> reply = decodeJSON(request->data());
        std::optional<std::string> upload = textOf(member(member(reply.get(), "response"), "upload_url"));
        // Without an upload address the chain stops here and the user sees nothing.
        if (!upload || upload->empty()) return;
        // Whatever the image view shows is uploaded, which is the found cover if the flip
        // happened. With no cover, the post goes out without a photo.
        UIImage* image = self->albumImageView_->image();
        if (image) {
            std::vector<uint8_t> png = UIImagePNGRepresentation(image);
            self->sendPOSTRequestWithImageData(*upload, NSData::dataWithBytes(png.data(), png.size()).get());
        } else {
            self->postOnUserWallWithPhotoIDAudioIDMessageUrlString(std::nullopt, self->audioID(),
                                                                  self->listeningMusicLabel_->text(),
                                                                  tn::Configuration::current().storeLink);
        }
    });
}

rt::Ref<NSData> TellFriendsController::multipartBody(const std::string& boundary, const NSData* pngData) {
    rt::Ref<NSMutableData> body = NSMutableData::data();
    auto append = [&](const std::string& text) { body->appendBytes(text.data(), text.size()); };
    append("--" + boundary + "\r\n");
    append("Content-Disposition: form-data; name=\"photo\"; filename=\"Tunorin.png\"\r\n");
    append("Content-Type: image/png\r\n\r\n");
    // A null image still yields a well-formed body with an empty photo part.
    if (pngData) body->appendData(pngData);
    // The closing delimiter ends the body: without its "--" the last part was left open.
    append("\r\n--" + boundary + "--\r\n");
    return body;
}

void TellFriendsController::sendPOSTRequestWithImageData(const std::string& uploadAddress, const NSData* pngData) {
    rt::Ref<NSURL> url = NSURL::URLWithString(uploadAddress);
    if (!url) return;
    // A fresh UUID makes each upload's boundary distinct.
    std::string boundary = "0xKhTmLbOuNdArY-" + NSUUID::UUID()->UUIDString()->utf8();
    rt::Ref<NSMutableURLRequest> request =
        NSMutableURLRequest::requestWithURL(url.get(), NSURLRequestReloadIgnoringLocalCacheData, kUploadTimeout);
    request->setHTTPMethod(std::string_view("POST"));
    request->addValueForHTTPHeaderField(NSString::with("8bit").get(), NSString::with("Content-Transfer-Encoding").get());
    request->setValueForHTTPHeaderField("multipart/form-data;  boundary=" + boundary, "Content-Type");
    request->setHTTPBody(multipartBody(boundary, pngData).get());
    rt::Ref<TellFriendsController> self(this);
    rt::Ref<HttpRequest> upload = HttpRequest::alloc()->initWithRequestCompleteBlock(request.get(), [self](HttpRequest* r) {
        rt::Ref<NSObject> reply = decodeJSON(r->data());
        std::optional<std::string> hash = textOf(member(reply.get(), "hash"));
        std::optional<std::string> photo = textOf(member(reply.get(), "photo"));
        std::optional<std::string> server = textOf(member(reply.get(), "server"));
        // If the upload reply lacks any of the three fields, the chain ends silently.
        if (!hash || !photo || !server) return;
        self->getPhotoIDAfterSavingWithServerPhotoAndHash(*server, *photo, *hash);
    });
    upload->startWithCustomRequest();
}

void TellFriendsController::getPhotoIDAfterSavingWithServerPhotoAndHash(const std::string& server,
                                                                        const std::string& photo,
                                                                        const std::string& hash) {
    rt::Ref<TellFriendsController> self(this);
    rt::Ref<NSURL> url = vk::methodURL("photos.saveWallPhoto", {{"owner_id", user_id_},
                                                                {"access_token", accessToken_},
                                                                {"server", server},
                                                                {"photo", photo},
                                                                {"hash", hash}},
                                       true);
    sendRequestCompleteBlock(url.get(), [self](HttpRequest* request) {
        if (!hasData(request)) return;
        rt::Ref<NSObject> reply = decodeJSON(request->data());
        auto* photos = rt::as<NSArray>(member(reply.get(), "response"));
        // The id is taken from the last photo in the saved list. If it is missing, the post goes
        // out with just the audio and link attached.
        std::optional<std::string> photoID = photos ? textOf(member(photos->lastObject(), "id")) : std::nullopt;
        self->postOnUserWallWithPhotoIDAudioIDMessageUrlString(photoID, self->audioID(), self->listeningMusicLabel_->text(),
                                                              tn::Configuration::current().storeLink);
    });
}

std::string TellFriendsController::attachmentText(const std::optional<std::string>& photoID, const std::string& audioID,
                                                  const std::string& urlString) {
    // For example, photo "123", audio "audio5_9" and link "L" give "123,audio5_9,L"; an absent or
    // empty photo id gives "audio5_9,L".
    if (photoID && !photoID->empty()) return *photoID + "," + audioID + "," + urlString;
    return audioID + "," + urlString;
}

void TellFriendsController::postOnUserWallWithPhotoIDAudioIDMessageUrlString(const std::optional<std::string>& photoID,
                                                                             const std::string& audioID,
                                                                             const std::string& message,
                                                                             const std::string& urlString) {
    rt::Ref<TellFriendsController> self(this);
    rt::Ref<NSURL> wall = vk::methodURL("wall.post", {{"owner_id", user_id_},
                                                      {"access_token", accessToken_},
                                                      {"message", message},
                                                      {"attachment", attachmentText(photoID, audioID, urlString)}},
                                        true);
    rt::Ref<NSString> owner = song_ ? song_->ownerID() : nullptr;
    // A missing owner also counts as someone else's song. The add request is sent without waiting
    // for it, and the wall post follows at once.
    if (!owner || owner->utf8() != user_id_) {
        // A friend's song goes to the user's own list too; its reply is not shown.
        rt::Ref<NSString> uid = song_ ? song_->uid() : nullptr;
        rt::Ref<NSURL> add = vk::methodURL("audio.add", {{"aid", vk::textOf(uid.get())},
                                                         {"oid", vk::textOf(owner.get())},
                                                         {"access_token", accessToken_}});
        sendRequestCompleteBlock(add.get(), [self](HttpRequest*) {});
    }
    sendRequestCompleteBlock(wall.get(), [self](HttpRequest* request) {
        // An empty body ends without any message.
        if (!hasData(request)) return;
        rt::Ref<NSObject> reply = decodeJSON(request->data());
        // A VK error shows its own error_msg. A decoded reply with no error counts as success, and
        // an undecodable body is reported as having no connection.
        std::optional<std::string> error = textOf(member(member(reply.get(), "error"), "error_msg"));
        if (error && !error->empty()) self->sendFailedWithError(*error);
        else if (reply) self->sendSuccessWithMessage("Отправлено на стену");
        else self->sendFailedWithError("Нет соединения с интернетом");
    });
}

void TellFriendsController::sendFailedWithError(const std::string& text) {
    ScreenAlert::show("Ошибка!", text, "OK", {});
}

void TellFriendsController::sendSuccessWithMessage(const std::string& text) {
    // The HUD goes on the content navigation controller's view because this screen is already
    // gone. It is text-only and hides itself after 3 seconds; without that controller nothing is
    // shown.
    UINavigationController* content = ScreenContext::contentNavigationController();
    if (!content) return;
    rt::Ref<ProgressHUD> hud = ProgressHUD::showHUDAddedToAnimated(content->view(), true);
    hud->setMode(ProgressHUDModeText);
    hud->setLabelText(ScreenAlert::localized(text));
    hud->hideAfterDelay(true, 3.0);
}
