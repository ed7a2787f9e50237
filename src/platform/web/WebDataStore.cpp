/*
 * Holds the memory-only switch in one file-scope flag, false until set.
 */
#include "platform/web/WebDataStore.h"

namespace {
bool ephemeralStore = false;
}  // namespace

void WebDataStore::setEphemeral(bool ephemeral) { ephemeralStore = ephemeral; }

bool WebDataStore::isEphemeral() { return ephemeralStore; }
