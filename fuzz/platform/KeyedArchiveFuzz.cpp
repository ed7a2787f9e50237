// Feeds arbitrary bytes to the keyed unarchiver. Whatever it refuses comes with a read error;
// whatever it accepts archives again, reads back from that archive, and archives a second time to
// the same bytes.
#include "FuzzTarget.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/runtime/Runtime.h"

TN_FUZZ_TARGET(keyed_archive) {
    rt::AutoreleasePool pool;
    rt::Ref<NSData> bytes = NSData::dataWithBytesNoCopy(const_cast<uint8_t*>(data), size, false);
    rt::Ref<NSError> error;
    rt::Ref<NSObject> root = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(nullptr, bytes.get(), &error);
    if (!root) {
        TN_FUZZ_CHECK(error && (error->code() == NSCoderReadCorruptError || error->code() == NSCoderValueNotFoundError));
        return 0;
    }
    rt::Ref<NSData> archived = NSKeyedArchiver::archivedDataWithRootObject(root.get());
    TN_FUZZ_CHECK(archived);
    rt::Ref<NSObject> again = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(root->getClass(), archived.get(), &error);
    TN_FUZZ_CHECK(again);
    rt::Ref<NSData> rearchived = NSKeyedArchiver::archivedDataWithRootObject(again.get());
    TN_FUZZ_CHECK(rearchived && rearchived->view() == archived->view());
    return 0;
}
