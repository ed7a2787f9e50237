// What a handler sees of a request (Exchange) and what it answers (Answer): plain values, so
// the page and reply writers know nothing of the HTTP library. The Router fills one and turns
// the other into bytes on the wire, applying the scripted faults on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace localserver {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The addresses of this server as the client named it (its Host header), for absolute links.
struct Origin {
    std::string host{"127.0.0.1"};
    int httpPort{0};
    int httpsPort{0};  // 0: no TLS listener
    bool tls{false};   // the request came over TLS

    std::string httpBase() const { return "http://" + host + ":" + std::to_string(httpPort); }
    // The TLS listener's base, or the plain one when the server runs without TLS.
    std::string httpsBase() const {
        return httpsPort ? "https://" + host + ":" + std::to_string(httpsPort) : httpBase();
    }
    std::string ownBase() const { return tls ? httpsBase() : httpBase(); }
};

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string data;
};

struct Exchange {
    std::string method;
    std::string path;
    std::string target;
    std::vector<std::string> captures;  // the route pattern's groups
    Pairs query;                        // decoded
    Pairs form;                         // a urlencoded body, decoded (whatever its Content-Type says)
    Pairs headers;
    Pairs cookies;
    std::string body;
    std::vector<FormPart> parts;
    Origin origin;

    // The first value of a key in the query, then in the form body.
    std::optional<std::string> param(const std::string& key) const;
    std::string paramOr(const std::string& key, const std::string& fallback) const;
    std::optional<std::string> cookie(const std::string& name) const;
    std::optional<std::string> header(const std::string& name) const;
    // Query and form pairs together, as VK echoes them in its errors.
    Pairs allParams() const;
};

struct Answer {
    int status{200};
    std::string contentType{"text/html; charset=utf-8"};
    std::string body;
    Pairs headers;
    // A body produced piece by piece (large downloads): `streamLength` bytes from `stream`. A
    // piece may be shorter than asked for; an empty one before the end drops the connection.
    std::uint64_t streamLength{0};
    std::function<std::string(std::uint64_t offset, std::size_t length)> stream;
    // Sent in chunks without a length, as a body that has no end in sight would be.
    bool chunked{false};
    // Told once when a body sent piece by piece has ended: true when it went out whole, false
    // when the client left first or the server stopped.
    std::function<void(bool whole)> streamEnded;

    static Answer html(std::string body, int status = 200);
    static Answer xml(std::string body);
    static Answer json(std::string body);
    static Answer bytes(std::string body, std::string contentType);
    static Answer redirect(std::string location, int status = 302);
    static Answer notFound();
};

}  // namespace localserver
