/*
 * Builds HTMLDocument objects with libxml2's tolerant HTML parser, either from a UTF-8 fragment or
 * from page bytes in a given encoding. Both paths set up libxml2, capture its error output while
 * parsing, and hand a parsed document to takeDocument. The fragment path first re-roots the tree
 * at the first child of the body. On failure both return nil and fill the error when the caller
 * passed a place for it.
 */
#include "core/net/HTMLDocument.h"

#include "core/net/XMLTree.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/ClassBuilder.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <climits>

TN_DEFINE_CLASS(HTMLDocument) {}

namespace {

// Used only by the page path; the fragment path parses with no options at all.
constexpr int kPageOptions = HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS | HTML_PARSE_NONET;

// The first child node of the body takes the place of the html element as the document's root.
void rootAtBody(xmlDoc* doc) {
    xmlXPathContext* context = xmlXPathNewContext(doc);
    if (!context) return;
    xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("/html/body"), context);
    xmlNode* first = nullptr;
    // Each check can fail on its own: a failed evaluation, a result that is not a node set, or a
    // missing body leaves first null and the tree as parsed.
    if (result && result->type == XPATH_NODESET && result->nodesetval && result->nodesetval->nodeNr > 0) {
        first = result->nodesetval->nodeTab[0]->children;
    }
    // The result still points at the body, which goes with the html element below.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    // The replaced html element (head and the rest of the body) goes with it.
    if (first) {
        if (xmlNode* former = xmlDocSetRootElement(doc, first)) xmlFreeNode(former);
    }
}

}  // namespace

rt::Ref<HTMLDocument> HTMLDocument::initWithXHTMLStringOptionsError(std::string_view string, NSUInteger,
                                                                    rt::Ref<NSError>* error) {
    xml_detail::ensureLibXML();
    xml_detail::ErrorCapture capture;
    xmlDoc* doc = nullptr;
    // htmlReadMemory takes an int length, so an empty string or one longer than INT_MAX is not
    // parsed and falls through to the error below.
    if (!string.empty() && string.size() <= INT_MAX) {
        doc = htmlReadMemory(string.data(), static_cast<int>(string.size()), nullptr, "UTF-8", 0);
    }
    if (!doc) {
        const std::string message = capture.hasError() ? capture.lastMessage() : "unknown";
        // Clears libxml2's global last-error record so this failure does not linger into a later
        // parse.
        xmlResetLastError();
        if (error) *error = NSError::errorWithDomain("XMLErrorDomain", 1, message);
        return nullptr;
    }
    rootAtBody(doc);
    return rt::static_ref_cast<HTMLDocument>(takeDocument(doc, error));
}

rt::Ref<HTMLDocument> HTMLDocument::initWithXHTMLDataEncodingOptionsError(const NSData* data, NSStringEncoding encoding,
                                                                          NSUInteger, rt::Ref<NSError>* error) {
    xml_detail::ensureLibXML();
    xml_detail::ErrorCapture quiet;
    xmlDoc* doc = nullptr;
    if (data && data->length() > 0 && data->length() <= INT_MAX) {
        doc = htmlReadMemory(static_cast<const char*>(data->bytes()), static_cast<int>(data->length()), nullptr,
                             xml_detail::ianaCharsetName(encoding), kPageOptions);
    }
    // A parsed document without a root element counts as a failure and is freed here, so
    // takeDocument is only given documents with a root.
    if (doc && xmlDocGetRootElement(doc)) return rt::static_ref_cast<HTMLDocument>(takeDocument(doc, error));
    if (doc) xmlFreeDoc(doc);
    if (error) *error = NSError::errorWithDomain(XMLErrorDomain, -1, nullptr);
    return nullptr;
}
