// The one file that sees Asio and Beast (slow to compile): sockets, timers and Beast's request
// parser, which reads a head before its body and caps the body. Responses are written as
// bytes of our own; every answer reaches the server's thread through Asio's queue.
#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0A00  // Windows 10
#endif

#include "browser/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "core/logger.h"

namespace pivoine {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view log_target = "browser";
// A request head larger than this is refused: ours are a few hundred bytes, with the cookies
// a browser keeps for 127.0.0.1 a few kilobytes.
constexpr std::uint32_t max_head_size = 32 * 1024;
// The most Beast reads at once into a buffer.
constexpr std::uint64_t body_read_size = 64 * 1024;
// After a refusal the connection is shut for sending, and what the client still sends is
// dropped unread for this long at most, so that the refusal reaches it rather than a reset.
constexpr auto linger_time = std::chrono::seconds(2);

class Connection;

// Hands work to the server's thread, until the server stops.
struct Poster {
    std::mutex mutex;
    asio::io_context* context = nullptr;

    void post(std::function<void()> task)
    {
        std::lock_guard lock(mutex);
        if (context)
            asio::post(*context, std::move(task));
    }
};

std::string status_line(unsigned status)
{
    std::string_view reason = http::obsolete_reason(http::int_to_status(status));
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.empty() ? "Unknown" : reason) + "\r\n";
}

std::string hex(std::size_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return text;
}

}  // namespace

struct Exchange::Channel {
    std::shared_ptr<Poster> poster;
    std::weak_ptr<Connection> connection;
    bool answered = false;  // server thread only
};

struct HttpServer::State {
    HttpServerOptions options;
    CheckHead check_head;
    Handle handle;
    std::shared_ptr<Poster> poster = std::make_shared<Poster>();
    // After what its handlers hold: destroyed first, with every connection still queued in it.
    asio::io_context context{1};
    tcp::acceptor acceptor{context};
    std::uint16_t port = 0;
    // Every open connection, held here while it waits for an answer that nothing else holds it
    // for; server thread only.
    std::map<const Connection*, std::shared_ptr<Connection>> connections;
    std::thread thread;
    bool started = false;
    bool stopped = false;

    void accept();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, HttpServer::State& server)
        : m_socket(std::move(socket)), m_server(server), m_timer(server.context),
          m_deadline(server.options.request_time_limit)
    {
    }

    void start() { wait_for_request(); }

    // Ends the connection now; what was queued is dropped.
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        auto keep = shared_from_this();
        m_server.connections.erase(this);
        error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_timer.cancel();
        m_out.clear();
        m_channel.reset();
        auto closed = std::move(m_on_closed);
        for (auto& callback : closed)
            callback();
    }

    bool current(const Exchange::Channel& channel) const { return !m_closed && m_channel.get() == &channel; }

    void respond(Exchange::Channel& channel, HttpResponse response)
    {
        if (!current(channel) || channel.answered)
            return;
        channel.answered = true;
        const bool close = response.close || !m_keep_alive;
        std::string text = head_of(response, close) + "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        if (m_method != "HEAD")
            text += response.body;
        m_close_after = close;
        m_response_done = true;
        queue(std::move(text), {});
    }

    void start_stream(Exchange::Channel& channel, HttpResponse response, std::optional<std::uint64_t> length)
    {
        if (!current(channel) || channel.answered)
            return;
        channel.answered = true;
        m_streaming = true;
        m_chunked = !length;
        m_left = length.value_or(0);
        // A stream without a length ends with its connection.
        const bool close = m_chunked || response.close || !m_keep_alive;
        m_close_after = close;
        std::string head = head_of(response, close);
        head += m_chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(m_left) + "\r\n\r\n";
        if (!m_chunked && m_left == 0)
            m_response_done = true;
        queue(std::move(head), {});
        if (m_chunked)
            watch_for_close();
    }

    void send(Exchange::Channel& channel, std::string piece, std::function<void()> written)
    {
        if (!current(channel) || !m_streaming || m_response_done || piece.empty())
            return;
        if (m_chunked) {
            piece = hex(piece.size()) + "\r\n" + piece + "\r\n";
        } else {
            if (piece.size() > m_left)
                return close();  // more than the head announced
            m_left -= piece.size();
            m_response_done = m_left == 0;
        }
        queue(std::move(piece), std::move(written));
    }

    void end(Exchange::Channel& channel)
    {
        if (!current(channel) || !m_streaming || m_response_done)
            return;
        if (!m_chunked)
            return close();  // shorter than the head announced
        m_response_done = true;
        queue("0\r\n\r\n", {});
    }

    void on_closed(std::function<void()> callback)
    {
        if (m_closed)
            callback();
        else
            m_on_closed.push_back(std::move(callback));
    }

private:
    std::string head_of(const HttpResponse& response, bool close) const
    {
        std::string head = status_line(response.status);
        head += "Server: Pivoine\r\n";
        if (!response.content_type.empty())
            head += "Content-Type: " + response.content_type + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        return head;
    }

    // Waits for the next request, within the request deadline.
    void wait_for_request()
    {
        m_channel.reset();
        m_streaming = m_chunked = m_response_done = m_close_after = false;
        m_parser.emplace();
        m_parser->header_limit(max_head_size);
        // The head is checked first (the sender before the length); the body's cap is set then.
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_deadline.waiting(RequestDeadline::Clock::now());
        arm_deadline();
        http::async_read_header(m_socket, m_buffer, *m_parser,
                                [self = shared_from_this()](error_code error, std::size_t) { self->on_head(error); });
    }

    void arm_deadline()
    {
        auto due = m_deadline.due();
        if (!due)
            return;
        m_timer.expires_at(*due);
        m_timer.async_wait([self = shared_from_this()](error_code error) {
            if (error || self->m_closed)
                return;
            if (self->m_deadline.overdue(RequestDeadline::Clock::now()))
                self->close();  // the request did not come whole in time
            else
                self->arm_deadline();
        });
    }

    void on_head(error_code error)
    {
        if (m_closed)
            return;
        if (error) {
            // A connection that ends between requests ends quietly; a head that cannot be
            // read as HTTP is answered.
            if (error == http::error::end_of_stream || error == asio::error::eof ||
                error == asio::error::operation_aborted || error == asio::error::connection_reset)
                return close();
            log_warn(log_target, "a request's head cannot be read: " + error.message());
            return refuse(Refusal{error == http::error::header_limit ? 431u : 400u, "bad request"});
        }
        const auto& message = m_parser->get();
        RequestHead head;
        head.method = std::string(message.method_string());
        head.target = std::string(message.target());
        // A field sent twice is given as its values joined, which match nothing.
        auto field = [&](auto name, std::string_view separator) -> std::optional<std::string> {
            std::optional<std::string> joined;
            for (auto [it, end] = message.equal_range(name); it != end; ++it)
                joined = joined ? *joined + std::string(separator) + std::string(it->value()) : std::string(it->value());
            return joined;
        };
        head.host = field(http::field::host, ", ");
        head.origin = field(http::field::origin, ", ");
        head.cookie = field(http::field::cookie, "; ");
        head.secret = field(std::string_view("X-Pivoine-Secret"), ", ");
        if (auto length = m_parser->content_length())
            head.content_length = *length;
        head.chunked = m_parser->chunked();

        HeadVerdict verdict = Refusal{500, "internal error"};
        try {
            verdict = m_server.check_head(head);
        } catch (const std::exception& caught) {
            log_error(log_target, std::string("a request's head could not be checked: ") + caught.what());
        }
        if (auto* refusal = std::get_if<Refusal>(&verdict))
            return refuse(*refusal);
        m_method = head.method;
        m_keep_alive = message.keep_alive();
        m_head = std::move(head);
        m_admitted = std::get<Admitted>(std::move(verdict));
        if (auto expect = message.find(http::field::expect);
            expect != message.end() && boost::beast::iequals(expect->value(), "100-continue") && !m_parser->is_done())
            queue("HTTP/1.1 100 Continue\r\n\r\n", {});
        m_parser->body_limit(max_request_body);
        // A body is read in pieces as large as the buffer's room (Beast reads at most 64 KiB at
        // a time): a buffer grown from a small head would read a large body in small pieces,
        // each a call into the system (slow under Wine).
        if (m_head.content_length)
            m_buffer.reserve(m_buffer.size() + static_cast<std::size_t>(std::min<std::uint64_t>(*m_head.content_length, body_read_size)));
        http::async_read(m_socket, m_buffer, *m_parser,
                         [self = shared_from_this()](error_code read_error, std::size_t) { self->on_body(read_error); });
    }

    void on_body(error_code error)
    {
        if (m_closed)
            return;
        if (error)
            return close();
        m_deadline.received();
        m_timer.cancel();
        auto channel = std::make_shared<Exchange::Channel>();
        channel->poster = m_server.poster;
        channel->connection = weak_from_this();
        m_channel = channel;
        HttpRequest request{std::move(m_head), std::move(m_admitted), std::move(m_parser->get().body())};
        try {
            m_server.handle(std::move(request), std::make_shared<Exchange>(channel));
        } catch (const std::exception& caught) {
            log_error(log_target, std::string("a request could not be handed on: ") + caught.what());
            respond(*channel, HttpResponse{500, "text/plain", {}, "internal error", true});
        }
    }

    // Answered from its head alone; its body is never read as a request.
    void refuse(const Refusal& refusal)
    {
        m_deadline.received();
        m_timer.cancel();
        m_method.clear();
        m_channel = std::make_shared<Exchange::Channel>();
        respond(*m_channel, HttpResponse{refusal.status, "text/plain", {}, refusal.text, true});
    }

    void queue(std::string bytes, std::function<void()> written)
    {
        m_out.emplace_back(std::move(bytes), std::move(written));
        write_next();
    }

    void write_next()
    {
        if (m_writing || m_closed)
            return;
        if (m_out.empty()) {
            if (m_response_done)
                response_written();
            return;
        }
        m_writing = true;
        asio::async_write(m_socket, asio::buffer(m_out.front().first),
                          [self = shared_from_this()](error_code error, std::size_t) {
                              self->m_writing = false;
                              if (self->m_closed)
                                  return;
                              if (error)
                                  return self->close();
                              auto written = std::move(self->m_out.front().second);
                              self->m_out.pop_front();
                              if (written)
                                  written();
                              self->write_next();
                          });
    }

    void response_written()
    {
        m_response_done = false;
        if (m_close_after)
            return linger();
        wait_for_request();
    }

    // Shuts the connection for sending, then drops what still arrives until the client
    // closes, or for linger_time at most.
    void linger()
    {
        m_channel.reset();
        error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        m_timer.expires_after(linger_time);
        m_timer.async_wait([self = shared_from_this()](error_code error) {
            if (!error)
                self->close();
        });
        drop_input();
    }

    // Reads and drops what the client sends: while lingering, and under a stream that has no
    // end (an event stream), where reading is how a closed tab is noticed.
    void drop_input()
    {
        m_socket.async_read_some(asio::buffer(m_scratch), [self = shared_from_this()](error_code error, std::size_t) {
            if (self->m_closed)
                return;
            if (error)
                return self->close();
            self->drop_input();
        });
    }

    void watch_for_close()
    {
        // Whatever was read ahead is dropped with the rest.
        m_buffer.consume(m_buffer.size());
        drop_input();
    }

    tcp::socket m_socket;
    HttpServer::State& m_server;
    asio::steady_timer m_timer;
    RequestDeadline m_deadline;
    boost::beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    RequestHead m_head;
    Admitted m_admitted;
    std::string m_method;
    bool m_keep_alive = true;
    std::shared_ptr<Exchange::Channel> m_channel;  // the request being answered
    std::deque<std::pair<std::string, std::function<void()>>> m_out;
    bool m_writing = false;
    bool m_streaming = false;
    bool m_chunked = false;
    std::uint64_t m_left = 0;
    bool m_response_done = false;  // the whole answer is queued
    bool m_close_after = false;
    bool m_closed = false;
    std::vector<std::function<void()>> m_on_closed;
    std::array<char, 16 * 1024> m_scratch{};
};

// Runs `step` on the server's thread with the exchange's connection, if it still exists.
void on_connection(const std::shared_ptr<Exchange::Channel>& channel,
                   std::function<void(Connection&, Exchange::Channel&)> step)
{
    channel->poster->post([channel, step = std::move(step)] {
        if (auto connection = channel->connection.lock())
            step(*connection, *channel);
    });
}

}  // namespace

void Exchange::respond(HttpResponse response)
{
    on_connection(m_channel, [response = std::move(response)](Connection& connection, Channel& channel) mutable {
        connection.respond(channel, std::move(response));
    });
}

void Exchange::start(HttpResponse response, std::optional<std::uint64_t> length)
{
    on_connection(m_channel, [response = std::move(response), length](Connection& connection, Channel& channel) mutable {
        connection.start_stream(channel, std::move(response), length);
    });
}

void Exchange::send(std::string piece, std::function<void()> written)
{
    on_connection(m_channel, [piece = std::move(piece), written = std::move(written)](Connection& connection,
                                                                                        Channel& channel) mutable {
        connection.send(channel, std::move(piece), std::move(written));
    });
}

void Exchange::end()
{
    on_connection(m_channel, [](Connection& connection, Channel& channel) { connection.end(channel); });
}

void Exchange::abort()
{
    on_connection(m_channel, [](Connection& connection, Channel& channel) {
        if (connection.current(channel))
            connection.close();
    });
}

void Exchange::on_closed(std::function<void()> closed)
{
    m_channel->poster->post([channel = m_channel, closed = std::move(closed)]() mutable {
        auto connection = channel->connection.lock();
        if (connection && connection->current(*channel))
            connection->on_closed(std::move(closed));
        else
            closed();
    });
}

void HttpServer::State::accept()
{
    acceptor.async_accept([this](error_code error, tcp::socket socket) {
        if (stopped || error == asio::error::operation_aborted)
            return;
        if (error) {
            // Out of descriptors, most often: try again shortly rather than spin.
            log_warn(log_target, "cannot accept a connection: " + error.message());
            auto timer = std::make_shared<asio::steady_timer>(context, std::chrono::milliseconds(100));
            timer->async_wait([this, timer](error_code) {
                if (!stopped)
                    accept();
            });
            return;
        }
        auto connection = std::make_shared<Connection>(std::move(socket), *this);
        connections.emplace(connection.get(), connection);
        connection->start();
        accept();
    });
}

HttpServer::HttpServer(HttpServerOptions options, CheckHead check_head, Handle handle)
    : m_state(std::make_unique<State>())
{
    m_state->options = options;
    m_state->check_head = std::move(check_head);
    m_state->handle = std::move(handle);
}

HttpServer::~HttpServer() { stop(); }

Status HttpServer::listen()
{
    State& state = *m_state;
    error_code error;
    // Loopback only.
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), state.options.port);
    state.acceptor.open(endpoint.protocol(), error);
#ifdef _WIN32
    // Nobody else may bind the same port meanwhile (Windows lets a socket that asks share it).
    using exclusive_address = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    if (!error)
        state.acceptor.set_option(exclusive_address(true), error);
#else
    // A port given on the command line can be taken again at once after a restart.
    if (!error)
        state.acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
    if (!error)
        state.acceptor.bind(endpoint, error);
    if (!error)
        state.acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return Error{"cannot listen on 127.0.0.1:" + std::to_string(state.options.port) + ": " + error.message()};
    state.port = state.acceptor.local_endpoint(error).port();
    return ok_status();
}

void HttpServer::run()
{
    State& state = *m_state;
    if (state.started || !state.acceptor.is_open())
        return;
    {
        std::lock_guard lock(state.poster->mutex);
        state.poster->context = &state.context;
    }
    state.accept();
    state.started = true;
    state.thread = std::thread([&state] {
        // A handler that throws must not end the program: the loop goes on.
        for (;;) {
            try {
                state.context.run();
                return;
            } catch (const std::exception& caught) {
                log_error(log_target, std::string("the server's thread caught: ") + caught.what());
            } catch (...) {
                log_error(log_target, "the server's thread caught an unknown exception");
            }
        }
    });
}

std::uint16_t HttpServer::port() const { return m_state->port; }

void HttpServer::after(std::chrono::steady_clock::duration delay, std::function<void()> task)
{
    State& state = *m_state;
    state.poster->post([&state, delay, task = std::move(task)]() mutable {
        auto timer = std::make_shared<asio::steady_timer>(state.context, delay);
        timer->async_wait([timer, task = std::move(task)](error_code error) {
            if (!error)
                task();
        });
    });
}

void HttpServer::stop()
{
    State& state = *m_state;
    if (!state.started || state.stopped)
        return;
    {
        // From here on no answer reaches the server's thread.
        std::lock_guard lock(state.poster->mutex);
        state.poster->context = nullptr;
    }
    asio::post(state.context, [&state] {
        state.stopped = true;
        error_code ignored;
        state.acceptor.close(ignored);
        auto open = state.connections;
        for (const auto& [key, connection] : open)
            connection->close();
        // What is still queued (timers, lingering reads) is dropped with the context.
        state.context.stop();
    });
    state.thread.join();
    state.stopped = true;
}

}  // namespace pivoine
