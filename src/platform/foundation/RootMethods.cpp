// The root operations of every object that answer strings: "description" (and
// "debugDescription") as runtime methods calling the C++ description, so that runtime-made
// classes may override them and %@ sees the override.
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

namespace {

const rt::Sel<NSString*()> descriptionSelector("description");
const rt::Sel<NSString*()> debugDescriptionSelector("debugDescription");

NSString* rootDescription(NSObject* self, rt::SEL) { return rt::autorelease(NSString::with(self->description())); }

NSString* rootDebugDescription(NSObject* self, rt::SEL) { return rt::send(self, descriptionSelector); }

void installRootMethods() {
    rt::Class* root = NSObject::staticClass();
    root->replaceMethod(descriptionSelector, reinterpret_cast<rt::IMP>(&rootDescription), descriptionSelector.types());
    root->replaceMethod(debugDescriptionSelector, reinterpret_cast<rt::IMP>(&rootDebugDescription),
                        debugDescriptionSelector.types());
}

const rt::LoadHook rootMethodsHook(-1000, "foundation.rootMethods", &installRootMethods);

}  // namespace
