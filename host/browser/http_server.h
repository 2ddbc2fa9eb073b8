#pragma once
// The HTTP/1.1 server under browser mode, on 127.0.0.1 only. Its sockets, timers and parser run
// on one thread of its own; it holds no thread per request. Each connection reads a request's
// head, asks whether to read its body (a refusal is answered with "Connection: close", and the
// body is never read as a next request), reads the body within the request's deadline, then
// hands the request on and waits for its answer, which any thread may give later through the
// request's Exchange. Only http_server.cpp sees the HTTP library.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser_protocol.h"
#include "core/result.h"

namespace pivoine {

struct HttpRequest {
    RequestHead head;
    Admitted admitted;
    std::string body;
};

struct HttpResponse {
    unsigned status = 200;
    std::string content_type = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool close = false;  // end the connection once sent
};

// A request's answer, from any thread, at most once; what follows an answer is ignored. When
// the connection is gone, answers are dropped.
class Exchange {
public:
    struct Channel;
    explicit Exchange(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}

    // The whole answer.
    void respond(HttpResponse response);
    // An answer sent in pieces: `length` bytes in all, or, without one, a stream that ends
    // with end() (chunked). `response.body` is ignored.
    void start(HttpResponse response, std::optional<std::uint64_t> length);
    // The next piece; `written` runs on the server's thread once it is written (not when the
    // connection ended first).
    void send(std::string piece, std::function<void()> written = {});
    void end();
    // Ends the connection at once (the answer can no longer be what its head announced).
    void abort();
    // Runs on the server's thread when the connection ends, at once if it has.
    void on_closed(std::function<void()> closed);

private:
    std::shared_ptr<Channel> m_channel;
};

struct HttpServerOptions {
    std::uint16_t port = 0;  // 0: any free port
    std::chrono::steady_clock::duration request_time_limit = pivoine::request_time_limit;
};

class HttpServer {
public:
    // On the server's thread: whether to read a head's body (a refusal ends the connection).
    using CheckHead = std::function<HeadVerdict(const RequestHead&)>;
    // On the server's thread: a whole request, to answer through the exchange.
    using Handle = std::function<void(HttpRequest, std::shared_ptr<Exchange>)>;

    HttpServer(HttpServerOptions options, CheckHead check_head, Handle handle);
    // Orderly: stops accepting, ends every connection, and waits for the server's thread.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1 (the port is then known), then starts the server's thread.
    Status listen();
    void run();
    std::uint16_t port() const;
    // Runs `task` on the server's thread after `delay` (never, once the server is stopped).
    void after(std::chrono::steady_clock::duration delay, std::function<void()> task);
    void stop();

    struct State;  // the server's thread's own

private:
    std::unique_ptr<State> m_state;
};

}  // namespace pivoine
