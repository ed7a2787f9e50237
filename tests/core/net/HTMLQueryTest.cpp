/*
 * Checks the HTML and XML query wrapper from end to end. A page is parsed from raw bytes and
 * searched with XPath, and the elements found are read for tag names, text, attributes, children
 * and form fields. The tests cover the first form on a page, empty and non-node-set results,
 * indices past the end, searches relative to an element, and elements that outlive the query that
 * made them.
 */
#include "core/net/HTMLQuery.h"
#include "core/net/HTMLQueryElement.h"
#include "core/net/HTMLQueryElementAttribute.h"
#include "core/net/HTMLQueryXPathResult.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The view is copied into a data object without a terminating zero and handed to the HTML
// constructor; an empty view leads to a null query (see EmptyDataAndXML).
rt::Ref<HTMLQuery> page(std::string_view html) { return HTMLQuery::htmlQueryWithHTMLData(NSData::dataWithBytes(html).get()); }

std::string field(NSDictionary* fields, const char* name) {
    NSObject* value = fields->objectForKey(NSString::with(name).get());
    // description() gives the text form of whatever object is stored, and a missing key reads as
    // "<nil>", so an absent field and an empty one compare differently.
    return value ? value->description() : "<nil>";
}

// The name dup appears once in each form. The first form also has a text input with an empty value
// and a submit input with no name, so only lg_h, dup and other are named fields with values.
const char* kTwoForms =
    "<html><body>"
    "<form method=\"post\" action=\"https://login.example/login?act=login\">"
    "<input type=\"hidden\" name=\"lg_h\" value=\"abc\">"
    "<input type=\"hidden\" name=\"dup\" value=\"first\">"
    "<input type=\"text\" name=\"email\" value=\"\">"
    "<input type=\"submit\" value=\"Log in\">"
    "</form>"
    "<p>between</p>"
    "<form action=\"/second\"><input name=\"dup\" value=\"second\"><input name=\"other\" value=\"x&amp;y\"></form>"
    "</body></html>";

TEST(HTMLQueryTest, FirstFormAndTheFieldsOfEveryForm) {
    rt::Ref<HTMLQuery> query = page(kTwoForms);
    ASSERT_TRUE(query);
    // form() returns the first form in document order, so its action is the one on the login form.
    rt::Ref<HTMLQueryElement> form = query->form();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->objectForKey("action").value_or("<nil>"), "https://login.example/login?act=login");

    // Although called on the first form, the dictionary holds inputs from both forms: 3 entries,
    // with email dropped for its empty value and the unnamed submit skipped.
    rt::Ref<NSMutableDictionary> fields = form->dictionaryWithFormFields();
    EXPECT_EQ(fields->count(), 3u);
    EXPECT_EQ(field(fields.get(), "lg_h"), "abc");
    EXPECT_EQ(field(fields.get(), "dup"), "second");  // the later input wins, from the other form
    // The parser has already decoded x&amp;y to x&y before the value reaches the dictionary.
    EXPECT_EQ(field(fields.get(), "other"), "x&y");
    EXPECT_EQ(field(fields.get(), "email"), "<nil>");  // empty value left out
}

TEST(HTMLQueryTest, PageWithoutForm) {
    rt::Ref<HTMLQuery> query = page("<html><body><p>Access Anytime</p></body></html>");
    ASSERT_TRUE(query);
    EXPECT_FALSE(query->form());
    // A valid expression that matches nothing still gives a result object; null is kept for
    // expressions that cannot be evaluated.
    rt::Ref<HTMLQueryXPathResult> none = query->searchWithXPathQuery("//form");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(none->count(), 0u);
    EXPECT_FALSE(none->firstElement());
    EXPECT_TRUE(none->array().empty());
}

TEST(HTMLQueryTest, ResultsByIndexAndBadExpressions) {
    rt::Ref<HTMLQuery> query = page(kTwoForms);
    rt::Ref<HTMLQueryXPathResult> inputs = query->searchWithXPathQuery("//input");
    ASSERT_TRUE(inputs);
    // The six inputs are in document order, four from the first form and two from the second, so
    // index 5 is the one named other.
    ASSERT_EQ(inputs->count(), 6u);
    // An index equal to the count is one past the end and yields null.
    EXPECT_FALSE(inputs->objectAtIndex(inputs->count()));
    EXPECT_EQ(inputs->objectAtIndex(5)->objectForKey("name").value_or(""), "other");
    EXPECT_EQ(inputs->array().size(), 6u);

    EXPECT_FALSE(query->searchWithXPathQuery("//input[")); // cannot be evaluated
    EXPECT_FALSE(query->peekAtSearchWithXPathQuery("]]"));
    // A number is no node set.
    rt::Ref<HTMLQueryXPathResult> number = query->searchWithXPathQuery("count(//input)");
    ASSERT_TRUE(number);
    EXPECT_TRUE(number->isEmpty());
    EXPECT_EQ(number->count(), 0u);
}

TEST(HTMLQueryTest, ElementsTextAttributesAndChildren) {
    rt::Ref<HTMLQuery> query = page("<html><body><div id=\"a\" class=\"x\" title=\"\">Hello <b>big</b> world</div></body></html>");
    rt::Ref<HTMLQueryElement> div = query->peekAtSearchWithXPathQuery("//div");
    ASSERT_TRUE(div);
    EXPECT_EQ(div->tagName(), "div");
    EXPECT_EQ(div->content(), "Hello big world");
    // Attributes keep their source order (id, class, title), so index 1 is class and index 2 is
    // the empty title.
    EXPECT_EQ(div->attributeCount(), 3u);
    std::vector<rt::Ref<HTMLQueryElementAttribute>> attributes = div->allAttributes();
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[1]->name(), "class");
    EXPECT_EQ(attributes[2]->value(), "");
    EXPECT_EQ(attributes[0]->parentElement(), div.get());
    EXPECT_EQ(field(div->attributes().get(), "id"), "a");
    EXPECT_FALSE(div->objectForKey("missing"));
    // An attribute that is present but empty gives an engaged empty optional, while a missing one
    // gives no value.
    EXPECT_EQ(div->objectForKey("title").value_or("<nil>"), "");

    // Text nodes count as children: "Hello ", <b> and " world" make three, and a text node reports
    // the tag name "text".
    EXPECT_EQ(div->childrenCount(), 3u);
    std::vector<rt::Ref<HTMLQueryElement>> children = div->children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]->tagName(), "text");
    EXPECT_EQ(children[1]->tagName(), "b");
    EXPECT_EQ(children[1]->parent(), div.get());
    EXPECT_EQ(div->firstChild()->content(), "Hello ");
    EXPECT_FALSE(div->parent());

    // Searches from an element are relative to it.
    EXPECT_EQ(div->peekAtSearchWithXPathQuery("b")->content(), "big");
    // Relative to the b element, "b" looks for a b child of b, and there is none.
    EXPECT_FALSE(children[1]->peekAtSearchWithXPathQuery("b"));
}

TEST(HTMLQueryTest, ElementsKeepTheirDocument) {
    rt::Ref<HTMLQueryElement> kept;
    rt::Ref<HTMLQueryElementAttribute> attribute;
    {
        // The query is released at the closing brace. kept and attribute must keep the parsed
        // document alive, and the absolute search for //p from kept still reaches the whole page.
        rt::Ref<HTMLQuery> query = page(kTwoForms);
        kept = query->form()->children().at(0);
        // The hidden input's attributes are type, name and value, so index 1 is name, whose value
        // is lg_h.
        attribute = kept->allAttributes().at(1);
    }
    EXPECT_EQ(kept->objectForKey("name").value_or(""), "lg_h");
    EXPECT_EQ(attribute->value(), "lg_h");
    EXPECT_EQ(kept->peekAtSearchWithXPathQuery("//p")->content(), "between");
}

TEST(HTMLQueryTest, EmptyDataAndXML) {
    EXPECT_FALSE(page(""));
    // Null data is rejected like empty data, giving no query.
    EXPECT_FALSE(HTMLQuery::alloc()->initWithHTMLData(nullptr));
    // The second item and the response element are never closed; XML parsing recovers and keeps
    // both items.
    rt::Ref<HTMLQuery> xml = HTMLQuery::htmlQueryWithXMLData(
        NSData::dataWithBytes(std::string_view("<response><item n=\"1\">one</item><item n=\"2\">two")).get());
    ASSERT_TRUE(xml);  // recovered
    rt::Ref<HTMLQueryXPathResult> items = xml->searchWithXPathQuery("/response/item");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->count(), 2u);
    EXPECT_EQ(items->objectAtIndex(1)->content(), "two");
    EXPECT_EQ(items->objectAtIndex(0)->objectForKey("n").value_or(""), "1");
}

}  // namespace
