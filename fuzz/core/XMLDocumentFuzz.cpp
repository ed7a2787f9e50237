// Feeds arbitrary bytes to the XML document model: as a reply (tolerant parse of UTF-8 data), as
// XML text, and as an HTML page and fragment (the first byte picks), then walks the tree through
// every reader and runs XPath queries, a fixed set and one taken from the input. A failed parse
// is an "XMLErrorDomain" error; an unusable expression is an error, never a crash; the same node
// always has the same wrapper; a child's parent is the node it came from; an element's text is
// its children's texts joined; a well-formed reply written out parses again to the same text.
#include "FuzzTarget.h"

#include "core/net/HTMLDocument.h"
#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/net/XMLNamespaceNode.h"
#include "core/vk/VKAPI.h"
#include "platform/foundation/NSData.h"
#include "platform/runtime/Runtime.h"

#include <string>
#include <string_view>

namespace {

// Enough of a tree to meet every kind of node; writing out each node's text is kept to the first
// few, since it costs the size of the node's subtree.
constexpr size_t kMostXMLNodesWalked = 400;
constexpr size_t kNodesWrittenOut = 16;

void walkXML(XMLNode* node, size_t& visited) {
    if (!node || ++visited > kMostXMLNodesWalked) return;
    node->kind();
    node->name();
    node->localName();
    node->prefix();
    node->URI();
    node->index();
    node->level();
    node->rootDocument();
    node->previousSibling();
    node->nextSibling();
    if (visited <= kNodesWrittenOut) {
        node->XMLString();
        node->description();
    }
    const std::string text = node->stringValue();

    XMLNode::NodeList children = node->children();
    TN_FUZZ_CHECK(children.size() <= node->childCount());
    std::string joined;
    const NSUInteger count = node->childCount();
    for (NSUInteger i = 0; i < count && i < kNodesWrittenOut; ++i) node->childAtIndex(i);
    if (count) node->childAtIndex(count - 1);
    TN_FUZZ_CHECK(!node->childAtIndex(count));
    for (const rt::Ref<XMLNode>& child : children) {
        TN_FUZZ_CHECK(child->parent().get() == node);
        joined += child->stringValue();
        walkXML(child.get(), visited);
    }
    if (rt::Ref<XMLElement> element = XMLElement::cast(node)) {
        // Kinds without a wrapper (processing instructions, entity references) hold no text.
        TN_FUZZ_CHECK(text == joined);
        for (const rt::Ref<XMLNode>& attribute : element->attributes()) {
            TN_FUZZ_CHECK(attribute->childCount() == 0 && attribute->children().empty());
            if (std::optional<std::string> name = attribute->name()) element->attributeForName(*name);
            attribute->stringValue();
        }
        for (const rt::Ref<XMLNamespaceNode>& ns : element->namespaces()) {
            element->namespaceForPrefix(ns->name().value_or(""));
            ns->description();
        }
        if (std::optional<std::string> name = element->name()) {
            element->resolveNamespaceForName(*name);
            element->elementsForName(*name);
            element->stringValueOfElementForName(*name);
        }
        element->resolvePrefixForNamespaceURI("");
    }
}

void query(XMLNode* node, std::string_view xpath) {
    rt::Ref<NSError> error;
    std::optional<XMLNode::NodeList> found = node->nodesForXPathError(xpath, &error);
    if (!found) {
        TN_FUZZ_CHECK(error && error->domain()->utf8() == "TODO_DOMAIN");
        return;
    }
    std::optional<XMLNode::NodeList> again = node->nodesForXPathError(xpath, nullptr);
    TN_FUZZ_CHECK(again && again->size() == found->size());
    for (size_t i = 0; i < found->size(); ++i) TN_FUZZ_CHECK((*again)[i].get() == (*found)[i].get());
    node->nodesForXPathNamespaceMappingsError(xpath, {{"p", "urn:p"}}, nullptr);
}

}  // namespace

TN_FUZZ_TARGET(xml_document) {
    rt::AutoreleasePool pool;
    if (size == 0) return 0;
    const int mode = data[0] & 3;
    tn_fuzz::InputReader input(data + 1, size - 1);
    const std::string_view expression = input.piece('\n');
    const std::string_view body = input.remaining();
    rt::Ref<NSData> bytes = NSData::dataWithBytesNoCopy(const_cast<char*>(body.data()), body.size(), false);

    rt::Ref<NSError> error;
    rt::Ref<XMLDocument> document;
    switch (mode) {
        case 0: document = XMLDocument::alloc()->initWithDataOptionsError(bytes.get(), 0, &error); break;
        case 1: document = XMLDocument::alloc()->initWithXMLStringOptionsError(body, 0, &error); break;
        case 2: document = HTMLDocument::alloc()->initWithXHTMLDataEncodingOptionsError(bytes.get(), NSUTF8StringEncoding, 0, &error); break;
        default: document = HTMLDocument::alloc()->initWithXHTMLStringOptionsError(body, 0, &error); break;
    }
    if (!document) {
        TN_FUZZ_CHECK(error && error->domain()->utf8() == "XMLErrorDomain");
        return 0;
    }
    TN_FUZZ_CHECK(!error);
    size_t visited = 0;
    walkXML(document.get(), visited);
    rt::Ref<XMLElement> root = document->rootElement();
    for (std::string_view xpath : {"//audio", "//*", "//@*", "//text()", "count(//*)", "/response/audio[1]/aid", "..", "//audio[last()]"}) {
        query(document.get(), xpath);
    }
    query(document.get(), expression);
    if (root) query(root.get(), expression);
    if (root) document->nodeForXPathError("//*", nullptr);
    document->XMLString();
    document->description();

    // A well-formed reply is written out whole; a repaired one may not be.
    if (mode == 0 && root && vk::isWellFormed(bytes.get())) {
        rt::Ref<NSData> written = document->XMLData();
        TN_FUZZ_CHECK(written);
        rt::Ref<XMLDocument> again = XMLDocument::alloc()->initWithDataOptionsError(written.get(), 0, nullptr);
        TN_FUZZ_CHECK(again && again->rootElement());
        TN_FUZZ_CHECK(again->rootElement()->stringValue() == root->stringValue());
        rt::Ref<NSObject> copy = root->copy();
        TN_FUZZ_CHECK(copy && static_cast<XMLNode*>(copy.get())->XMLString() == root->XMLString());
    }
    return 0;
}
