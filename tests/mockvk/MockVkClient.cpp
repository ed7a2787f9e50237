/*
 * Helpers shared by the mock server tests: ready-made httplib clients, a raw socket GET, libxml2
 * readers for XML answers and HTML forms, and small string helpers for links and form bodies. The
 * clients never follow redirects and give up on reads after 10 seconds. Tests therefore see each
 * redirect hop and cannot hang on a stalled reply. rawGet works below httplib and keeps exactly
 * what came over the wire, including truncated, unframed or still-open replies.
 */
#include "mockvk/MockVkClient.h"

#include "mockvk/Text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

namespace tn_test {

std::unique_ptr<httplib::Client> plainClient(const mockvk::Server& server) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    client->set_follow_location(false);
    client->set_read_timeout(10);
    return client;
}

std::unique_ptr<httplib::SSLClient> tlsClient(const mockvk::Server& server, const std::string& host) {
    auto client = std::make_unique<httplib::SSLClient>(host, server.httpsPort());
    // The server certificate is verified against the mock server's own CA file, so host must be a
    // name that certificate covers.
    client->set_ca_cert_path(server.caCertificatePath().c_str());
    client->enable_server_certificate_verification(true);
    client->set_follow_location(false);
    client->set_read_timeout(10);
    return client;
}

std::string RawReply::header(const std::string& name) const {
    for (const std::string& line : mockvk::text::split(headers, '\n')) {
        std::size_t colon = line.find(':');
        // The match ignores case and must span the whole name: strncasecmp compares the text
        // before the colon, and the size test rejects longer or shorter names.
        if (colon == std::string::npos || strncasecmp(line.c_str(), name.c_str(), colon) != 0 || colon != name.size()) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // Splitting on '\n' leaves each line's '\r', which is dropped here after the leading
        // spaces.
        if (!value.empty() && value.back() == '\r') value.pop_back();
        return value;
    }
    // An absent header and an empty one both give an empty string.
    return {};
}

// silence is how long to wait for more bytes; when it passes with nothing new, the reply returns
// with closed still false.
RawReply rawGet(int port, const std::string& target, std::chrono::milliseconds silence) {
    RawReply reply;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is reported as closed, with no headers.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        reply.closed = true;
        return reply;
    }
    // Connection: close makes the end of the answer a close; MSG_NOSIGNAL keeps a peer that
    // already closed from raising SIGPIPE.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buffer[65536];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error ends the read without marking closed; recv giving 0 or an error
        // marks it closed.
        if (poll(&p, 1, static_cast<int>(silence.count())) <= 0) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            reply.closed = true;
            break;
        }
        all.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // Without a blank line, everything read counts as headers and the body stays empty; the
    // headers never include the blank line.
    std::size_t end = all.find("\r\n\r\n");
    reply.headers = all.substr(0, end);
    if (end != std::string::npos) reply.body = all.substr(end + 4);
    return reply;
}

XmlReading readXml(const std::string& body, const std::string& xpath) {
    XmlReading reading;
    // NONET keeps the parser from fetching anything external; errors and warnings stay quiet
    // because broken XML is tested on purpose.
    xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return reading;
    reading.ok = true;
    if (xmlNodePtr root = xmlDocGetRootElement(doc)) reading.root = reinterpret_cast<const char*>(root->name);
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    // Only node sets are read, so an XPath that yields a number or string, or fails, gives no
    // texts; attribute nodes give their values.
    if (found && found->nodesetval) {
        for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
            xmlChar* content = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
            reading.texts.emplace_back(content ? reinterpret_cast<const char*>(content) : "");
            xmlFree(content);
        }
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return reading;
}

HtmlForm readForm(const std::string& html) {
    HtmlForm form;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr,
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!doc) return form;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    auto attribute = [](xmlNodePtr node, const char* name) {
        xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return text;
    };
    xmlXPathObjectPtr forms = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//form"), context);
    if (forms && forms->nodesetval && forms->nodesetval->nodeNr > 0) {
        // Only the first form's action is taken, but inputs are gathered from the whole page.
        form.action = attribute(forms->nodesetval->nodeTab[0], "action");
    }
    xmlXPathObjectPtr inputs = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//input"), context);
    if (inputs && inputs->nodesetval) {
        for (int i = 0; i < inputs->nodesetval->nodeNr; ++i) {
            std::string name = attribute(inputs->nodesetval->nodeTab[i], "name");
            std::string value = attribute(inputs->nodesetval->nodeTab[i], "value");
            // Inputs with no name or an empty value are skipped, and a later duplicate name
            // overwrites an earlier one.
            if (!name.empty() && !value.empty()) form.fields[name] = value;
        }
    }
    xmlXPathFreeObject(inputs);
    xmlXPathFreeObject(forms);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return form;
}

// Looks after the first occurrence of link for &name=, then ?name=, then #name=. For example, text
// /cb#token=ab&x=1" with link /cb and name token gives ab.
std::string valueAfter(const std::string& text, const std::string& link, const std::string& name) {
    std::size_t at = text.find(link);
    if (at == std::string::npos) return {};
    std::string rest = text.substr(at + link.size());
    std::size_t found = std::string::npos;
    for (const char* lead : {"&", "?", "#"}) {
        found = rest.find(lead + name + "=");
        if (found != std::string::npos) break;
    }
    if (found == std::string::npos) return {};
    // Skips the lead character, the name and '='; the value runs to the next & or double quote, or
    // to the end.
    std::string value = rest.substr(found + name.size() + 2);
    return value.substr(0, value.find_first_of("&\""));
}

std::string formBody(const std::map<std::string, std::string>& fields) {
    std::string body;
    // Each pair starts with '&', so the body begins with one; keys are left as they are, values
    // are percent-encoded, in the map's sorted key order.
    for (const auto& [key, value] : fields) body += "&" + key + "=" + mockvk::text::percentEncode(value);
    return body;
}

std::string apiGet(const mockvk::Server& server, const std::string& method, const std::string& query) {
    auto client = plainClient(server);
    auto result = client->Get("/method/" + method + "?" + query);
    // A failed request gives an empty string rather than an error.
    return result ? result->body : std::string();
}

}  // namespace tn_test
