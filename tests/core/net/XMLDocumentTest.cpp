/*
 * Exercises XMLDocument end to end: parsing, XPath lookup, error reporting, loading from file and
 * URL, writing and copying. Most tests parse a reply through tn_test::parseXML, query it with
 * nodesForXPathError or elementForName, and compare the text that comes back. Failure tests pass
 * an NSError out-parameter and check its domain, code and localizedDescription. They also check
 * that a stale error is cleared on success and that one parse's libxml2 messages do not reach the
 * next parse. Lifetime tests keep nodes after the document's scope ends and use a weak reference
 * to see when the document is freed.
 */
#include "core/net/NSStringHTML.h"
#include "core/net/XMLDocument.h"
#include "core/net/XMLElement.h"
#include "core/net/XMLTesting.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>

namespace {

using tn_test::parseXML;

// A VK reply as the API sends it: titles carry HTML entities inside the XML text.
constexpr std::string_view kAudioReply = R"(<?xml version="1.0" encoding="utf-8"?>
<response list="true">
 <audio>
  <aid>101</aid><owner_id>7</owner_id>
  <artist>AC&amp;amp;DC</artist>
  <title>&amp;#1058;&amp;#1080;&amp;#1093;&amp;#1086; &amp;laquo;Live&amp;raquo;</title>
  <duration>215</duration><url>http://cs1.example/a.mp3</url>
 </audio>
 <audio>
  <aid>102</aid><artist>Plain</artist><title>Two</title><duration>abc</duration>
 </audio>
 <audio>
  <aid>103</aid><artist>Three</artist><title>Three</title>
 </audio>
</response>)";

// Returns the string value of the first child element named child, or the marker "<missing>" when
// there is none. A missing element then makes EXPECT_EQ fail with a readable value instead of
// dereferencing null.
std::string text(const rt::Ref<XMLElement>& element, std::string_view child) {
    auto found = element->elementForName(child);
    return found ? found->stringValue() : "<missing>";
}

// Owns a fresh directory under /tmp for the length of one test. The destructor removes it with
// everything written inside, so files made by file() need no cleanup of their own.
class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array,
        // not a string literal.
        char pattern[] = "/tmp/tn-xml-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // Writes contents in binary mode so the bytes pass unchanged, and returns the full path. The
    // stream is a temporary that closes at the end of the statement, so the file is complete
    // before the path is used.
    std::string file(const std::string& name, std::string_view contents) const {
        const std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

TEST(XMLDocumentTest, ReadsAudioElementsAsTheSongModelDoes) {
    // Starts with a non-null error so the test can tell that a successful parse resets the
    // out-parameter instead of leaving it untouched.
    rt::Ref<NSError> error = NSError::errorWithDomain("stale", 9, "stale");
    auto doc = parseXML(kAudioReply, &error);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(error) << "success clears the error out-parameter";

    // Passing nullptr as the error means no error is wanted; the three audio elements come back in
    // document order.
    auto audios = doc->nodesForXPathError("//audio", nullptr);
    ASSERT_TRUE(audios);
    ASSERT_EQ(audios->size(), 3u);
    // cast yields null for a node that is not an element; the combined assertion below catches
    // that before any member call.
    auto first = XMLElement::cast((*audios)[0].get());
    auto second = XMLElement::cast((*audios)[1].get());
    auto third = XMLElement::cast((*audios)[2].get());
    ASSERT_TRUE(first && second && third);

    // The XML layer yields the text with the entities VK put in it; the HTML layer decodes them.
    EXPECT_EQ(text(first, "artist"), "AC&amp;DC");
    // Worked through: AC&amp;amp;DC in the source becomes AC&amp;DC after XML parsing and AC&DC
    // after HTML decoding.
    EXPECT_EQ(HTML::stringByDecodingHTMLEntities(NSString::with(text(first, "artist")).get())->utf8(), "AC&DC");
    // The title mixes numeric character references with the named laquo and raquo, so both kinds
    // of entity are checked here.
    EXPECT_EQ(HTML::stringByDecodingHTMLEntities(NSString::with(text(first, "title")).get())->utf8(),
              "Тихо «Live»");
    EXPECT_EQ(text(first, "aid"), "101");
    EXPECT_EQ(text(first, "url"), "http://cs1.example/a.mp3");

    // Durations: a number, text that is none, and a missing element.
    EXPECT_EQ(NSString::with(text(first, "duration"))->intValue(), 215);
    EXPECT_EQ(text(second, "duration"), "abc");
    // intValue of "abc" is 0, so a non-numeric duration cannot be told apart from a zero one by
    // its value alone.
    EXPECT_EQ(NSString::with(text(second, "duration"))->intValue(), 0);
    // The third audio has no duration element at all, and elementForName returns null for it
    // rather than an empty element.
    EXPECT_FALSE(third->elementForName("duration"));
    EXPECT_FALSE(third->elementForName("lyrics_id"));
}

TEST(XMLDocumentTest, ParseFailuresAreErrorsInXMLErrorDomain) {
    struct Case {
        const char* name;
        std::string_view bytes;
        bool libxml2Message;
    };
    // libxml2Message says whether the message should come from libxml2 or be the generic "Unknown
    // error"; in this table only the empty input expects the generic one.
    const Case cases[] = {
        {"zero length", "", false},
        {"declaration only", "<?xml version=\"1.0\"?>", true},
        {"comment only", "<!-- nothing here -->", true},
        {"plain text", "Bad Gateway", true},
        {"binary", std::string_view("\xff\xfe\x00\x01\x02<", 6), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Ref<NSError> error;
        // Every case must fail with an error in XMLErrorDomain and code 1, whatever kind of input
        // caused it.
        EXPECT_FALSE(parseXML(c.bytes, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->domain()->equals("XMLErrorDomain"));
        EXPECT_EQ(error->code(), 1);
        const std::string message = error->localizedDescription()->utf8();
        if (c.libxml2Message) EXPECT_NE(message, "Unknown error");
        else EXPECT_EQ(message, "Unknown error");
        EXPECT_FALSE(message.empty());
    }
    rt::Ref<NSError> error;
    // A null data pointer with an out-parameter also fails and gets the generic message, the same
    // as zero-length input.
    EXPECT_FALSE(XMLDocument::alloc()->initWithDataOptionsError(nullptr, 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription()->utf8(), "Unknown error");
    // No out-parameter: still just nil.
    EXPECT_FALSE(parseXML("<?xml version=\"1.0\"?>"));
}

TEST(XMLDocumentTest, AnEarlierErrorDoesNotLeakIntoALaterFailure) {
    // A reply repaired by recovery leaves libxml2 errors behind; they belong to that parse only.
    auto repaired = parseXML("<response><audio><aid>5</aid>");
    // The unclosed tags are accepted because parseXML recovers, so the document exists even though
    // libxml2 recorded errors.
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->nodeForXPathError("//aid", nullptr)->stringValue(), "5");
    rt::Ref<NSError> error;
    // This empty parse comes right after the recovered one and must get the generic message; a
    // libxml2 message here would be the previous parse's error showing through.
    EXPECT_FALSE(parseXML("", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription()->utf8(), "Unknown error");
}

TEST(XMLDocumentTest, MalformedRepliesNeverCrash) {
    const std::string_view inputs[] = {
        "<a><b></a></b>", "<a attr=\"unterminated><b/></a>", "<a>&undefined;</a>", "<a><![CDATA[x</a>",
        "<a xmlns:p=\"\"><p:b/></a>", "<a>\xc3\x28 broken utf-8</a>", "<a><b><c><d>", "</a>", "<a b='1' b='2'/>",
        std::string_view("<a>nul\0inside</a>", 17),
    };
    // Each input either fails with code 1 or parses. When it parses, every node from //node() is
    // read through stringValue, XMLString and name, and the document is written out, so the whole
    // of a recovered tree gets read.
    for (std::string_view input : inputs) {
        SCOPED_TRACE(std::string(input));
        rt::Ref<NSError> error;
        auto doc = parseXML(input, &error);
        if (!doc) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), 1);
            continue;
        }
        // //node() selects every child node of any kind under the document, not only elements.
        auto all = doc->nodesForXPathError("//node()", nullptr);
        ASSERT_TRUE(all);
        for (const auto& node : *all) {
            (void)node->stringValue();
            (void)node->XMLString();
            (void)node->name();
        }
        (void)doc->XMLData();
    }
}

TEST(XMLDocumentTest, EntityDeclarationsAreNeitherLoadedNorExpanded) {
    TempDir dir;
    const std::string secret = dir.file("secret.txt", "SECRET");
    // The DOCTYPE declares an external entity that points at the secret file, plus a chain of
    // internal ones: a is 10 characters, b is ten a's, c is ten b's. Expanded, c alone would be
    // 1000 characters.
    const std::string reply = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + secret +
                              "\"><!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><t>x&ext;y</t><u>&c;</u></r>";
    auto doc = parseXML(reply);
    ASSERT_TRUE(doc);
    // With &ext; neither loaded nor substituted, t holds only the literal characters around it: x,
    // then y.
    EXPECT_EQ(doc->nodeForXPathError("//t", nullptr)->stringValue(), "xy");
    EXPECT_EQ(doc->rootElement()->stringValue().find("SECRET"), std::string::npos);
    // Under 100 characters shows that &c; was not expanded, since expanding it would give 1000.
    EXPECT_LT(doc->rootElement()->stringValue().size(), 100u);
}

TEST(XMLDocumentTest, ReadsBytesInTheGivenEncoding) {
    // "Ёлка" in windows-1251.
    const std::string bytes = "<?xml version=\"1.0\"?><t>\xa8\xeb\xea\xe0</t>";
    // 11 is passed as the encoding, and the expected string shows that the four high bytes were
    // converted to UTF-8 instead of being read as UTF-8.
    auto doc = XMLDocument::alloc()->initWithDataEncodingOptionsError(NSData::dataWithBytes(bytes).get(), 11, 0, nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->rootElement()->stringValue(), "Ёлка");
}

TEST(XMLDocumentTest, ParsesStringsWithoutRecovery) {
    auto doc = XMLDocument::alloc()->initWithXMLStringOptionsError("<a>Привет</a>", 0, nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->rootElement()->stringValue(), "Привет");
    rt::Ref<NSError> error;
    // Mismatched tags make the string form fail, and the message comes from libxml2, not the
    // generic text.
    EXPECT_FALSE(XMLDocument::alloc()->initWithXMLStringOptionsError("<a><b></a>", 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1);
    EXPECT_NE(error->localizedDescription()->utf8(), "Unknown error");
}

TEST(XMLDocumentTest, ReadsFileURLsAndReportsReadingErrors) {
    TempDir dir;
    const std::string file = dir.file("reply.xml", "<lfm><image size=\"large\">http://img/x.png</image></lfm>");
    rt::Ref<NSError> error;
    // A readable file URL succeeds and leaves error null.
    auto doc = XMLDocument::alloc()->initWithContentsOfURLOptionsError(
        NSURL::fileURLWithPath(NSString::with(file).get()).get(), 0, &error);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(error);
    EXPECT_EQ(doc->nodeForXPathError("//image", nullptr)->stringValue(), "http://img/x.png");

    // error is reused across the three failures. Each call overwrites it, so each assertion sees
    // only its own call's error: 260 for a missing file, then 262.
    EXPECT_FALSE(XMLDocument::alloc()->initWithContentsOfURLOptionsError(
        NSURL::fileURLWithPath(NSString::with(dir.path() + "/missing.xml").get()).get(), 0, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->domain()->equals("NSCocoaErrorDomain"));
    EXPECT_EQ(error->code(), 260);

    // An http URL fails with code 262, which differs from the 260 of a missing file.
    EXPECT_FALSE(XMLDocument::alloc()->initWithContentsOfURLOptionsError(
        NSURL::URLWithString("http://127.0.0.1:9/reply.xml").get(), 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 262);

    // A file that is read but is no XML fails as parsing does.
    const std::string junk = dir.file("junk.xml", "not xml");
    EXPECT_FALSE(XMLDocument::alloc()->initWithContentsOfURLOptionsError(
        NSURL::fileURLWithPath(NSString::with(junk).get()).get(), 0, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->domain()->equals("XMLErrorDomain"));
}

TEST(XMLDocumentTest, AKeptNodeKeepsItsDocumentAlive) {
    rt::Weak<XMLDocument> weakDoc;
    rt::Ref<XMLNode> title;
    rt::Ref<XMLNode> attribute;
    {
        auto doc = parseXML(kAudioReply);
        ASSERT_TRUE(doc);
        weakDoc = doc;
        // Both nodes are taken while doc is still alive. After the block only title and attribute
        // hold references.
        title = doc->nodeForXPathError("//audio[1]/title", nullptr);
        attribute = doc->nodeForXPathError("/response/@list", nullptr);
    }
    ASSERT_TRUE(title);
    EXPECT_TRUE(weakDoc.lock()) << "the kept node holds its document";
    // The title still starts with the numeric reference, because nodes give XML-decoded text with
    // no HTML decoding.
    EXPECT_EQ(title->stringValue().substr(0, 6), "&#1058");
    EXPECT_EQ(attribute->stringValue(), "true");
    EXPECT_EQ(title->rootDocument().get(), weakDoc.lock().get());
    auto sibling = title->nodeForXPathError("../aid", nullptr);
    ASSERT_TRUE(sibling);
    EXPECT_EQ(sibling->stringValue(), "101");
    // Releasing the element wrappers alone is not enough: the attribute wrapper still holds the
    // document.
    title = nullptr;
    sibling = nullptr;
    EXPECT_TRUE(weakDoc.lock());
    attribute = nullptr;
    EXPECT_FALSE(weakDoc.lock()) << "the document goes with its last node";
}

TEST(XMLDocumentTest, OneWrapperPerNodeWhileItLives) {
    auto doc = parseXML(kAudioReply);
    ASSERT_TRUE(doc);
    // Two different XPath expressions that reach the same node return one wrapper object, not two
    // wrappers over the same libxml2 node.
    auto a = doc->nodeForXPathError("//audio[2]", nullptr);
    auto b = doc->nodeForXPathError("/response/audio[2]", nullptr);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(doc->rootElement()->elementsForName("audio")[1].get(), a.get());
    EXPECT_EQ(a->parent().get(), doc->rootElement().get());
    // The root element's parent is the document wrapper itself, and the XPath "/" also yields the
    // document.
    EXPECT_EQ(doc->rootElement()->parent().get(), doc.get());
    EXPECT_EQ(doc->nodeForXPathError("/", nullptr).get(), doc.get());

    // nodePool lists the live wrappers the document tracks; a must be among them because the test
    // still holds it.
    auto pool = doc->nodePool();
    EXPECT_NE(std::find_if(pool.begin(), pool.end(), [&](const auto& n) { return n.get() == a.get(); }), pool.end());
}

TEST(XMLDocumentTest, WritesXMLText) {
    auto doc = parseXML("<r a=\"1\"><t>x &amp; y</t><!--c--></r>");
    ASSERT_TRUE(doc);
    // XMLString writes no declaration and no trailing newline; XMLData adds both and names UTF-8.
    EXPECT_EQ(doc->XMLString(), "<r a=\"1\"><t>x &amp; y</t><!--c--></r>");
    auto data = doc->XMLData();
    EXPECT_EQ(data->view(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\"><t>x &amp; y</t><!--c--></r>\n");
    EXPECT_EQ(doc->description().rfind("<XMLDocument 0x", 0), 0u);
    // description begins with the class name and address and ends with an indented form in which
    // each child is on its own line.
    EXPECT_NE(doc->description().find("]> <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\">\n  <t>x &amp; y</t>"),
              std::string::npos);
    EXPECT_EQ(doc->kind(), XMLNode::DocumentKind);
}

TEST(XMLDocumentTest, CopiesAreIndependentDocuments) {
    auto doc = parseXML("<r><t>one</t></r>");
    ASSERT_TRUE(doc);
    auto copy = rt::static_ref_cast<XMLDocument>(doc->copy());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), doc.get());
    EXPECT_EQ(copy->getClass(), XMLDocument::staticClass());
    // The qualified call picks the base setStringValue, which replaces t's content. XMLElement's
    // own version appends, as TextEditing shows.
    copy->rootElement()->elementForName("t")->XMLNode::setStringValue("two");
    EXPECT_EQ(copy->rootElement()->stringValue(), "two");
    EXPECT_EQ(doc->rootElement()->stringValue(), "one");
    auto t = copy->nodeForXPathError("//t", nullptr);
    // t keeps the copy alive after the last direct reference is dropped, the same rule as for
    // parsed documents.
    copy = nullptr;
    EXPECT_EQ(t->stringValue(), "two");
}
