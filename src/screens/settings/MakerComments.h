// The user's messages to the maker, posted as comments in the maker's VK communities: feedback
// under the maker's wall post (the settings screen), job applications and wishes in the board's
// topics (the settings screen and the extras menu). One routine for the three: the token check
// first (a comment changes the user's state), then one GET of the VK method with every query
// value escaped on its own; VK's answer decides what the user sees.
//
// Where they go comes from the configuration (the maker's communities and topics, VK's web
// host) and, for feedback, from TunorinSettings::TunorinReportTopicId. Main thread only: the
// token check is synchronous on it and the reply arrives on it.
#pragma once

#include "platform/foundation/NSURL.h"

#include <functional>
#include <optional>
#include <string>

class MakerComments {
public:
    enum Kind {
        Feedback,        // "wall.addComment.xml" under the maker's wall post
        JobApplication,  // "board.addComment.xml" in the job topic
        Wish,            // "board.addComment.xml" in the wish topic
    };

    // How a post ended.
    enum class Result {
        NoReply,  // no data: nothing is shown
        Posted,   // VK accepted the comment: the success alert is shown
        Refused,  // VK's error (code 7 also starts a silent re-sign-in); nothing is shown
    };

    // The request for the text with the access token.
    static rt::Ref<NSURL> commentURL(Kind kind, const std::string& text, const std::optional<std::string>& accessToken);
    // The commented post or topic on VK's web host.
    static std::string pageAddress(Kind kind);

    // Posts the text and, when VK accepted it, shows the success alert whose first button
    // ("Просмотреть") opens the page. `done` (may be empty) hears the result afterwards.
    static void postComment(Kind kind, const std::string& text, std::function<void(Result)> done = {});
};
