// Feeds arbitrary bytes to the keyed unarchiver. Whatever it refuses comes with a read error;
// whatever it accepts archives again, reads back from that archive, and archives a second time to
// the same bytes.
#include "FuzzArchives.h"
#include "FuzzTarget.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/runtime/Runtime.h"

TN_FUZZ_TARGET(keyed_archive) {
    rt::AutoreleasePool pool;
    rt::Ref<NSData> bytes = NSData::dataWithBytesNoCopy(const_cast<uint8_t*>(data), size, false);
    rt::Ref<NSError> error;
    rt::Ref<NSObject> root = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(nullptr, bytes.get(), &error);
    if (!root) {
        TN_FUZZ_CHECK(tn_fuzz::isArchiveReadError(error.get()));
        return 0;
    }
    tn_fuzz::checkArchivesAgain(root.get());
    return 0;
}
