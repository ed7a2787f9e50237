// The load-time wiring of the platform's delegates: before the program's own code runs, eight
// classes get their delegate property split into the actual delegate (a dynamic delegate) and the
// real one, and their closure properties linked, each class in its own autorelease pool and in
// this order. The helpers the handler categories share live here too.
#include "platform/foundation/NSString.h"
#include "support/blocks/BlockDelegate.h"
#include "support/blocks/DelegateCalls.h"

namespace BlockLibDetail {

void closureShapeMismatch(const rt::Block* block, const char* expected) {
    rt::raise(rt::NSInternalInconsistencyException, std::string("a closure of shape ") + block->signature() +
                                                        " cannot be called with the arguments " + expected);
}

void setBlockProperty(NSObject* object, const char* setterName, rt::Block* block) {
    rt::send(object, rt::Sel<void(NSObject*)>(setterName), block);
}

rt::Block* blockProperty(NSObject* object, const char* getterName) {
    return static_cast<rt::Block*>(rt::send(object, rt::Sel<NSObject*()>(getterName)));
}

rt::Block* handlerFor(DynamicDelegate* dynamic, NSObject* key) {
    return static_cast<rt::Block*>(dynamic->handlers()->objectForKey(key));  // the table keeps it
}

void setHandlerFor(DynamicDelegate* dynamic, rt::Block* handler, NSObject* key) {
    if (handler) dynamic->handlers()->setObjectForKey(handler->copy().get(), key);
    else dynamic->handlers()->removeObjectForKey(key);
}

bool runHandler(DynamicDelegate* dynamic, NSObject* key) {
    rt::Ref<rt::Block> handler(handlerFor(dynamic, key));
    if (!handler) return false;
    callClosure<void>(handler.get());
    return true;
}

void wireDelegateClass(rt::Class* cls, const char* delegateProperty, rt::Protocol* protocol,
                       std::initializer_list<std::pair<const char*, const char*>> links) {
    rt::AutoreleasePool pool;
    auto methods = NSMutableDictionary::dictionary();
    for (const auto& [property, selector] : links) {
        BlockDelegate::declareBlockProperty(cls, property);
        methods->setObjectForKey(NSString::with(selector).get(), NSString::with(property).get());
    }
    if (delegateProperty) BlockDelegateBlockLibPrivate::registerDynamicDelegateNamedForProtocol(cls, delegateProperty, protocol);
    else BlockDelegateBlockLibPrivate::registerDynamicDelegate(cls);
    BlockDelegate::linkProtocolMethods(cls, protocol, methods.get());
}

namespace {

void wirePlatformDelegates() {
    loadUIAlertView();
    loadUIActionSheet();
    loadUIWebView();
    loadNSURLConnection();
    loadNSCache();
    loadMFMailComposeViewController();
    loadMFMessageComposeViewController();
    // DynamicDelegate(BlockDelegate) loads here on the platform, to swap in the responds-to union
    // of the dynamic delegate and its real delegate; DynamicDelegate answers that union itself.
    loadUIPopoverController();
}

const rt::LoadHook wiringHook(100, "BlockLib.wirePlatformDelegates", &wirePlatformDelegates);

}  // namespace

}  // namespace BlockLibDetail
