/*
 * Turns each request of the HTTP library into an Exchange, runs it through the scripted faults and
 * the matching handler, and shapes how the answer's body reaches the client. install copies the
 * routes onto a listener with a catch-all 404 for GET and POST. Every request goes through
 * exchangeFor and then serve, which takes the faults, records the request, applies delays and
 * answering faults, calls the handler otherwise, and passes the result to deliver. deliver chooses
 * one framing, which is fixed length, truncated, stalled, chunked or unframed, and installs a
 * content provider that reads the body in pieces of at most 64 KiB.
 */
#include "localserver/Router.h"

#include "localserver/Faults.h"
#include "localserver/RequestLog.h"
#include "localserver/Sockets.h"
#include "localserver/Text.h"

#include <httplib.h>


#include <algorithm>
#include <cstdlib>
#include <memory>

namespace localserver {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

// The HTTP library does not hand its sockets to handlers, so the connection is found by its
// two ports.
void cutConnection(const httplib::Request& req) {
    // Both ports must match: the local one selects the listener, the remote one selects this
    // client's connection among the others on it.
    shutDownSockets([&](int local, int peer) { return local == req.local_port && peer == req.remote_port; });
}

// The host name the client used, kept only when it looks like one (it goes into links).
std::string hostOf(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    std::string name;
    if (!host.empty() && host[0] == '[') {
        // A bracketed host such as "[::1]:8080" keeps its brackets, giving "[::1]"; without "]"
        // the npos + 1 wraps to 0, the name is empty and the loopback address is used.
        name = host.substr(0, host.find(']') + 1);
    } else {
        // "localhost:8080" gives "localhost"; with no colon find returns npos and substr keeps the
        // whole host.
        name = host.substr(0, host.find(':'));
    }
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
    });
    // Any other character, such as a slash or a quote, makes the whole name fall back to the
    // loopback address.
    return plain ? name : "127.0.0.1";
}

Pairs cookiesOf(const httplib::Request& req) {
    Pairs cookies;
    // Every Cookie header is read, not only the first, so cookies spread over several headers are
    // all kept in order.
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        for (std::string piece : text::split(req.get_header_value("Cookie", i), ';')) {
            // Leading spaces after each ';' are dropped; a piece with no '=' is skipped, and the
            // value keeps any later '='.
            piece.erase(0, piece.find_first_not_of(' '));
            std::size_t eq = piece.find('=');
            if (eq == std::string::npos) continue;
            cookies.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
        }
    }
    return cookies;
}

// Sign-in forms are posted with or without a form Content-Type; any body of pairs is read.
bool isUrlEncodedForm(const std::string& body) {
    // A body holding a NUL byte counts as binary; "a=1&b=2" is parsed as a form, "plain text" is
    // not.
    return body.find('=') != std::string::npos && body.find('\0') == std::string::npos;
}

// The first byte a single "bytes=" range asks for, when it asks for one from the start.
std::optional<std::uint64_t> rangeStart(const httplib::Request& req) {
    std::string range = req.get_header_value("Range");
    // Only a single byte range qualifies: "bytes=0-99,200-" or "items=0-" give nullopt.
    if (range.rfind("bytes=", 0) != 0 || range.find(',') != std::string::npos) return std::nullopt;
    std::string spec = range.substr(6);
    // A suffix range such as "bytes=-500" counts from the end, so it gives no start here.
    if (spec.empty() || spec[0] == '-') return std::nullopt;
    long start = text::toLong(spec, -1);
    if (start < 0) return std::nullopt;
    return static_cast<std::uint64_t>(start);
}

}  // namespace

void Router::get(std::string pattern, Handler handler) { gets_.push_back(Route{std::move(pattern), std::move(handler)}); }

void Router::post(std::string pattern, Handler handler) {
    posts_.push_back(Route{std::move(pattern), std::move(handler)});
}

void Router::setPorts(int httpPort, int httpsPort) {
    httpPort_ = httpPort;
    httpsPort_ = httpsPort;
}

void Router::setLogger(Logger logger) { logger_ = std::move(logger); }

void Router::install(httplib::Server& listener, bool tls) {
    std::vector<Route> gets = gets_;
    // Added after the copied routes, so the catch-all is tried only when no earlier pattern
    // matched; the Router's own lists stay without it.
    gets.push_back(Route{".*", [](const Exchange&) { return Answer::notFound(); }});
    std::vector<Route> posts = posts_;
    posts.push_back(Route{".*", [](const Exchange&) { return Answer::notFound(); }});

    for (const Route& route : gets) {
        // The handler is copied into the lambda, so later get or post calls do not reach a
        // listener already installed; this is captured, so the Router must outlive the listener.
        listener.Get(route.pattern, [this, tls, handler = route.handler](const httplib::Request& req,
                                                                          httplib::Response& res) {
            serve(handler, exchangeFor(req, tls), req, res);
        });
    }
    for (const Route& route : posts) {
        listener.Post(route.pattern, [this, tls, handler = route.handler](const httplib::Request& req,
                                                                           httplib::Response& res,
                                                                           const httplib::ContentReader& reader) {
            Exchange exchange = exchangeFor(req, tls);
            if (req.is_multipart_form_data()) {
                // Clients that leave out the closing "--" of the last boundary are still served,
                // as VK's upload servers do: the parts read before the end are kept.
                reader(
                    [&](const httplib::MultipartFormData& header) {
                        // Each part header opens a new FormPart, and the data callback appends to
                        // the last one; data before any header is dropped.
                        exchange.parts.push_back(FormPart{header.name, header.filename, header.content_type, {}});
                        return true;
                    },
                    [&](const char* data, std::size_t length) {
                        if (!exchange.parts.empty()) exchange.parts.back().data.append(data, length);
                        return true;
                    });
                res.status = -1;
            } else {
                reader([&](const char* data, std::size_t length) {
                    exchange.body.append(data, length);
                    return true;
                });
                if (isUrlEncodedForm(exchange.body)) exchange.form = text::parseForm(exchange.body);
            }
            serve(handler, std::move(exchange), req, res);
        });
    }
}

Exchange Router::exchangeFor(const httplib::Request& req, bool tls) const {
    Exchange ex;
    ex.method = req.method;
    ex.path = req.path;
    ex.target = req.target;
    // matches[0] is the whole path and the rest are the pattern's groups: "/audio/(\d+)" on
    // "/audio/42" gives ["42"].
    for (std::size_t i = 1; i < req.matches.size(); ++i) ex.captures.push_back(req.matches[i].str());
    std::size_t question = req.target.find('?');
    // The query is decoded from the raw target, taking everything after the first '?'.
    if (question != std::string::npos) ex.query = text::parseForm(std::string_view(req.target).substr(question + 1));
    for (const auto& [name, value] : req.headers) ex.headers.emplace_back(name, value);
    ex.cookies = cookiesOf(req);
    ex.body = req.body;
    ex.origin.host = hostOf(req);
    ex.origin.httpPort = httpPort_;
    ex.origin.httpsPort = httpsPort_;
    ex.origin.tls = tls;
    return ex;
}

void Router::serve(const Handler& handler, Exchange exchange, const httplib::Request& req, httplib::Response& res) {
    // Taken before the request shows in the log: taken after, a stall missed a release made as
    // soon as the request was seen there, and waited for good.
    std::vector<Fault> due = faults_.take(exchange.path);
    RecordedRequest record;
    record.tls = exchange.origin.tls;
    record.method = exchange.method;
    record.path = exchange.path;
    record.target = exchange.target;
    record.query = exchange.query;
    record.headers = exchange.headers;
    record.body = exchange.body;
    // Multipart parts are joined into the recorded body, so a test can look for uploaded bytes in
    // the log.
    for (const FormPart& part : exchange.parts) record.body += part.data;
    log_.record(std::move(record));

    for (const Fault& f : due) {
        // Delays run one after another, so two of 100 ms add up to 200 ms. A Delay of zero or less
        // is skipped, not turned into an open-ended pause. A pause ended by shutdown cuts the
        // connection without an answer.
        if (f.kind == Fault::Kind::Delay && f.wait.count() > 0 && !faults_.pause(f.wait)) {
            cutConnection(req);
            return;
        }
    }
    std::optional<Answer> answer;
    for (const Fault& f : due) {
        // The first Drop, Status, Redirect or Body fault in added order decides the outcome; later
        // ones are ignored, and the handler is not called.
        if (answer) break;
        switch (f.kind) {
        case Fault::Kind::Drop:
            cutConnection(req);
            if (logger_) logger_(exchange.method + " " + exchange.path + " -> dropped");
            return;
        case Fault::Kind::Status:
            // A Status fault with no body of its own answers a minimal page naming the code, such
            // as "<h1>503</h1>".
            answer = Answer::html(f.text.empty() ? "<html><body><h1>" + std::to_string(f.code) + "</h1></body></html>"
                                                 : f.text,
                                  f.code);
            break;
        case Fault::Kind::Redirect: answer = Answer::redirect(f.text, f.code); break;
        case Fault::Kind::Body: answer = Answer::bytes(f.text, f.contentType); break;
        default: break;
        }
    }
    // The handler runs only when no fault answered; body faults such as Malformed or Truncate
    // still shape whichever answer came out.
    if (!answer) answer = handler(exchange);
    // Read before the move; res.status may still be unset for a 200 when the line is logged, and
    // this value is used then.
    int status = answer->status;
    deliver(std::move(*answer), due, req, res);
    if (logger_) logger_(exchange.method + " " + exchange.path + " -> " + std::to_string(res.status > 0 ? res.status : status));
}

void Router::deliver(Answer answer, const std::vector<Fault>& due, const httplib::Request& req, httplib::Response& res) {
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    // How the body is framed, and where it pauses; a stall alone frames it with its length.
    const Fault* mode = nullptr;
    const Fault* stall = nullptr;
    for (const Fault& f : due) {
        if (f.kind == Fault::Kind::Malformed && !answer.stream) {
            // The first half of the body is kept and an unclosed tag is added, so a 10-byte body
            // becomes its first 5 bytes plus "</broken". A streamed body is left whole.
            answer.body = answer.body.substr(0, answer.body.size() / 2) + "</broken";
        }
        if (f.kind == Fault::Kind::Truncate || f.kind == Fault::Kind::Chunked || f.kind == Fault::Kind::NoLength) {
            // When several framing faults apply, the last one added wins.
            mode = &f;
        }
        if (f.kind == Fault::Kind::Stall) stall = &f;
    }
    const Fault chunkedFraming = Fault::chunked();
    // An answer marked chunked takes the same path as a Chunked fault, while a Truncate or
    // NoLength fault still takes precedence.
    if (!mode && answer.chunked) mode = &chunkedFraming;
    // A stall with no other framing becomes the mode itself, so it pauses inside a body with a
    // fixed Content-Length.
    if (!mode) mode = stall;
    // 200 is left to the library, which answers 206 with Content-Range for a Range request.
    if (answer.status != 200) res.status = answer.status;

    std::uint64_t length = answer.stream ? answer.streamLength : answer.body.size();
    if (answer.status == 200 && !mode) {
        std::optional<std::uint64_t> start = rangeStart(req);
        if (start && *start >= length) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(length));
            return;
        }
    }
    if (!mode && !answer.stream) {
        // A whole body goes to the library, which then serves any Range itself.
        res.set_content(answer.body, answer.contentType);
        return;
    }

    using Source = std::function<std::string(std::uint64_t, std::size_t)>;
    // Shared so that every copy of the provider reads one source; a body that is not streamed is
    // wrapped in a function returning substrings.
    auto source = std::make_shared<Source>(answer.stream);
    if (!answer.stream) {
        auto body = std::make_shared<std::string>(std::move(answer.body));
        *source = [body](std::uint64_t offset, std::size_t size) { return body->substr(offset, size); };
    }
    Faults* faults = &faults_;
    httplib::ContentProviderResourceReleaser ended = answer.streamEnded;
    // With no mode the kind defaults to Delay, which reaches the default case: a plain stream with
    // a fixed length.
    Fault::Kind kind = mode ? mode->kind : Fault::Kind::Delay;
    std::uint64_t cut = mode ? mode->bytes : 0;
    std::chrono::milliseconds wait = mode ? mode->wait : std::chrono::milliseconds{0};

    switch (kind) {
    case Fault::Kind::Chunked:
    case Fault::Kind::NoLength: {
        std::optional<std::uint64_t> pauseAt;
        if (stall) pauseAt = stall->bytes;
        std::chrono::milliseconds pauseFor = stall ? stall->wait : std::chrono::milliseconds{0};
        unsigned long releases = stall ? stall->releasesAtTake : 0;
        auto paused = std::make_shared<bool>(false);
        auto provider = [source, length, pauseAt, pauseFor, releases, paused, faults](std::size_t offset,
                                                                                     httplib::DataSink& sink) {
            // The pause happens once, at the first call whose offset reaches the stall point.
            // paused is shared because the library copies the provider. When pause gives false on
            // shutdown, the provider returns false and the write ends.
            if (pauseAt && offset >= *pauseAt && !*paused) {
                *paused = true;
                if (!faults->pause(pauseFor, releases)) return false;
            }
            if (offset >= length) {
                sink.done();
                return true;
            }
            // Before the pause point, pieces stop at it: with pauseAt 100 the first call sends
            // bytes 0 to 99, and the next call, at offset 100, pauses.
            std::uint64_t limit = pauseAt && offset < *pauseAt ? *pauseAt : length;
            std::string piece = (*source)(offset, std::min<std::uint64_t>(kPiece, std::min(limit, length) - offset));
            // An empty piece written here would end a chunked body as if it were whole.
            if (piece.empty()) return false;
            return sink.write(piece.data(), piece.size());
        };
        if (kind == Fault::Kind::Chunked) {
            res.set_chunked_content_provider(answer.contentType, provider, ended);
        } else {
            res.set_content_provider(answer.contentType, provider, ended);
        }
        return;
    }
    case Fault::Kind::Truncate: {
        // The declared length is always above what is sent, so the client sees a short body:
        // truncate(100) on a 40-byte body declares 101 and sends 40, while on a 1000-byte body it
        // declares 1000 and sends 100.
        std::uint64_t declared = std::max<std::uint64_t>(length, cut + 1);
        std::uint64_t sent = std::min<std::uint64_t>(cut, length);
        res.set_content_provider(declared, answer.contentType,
                                 [source, sent](std::size_t offset, std::size_t size, httplib::DataSink& sink) {
                                     // Returning false once the cut is reached stops the write
                                     // with the declared length unmet.
                                     if (offset >= sent) return false;
                                     std::string piece = (*source)(
                                         offset, std::min<std::uint64_t>({kPiece, size, sent - offset}));
                                     return sink.write(piece.data(), piece.size());
                                 },
                                 ended);
        return;
    }
    case Fault::Kind::Stall: {
        auto stalled = std::make_shared<bool>(false);
        unsigned long releases = mode->releasesAtTake;
        res.set_content_provider(
            length, answer.contentType,
            [source, cut, wait, releases, stalled, faults](std::size_t offset, std::size_t size,
                                                           httplib::DataSink& sink) {
                // Pauses once, at the first call at or past cut: stall(100) on a 1000-byte body
                // sends 100 bytes, waits, then sends the other 900.
                if (offset >= cut && !*stalled) {
                    *stalled = true;
                    if (!faults->pause(wait, releases)) return false;
                }
                std::uint64_t limit = (offset < cut) ? std::min<std::uint64_t>(size, cut - offset) : size;
                std::string piece = (*source)(offset, std::min<std::uint64_t>(kPiece, limit));
                return sink.write(piece.data(), piece.size());
            },
            ended);
        return;
    }
    default:
        res.set_content_provider(length, answer.contentType,
                                 [source](std::size_t offset, std::size_t size, httplib::DataSink& sink) {
                                     // Content-Length is the full length, and each piece is the
                                     // size the library asks for, capped at 64 KiB.
                                     std::string piece = (*source)(offset, std::min<std::size_t>(kPiece, size));
                                     return sink.write(piece.data(), piece.size());
                                 },
                                 ended);
        return;
    }
}

}  // namespace localserver
