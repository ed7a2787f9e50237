// The runtime in one include: objects and references, classes and protocols, selectors and
// sending, closures, invocations, associated values, autorelease pools and bootstrap.
#pragma once

#include "platform/runtime/Associations.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Block.h"
#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/NSObject.h"
#include "platform/runtime/NSProxy.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Send.h"
