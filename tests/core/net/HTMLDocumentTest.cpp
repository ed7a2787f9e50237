/*
 * Checks how HTMLDocument parses XHTML strings and byte data. A fragment is rooted at the first
 * element of its body, data is decoded with an explicit encoding argument, and bad input yields a
 * filled error. Malformed markup either parses or returns null, but never crashes. The last test
 * swaps libxml2's free function for FreedNodeTrap while parsing, and checks that no block is freed
 * twice.
 */
#include "core/net/HTMLDocument.h"
#include "core/net/XMLElement.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <set>

TEST(HTMLDocumentTest, AFragmentIsRootedAtTheFirstChildOfItsBody) {
    rt::Ref<NSError> error;
    auto doc = HTMLDocument::alloc()->initWithXHTMLStringOptionsError(
        "<p class=\"x\">Hello <b>wörld</b></p><p>second</p>", 0, &error);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(error);
    EXPECT_EQ(doc->kind(), XMLNode::HTMLDocumentKind);
    auto root = doc->rootElement();
    ASSERT_TRUE(root);
    // The first p becomes the root, with the document as its parent, and the second p is no longer
    // in the tree.
    EXPECT_EQ(root->name(), "p");
    EXPECT_EQ(root->stringValue(), "Hello wörld");
    EXPECT_EQ(root->attributeForName("class")->stringValue(), "x");
    EXPECT_EQ(root->parent().get(), doc.get());
    EXPECT_EQ(doc->nodesForXPathError("//p", nullptr)->size(), 1u) << "the rest of the body went with the html element";

    rt::Ref<NSError> failure;
    // An empty string fails with XMLErrorDomain code 1 and a non-empty description.
    EXPECT_FALSE(HTMLDocument::alloc()->initWithXHTMLStringOptionsError("", 0, &failure));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->domain()->equals("XMLErrorDomain"));
    EXPECT_EQ(failure->code(), 1);
    EXPECT_FALSE(failure->localizedDescription()->utf8().empty());
}

TEST(HTMLDocumentTest, ReadsPagesInTheirEncoding) {
    const std::string page =
        "<html><head><title>\xc2\xf5\xee\xe4</title></head><body>"
        "<form action=\"https://login.example/\"><input name=\"email\" value=\"\"><input name=\"a\" value=\"1\">"
        "</form><table>\n<tr>\n<td>cell</td>\n</tr>\n</table></body></html>";
    // The page is passed as raw bytes with an explicit encoding argument, and the title assertion
    // depends on that argument.
    auto doc = HTMLDocument::alloc()->initWithXHTMLDataEncodingOptionsError(NSData::dataWithBytes(page).get(), 11, 0,
                                                                            nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->nodeForXPathError("//title", nullptr)->stringValue(), "Вход");
    auto inputs = doc->nodesForXPathError("//form//input", nullptr);
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->size(), 2u);
    EXPECT_EQ(XMLElement::cast(doc->nodeForXPathError("//form", nullptr).get())->attributeForName("action")->stringValue(),
              "https://login.example/");
    // Whitespace-only text between the tags is dropped, so the table keeps a single child.
    EXPECT_EQ(doc->nodeForXPathError("//table", nullptr)->childCount(), 1u) << "blank text is dropped";

    // A copy keeps the HTMLDocument class and kind.
    auto copy = rt::static_ref_cast<XMLDocument>(doc->copy());
    EXPECT_EQ(copy->getClass(), HTMLDocument::staticClass());
    EXPECT_EQ(copy->kind(), XMLNode::HTMLDocumentKind);

    // Both a null and an empty data object fail with code -1 and an empty userInfo.
    for (const rt::Ref<NSData>& data : {rt::Ref<NSData>(), NSData::data()}) {
        rt::Ref<NSError> error;
        EXPECT_FALSE(HTMLDocument::alloc()->initWithXHTMLDataEncodingOptionsError(data.get(), 4, 0, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->userInfo()->count(), 0u);
    }
}

TEST(HTMLDocumentTest, TagSoupNeverCrashes) {
    // Each input is parsed both as a string and as data. Either result may be null, and only
    // non-null documents are used further.
    for (const char* soup : {"<<<>>><div><p></div></span>", "<table><tr><td>a<td>b</table></tr>", "</body></html>x",
                             "<a href='x>y</a>", "<!-- open", "\xff\xfe\xfd"}) {
        SCOPED_TRACE(soup);
        auto fromString = HTMLDocument::alloc()->initWithXHTMLStringOptionsError(soup, 0, nullptr);
        if (fromString) (void)fromString->XMLData();
        auto fromData = HTMLDocument::alloc()->initWithXHTMLDataEncodingOptionsError(
            NSData::dataWithBytes(std::string_view(soup)).get(), 4, 0, nullptr);
        if (fromData) (void)fromData->rootElement()->stringValue();
    }
}

namespace {

// While it is in scope, blocks that libxml2 frees are kept and made to read as namespace
// declarations, so that libxml2 code still looking at a freed node frees it a second time.
class FreedNodeTrap {
public:
    // Saves libxml2's current allocator functions and installs trap as the free function, keeping
    // the other three, and resets the flag for this scope.
    FreedNodeTrap() {
        twice() = false;
        xmlMemGet(&free_, &malloc_, &realloc_, &strdup_);
        xmlMemSetup(&FreedNodeTrap::trap, malloc_, realloc_, strdup_);
    }
    // Restores the saved functions first, then releases every kept block once through the real
    // free.
    ~FreedNodeTrap() {
        xmlMemSetup(free_, malloc_, realloc_, strdup_);
        for (void* p : kept()) free_(p);
        kept().clear();
    }
    static bool freedTwice() { return twice(); }

private:
    // These are function-local statics because trap is a plain function pointer and cannot reach
    // an instance.
    static std::set<void*>& kept() {
        static std::set<void*> blocks;
        return blocks;
    }
    static bool& twice() {
        static bool value = false;
        return value;
    }
    static void trap(void* p) {
        if (!p) return;
        // A pointer that is already kept means libxml2 freed the same block twice. The flag is set
        // and the block is left alone.
        if (!kept().insert(p).second) {
            twice() = true;
            return;
        }
        static xmlNs notADeclaration{};
        notADeclaration.type = XML_ELEMENT_NODE;
        // Blocks smaller than an xmlNs are kept but not rewritten, so no write goes past the
        // block.
        if (malloc_usable_size(p) < sizeof(xmlNs)) return;
        auto* ns = static_cast<xmlNs*>(p);
        // Only the xmlNs fields are written. With href and prefix null, the block carries no
        // strings of its own.
        ns->next = &notADeclaration;
        ns->type = XML_NAMESPACE_DECL;
        ns->href = nullptr;
        ns->prefix = nullptr;
    }

    xmlFreeFunc free_{};
    xmlMallocFunc malloc_{};
    xmlReallocFunc realloc_{};
    xmlStrdupFunc strdup_{};
};

}  // namespace

TEST(HTMLDocumentTest, RootingAtTheBodyLeavesNothingPointingAtTheFreedHtmlElement) {
    rt::Ref<HTMLDocument> doc;
    {
        // The trap covers only the parse, and the document is used after the trap is gone.
        FreedNodeTrap trap;
        doc = HTMLDocument::alloc()->initWithXHTMLStringOptionsError("<p>one</p><p>two</p>", 0, nullptr);
        EXPECT_FALSE(FreedNodeTrap::freedTwice());
    }
    ASSERT_TRUE(doc);
    // The root is the first p, read after the normal free function is restored.
    EXPECT_EQ(doc->rootElement()->stringValue(), "one");
}
