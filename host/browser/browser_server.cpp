#include "browser/browser_server.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/host.h"
#include "browser/browser_windows.h"
#include "browser/http_server.h"
#include "core/app_config.h"
#include "core/call_message.h"
#include "core/injected_script.h"
#include "core/logger.h"
#include "core/main_loop.h"
#include "core/page_table.h"
#include "pictures/image_codec.h"
#include "pictures/print_copy.h"
#include "platform/file_dialog.h"
#include "platform/file_system.h"

namespace pivoine {

namespace {

constexpr std::string_view log_target = "browser";

HttpResponse text_response(unsigned status, std::string text)
{
    return HttpResponse{status, "text/plain", {}, std::move(text)};
}

HttpResponse json_response(unsigned status, std::string json)
{
    return HttpResponse{status, "application/json", {}, std::move(json)};
}

HttpResponse error_response(unsigned status, std::string text)
{
    return json_response(status, to_compact_json(Json{{"error", std::move(text)}}));
}

// One open event stream: a browser tab that is a window of the given label. Each event is
// written as it comes and kept no longer.
class EventStream final : public EventSink {
public:
    EventStream(std::shared_ptr<Exchange> exchange, std::string label)
        : m_exchange(std::move(exchange)), m_label(std::move(label))
    {
    }

    std::string label() const override { return m_label; }

    void deliver(const std::string& event, const Json& payload) override
    {
        if (!m_closed)
            m_exchange->send("data: " + to_compact_json(Json{{"event", event}, {"payload", payload}}) + "\n\n");
    }

    void close() { m_closed = true; }

private:
    std::shared_ptr<Exchange> m_exchange;
    std::string m_label;
    bool m_closed = false;  // loop thread only
};

// A stored picture sent in pieces: each piece is read on the worker pool once the previous one
// is written, so neither a large file nor a slow disk holds memory, the loop or the server.
class FileSending : public std::enable_shared_from_this<FileSending> {
public:
    FileSending(std::shared_ptr<Exchange> exchange, FileDescriptor file, std::uint64_t size, WorkerPool& pool)
        : m_exchange(std::move(exchange)), m_file(std::move(file)), m_left(size), m_pool(pool)
    {
    }

    // One piece at a time: the next is asked for only once this one is written.
    void read_next()
    {
        if (m_left == 0)
            return;
        m_pool.submit([self = shared_from_this()] { self->read_piece(); },
                      [self = shared_from_this()](const std::string&) { self->m_exchange->abort(); });
    }

private:
    void read_piece()
    {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, file_piece_size));
        std::string piece(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            auto read = read_some(m_file.get(), std::span<char>(piece.data() + got, size - got));
            if (!read || *read == 0)
                break;
            got += *read;
        }
        if (got < size) {
            // The head announced a length the file no longer has: end the connection, so the
            // page sees a broken picture rather than a short one.
            log_warn(log_target, "a picture changed while it was sent; the connection is ended");
            m_exchange->abort();
            return;
        }
        m_left -= size;
        std::function<void()> written;
        if (m_left > 0)
            written = [self = shared_from_this()] { self->read_next(); };
        m_exchange->send(std::move(piece), std::move(written));
    }

    std::shared_ptr<Exchange> m_exchange;
    FileDescriptor m_file;
    std::uint64_t m_left;  // one piece is read at a time: never touched by two threads at once
    WorkerPool& m_pool;
};

// Opens a stored picture to send: a regular file no larger than any photograph.
Result<std::pair<FileDescriptor, std::uint64_t>> open_picture(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return Error{"not a file"};
    auto file = open_file(path, FileAccess::read);
    if (!file)
        return file.error();
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return Error{system_error_text(error)};
    if (size > max_picture_file_bytes)
        return Error{"larger than any picture (" + std::to_string(size >> 20) + " MiB)"};
    return std::pair<FileDescriptor, std::uint64_t>(std::move(*file), static_cast<std::uint64_t>(size));
}

}  // namespace

struct BrowserServer::Session : std::enable_shared_from_this<Session> {
    Session(Host& the_host, const PageTable& the_pages, const BrowserOptions& the_options)
        : host(the_host), pages(the_pages), options(the_options), windows(the_host, the_options.print_browser)
    {
    }

    Host& host;
    const PageTable& pages;
    BrowserOptions options;
    BrowserWindows windows;
    TestPicker test_picker;
    std::unique_ptr<Picker> system_picker;
    Picker* picker = nullptr;  // the one the host answers openDialog with, if any
    std::optional<BrowserProtocol> protocol;  // set before the first request is read
    std::unique_ptr<HttpServer> server;
    CallOrder order;
    std::vector<std::shared_ptr<EventStream>> streams;
    // Calls received and not answered yet; answers come from any thread.
    std::shared_ptr<std::atomic<std::size_t>> calls_in_progress = std::make_shared<std::atomic<std::size_t>>(0);
    // Shared with the picture reductions still running on the worker pool.
    std::shared_ptr<PrintCopies> print_copies = std::make_shared<PrintCopies>();

    void handle(const HttpRequest& request, const std::shared_ptr<Exchange>& exchange);
    void serve_page(const HttpRequest& request, const std::string& path, Exchange& exchange);
    void serve_file(const HttpRequest& request, std::shared_ptr<Exchange> exchange);
    void serve_page_copy(const std::string& path, Exchange& exchange);
    void invoke(const HttpRequest& request, const std::shared_ptr<Exchange>& exchange);
    void dispatch(const Call& call, const std::shared_ptr<Exchange>& exchange);
    void wait_for_gap(const std::string& page, std::optional<std::uint64_t> wait);
    void open_events(const HttpRequest& request, const std::shared_ptr<Exchange>& exchange);
    void answer_picker(const HttpRequest& request, Exchange& exchange);
    void take_picker();
};

// The one place that says which picker browser mode answers with: the tests' own when they ask
// for it; otherwise, on Windows, the system's file dialog, which the program shows itself over
// the browser's window. On Linux none: browser mode there is for tests and work on the pages.
void BrowserServer::Session::take_picker()
{
    if (options.test_pickers) {
        picker = &test_picker;
    } else {
#ifdef _WIN32
        system_picker = std::make_unique<platform::FileDialogPicker>();
        picker = system_picker.get();
#endif
    }
    if (picker)
        host.set_picker(picker);
}

BrowserServer::BrowserServer(Host& host, const PageTable& pages, const BrowserOptions& options)
    : m_session(std::make_shared<Session>(host, pages, options))
{
}

BrowserServer::~BrowserServer()
{
    Session& session = *m_session;
    // The server's thread ends first: no request reaches the loop from here on, and tasks
    // already posted find the session gone.
    if (session.server)
        session.server->stop();
    for (const auto& stream : session.streams) {
        stream->close();
        session.host.events().remove(stream.get());
    }
    if (session.host.window_host() == &session.windows)
        session.host.set_window_host(nullptr);
    if (session.picker && session.host.picker() == session.picker)
        session.host.set_picker(nullptr);
}

Status BrowserServer::start()
{
    std::weak_ptr<Session> weak = m_session;
    HttpServerOptions server_options{m_session->options.port, m_session->options.request_time_limit};
    auto server = std::make_unique<HttpServer>(
        server_options,
        // On the server's thread: the protocol is set before the server reads anything.
        [session = m_session.get()](const RequestHead& head) { return session->protocol->check_head(head); },
        [weak](HttpRequest request, std::shared_ptr<Exchange> exchange) {
            auto shared = std::make_shared<HttpRequest>(std::move(request));
            main_loop::post([weak, shared, exchange] {
                if (auto session = weak.lock())
                    session->handle(*shared, exchange);
            });
        });
    if (auto listening = server->listen(); !listening)
        return listening;
    m_session->protocol.emplace(server->port(), BrowserProtocol::random_secret(), BrowserProtocol::random_base(),
                                m_session->options.test_pickers);
    m_session->server = std::move(server);
    m_session->windows.set_page_copy_address(
        [session = m_session.get()](std::string_view token) { return session->protocol->page_copy_address(token); });
    m_session->server->run();
    m_session->host.set_window_host(&m_session->windows);
    m_session->take_picker();
    return ok_status();
}

std::string BrowserServer::address() const { return m_session->protocol ? m_session->protocol->address() : ""; }

const BrowserProtocol& BrowserServer::protocol() const { return *m_session->protocol; }

std::size_t BrowserServer::connected_pages() const { return m_session->streams.size(); }

std::size_t BrowserServer::calls_in_progress() const { return *m_session->calls_in_progress; }

void BrowserServer::after(std::chrono::steady_clock::duration delay, std::function<void()> task)
{
    if (!m_session->server)
        return;
    m_session->server->after(delay, [weak = std::weak_ptr<Session>(m_session), task = std::move(task)] {
        main_loop::post([weak, task] {
            if (weak.lock())
                task();
        });
    });
}

void BrowserServer::set_window_opener(std::function<Status(const app_config::WindowDefinition&)> opener)
{
    m_session->windows.set_opener(std::move(opener));
}

void BrowserServer::Session::handle(const HttpRequest& request, const std::shared_ptr<Exchange>& exchange)
{
    const std::string& path = request.admitted.path;
    if (request.admitted.secret_in_query) {
        // The secret moves from the address to a cookie of this run's prefix only, then the
        // page loads without it.
        HttpResponse moved = text_response(303, "");
        moved.headers.emplace_back("Set-Cookie", protocol->secret_cookie());
        moved.headers.emplace_back("Location", request.head.target.substr(0, request.head.target.find('?')));
        return exchange->respond(std::move(moved));
    }
    switch (protocol->route(request.head.method, path)) {
    case Route::invoke:
        return invoke(request, exchange);
    case Route::events:
        return open_events(request, exchange);
    case Route::host_script: {
        auto label = BrowserProtocol::query_value(request.admitted.query, "label");
        std::string_view page_label = label && *label == app_config::print_window.label ? app_config::print_window.label
                                                                                           : app_config::main_window.label;
        HttpResponse script{200, "text/javascript; charset=utf-8", {{"Cache-Control", "no-store"}},
                            injected_script(Transport::Browser, page_label, BrowserPage{order.new_page(), protocol->base()})};
        return exchange->respond(std::move(script));
    }
    case Route::file:
        return serve_file(request, exchange);
    case Route::page_copy:
        return serve_page_copy(path, *exchange);
    case Route::test_picker:
        return answer_picker(request, *exchange);
    case Route::page:
        return serve_page(request, path, *exchange);
    case Route::not_found:
        return exchange->respond(text_response(404, "not found"));
    case Route::not_allowed:
        return exchange->respond(text_response(405, "method not allowed"));
    }
}

void BrowserServer::Session::serve_page(const HttpRequest&, const std::string& path, Exchange& exchange)
{
    auto page = pages.serve(path);
    if (!page)
        return exchange.respond(text_response(404, page.error().message));
    HttpResponse response{200, page->content_type, {}, std::move(page->body)};
    if (page->is_html) {
        // The run's prefix is the page's base, ahead of the build's own "/": the page's files,
        // its router and its links resolve under it. Then the host's script interface, before
        // any script of the page.
        const std::string& base = protocol->base();
        std::string label(app_config::label_for_page(page->path));
        std::string tag = "<base href=\"" + base + "\"><script src=\"" + base + "__pivoine/host.js?label=" + label +
                          "\"></script>";
        auto head = response.body.find("<head>");
        response.body.insert(head != std::string::npos ? head + 6 : 0, tag);
        response.headers.emplace_back("Content-Security-Policy",
                                      app_config::content_security_policy(protocol->origin(), "asset:"));
        response.headers.emplace_back("Cache-Control", "no-store");
    }
    exchange.respond(std::move(response));
}

void BrowserServer::Session::serve_file(const HttpRequest& request, std::shared_ptr<Exchange> exchange)
{
    const std::string path = PageTable::percent_decode(request.admitted.path.substr(std::string_view("/__pivoine/file/").size()));
    // Pictures only: any other file of the teacher's, served as same-origin content, could be
    // read or run by a page. A NUL would end the name early for the system.
    const std::string content_type = PageTable::content_type_for(path);
    if (path.empty() || path.find('\0') != std::string::npos || !content_type.starts_with("image/") ||
        content_type == "image/svg+xml" || !path_from_utf8(path).is_absolute())
        return exchange->respond(text_response(404, "not found"));
    const std::vector<std::pair<std::string, std::string>> headers{
        {"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "sandbox"}, {"Cache-Control", "no-store"}};
    auto print_box = print_box_from_query(request.admitted.query);
    // Opened on the worker pool: a large photograph must not hold the loop. A picture asked
    // for the printer comes reduced to the box it prints in; any other is sent as stored, in
    // pieces.
    WorkerPool& pool = host.pool();
    pool.submit(
        [exchange, path, content_type, headers, print_box, copies = print_copies, &pool] {
            const std::filesystem::path file = path_from_utf8(path);
            auto copy = print_box ? copies->get(file, *print_box) : Result<std::optional<PictureBytes>>(std::nullopt);
            if (!copy)
                log_warn("pictures", "cannot reduce " + path + " for printing: " + copy.error().message);
            if (copy && copy->has_value()) {
                exchange->respond(HttpResponse{200, "image/jpeg", headers, std::string((**copy)->begin(), (**copy)->end())});
                return;
            }
            auto opened = open_picture(file);
            if (!opened) {
                log_warn("pictures", "cannot send " + path + ": " + opened.error().message);
                exchange->respond(text_response(404, "not found"));
                return;
            }
            exchange->start(HttpResponse{200, content_type, headers, {}}, opened->second);
            std::make_shared<FileSending>(exchange, std::move(opened->first), opened->second, pool)->read_next();
        },
        [exchange](const std::string&) { exchange->respond(text_response(404, "not found")); });
}

// A print window's page as it sent it to be printed, for the headless browser that prints it.
// Whoever has the run's secret may run the pages' scripts anyway; still no script of it runs
// here, nor anything but the run's own styles, pictures and fonts.
void BrowserServer::Session::serve_page_copy(const std::string& path, Exchange& exchange)
{
    const std::string* copy = windows.page_copy(std::string_view(path).substr(BrowserProtocol::page_copy_path.size()));
    if (!copy)
        return exchange.respond(text_response(404, "not found"));
    exchange.respond(HttpResponse{
        200,
        "text/html; charset=utf-8",
        {{"Content-Security-Policy", app_config::content_security_policy(protocol->origin(), "asset:") +
                                         "; script-src 'none'; connect-src 'none'; form-action 'none'"},
         {"X-Content-Type-Options", "nosniff"},
         {"Cache-Control", "no-store"}},
        *copy});
}

namespace {

// One call counted from its arrival until its answer (or until it is dropped unanswered).
class CallInProgress {
public:
    explicit CallInProgress(std::shared_ptr<std::atomic<std::size_t>> count) : m_count(std::move(count)) { ++*m_count; }
    ~CallInProgress() { answered(); }
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;
    void answered()
    {
        if (!m_answered.exchange(true))
            --*m_count;
    }

private:
    std::shared_ptr<std::atomic<std::size_t>> m_count;
    std::atomic<bool> m_answered{false};
};

}  // namespace

void BrowserServer::Session::dispatch(const Call& call, const std::shared_ptr<Exchange>& exchange)
{
    auto counted = std::make_shared<CallInProgress>(calls_in_progress);
    host.dispatch(call, Responder::sending_text([exchange, counted](std::string reply) {
        exchange->respond(json_response(200, std::move(reply)));
        counted->answered();
    }));
}

void BrowserServer::Session::invoke(const HttpRequest& request, const std::shared_ptr<Exchange>& exchange)
{
    // A call held for its turn is in progress too.
    auto counted = std::make_shared<CallInProgress>(calls_in_progress);
    auto read = read_call_message(request.body);
    if (!read)
        return exchange->respond(error_response(200, read.error().message));
    CallMessage& received = *read;
    if (received.call.window.empty())
        received.call.window = app_config::main_window.label;
    const Json& fields = received.fields;
    auto page = fields.find("page");
    auto number = fields.find("seq");
    if (page == fields.end() && number == fields.end())
        // A client that numbers nothing (a test, a tool) gets its calls handled as they come.
        return dispatch(received.call, exchange);
    if (page == fields.end() || !page->is_string() || number == fields.end() || !number->is_number_unsigned())
        return exchange->respond(error_response(400, "a numbered call needs a page and a sequence number"));
    const std::string page_id = page->get<std::string>();
    auto taken = order.take(page_id, number->get<std::uint64_t>(),
                            [this, call = std::move(received.call), exchange, counted] { dispatch(call, exchange); });
    if (!taken)
        return exchange->respond(error_response(400, taken.error().message));
    wait_for_gap(page_id, taken->wait);
}

// A page's calls wait for a missing one at most call_gap_limit.
void BrowserServer::Session::wait_for_gap(const std::string& page, std::optional<std::uint64_t> wait)
{
    if (!wait)
        return;
    server->after(call_gap_limit, [weak = weak_from_this(), page, wait = *wait] {
        main_loop::post([weak, page, wait] {
            if (auto session = weak.lock())
                session->wait_for_gap(page, session->order.give_up_waiting(page, wait));
        });
    });
}

void BrowserServer::Session::open_events(const HttpRequest& request, const std::shared_ptr<Exchange>& exchange)
{
    std::string label = BrowserProtocol::query_value(request.admitted.query, "label")
                            .value_or(std::string(app_config::main_window.label));
    if (label != app_config::main_window.label && label != app_config::print_window.label)
        return exchange->respond(text_response(400, "unknown window label"));
    exchange->start(HttpResponse{200, "text/event-stream", {{"Cache-Control", "no-store"}}, {}}, std::nullopt);
    auto stream = std::make_shared<EventStream>(exchange, label);
    host.events().add(stream);
    streams.push_back(stream);
    windows.window_connected(label);
    // The stream ends when the tab goes away; the window then no longer exists.
    exchange->on_closed([weak = weak_from_this(), closed = std::weak_ptr<EventStream>(stream)] {
        main_loop::post([weak, closed] {
            auto session = weak.lock();
            auto ended = closed.lock();
            if (!session || !ended)
                return;
            ended->close();
            session->host.events().remove(ended.get());
            std::erase(session->streams, ended);
        });
    });
    // A first event opens the stream at once in the browser.
    stream->deliver("__pivoine/connected", Json{{"label", label}});
}

void BrowserServer::Session::answer_picker(const HttpRequest& request, Exchange& exchange)
{
    auto parsed = parse_json(request.body);
    const Json body = parsed.ok() ? std::move(parsed).value() : Json();
    if (!body.is_object() || !body.contains("path") || !(body["path"].is_string() || body["path"].is_null()))
        return exchange.respond(text_response(400, "expected {\"path\": string or null}"));
    test_picker.push_answer(body["path"].is_string() ? std::optional<std::string>(body["path"].get<std::string>())
                                                : std::nullopt);
    exchange.respond(json_response(200, "true"));
}

}  // namespace pivoine
