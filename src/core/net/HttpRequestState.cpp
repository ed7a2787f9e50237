/*
 * Registers the state class with the runtime and builds its debug text: flags print as 0 or 1, and
 * float counters with six decimals, as in 512.000000.
 */
#include "core/net/HttpRequestState.h"

#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(HttpRequestState) {}

std::string HttpRequestState::description() const {
    return "<HttpRequestState completed=" + std::to_string(isCompleted_) + " canceled=" + std::to_string(isCanceled_) +
           " failed=" + std::to_string(isFailed_) + " down=" + std::to_string(bytesDownloaded_) + "/" +
           std::to_string(bytesToDownload_) + " up=" + std::to_string(bytesUploaded_) + "/" +
           std::to_string(bytesToUpload_) + ">";
}
