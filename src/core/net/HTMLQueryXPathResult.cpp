/*
 * Holds the libxml2 XPath result of one search and turns its nodes into HTMLQueryElement wrappers.
 * evaluate does the libxml2 work for both document-wide and node-relative searches. The result
 * owns the returned object and frees it on destruction, while its reference to the HTMLQuery keeps
 * the listed nodes from being freed first. Each element it hands out references this result.
 */
#include "core/net/HTMLQueryXPathResult.h"

#include "core/net/HTMLQuery.h"
#include "core/net/HTMLQueryElement.h"
#include "core/net/XMLTree.h"
#include "platform/runtime/Runtime.h"

#include <libxml/xpath.h>

#include <string>

TN_DEFINE_CLASS(HTMLQueryXPathResult) {}

HTMLQueryXPathResult::HTMLQueryXPathResult() noexcept = default;

HTMLQueryXPathResult::~HTMLQueryXPathResult() {
    if (xPathObject_) xmlXPathFreeObject(xPathObject_);
}

rt::Ref<HTMLQueryXPathResult> HTMLQueryXPathResult::initWithXPathObject(_xmlXPathObject* xPathObject,
                                                                        HTMLQuery* document) {
    xPathObject_ = xPathObject;
    if (!xPathObject_) return nullptr;
    document_ = rt::Ref<HTMLQuery>(document);
    return rt::Ref<HTMLQueryXPathResult>(this);
}

rt::Ref<HTMLQueryXPathResult> HTMLQueryXPathResult::initWithXPathQueryInDocument(std::string_view query,
                                                                                 HTMLQuery* document) {
    if (!document) return nullptr;
    return initWithXPathObject(evaluate(query, document->xmlDocument(), nullptr), document);
}

_xmlXPathObject* HTMLQueryXPathResult::evaluate(std::string_view query, _xmlDoc* document, _xmlNode* contextNode) {
    if (!document) return nullptr;
    xml_detail::ErrorCapture quiet;
    xmlXPathContext* context = xmlXPathNewContext(document);
    if (!context) return nullptr;
    if (contextNode) context->node = contextNode;
    // Copied because libxml2 needs a NUL-terminated expression, and a string_view need not end in
    // one.
    const std::string expression(query);
    xmlXPathObject* found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
    // The context can be freed at once: the returned object points into the document, not into the
    // context.
    xmlXPathFreeContext(context);
    return found;
}

NSUInteger HTMLQueryXPathResult::count() const noexcept {
    // A result of another kind, such as the number from count(), has no node set and so counts as
    // 0.
    if (!xPathObject_ || !xPathObject_->nodesetval) return 0;
    return static_cast<NSUInteger>(xPathObject_->nodesetval->nodeNr);
}

bool HTMLQueryXPathResult::isEmpty() const noexcept {
    // Also checks the node table, so unsafeObjectAtIndex is never reached with a set that reports
    // nodes but has no table.
    return !xPathObject_ || !xPathObject_->nodesetval || xPathObject_->nodesetval->nodeNr == 0 ||
           !xPathObject_->nodesetval->nodeTab;
}

std::vector<rt::Ref<HTMLQueryElement>> HTMLQueryXPathResult::array() {
    std::vector<rt::Ref<HTMLQueryElement>> elements;
    if (isEmpty()) return elements;
    for (NSUInteger i = 0; i < count(); ++i) elements.push_back(unsafeObjectAtIndex(i));
    return elements;
}

rt::Ref<HTMLQueryElement> HTMLQueryXPathResult::objectAtIndex(NSUInteger index) {
    if (index >= count() || isEmpty()) return nullptr;
    return unsafeObjectAtIndex(index);
}

rt::Ref<HTMLQueryElement> HTMLQueryXPathResult::unsafeObjectAtIndex(NSUInteger index) {
    return HTMLQueryElement::htmlQueryElementWithNodeOfXPathResult(xPathObject_->nodesetval->nodeTab[index], this);
}

rt::Ref<HTMLQueryElement> HTMLQueryXPathResult::firstElement() {
    if (isEmpty()) return nullptr;
    return unsafeObjectAtIndex(0);
}
