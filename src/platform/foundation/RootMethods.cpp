// The root operations of every object that answer strings: "description" (and
// "debugDescription") as runtime methods calling the C++ description, so that runtime-made
// classes may override them and %@ sees the override.
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

namespace {

const rt::Sel<NSString*()> descriptionSel("description");
const rt::Sel<NSString*()> debugDescriptionSel("debugDescription");

NSString* rootDescription(NSObject* self, rt::SEL) { return rt::autorelease(NSString::with(self->description())); }

NSString* rootDebugDescription(NSObject* self, rt::SEL) { return rt::send(self, descriptionSel); }

void installRootMethods() {
    rt::Class* root = NSObject::staticClass();
    root->replaceMethod(descriptionSel, reinterpret_cast<rt::IMP>(&rootDescription), descriptionSel.types());
    root->replaceMethod(debugDescriptionSel, reinterpret_cast<rt::IMP>(&rootDebugDescription), debugDescriptionSel.types());
}

const rt::LoadHook hook(-1000, "foundation.rootMethods", &installRootMethods);

}  // namespace
