// What the mockvk tests share: plain HTTP clients against a running server, a raw socket
// exchange that shows the bytes on the wire, and small readers for XML, HTML forms and
// redirect fragments (libxml2, as the application reads them).
#pragma once

#include "mockvk/Server.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tn_test {

// Clients of the server's two listeners; they follow no redirects.
std::unique_ptr<httplib::Client> plainClient(const mockvk::Server& server);
std::unique_ptr<httplib::SSLClient> tlsClient(const mockvk::Server& server, const std::string& host = "127.0.0.1");

// One exchange over a fresh connection: everything the server sent until it closed, or until
// it was silent for `silence` (then `closed` is false).
struct RawReply {
    std::string headers;
    std::string body;
    bool closed{false};
    std::string header(const std::string& name) const;  // case-insensitive, "" when absent
};
RawReply rawGet(int port, const std::string& target, std::chrono::milliseconds silence = std::chrono::milliseconds(2000));

// The texts of the nodes an XPath expression finds; `ok` false when the body is not XML.
struct XmlReading {
    bool ok{false};
    std::string root;
    std::vector<std::string> texts;
};
XmlReading readXml(const std::string& body, const std::string& xpath);

// The first form of an HTML page: its action and every named input with a value.
struct HtmlForm {
    std::string action;
    std::map<std::string, std::string> fields;
};
HtmlForm readForm(const std::string& html);

// A parameter after `link` in `text`, found as "&name=", "?name=" or "#name=" and ending at
// "&" or '"' (how the application reads the grant hash and the token redirect).
std::string valueAfter(const std::string& text, const std::string& link, const std::string& name);

// "&k=v&k2=v2" with each value percent-encoded.
std::string formBody(const std::map<std::string, std::string>& fields);

// A ready-made token for the demo account and a GET of one API method with it.
std::string apiGet(const mockvk::Server& server, const std::string& method, const std::string& query);

}  // namespace tn_test
