// The node set of one XPath search in an HTMLQuery document: owns libxml2's result and keeps
// the document alive; hands out an HTMLQueryElement per node, each keeping this result alive.
#pragma once

#include "platform/runtime/NSObject.h"

#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathObject;
class HTMLQuery;
class HTMLQueryElement;

class HTMLQueryXPathResult : public NSObject {
    TN_DECLARE_CLASS(HTMLQueryXPathResult, NSObject)
public:
    // Takes ownership of a libxml2 result found in the document (freed even when this fails).
    rt::Ref<HTMLQueryXPathResult> initWithXPathObject(_xmlXPathObject* xPathObject, HTMLQuery* document);
    // Evaluates the expression on the whole document. Nil when no XPath context can be made or
    // the expression cannot be evaluated.
    rt::Ref<HTMLQueryXPathResult> initWithXPathQueryInDocument(std::string_view query, HTMLQuery* document);
    // libxml2's result of the expression from a node of a document (null for the whole document),
    // or null on failure; the caller owns it.
    static _xmlXPathObject* evaluate(std::string_view query, _xmlDoc* document, _xmlNode* contextNode);

    // The nodes
    std::vector<rt::Ref<HTMLQueryElement>> array();
    std::vector<rt::Ref<HTMLQueryElement>> results() { return array(); }
    // 0 when the result holds no node set.
    NSUInteger count() const noexcept;
    // No node set, an empty one, or one without node table.
    bool isEmpty() const noexcept;
    // Nil when the index is not below `count`.
    rt::Ref<HTMLQueryElement> objectAtIndex(NSUInteger index);
    // The caller keeps the index below `count`.
    rt::Ref<HTMLQueryElement> unsafeObjectAtIndex(NSUInteger index);
    rt::Ref<HTMLQueryElement> firstElement();

    HTMLQuery* document() const noexcept { return document_.get(); }
    _xmlXPathObject* xPathObject() const noexcept { return xPathObject_; }

    HTMLQueryXPathResult() noexcept;
    ~HTMLQueryXPathResult() override;

private:
    _xmlXPathObject* xPathObject_{nullptr};
    rt::Ref<HTMLQuery> document_;
};
