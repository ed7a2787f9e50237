/*
 * Lookups over a request's decoded pairs, and ready-made Answer values for handlers. Each lookup
 * scans its list in order and returns the first match, and each Answer factory sets only the
 * fields it names, leaving the struct's defaults (status 200, an HTML content type) for the rest.
 */
#include "localserver/Exchange.h"

#include <strings.h>

namespace localserver {

// The query wins over the form body: with a=1 in the query and a=2 in the body, the result is 1;
// later duplicates are never reached.
std::optional<std::string> Exchange::param(const std::string& key) const {
    for (const auto& [k, v] : query) {
        if (k == key) return v;
    }
    for (const auto& [k, v] : form) {
        if (k == key) return v;
    }
    return std::nullopt;
}

std::string Exchange::paramOr(const std::string& key, const std::string& fallback) const {
    return param(key).value_or(fallback);
}

std::optional<std::string> Exchange::cookie(const std::string& name) const {
    for (const auto& [k, v] : cookies) {
        if (k == name) return v;
    }
    return std::nullopt;
}

// Header names match without regard to case, unlike cookie names.
std::optional<std::string> Exchange::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
}

// Duplicates are kept, with the query pairs first.
Pairs Exchange::allParams() const {
    Pairs all = query;
    all.insert(all.end(), form.begin(), form.end());
    return all;
}

Answer Answer::html(std::string body, int status) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

Answer Answer::xml(std::string body) {
    Answer a;
    a.contentType = "text/xml; charset=utf-8";
    a.body = std::move(body);
    return a;
}

Answer Answer::json(std::string body) {
    Answer a;
    a.contentType = "application/json; charset=utf-8";
    a.body = std::move(body);
    return a;
}

Answer Answer::bytes(std::string body, std::string contentType) {
    Answer a;
    a.contentType = std::move(contentType);
    a.body = std::move(body);
    return a;
}

// The content type stays the HTML default, matching the short body.
Answer Answer::redirect(std::string location, int status) {
    Answer a;
    a.status = status;
    a.headers.emplace_back("Location", std::move(location));
    a.body = "<html><body>Moved</body></html>";
    return a;
}

Answer Answer::notFound() {
    return html("<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>", 404);
}

}  // namespace localserver
