/*
 * Turns a user's message into a VK comment request and reports how VK answered. commentURL picks
 * the method and its target from the Kind and the configuration, and pageAddress gives the
 * matching web page. postComment first waits for the token check, then builds the URL with the
 * current token and sends one request. It classifies the reply as NoReply, Posted or Refused,
 * offers to open the page on success, and hands the result to the caller's closure.
 */
#include "screens/settings/MakerComments.h"

#include "core/storage/TunorinSettings.h"
#include "core/net/HttpRequest.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKSessionUpdater.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/uikit/UIApplication.h"
#include "screens/settings/ScreenAlert.h"

namespace {

// VK's code for a session that is no longer valid.
constexpr NSInteger kSessionInvalidCode = 7;

}  // namespace

// Feedback goes to wall.addComment with the wall group's identifier prefixed by "-" as owner_id.
// The other two kinds go to board.addComment, and the topic depends on the kind.
rt::Ref<NSURL> MakerComments::commentURL(Kind kind, const std::string& text,
                                         const std::optional<std::string>& accessToken) {
    tn::Settings settings = tn::Configuration::current();
    if (kind == Feedback) {
        return vk::methodURL("wall.addComment", {{"owner_id", "-" + settings.makerWallGroupId},
                                                 {"post_id", TunorinSettings::sharedInstance()->TunorinReportTopicId()},
                                                 {"text", text},
                                                 {"access_token", accessToken}});
    }
    return vk::methodURL("board.addComment",
                         {{"gid", settings.makerBoardGroupId},
                          {"tid", kind == JobApplication ? settings.makerJobTopicId : settings.makerWishTopicId},
                          {"text", text},
                          {"access_token", accessToken}});
}

// For example, Feedback gives vkWebBase + "/wall-" + group + "_" + topic, and Wish gives vkWebBase
// + "/topic-" + board group + "_" + wish topic.
std::string MakerComments::pageAddress(Kind kind) {
    tn::Settings settings = tn::Configuration::current();
    if (kind == Feedback) {
        return settings.vkWebBase + "/wall-" + settings.makerWallGroupId + "_" +
               TunorinSettings::sharedInstance()->TunorinReportTopicId();
    }
    return settings.vkWebBase + "/topic-" + settings.makerBoardGroupId + "_" +
           (kind == JobApplication ? settings.makerJobTopicId : settings.makerWishTopicId);
}

void MakerComments::postComment(Kind kind, const std::string& text, std::function<void(Result)> done) {
    // The request is built only inside this closure, after the token check, so it never goes out
    // before that check finishes.
    VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([kind, text, done = std::move(done)] {
        // The token is read here, after the check, so a token just refreshed is the one that gets
        // sent.
        rt::Ref<NSURL> url = commentURL(kind, text, TunorinSettings::sharedInstance()->accessToken());
        HttpRequest::requestWithURLCompleteBlock(url.get(), [kind, done](HttpRequest* request) {
            NSData* body = request->data();
            // A missing or empty body stays NoReply, which means no alert and no session update.
            Result result = Result::NoReply;
            if (body && body->length() > 0) {
                rt::Ref<XMLDocument> reply = vk::parseReply(body);
                // VK's error is looked for only in a reply that parsed; a body that does not parse
                // counts as Refused without any error.
                rt::Ref<NSError> error = reply ? vk::replyError(reply.get()) : nullptr;
                if (reply && !error) {
                    result = Result::Posted;
                } else {
                    // A body that is no VK answer at all (a proxy's page, a cut reply) is no
                    // success either: it used to be told as one.
                    result = Result::Refused;
                    // Session-invalid errors trigger a re-sign-in with no completion; any other
                    // refusal stays silent.
                    if (error && error->code() == kSessionInvalidCode) VKSessionUpdater::updateSessionWithBlock(nullptr);
                }
            }
            if (result == Result::Posted) {
                std::string page = pageAddress(kind);
                ScreenAlert::show("Сообщение отправлено", "Ваше сообщение отправлено на страницу \"Тунорина\" в VK",
                                  "Просмотреть", {"Нет, спасибо"}, [page](UIAlertView*, NSInteger index) {
                                      // Only button index 0 opens the page; the other button just
                                      // closes the alert.
                                      if (index != 0) return;
                                      if (rt::Ref<NSURL> address = NSURL::URLWithString(page))
                                          UIApplication::sharedApplication()->openURL(address.get());
                                  });
            }
            // The caller hears every result, including NoReply, after any success alert has been
            // shown.
            if (done) done(result);
        });
    });
}
