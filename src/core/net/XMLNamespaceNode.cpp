/*
 * Stores a namespace declaration's prefix and URI with a weak link to the element it belongs to,
 * and answers tree questions through that element while it still exists. Once the element is gone,
 * level falls back to 2 and rootDocument to null.
 */
#include "core/net/XMLNamespaceNode.h"

#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(XMLNamespaceNode) {}

rt::Ref<XMLNamespaceNode> XMLNamespaceNode::initWithPrefixURIParentElement(std::string_view prefix,
                                                                           std::string_view URI,
                                                                           XMLElement* parent) {
    // The views are copied into owned strings, so the caller's buffers need not outlive the node.
    prefix_ = std::string(prefix);
    uri_ = std::string(URI);
    parent_ = parent;
    return rt::Ref<XMLNamespaceNode>(this);
}

NSUInteger XMLNamespaceNode::level() const {
    auto element = parent_.lock();
    return element ? element->level() + 1 : 2;
}

rt::Ref<XMLDocument> XMLNamespaceNode::rootDocument() const {
    auto element = parent_.lock();
    return element ? element->rootDocument() : nullptr;
}

rt::Ref<XMLNode> XMLNamespaceNode::parent() const { return parent_.lock(); }

std::string XMLNamespaceNode::description() const {
    if (!prefix_.empty()) return "xmlns:" + prefix_ + "=\"" + uri_ + "\"";
    return "xmlns=\"" + uri_ + "\"";
}

// The copy gets the same parent only while that element still exists; if it is gone, the copy has
// no parent.
rt::Ref<NSObject> XMLNamespaceNode::copy() const {
    return XMLNamespaceNode::alloc()->initWithPrefixURIParentElement(prefix_, uri_, parent_.lock().get());
}
