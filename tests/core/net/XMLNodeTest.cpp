/*
 * Tests the XMLNode base class over parsed and built trees: XPath lookup and its errors, string
 * values, names and namespaces, position in the tree, editing, copying, attaching nodes, and
 * wrapping raw libxml2 nodes. Parsed documents come from tn_test::parseXML, and built trees from
 * XMLNode's factories such as elementWithName and subelement. The ownership checks keep only an
 * inner node or a weak document reference and drop the rest. They assert that the kept node holds
 * its tree and that the tree goes when its last wrapper does. Misuse when attaching is checked
 * through expectRaises.
 */
#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/net/XMLNamespaceNode.h"
#include "core/net/XMLTesting.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

namespace {

using tn_test::parseXML;

// Joins node names with commas, writing (nil) for a node without a name, so one comparison checks
// a list's members and their order.
std::string names(const XMLNode::NodeList& nodes) {
    std::string out;
    for (const auto& n : nodes) out += (out.empty() ? "" : ",") + n->name().value_or("(nil)");
    return out;
}

constexpr std::string_view kReply =
    "<response><audio><aid>1</aid></audio><audio><aid>2</aid></audio><audio><aid>3</aid></audio></response>";

// Fails the test if body returns normally. If body throws rt::Exception, compares its name and
// prints the reason on a mismatch. Other exception types are not caught here.
void expectRaises(const std::function<void()>& body, const char* name) {
    try {
        body();
        ADD_FAILURE() << "no exception";
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), name) << e.reason();
    }
}

}  // namespace

TEST(XMLNodeTest, NodeForXPathAnswersTheLastMatch) {
    auto doc = parseXML(kReply);
    ASSERT_TRUE(doc);
    // nodeForXPathError answers the last of the matches, here the third audio, whose aid is 3.
    auto last = doc->nodeForXPathError("//audio", nullptr);
    ASSERT_TRUE(last);
    EXPECT_EQ(XMLElement::cast(last.get())->elementForName("aid")->stringValue(), "3");
    EXPECT_FALSE(doc->nodeForXPathError("//user", nullptr));
    // Relative to the node, and "//" from a node still searches the whole document.
    auto first = XMLElement::cast(doc->rootElement()->childAtIndex(0).get());
    EXPECT_EQ(first->nodeForXPathError("aid", nullptr)->stringValue(), "1");
    EXPECT_EQ(first->nodesForXPathError("//aid", nullptr)->size(), 3u);
}

TEST(XMLNodeTest, XPathErrorsAndEmptyResults) {
    auto doc = parseXML(kReply);
    ASSERT_TRUE(doc);
    // Each of these is malformed or cannot be evaluated, including the empty expression.
    for (const char* bad : {"//audio[", "", "nosuchfunction()", "$undefined", "//audio/@", "///", "audio]"}) {
        SCOPED_TRACE(bad);
        rt::Ref<NSError> error;
        EXPECT_FALSE(doc->nodesForXPathError(bad, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->domain()->equals("TODO_DOMAIN"));
        EXPECT_EQ(error->code(), -1);
        // The error carries no userInfo, so a caller gets nothing beyond the domain and code.
        EXPECT_EQ(error->userInfo()->count(), 0u);
        // The single-node form returns null for the same expressions when no error is requested.
        EXPECT_FALSE(doc->nodeForXPathError(bad, nullptr));
        // The mapped form reports its failure the same way.
        error = nullptr;
        // The mapping {"v", "urn:v"} does not turn any of these malformed expressions into a valid
        // one.
        EXPECT_FALSE(doc->nodesForXPathNamespaceMappingsError(bad, {{"v", "urn:v"}}, &error));
        EXPECT_TRUE(error);
    }
    // Expressions that evaluate to a number, a string or a boolean are not errors. Like a path
    // that matches nothing, they yield an empty list and leave error null.
    for (const char* empty : {"//user", "count(//audio)", "string(//aid)", "1 = 1"}) {
        SCOPED_TRACE(empty);
        rt::Ref<NSError> error;
        auto nodes = doc->nodesForXPathError(empty, &error);
        ASSERT_TRUE(nodes);
        EXPECT_TRUE(nodes->empty());
        EXPECT_FALSE(error);
    }
}

TEST(XMLNodeTest, XPathWithNamespaceMappings) {
    auto doc = parseXML("<feed xmlns=\"urn:feed\" xmlns:m=\"urn:media\"><entry><m:thumb>t</m:thumb></entry></feed>");
    ASSERT_TRUE(doc);
    // Because the document has a default namespace, an unprefixed path step matches no element, so
    // //entry finds nothing without a mapping.
    EXPECT_TRUE(doc->nodesForXPathError("//entry", nullptr)->empty());
    // The mapped prefixes f and x differ from the document's own prefixes and still match, and the
    // result keeps the document's name m:thumb.
    auto nodes = doc->nodesForXPathNamespaceMappingsError("//f:entry/x:thumb", {{"f", "urn:feed"}, {"x", "urn:media"}},
                                                          nullptr);
    ASSERT_TRUE(nodes);
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ((*nodes)[0]->name(), "m:thumb");
    // Namespace nodes of a result have no wrapper class and are left out.
    EXPECT_TRUE(doc->nodesForXPathError("//namespace::*", nullptr)->empty());
}

TEST(XMLNodeTest, StringValueGathersAllTextBeneath) {
    auto doc = parseXML("<r><title>Ab<b>c</b>d</title><e/><c><![CDATA[<raw>]]></c><m><!--note--></m>"
                     "<i size=\"\" n=\"a&amp;b\"/></r>");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    // Text of nested elements is joined in document order: Ab, then c from b, then d.
    EXPECT_EQ(root->elementForName("title")->stringValue(), "Abcd");
    EXPECT_EQ(root->elementForName("e")->stringValue(), "");
    EXPECT_EQ(root->elementForName("c")->stringValue(), "<raw>");
    EXPECT_EQ(root->elementForName("c")->childAtIndex(0)->kind(), XMLNode::CDATASectionKind);
    auto comment = root->elementForName("m")->childAtIndex(0);
    EXPECT_EQ(comment->kind(), XMLNode::CommentKind);
    EXPECT_EQ(comment->stringValue(), "") << "a comment has no child nodes";
    auto image = root->elementForName("i");
    EXPECT_EQ(image->attributeForName("size")->stringValue(), "");
    // The attribute value comes back XML-decoded: a&b from a&amp;b.
    EXPECT_EQ(image->attributeForName("n")->stringValue(), "a&b");
    // The document's string value is all text beneath it: title's Abcd followed by the CDATA
    // <raw>. The comment and the attribute values are not part of it.
    EXPECT_EQ(doc->stringValue(), "Abcd<raw>");
}

TEST(XMLNodeTest, NamesPrefixesAndURIs) {
    auto doc = parseXML("<r xmlns:p=\"urn:p\"><p:audio p:id=\"1\" plain=\"2\">x</p:audio></r>");
    ASSERT_TRUE(doc);
    auto audio = doc->rootElement()->childAtIndex(0);
    EXPECT_EQ(audio->name(), "p:audio");
    EXPECT_EQ(audio->localName(), "audio");
    EXPECT_EQ(audio->prefix(), "p");
    EXPECT_EQ(audio->URI(), "urn:p");
    auto id = XMLElement::cast(audio.get())->attributeForName("p:id");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->name(), "p:id");
    EXPECT_EQ(id->URI(), "urn:p");
    auto root = doc->rootElement();
    // An unprefixed element with no default namespace in scope has an empty prefix but a null URI.
    EXPECT_EQ(root->prefix(), "");
    EXPECT_FALSE(root->URI());
    // A text node is named text, while the document below has no name.
    EXPECT_EQ(audio->childAtIndex(0)->name(), "text");
    EXPECT_FALSE(doc->name());

    struct Split {
        const char* name;
        const char* local;
        const char* prefix;
    };
    // Names are split at the first colon. a:b:c gives prefix a and local name b:c, and a leading
    // colon gives an empty prefix.
    for (const Split& s : {Split{"p:audio", "audio", "p"}, Split{"audio", "audio", ""}, Split{"a:b:c", "b:c", "a"},
                           Split{":x", "x", ""}, Split{"", "", ""}}) {
        EXPECT_EQ(XMLNode::localNameForName(s.name), s.local) << s.name;
        EXPECT_EQ(XMLNode::prefixForName(s.name), s.prefix) << s.name;
    }
    auto xsi = XMLNode::predefinedNamespaceForPrefix("xsi");
    ASSERT_TRUE(xsi);
    EXPECT_EQ(xsi->stringValue(), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(XMLNode::predefinedNamespaceForPrefix("xml")->stringValue(), "http://www.w3.org/XML/1998/namespace");
    // Only predefined prefixes are known here; p is declared in the document but is not one of
    // them.
    EXPECT_FALSE(XMLNode::predefinedNamespaceForPrefix("p"));
}

TEST(XMLNodeTest, PlaceInTheTree) {
    auto doc = parseXML("<r a=\"1\" b=\"2\"><x/>text<?pi data?><y><z/></y></r>");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    EXPECT_EQ(root->childCount(), 4u) << "children of any kind";
    EXPECT_EQ(names(root->children()), "x,text,y") << "a processing instruction has no wrapper";
    // childAtIndex counts every child, so index 2 lands on the processing instruction and yields
    // null, and y stays at index 3.
    EXPECT_FALSE(root->childAtIndex(2)) << "the processing instruction";
    EXPECT_FALSE(root->childAtIndex(4));
    auto y = root->childAtIndex(3);
    EXPECT_EQ(y->index(), 3u);
    // Levels count from the document at 0: root is 1 and y is 2.
    EXPECT_EQ(y->level(), 2u);
    EXPECT_EQ(root->level(), 1u);
    EXPECT_EQ(doc->level(), 0u);
    EXPECT_FALSE(y->nextSibling());
    EXPECT_FALSE(y->previousSibling()) << "the processing instruction before it";
    EXPECT_EQ(root->childAtIndex(1)->previousSibling()->name(), "x");

    auto b = XMLElement::cast(root.get())->attributeForName("b");
    EXPECT_EQ(b->kind(), XMLNode::AttributeKind);
    EXPECT_EQ(b->childCount(), 0u) << "even though libxml2 gives it a text child";
    EXPECT_TRUE(b->children().empty());
    EXPECT_FALSE(b->childAtIndex(0));
    // An attribute's index counts among its element's attributes, so b, the second one, is 1.
    EXPECT_EQ(b->index(), 1u);
    EXPECT_EQ(b->parent().get(), root.get());
    EXPECT_EQ(b->previousSibling()->name(), "a");

    // A parent nobody asked for before is still found.
    auto z = doc->nodeForXPathError("//z", nullptr);
    ASSERT_TRUE(z);
    auto zParent = z->parent();
    ASSERT_TRUE(zParent);
    EXPECT_EQ(zParent->name(), "y");
    EXPECT_EQ(z->rootDocument().get(), doc.get());
}

TEST(XMLNodeTest, DescriptionNamesClassNodeAndText) {
    auto doc = parseXML("<r><t>x</t></r>");
    ASSERT_TRUE(doc);
    auto t = doc->nodeForXPathError("//t", nullptr);
    const std::string d = t->description();
    // description begins with the class name and address and then contains the node's name
    // followed by its XML.
    EXPECT_EQ(d.rfind("<XMLElement 0x", 0), 0u) << d;
    EXPECT_NE(d.find("] t <t>x</t>>"), std::string::npos) << d;
}

TEST(XMLNodeTest, BuildsATreeThatOwnsItsNodesOnce) {
    rt::Ref<XMLElement> aid;
    rt::Weak<XMLDocument> weakDoc;
    {
        auto root = XMLNode::elementWithName("response");
        auto audio = root->subelement("audio");
        aid = audio->subelement("aid");
        // On an element, setStringValue appends text, here into an aid that is still empty.
        aid->setStringValue("5");
        // The text is stored as given and escaped only when written: < becomes &lt; and & becomes
        // &amp;.
        audio->addChild(XMLNode::elementWithNameStringValue("title", "a < b & c").get());
        audio->addChild(XMLNode::processingInstructionWithNameStringValue("note", "kept").get());
        EXPECT_FALSE(aid->rootDocument()) << "not attached to a document yet";
        // Making the root into a document attaches the whole built tree, aid included, to the new
        // document.
        auto doc = XMLNode::documentWithRootElement(root.get());
        weakDoc = doc;
        EXPECT_EQ(doc->XMLString(),
                  "<response><audio><aid>5</aid><title>a &lt; b &amp; c</title><?note kept?></audio></response>");
        EXPECT_EQ(doc->rootElement().get(), root.get());
    }
    ASSERT_TRUE(weakDoc.lock()) << "the kept element keeps its new document";
    EXPECT_EQ(aid->rootDocument().get(), weakDoc.lock().get());
    // aid is three levels down: document 0, response 1, audio 2, aid 3.
    EXPECT_EQ(aid->level(), 3u);
    aid = nullptr;
    // aid was the last wrapper holding the document, so releasing it frees the document.
    EXPECT_FALSE(weakDoc.lock());

    // Unattached trees belong to their top wrapper; an inner node kept keeps the whole tree.
    rt::Ref<XMLElement> inner;
    {
        auto top = XMLNode::elementWithName("top");
        inner = top->subelement("middle")->subelement("inner");
    }
    // top was dropped at the end of the block, yet inner still reaches it through two parents.
    EXPECT_EQ(inner->parent()->parent()->name(), "top");
    // Without a document, levels count from the top element at 0, so inner is at 2.
    EXPECT_EQ(inner->level(), 2u);
    // Built nodes that are never attached are freed with their wrapper (checked by the leak checker).
    XMLNode::elementWithNameURI("lost", "urn:lost");
    XMLNode::processingInstructionWithNameStringValue("lost", "pi");
}

TEST(XMLNodeTest, AttachingChecksThatTheNodeIsFree) {
    auto doc = parseXML("<r><a/><b/></r>");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    auto a = XMLElement::cast(root->childAtIndex(0).get());
    auto other = parseXML("<o/>");
    auto built = XMLNode::elementWithName("built");
    auto child = built->subelement("child");

    // a is already a child of root, so adding it again is refused.
    expectRaises([&] { root->addChild(a.get()); }, rt::NSInvalidArgumentException);
    expectRaises([&] { root->addChild(other->rootElement().get()); }, rt::NSInvalidArgumentException);
    // Adding built under its own child would make a cycle, and it is refused.
    expectRaises([&] { child->addChild(built.get()); }, rt::NSInvalidArgumentException);
    expectRaises([&] { doc->addChild(XMLNode::namespaceWithNameStringValue("p", "urn:p").get()); },
                 rt::NSInvalidArgumentException);
    expectRaises([&] { doc->addChild(doc.get()); }, rt::NSInvalidArgumentException);

    // A copy of another document's node is free to join.
    auto copied = rt::static_ref_cast<XMLElement>(other->rootElement()->copy());
    other = nullptr;
    root->addChild(copied.get());
    root->addChild(built.get());
    // Added nodes follow the existing children in the order of the calls.
    EXPECT_EQ(doc->XMLString(), "<r><a/><b/><o/><built><child/></built></r>");
    EXPECT_EQ(copied->rootDocument().get(), doc.get());
}

TEST(XMLNodeTest, CopiesOutliveTheirDocument) {
    rt::Ref<XMLElement> copy;
    {
        auto doc = parseXML("<r xmlns:p=\"urn:p\"><p:a k=\"v\"><b>text</b></p:a></r>");
        ASSERT_TRUE(doc);
        auto a = XMLElement::cast(doc->rootElement()->childAtIndex(0).get());
        copy = rt::static_ref_cast<XMLElement>(a->copy());
    }
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getClass(), XMLElement::staticClass());
    EXPECT_FALSE(copy->parent());
    EXPECT_EQ(copy->name(), "p:a");
    EXPECT_EQ(copy->URI(), "urn:p");
    EXPECT_EQ(copy->stringValue(), "text");
    // The copy declares p on itself, because the declaration was on r and r is not part of the
    // copy.
    EXPECT_EQ(copy->XMLString(), "<p:a xmlns:p=\"urn:p\" k=\"v\"><b>text</b></p:a>");
}

TEST(XMLNodeTest, ReplacingContentKeepsWrappedNodesValid) {
    auto doc = parseXML("<r><x xmlns:p=\"urn:p\"><p:y><z>deep</z></p:y>tail</x></r>");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    auto x = XMLElement::cast(root->childAtIndex(0).get());
    auto z = doc->nodeForXPathError("//z", nullptr);
    auto y = z->parent();
    // The qualified call runs the base setStringValue, which replaces the children; the p
    // declaration stays on x.
    x->XMLNode::setStringValue("replaced");
    EXPECT_EQ(x->XMLString(), "<x xmlns:p=\"urn:p\">replaced</x>");
    // The former children live on, detached, with their namespace declared again on their top.
    root->XMLNode::setStringValue("gone");
    EXPECT_EQ(doc->XMLString(), "<r>gone</r>");
    EXPECT_EQ(x->stringValue(), "replaced");
    // y keeps its prefixed name and URI even though its declaration was on x, and z's link to its
    // parent still holds.
    EXPECT_EQ(y->name(), "p:y");
    EXPECT_EQ(y->URI(), "urn:p");
    EXPECT_FALSE(y->parent());
    EXPECT_FALSE(y->rootDocument());
    EXPECT_EQ(z->parent().get(), y.get());
    EXPECT_EQ(z->stringValue(), "deep");
    EXPECT_EQ(y->XMLString(), "<p:y xmlns:p=\"urn:p\"><z>deep</z></p:y>");
    doc = nullptr;
    root = nullptr;
    x = nullptr;
    // z still reads its text after the document, the root and x have all been released.
    EXPECT_EQ(z->stringValue(), "deep");

    // The same within a copy, which has no document at all.
    auto source = parseXML("<r xmlns:q=\"urn:q\"><q:a><q:b>in</q:b></q:a></r>");
    auto tree = rt::static_ref_cast<XMLElement>(source->rootElement()->copy());
    source = nullptr;
    auto b = tree->nodeForXPathError("*/*", nullptr);
    ASSERT_TRUE(b);
    EXPECT_TRUE(tree->nodesForXPathError("//*", nullptr)) << "a tree without document has no root to search from";
    // Replacing the content detaches q:a and q:b, and b's wrapper must still be valid after tree
    // is released.
    tree->XMLNode::setStringValue("t");
    tree = nullptr;
    EXPECT_EQ(b->name(), "q:b");
    EXPECT_EQ(b->URI(), "urn:q");
}

TEST(XMLNodeTest, TextEditing) {
    auto doc = parseXML("<r>one<t>x</t></r>");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    auto one = root->childAtIndex(0);
    // On a text node, setStringValue replaces the text instead of appending.
    one->setStringValue("1 & 2");
    EXPECT_EQ(one->stringValue(), "1 & 2");
    root->setStringValue(" three");
    root->setStringValue(" four");
    EXPECT_EQ(root->stringValue(), "1 & 2x three four") << "an element appends text";
    auto t = root->elementForName("t");
    // The base version replaces t's content, and the < and > are escaped when written.
    t->XMLNode::setStringValue("<y>");
    EXPECT_EQ(t->XMLString(), "<t>&lt;y&gt;</t>");
    // An attribute node added through addChild is placed on root as an attribute, not as a child.
    root->addChild(rt::static_ref_cast<XMLNode>(parseXML("<o k=\"v\"/>")->rootElement()->attributeForName("k")->copy()).get());
    auto k = root->attributeForName("k");
    ASSERT_TRUE(k);
    // The stored value keeps the quote and the ampersand exactly as given.
    k->setStringValue("a\"b&c");
    EXPECT_EQ(k->stringValue(), "a\"b&c");

    // Text nodes added one after the other stay separate nodes, each still valid.
    auto holder = XMLNode::elementWithName("h");
    auto first = rt::static_ref_cast<XMLNode>(one->copy());
    auto second = rt::static_ref_cast<XMLNode>(one->copy());
    holder->addChild(first.get());
    holder->addChild(second.get());
    // The two copies are not merged into one text node, so holder has 2 children and first still
    // has holder as its parent.
    EXPECT_EQ(holder->childCount(), 2u);
    EXPECT_EQ(first->parent().get(), holder.get());
    EXPECT_EQ(holder->stringValue(), "1 & 21 & 2");

    // An element keeps its first attribute of a name.
    auto k2 = rt::static_ref_cast<XMLNode>(k->copy());
    k2->setStringValue("second");
    // root already has an attribute named k, so the copy is not added and stays without a parent.
    root->addChild(k2.get());
    EXPECT_EQ(root->attributeForName("k")->stringValue(), "a\"b&c");
    EXPECT_FALSE(k2->parent());
}

TEST(XMLNodeTest, BuildsDocumentsChildByChild) {
    auto doc = XMLNode::document();
    ASSERT_TRUE(doc);
    // An empty document has no root and writes as an empty string.
    EXPECT_FALSE(doc->rootElement());
    EXPECT_EQ(doc->XMLString(), "");
    doc->addChild(XMLNode::elementWithName("root").get());
    doc->insertChildAtIndex(XMLNode::processingInstructionWithNameStringValue("first", "1").get(), 0);
    // Index 9 is past the end of 2 children, and the node is appended at the end instead of
    // raising.
    doc->insertChildAtIndex(XMLNode::processingInstructionWithNameStringValue("last", "2").get(), 9);
    // XMLData writes the declaration, then each top-level child on its own line.
    EXPECT_EQ(doc->XMLData()->view(), "<?xml version=\"1.0\"?>\n<?first 1?>\n<root/>\n<?last 2?>\n");
    EXPECT_EQ(doc->childCount(), 3u);
    EXPECT_EQ(names(doc->children()), "root");
    auto root = doc->rootElement();
    auto a = root->subelement("a");
    a->setStringValue("x");
    // The wrapper returned by this subelement call is dropped at once. The pool keeps only root
    // and a, while gone stays in the tree.
    root->subelement("gone");
    auto pool = doc->nodePool();
    ASSERT_EQ(pool.size(), 2u) << "the wrappers that live: root and a";
    // The pool lists wrappers in the order they were created.
    EXPECT_EQ(pool[0].get(), root.get());
    EXPECT_EQ(pool[1].get(), a.get());
    EXPECT_EQ(doc->XMLString(), "<root><a>x</a><gone/></root>");
}

TEST(XMLNodeTest, WrapsRawLibxml2Nodes) {
    // A document node handed over is owned by its wrapper from then on.
    const char reply[] = "<r><a>1</a></r>";
    xmlDoc* raw = xmlReadMemory(reply, sizeof reply - 1, nullptr, "UTF-8", 0);
    ASSERT_TRUE(raw);
    auto doc = XMLNode::nodeWithLibXMLNodeFreeOnDealloc(reinterpret_cast<xmlNode*>(raw), false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->getClass(), XMLDocument::staticClass());
    EXPECT_EQ(doc->node(), reinterpret_cast<xmlNode*>(raw));
    auto a = doc->nodeForXPathError("//a", nullptr);
    EXPECT_EQ(a->rootDocument().get(), doc.get());
    // Wrapping a node that already has a wrapper returns that same wrapper.
    EXPECT_EQ(XMLNode::nodeWithLibXMLNodeFreeOnDealloc(a->node(), false).get(), a.get());
    // A null node gives a null wrapper.
    EXPECT_FALSE(XMLNode::nodeWithLibXMLNodeFreeOnDealloc(nullptr, false));

    // A node without parent handed over with freeOnDealloc goes with its wrapper.
    xmlNode* loose = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("loose"));
    xmlNewChild(loose, nullptr, reinterpret_cast<const xmlChar*>("inner"), reinterpret_cast<const xmlChar*>("v"));
    // Passing true hands ownership of the loose tree, inner child included, to the new wrapper.
    auto owner = XMLNode::nodeWithLibXMLNodeFreeOnDealloc(loose, true);
    ASSERT_TRUE(owner);
    auto inner = owner->childAtIndex(0);
    owner = nullptr;
    EXPECT_EQ(inner->parent()->name(), "loose") << "the inner node keeps the loose tree";
    EXPECT_EQ(inner->stringValue(), "v");

    // Kinds without a wrapper class yield nil.
    xmlNode* pi = xmlNewPI(reinterpret_cast<const xmlChar*>("p"), nullptr);
    // The factory returns nil for a processing instruction because no wrapper class matches it.
    EXPECT_FALSE(XMLNode::nodeWithLibXMLNodeFreeOnDealloc(pi, true));
    // The base class initializer still wraps the processing instruction and reports
    // ProcessingInstructionKind.
    auto plain = XMLNode::alloc()->initWithLibXMLNodeFreeOnDealloc(pi, true);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind(), XMLNode::ProcessingInstructionKind);
    // A wrapper class takes only its own kind of node.
    EXPECT_FALSE(XMLElement::alloc()->initWithLibXMLNodeFreeOnDealloc(pi, false));
    // a's node is an element, so the document class refuses it.
    EXPECT_FALSE(XMLDocument::alloc()->initWithLibXMLNodeFreeOnDealloc(a->node(), false));
}
