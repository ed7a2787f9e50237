/*
 * Tests XMLElement lookups on parsed replies: child elements by bare or namespaced name, child
 * text read without creating wrappers, attributes, namespace declarations, and building elements
 * with namespaces. Each test parses a small document through tn_test::parseXML and compares
 * results joined by values() or read one at a time. The namespace tests also check that a
 * namespace node does not keep its element or document alive.
 */
#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/net/XMLNamespaceNode.h"
#include "core/net/XMLTesting.h"
#include "platform/foundation/NSData.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tn_test::parseXML;

// Joins the string values of elements with commas in list order and gives "" for an empty list, so
// one EXPECT_EQ checks both the members and their order.
std::string values(const XMLElement::ElementList& elements) {
    std::string out;
    for (const auto& e : elements) out += (out.empty() ? "" : ",") + e->stringValue();
    return out;
}

}  // namespace

TEST(XMLElementTest, ChildElementsByBareName) {
    auto doc = parseXML("<response xmlns:p=\"urn:p\"><audio>1</audio><p:audio>2</p:audio><user>u</user>"
                     "<list><audio>grandchild</audio></list><audio>3</audio></response>");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    // A bare name matches the local name whatever the prefix, so p:audio counts as 2. The
    // grandchild is left out because only direct children are searched.
    EXPECT_EQ(values(root->elementsForName("audio")), "1,2,3");
    // A prefixed name, and a name that differs only in case, both find nothing.
    EXPECT_TRUE(root->elementsForName("p:audio").empty());
    EXPECT_TRUE(root->elementsForName("Audio").empty());
    EXPECT_EQ(root->elementForName("audio")->stringValue(), "1");
    EXPECT_FALSE(root->elementForName("album"));
    EXPECT_EQ(values(root->elementsForLocalNameURI("audio", "urn:p")), "2");
    // An empty URI does not filter by namespace, so it gives the same three elements as the bare
    // name.
    EXPECT_EQ(values(root->elementsForLocalNameURI("audio", "")), "1,2,3");
    EXPECT_TRUE(root->elementsForLocalNameURI("audio", "urn:other").empty());
}

TEST(XMLElementTest, ChildElementTextsWithoutWrappers) {
    auto doc = parseXML("<audio xmlns:p=\"urn:p\"><aid>7</aid><p:title>first <b>bold</b><![CDATA[ & raw]]></p:title>"
                     "<title>second</title><url/><list><album>grandchild</album></list><aid>8</aid></audio>");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    // Counted before the lookups so the check below can show that they created no new wrappers.
    const size_t wrappers = doc->nodePool().size();
    EXPECT_EQ(root->stringValueOfElementForName("aid"), "7");
    // The text joins the nested b element and the CDATA section. The bare name title matches
    // p:title because it comes before title.
    EXPECT_EQ(root->stringValueOfElementForName("title"), "first bold & raw");
    EXPECT_EQ(root->stringValueOfElementForName("url"), "");
    EXPECT_EQ(root->stringValueOfElementForName("album"), std::nullopt);
    EXPECT_EQ(root->stringValueOfElementForName("p:title"), std::nullopt);
    std::vector<std::optional<std::string>> found(5);
    // The callback gets the position of the name in the list. The repeated aid is reported at both
    // 0 and 4, and the missing album never triggers a call, so its slot stays nullopt.
    root->visitStringValuesOfElementsForNames({"aid", "album", "title", "url", "aid"},
                                              [&](size_t i, std::string_view text) { found[i] = std::string(text); });
    const std::vector<std::optional<std::string>> expected = {"7", std::nullopt, "first bold & raw", "", "7"};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(doc->nodePool().size(), wrappers);
    for (const char* name : {"aid", "title", "url"}) {
        EXPECT_EQ(root->stringValueOfElementForName(name), root->elementForName(name)->stringValue()) << name;
    }
}

TEST(XMLElementTest, AttributesByName) {
    auto doc = parseXML("<lfm xmlns:x=\"urn:x\"><image size=\"small\">s</image>"
                     "<image size=\"large\" x:size=\"huge\" x:kind=\"k\">l</image><image>none</image></lfm>");
    ASSERT_TRUE(doc);
    auto images = doc->rootElement()->elementsForName("image");
    ASSERT_EQ(images.size(), 3u);
    auto large = images[1];
    EXPECT_EQ(large->attributeForName("size")->stringValue(), "large");
    EXPECT_EQ(large->attributeForName("x:size")->stringValue(), "huge");
    EXPECT_EQ(large->attributeForName("kind")->stringValue(), "k") << "a bare name matches any prefix";
    EXPECT_FALSE(large->attributeForName("y:size"));
    EXPECT_FALSE(images[2]->attributeForName("size"));
    EXPECT_EQ(large->attributeForLocalNameURI("size", "urn:x")->stringValue(), "huge");
    EXPECT_EQ(large->attributeForLocalNameURI("size", "")->stringValue(), "large");
    EXPECT_FALSE(large->attributeForLocalNameURI("kind", "urn:other"));
    // attributes() returns them in document order and reuses the wrappers that attributeForName
    // handed out.
    auto all = large->attributes();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->name(), "size");
    EXPECT_EQ(all[1]->name(), "x:size");
    EXPECT_EQ(all[2]->name(), "x:kind");
    EXPECT_EQ(all[1].get(), large->attributeForName("x:size").get());
}

TEST(XMLElementTest, NamespacesDeclaredOnTheElement) {
    auto doc = parseXML("<r xmlns=\"urn:default\" xmlns:a=\"urn:a\"><c xmlns:b=\"urn:b\"/></r>");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    auto declared = root->namespaces();
    ASSERT_EQ(declared.size(), 2u);
    // The default namespace declaration has an empty name.
    EXPECT_EQ(declared[0]->name(), "");
    EXPECT_EQ(declared[0]->stringValue(), "urn:default");
    EXPECT_EQ(declared[0]->description(), "xmlns=\"urn:default\"");
    EXPECT_EQ(declared[1]->description(), "xmlns:a=\"urn:a\"");
    EXPECT_EQ(declared[1]->XMLString(), "xmlns:a=\"urn:a\"");
    EXPECT_EQ(root->namespaceForPrefix("a")->stringValue(), "urn:a");
    EXPECT_EQ(root->resolveNamespaceForName("a:thing")->stringValue(), "urn:a");
    EXPECT_EQ(root->resolveNamespaceForName("thing")->stringValue(), "urn:default");
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:a"), "a");
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:default"), "");
    EXPECT_FALSE(root->resolvePrefixForNamespaceURI("urn:none"));
    auto c = root->elementForName("c");
    EXPECT_FALSE(c->namespaceForPrefix("a")) << "ancestors are not searched";
    EXPECT_EQ(c->namespaceForPrefix("b")->stringValue(), "urn:b");

    auto ns = declared[1];
    EXPECT_EQ(ns->kind(), XMLNode::NamespaceKind);
    EXPECT_EQ(ns->parent().get(), root.get());
    // A namespace node sits one level below its element: here 2, under the root at 1.
    EXPECT_EQ(ns->level(), 2u);
    EXPECT_EQ(ns->rootDocument().get(), doc.get());
    // For a namespace node the declared prefix comes back as the local name, while prefix() is
    // empty and URI() is null.
    EXPECT_EQ(ns->prefix(), "");
    EXPECT_FALSE(ns->URI());
    EXPECT_EQ(ns->localName(), "a");
    EXPECT_EQ(ns->childCount(), 0u);
    // XPath from a namespace node yields null, even for an expression that matches from the
    // document.
    EXPECT_FALSE(ns->nodesForXPathError("//r", nullptr));
    // The element is not retained by its namespace nodes.
    doc = nullptr;
    root = nullptr;
    c = nullptr;
    declared.clear();
    // With its element gone, parent() gives null, but level and the URI value are still served.
    EXPECT_FALSE(ns->parent());
    EXPECT_EQ(ns->level(), 2u);
    EXPECT_EQ(ns->stringValue(), "urn:a");
}

TEST(XMLElementTest, BuildsWithNamespaces) {
    auto item = XMLNode::elementWithNameURI("item", "urn:x");
    EXPECT_EQ(item->URI(), "urn:x");
    // An element built with a URI declares it as the default namespace when written.
    EXPECT_EQ(item->XMLString(), "<item xmlns=\"urn:x\"/>");
    auto plain = XMLNode::elementWithName("plain");
    // Adding a prefixed namespace to an element that has none gives the element that prefix and
    // URI.
    plain->addNamespace(XMLNode::namespaceWithNameStringValue("m", "urn:m").get());
    EXPECT_EQ(plain->name(), "m:plain");
    EXPECT_EQ(plain->URI(), "urn:m");
    // Passing item here makes its default namespace urn:x the element's namespace, so the name
    // drops the m prefix.
    plain->addNamespace(item.get());
    EXPECT_EQ(plain->name(), "plain");
    EXPECT_EQ(plain->URI(), "urn:x");
    // Adding m again makes no third declaration, but m becomes the active prefix again, as the
    // written form shows.
    plain->addNamespace(XMLNode::namespaceWithNameStringValue("m", "urn:m").get());
    EXPECT_EQ(plain->namespaces().size(), 2u) << "an equal declaration is used again";
    EXPECT_EQ(plain->XMLString(), "<m:plain xmlns:m=\"urn:m\" xmlns=\"urn:x\"/>");
}
