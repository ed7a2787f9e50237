// Feeds arbitrary bytes as a sign-in page to the HTML reader (or, by the first byte, as XML) and
// takes the form out of it as the sign-in flow does: the first form, its action, and the fields
// of every named input with a value. The fields are what a walk of the page's input elements
// says (a later input of the same name wins); the form is the page's first; every element read
// stays valid while its page lives, and a search that cannot be evaluated is nil, never a crash.
#include "FuzzTarget.h"

#include "core/net/HTMLQuery.h"
#include "core/net/HTMLQueryElement.h"
#include "core/net/HTMLQueryElementAttribute.h"
#include "core/net/HTMLQueryXPathResult.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <libxml/tree.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr size_t kMostHTMLNodesWalked = 4000;

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (a->name && xmlStrcmp(a->name, BAD_CAST name) == 0) {
            xmlChar* text = xmlNodeListGetString(node->doc, a->children, 1);
            std::string value = text ? reinterpret_cast<const char*>(text) : "";
            xmlFree(text);
            return value;
        }
    }
    return std::nullopt;
}

// The elements of that name without a namespace, in document order.
void elementsNamed(const xmlNode* node, const char* name, std::vector<const xmlNode*>& out) {
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (!c->ns && xmlStrcmp(c->name, BAD_CAST name) == 0) out.push_back(c);
        elementsNamed(c, name, out);
    }
}

void walkHTML(HTMLQueryElement* element, size_t& visited) {
    if (!element || ++visited > kMostHTMLNodesWalked) return;
    element->content();
    element->tagName();
    element->attributes();
    for (const rt::Ref<HTMLQueryElementAttribute>& a : element->allAttributes()) {
        TN_FUZZ_CHECK(element->objectForKey(a->name()).has_value());
        a->value();
    }
    TN_FUZZ_CHECK(element->allAttributes().size() == element->attributeCount());
    std::vector<rt::Ref<HTMLQueryElement>> children = element->children();
    TN_FUZZ_CHECK(children.size() == element->childrenCount());
    for (const rt::Ref<HTMLQueryElement>& child : children) {
        TN_FUZZ_CHECK(child->parent() == element);
        walkHTML(child.get(), visited);
    }
}

}  // namespace

TN_FUZZ_TARGET(html_scraping) {
    rt::AutoreleasePool pool;
    if (size == 0) return 0;
    const bool isXML = data[0] & 1;
    tn_fuzz::InputReader input(data + 1, size - 1);
    const std::string_view expression = input.piece('\n');
    const std::string_view page = input.remaining();
    rt::Ref<NSData> bytes = NSData::dataWithBytesNoCopy(const_cast<char*>(page.data()), page.size(), false);

    rt::Ref<HTMLQuery> query = HTMLQuery::alloc()->initWithDataIsXML(bytes.get(), isXML);
    if (!query) return 0;
    const xmlNode* top = reinterpret_cast<const xmlNode*>(query->xmlDocument());

    std::vector<const xmlNode*> forms, inputs;
    elementsNamed(top, "form", forms);
    elementsNamed(top, "input", inputs);
    rt::Ref<HTMLQueryElement> form = query->form();
    TN_FUZZ_CHECK(forms.empty() ? !form : form && form->node() == forms.front());

    std::map<std::string, std::string> expected;
    for (const xmlNode* field : inputs) {
        std::optional<std::string> name = attribute(field, "name"), value = attribute(field, "value");
        if (name && !name->empty() && value && !value->empty()) expected[NSString::with(*name)->utf8()] = NSString::with(*value)->utf8();
    }
    if (form) {
        form->objectForKey("action");
        rt::Ref<NSMutableDictionary> fields = form->dictionaryWithFormFields();
        TN_FUZZ_CHECK(fields && fields->count() == expected.size());
        for (auto [key, value] : *fields) {
            auto it = expected.find(key->description());
            TN_FUZZ_CHECK(it != expected.end() && it->second == value->description());
        }
        size_t visited = 0;
        walkHTML(form.get(), visited);
    }

    for (std::string_view xpath : {std::string_view("//input"), std::string_view("//*"), expression}) {
        rt::Ref<HTMLQueryXPathResult> result = query->searchWithXPathQuery(xpath);
        query->peekAtSearchWithXPathQuery(xpath);
        if (!result) continue;
        TN_FUZZ_CHECK(result->isEmpty() == (result->count() == 0));
        TN_FUZZ_CHECK(!result->objectAtIndex(result->count()));
        TN_FUZZ_CHECK(result->array().size() == result->count());
        size_t visited = 0;
        if (rt::Ref<HTMLQueryElement> first = result->firstElement()) {
            walkHTML(first.get(), visited);
            first->searchWithXPathQuery(xpath);
            first->peekAtSearchWithXPathQuery("..");
        }
    }
    return 0;
}
