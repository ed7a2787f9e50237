// Inside the web library: how the broker and the pages reach the registered resource handlers.
#pragma once

#include "platform/web/WebResourceHooks.h"

#include <functional>
#include <optional>

namespace web::detail {

// The handler that takes the request (the newest first whose rule and decision say yes), if
// any. On the deciding thread, outside the registry's lock.
std::optional<uint64_t> handlerTaking(const WebResourceRequest& request);
// The handler's answer; empty when it has been unregistered since.
WebResourceHooks::Answer answerOf(uint64_t handler);
// Told, on the registering thread, after each change of the rules. One listener.
void setRulesListener(std::function<void()> listener);

}  // namespace web::detail
