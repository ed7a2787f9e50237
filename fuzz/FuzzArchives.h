// What the targets that read keyed archives check alike: how a refusal is reported, and that what
// was read archives again to the same bytes.
#pragma once

class NSError;
class NSObject;

namespace tn_fuzz {

// A refused archive's error: corrupt data or a value not found.
bool isArchiveReadError(const NSError* error);

// The object archives, reads back from that archive as its class, and archives a second time to
// the same bytes.
void checkArchivesAgain(NSObject* root);

}  // namespace tn_fuzz
