// One node found in an HTMLQuery document (an element, or a child node of any kind): its name,
// text, attributes and children, searches from it, and the fields of a sign-in form. Keeps alive
// the search result or parent element it came from and the document itself.
#pragma once

#include "platform/foundation/NSMutableDictionary.h"
#include "platform/runtime/NSObject.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
class HTMLQuery;
class HTMLQueryElementAttribute;
class HTMLQueryXPathResult;

class HTMLQueryElement : public NSObject {
    TN_DECLARE_CLASS(HTMLQueryElement, NSObject)
public:
    // Making elements. A bare node keeps nothing alive: its caller keeps the document.
    rt::Ref<HTMLQueryElement> initWithNode(_xmlNode* node);
    rt::Ref<HTMLQueryElement> initWithNodeOfXPathResult(_xmlNode* node, HTMLQueryXPathResult* result);
    rt::Ref<HTMLQueryElement> initWithNodeOfParentNode(_xmlNode* node, HTMLQueryElement* parentNode);
    static rt::Ref<HTMLQueryElement> htmlQueryElementWithNodeOfXPathResult(_xmlNode* node, HTMLQueryXPathResult* result);
    static rt::Ref<HTMLQueryElement> htmlQueryElementWithNodeOfParentNode(_xmlNode* node, HTMLQueryElement* parentNode);

    // The node
    // libxml2's text content (for an element, all the text beneath it).
    std::string content() const;
    std::string tagName() const;
    // The element it was reached from; nil for a search result.
    HTMLQueryElement* parent() const noexcept { return parentNode_.get(); }
    _xmlNode* node() const noexcept { return node_; }

    // Attributes, in document order
    // Name to value; a later attribute with the same name replaces an earlier one.
    rt::Ref<NSDictionary> attributes();
    std::vector<rt::Ref<HTMLQueryElementAttribute>> allAttributes();
    NSUInteger attributeCount() const noexcept;
    // The value of the attribute with that name, nil when the node has none.
    std::optional<std::string> objectForKey(std::string_view name) const;

    // Children of any kind (text nodes included), each with this element as parent
    std::vector<rt::Ref<HTMLQueryElement>> children();
    rt::Ref<HTMLQueryElement> firstChild();
    NSUInteger childrenCount() const noexcept;
    NSUInteger count() const noexcept { return childrenCount(); }

    // Searching with this node as the context node; nil when the expression cannot be evaluated.
    rt::Ref<HTMLQueryXPathResult> searchWithXPathQuery(std::string_view query);
    rt::Ref<HTMLQueryElement> peekAtSearchWithXPathQuery(std::string_view query);

    // The fields to post back: name to value of every named input with a value. The search is
    // "//input", so it takes the inputs of the whole page in page order, not only this form's.
    rt::Ref<NSMutableDictionary> dictionaryWithFormFields();

    HTMLQueryElement() noexcept;
    ~HTMLQueryElement() override;

private:
    _xmlNode* node_{nullptr};
    rt::Ref<HTMLQueryXPathResult> parentResult_;
    rt::Ref<HTMLQueryElement> parentNode_;
    rt::Ref<HTMLQuery> document_;
};
