// Registers the server's routes on its listeners (plain and TLS alike) and runs each request:
// records it, applies the scripted faults, calls the handler and writes its Answer, with
// Range support, streaming and the broken deliveries the faults ask for.
// Handlers run on the HTTP library's worker threads.
#pragma once

#include "localserver/Exchange.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace localserver {

class Faults;
class RequestLog;
struct Fault;

class Router {
public:
    using Handler = std::function<Answer(const Exchange&)>;
    using Logger = std::function<void(const std::string& line)>;

    Router(RequestLog& log, Faults& faults) : log_{log}, faults_{faults} {}

    // Routes: an ECMAScript pattern over the whole path; its groups reach Exchange::captures.
    void get(std::string pattern, Handler handler);  // also answers HEAD
    void post(std::string pattern, Handler handler);

    // Set-up.
    void setPorts(int httpPort, int httpsPort);
    void setLogger(Logger logger);
    // Registers every route and a not-found answer for everything else on the listener.
    void install(httplib::Server& listener, bool tls);

private:
    struct Route {
        std::string pattern;
        Handler handler;
    };

    Exchange exchangeFor(const httplib::Request& req, bool tls) const;
    void serve(const Handler& handler, Exchange exchange, const httplib::Request& req, httplib::Response& res);
    void deliver(Answer answer, const std::vector<Fault>& due, const httplib::Request& req,
                 httplib::Response& res);

    RequestLog& log_;
    Faults& faults_;
    std::vector<Route> gets_;
    std::vector<Route> posts_;
    std::atomic<int> httpPort_{0};
    std::atomic<int> httpsPort_{0};
    Logger logger_;
};

}  // namespace localserver
