/*
 * Wraps one libxml2 document parsed from bytes and starts XPath searches over it. The query frees
 * the document in its destructor. Each search result holds a reference to the query, which keeps
 * the document allocated while results or elements made from it remain.
 */
#include "core/net/HTMLQuery.h"

#include "core/net/HTMLQueryElement.h"
#include "core/net/HTMLQueryXPathResult.h"
#include "core/net/XMLTree.h"
#include "platform/runtime/Runtime.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <climits>

TN_DEFINE_CLASS(HTMLQuery) {}

HTMLQuery::~HTMLQuery() {
    if (xmlDocument_) xmlFreeDoc(xmlDocument_);
}

rt::Ref<HTMLQuery> HTMLQuery::initWithDataIsXML(const NSData* data, bool isXML) {
    // A null buffer, or one too long for libxml2's int length, gives nil before anything is
    // parsed.
    if (!data || data->length() > INT_MAX) return nullptr;
    xml_detail::ensureLibXML();
    xml_detail::ErrorCapture quiet;
    const char* bytes = static_cast<const char*>(data->bytes());
    const int length = static_cast<int>(data->length());
    if (isXML) xmlDocument_ = xmlReadMemory(bytes, length, "", nullptr, XML_PARSE_RECOVER);
    else xmlDocument_ = htmlReadMemory(bytes, length, "", nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!xmlDocument_) return nullptr;
    return rt::Ref<HTMLQuery>(this);
}

rt::Ref<HTMLQuery> HTMLQuery::htmlQueryWithDataIsXML(const NSData* data, bool isXML) {
    return alloc()->initWithDataIsXML(data, isXML);
}

rt::Ref<HTMLQueryXPathResult> HTMLQuery::searchWithXPathQuery(std::string_view query) {
    return HTMLQueryXPathResult::alloc()->initWithXPathQueryInDocument(query, this);
}

// The whole result is built even though only its first node is used; the returned element holds
// that result.
rt::Ref<HTMLQueryElement> HTMLQuery::peekAtSearchWithXPathQuery(std::string_view query) {
    rt::Ref<HTMLQueryXPathResult> result = searchWithXPathQuery(query);
    return result ? result->firstElement() : nullptr;
}

rt::Ref<HTMLQueryElement> HTMLQuery::form() { return peekAtSearchWithXPathQuery("//form"); }
