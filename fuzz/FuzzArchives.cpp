/*
 * Shared checks for the keyed-archive fuzz targets: a refusal is recognised by its error code, and
 * a read object is run through archive, unarchive and archive again, with each step checked before
 * the next relies on it.
 */
#include "FuzzArchives.h"

#include "FuzzTarget.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/runtime/Runtime.h"

namespace tn_fuzz {

bool isArchiveReadError(const NSError* error) {
    return error && (error->code() == NSCoderReadCorruptError || error->code() == NSCoderValueNotFoundError);
}

void checkArchivesAgain(NSObject* root) {
    rt::Ref<NSData> archived = NSKeyedArchiver::archivedDataWithRootObject(root);
    TN_FUZZ_CHECK(archived);
    rt::Ref<NSError> error;
    rt::Ref<NSObject> again = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(root->getClass(), archived.get(), &error);
    TN_FUZZ_CHECK(again);
    rt::Ref<NSData> rearchived = NSKeyedArchiver::archivedDataWithRootObject(again.get());
    // Compares bytes rather than objects, so no class needs an equality of its own.
    TN_FUZZ_CHECK(rearchived && rearchived->view() == archived->view());
}

}  // namespace tn_fuzz
