// One VK API reply as a small tree, written either as VK's XML ("/method/<name>.xml") or as its
// JSON ("/method/<name>"). Element names are the XML ones; a list becomes a JSON array.
#pragma once

#include <string>
#include <vector>

namespace mockvk {

class Reply {
public:
    // Building.
    static Reply object(std::string name);
    static Reply list(std::string name);  // written with list="true", as VK marks its lists
    static Reply text(std::string name, std::string value);
    static Reply number(std::string name, long long value);
    Reply& add(Reply child);
    Reply& addText(std::string name, std::string value);
    Reply& addNumber(std::string name, long long value);

    // A VK error: <error><error_code/><error_msg/><request_params/></error>.
    static Reply error(int code, const std::string& message, const std::string& method,
                       const std::vector<std::pair<std::string, std::string>>& params);

    // Writing the whole document.
    std::string toXml() const;
    std::string toJson() const;

    const std::string& name() const { return name_; }

private:
    enum class Kind { Object, List, Text, Number };
    Reply(Kind kind, std::string name) : kind_{kind}, name_{std::move(name)} {}
    void writeXml(std::string& out, int depth) const;
    void writeJsonValue(std::string& out) const;

    Kind kind_{Kind::Object};
    std::string name_;
    std::string value_;
    std::vector<Reply> children_;
};

}  // namespace mockvk
