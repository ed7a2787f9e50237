// A small reader for HTML pages (and XML, by choice) that the VK sign-in flow uses to take the
// sign-in form out of VK's page: libxml2's tolerant reader, XPath searches, and light element and
// attribute objects over the nodes found. Separate from the XML document model.
//
// Ownership: the query owns its libxml2 document; every search result, element and attribute
// made from it keeps the query alive, so they may outlive the caller's reference to it (without
// that, a kept element would point into a freed document). Used on one thread at a time.
#pragma once

#include "platform/foundation/NSData.h"
#include "platform/runtime/NSObject.h"

#include <string_view>

struct _xmlDoc;
class HTMLQueryElement;
class HTMLQueryXPathResult;

class HTMLQuery : public NSObject {
    TN_DECLARE_CLASS(HTMLQuery, NSObject)
public:
    // Parsing from memory, with an empty base address and no encoding named: XML with recovery,
    // or HTML without error and warning output. Nil when libxml2 makes no document (in practice
    // only for empty data).
    rt::Ref<HTMLQuery> initWithDataIsXML(const NSData* data, bool isXML);
    rt::Ref<HTMLQuery> initWithXMLData(const NSData* data) { return initWithDataIsXML(data, true); }
    rt::Ref<HTMLQuery> initWithHTMLData(const NSData* data) { return initWithDataIsXML(data, false); }
    static rt::Ref<HTMLQuery> htmlQueryWithDataIsXML(const NSData* data, bool isXML);
    static rt::Ref<HTMLQuery> htmlQueryWithHTMLData(const NSData* data) { return htmlQueryWithDataIsXML(data, false); }
    static rt::Ref<HTMLQuery> htmlQueryWithXMLData(const NSData* data) { return htmlQueryWithDataIsXML(data, true); }

    // Searching the whole document; nil when the expression cannot be evaluated.
    rt::Ref<HTMLQueryXPathResult> searchWithXPathQuery(std::string_view query);
    // The first element of that search, nil when none.
    rt::Ref<HTMLQueryElement> peekAtSearchWithXPathQuery(std::string_view query);
    // The first form of the page, nil when it has none.
    rt::Ref<HTMLQueryElement> form();

    // The libxml2 document, valid while this object lives.
    _xmlDoc* xmlDocument() const noexcept { return xmlDocument_; }

    HTMLQuery() noexcept = default;
    ~HTMLQuery() override;

private:
    _xmlDoc* xmlDocument_{nullptr};
};
