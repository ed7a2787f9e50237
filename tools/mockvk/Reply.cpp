/*
 * Builds a reply tree whose nodes are objects, lists, or text and number leaves, then writes it
 * out either way. writeXml indents one space per level and marks lists. writeJsonValue turns
 * objects into JSON objects keyed by child name, and lists into arrays that drop the child names.
 * Numbers are stored as decimal text when built, so both writers emit the same digits.
 */
#include "mockvk/Reply.h"

#include "mockvk/Text.h"

namespace mockvk {

Reply Reply::object(std::string name) { return Reply(Kind::Object, std::move(name)); }
Reply Reply::list(std::string name) { return Reply(Kind::List, std::move(name)); }

Reply Reply::text(std::string name, std::string value) {
    Reply r(Kind::Text, std::move(name));
    r.value_ = std::move(value);
    return r;
}

Reply Reply::number(std::string name, long long value) {
    Reply r(Kind::Number, std::move(name));
    r.value_ = std::to_string(value);
    return r;
}

// Returns the parent so that calls can chain, as error does when it builds each param.
Reply& Reply::add(Reply child) {
    children_.push_back(std::move(child));
    return *this;
}

Reply& Reply::addText(std::string name, std::string value) { return add(text(std::move(name), std::move(value))); }
Reply& Reply::addNumber(std::string name, long long value) { return add(number(std::move(name), value)); }

Reply Reply::error(int code, const std::string& message, const std::string& method,
                   const std::vector<std::pair<std::string, std::string>>& params) {
    Reply e = object("error");
    e.addNumber("error_code", code);
    e.addText("error_msg", message);
    Reply echoed = list("request_params");
    // The echo always starts with oauth=1 and the method, then the caller's parameters in their
    // given order; entries with an empty key are skipped.
    echoed.add(object("param").addText("key", "oauth").addText("value", "1"));
    echoed.add(object("param").addText("key", "method").addText("value", method));
    for (const auto& [key, value] : params) {
        // The token is never echoed back.
        if (key.empty() || key == "access_token") continue;
        echoed.add(object("param").addText("key", key).addText("value", value));
    }
    e.add(std::move(echoed));
    return e;
}

std::string Reply::toXml() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    writeXml(out, 0);
    return out;
}

void Reply::writeXml(std::string& out, int depth) const {
    std::string indent(static_cast<std::size_t>(depth), ' ');
    out += indent + "<" + name_;
    if (kind_ == Kind::List) out += " list=\"true\"";
    // A text or number node is written as a leaf, and any children it was given are not written.
    if (kind_ == Kind::Text || kind_ == Kind::Number) {
        out += ">" + text::xmlEscape(value_) + "</" + name_ + ">\n";
        return;
    }
    // An object or list with no children is self-closed, for example <items list="true"/>.
    if (children_.empty()) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    for (const Reply& child : children_) child.writeXml(out, depth + 1);
    out += indent + "</" + name_ + ">\n";
}

std::string Reply::toJson() const {
    // The root's name becomes the single key of the outer object, for example {"error":{...}}.
    std::string out = "{\"" + text::jsonEscape(name_) + "\":";
    writeJsonValue(out);
    out += "}";
    return out;
}

void Reply::writeJsonValue(std::string& out) const {
    switch (kind_) {
    case Kind::Text: out += "\"" + text::jsonEscape(value_) + "\""; return;
    // Written unquoted, since value_ came from std::to_string.
    case Kind::Number: out += value_; return;
    case Kind::List: {
        out += "[";
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (i) out += ",";
            children_[i].writeJsonValue(out);
        }
        out += "]";
        return;
    }
    case Kind::Object: {
        out += "{";
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (i) out += ",";
            // Duplicate child names produce duplicate JSON keys; nothing merges them.
            out += "\"" + text::jsonEscape(children_[i].name_) + "\":";
            children_[i].writeJsonValue(out);
        }
        out += "}";
        return;
    }
    }
}

}  // namespace mockvk
