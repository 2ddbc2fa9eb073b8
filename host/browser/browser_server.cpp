#include "browser/browser_server.h"

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_config.h"
#include "app/host.h"
#include "core/call_message.h"
#include "pictures/image_codec.h"
#include "pictures/print_copy.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "core/injected_script.h"
#include "core/logger.h"
#include "core/main_loop.h"
#include "core/page_table.h"
#include "browser/browser_windows.h"

namespace pivoine {

namespace {

constexpr std::string_view log_target = "browser";

// A call's body is a few kilobytes; a pasted class list or a batch of rows stays far below this.
constexpr goffset max_body_size = 8 * 1024 * 1024;
// A page's call that arrives before an earlier one waits for it at most this long: a fetch
// that the browser gave up on must not hold the page's later calls forever.
constexpr guint sequence_gap_timeout_ms = 3000;
// From the moment a connection waits for a request (a new one, or the next on a kept-alive
// one) until that request's body is in: a client that sends nothing, or sends slowly, would
// otherwise hold a connection and its memory for ever. Our pages send a request whole at once.
constexpr guint request_read_timeout_s = 20;
constexpr const char* read_deadline_key = "pivoine-read-deadline";

void drop_read_deadline(gpointer source) { g_source_remove(GPOINTER_TO_UINT(source)); }

// Arms the deadline of the request `message` is about to read; reading its body in time, or
// the message's end, disarms it.
void arm_read_deadline(SoupServerMessage* message)
{
    guint source = g_timeout_add_seconds(
        request_read_timeout_s,
        [](gpointer data) -> gboolean {
            auto* late = static_cast<SoupServerMessage*>(data);
            g_object_steal_data(G_OBJECT(late), read_deadline_key);  // this source ends here
            // Shut down, not closed: the server sees the connection end and cleans up.
            if (GSocket* socket = soup_server_message_get_socket(late))
                g_socket_shutdown(socket, TRUE, TRUE, nullptr);
            return G_SOURCE_REMOVE;
        },
        message);
    g_object_set_data_full(G_OBJECT(message), read_deadline_key, GUINT_TO_POINTER(source), drop_read_deadline);
    auto disarm = +[](SoupServerMessage* done, gpointer) { g_object_set_data(G_OBJECT(done), read_deadline_key, nullptr); };
    g_signal_connect(message, "got-body", G_CALLBACK(disarm), nullptr);
    g_signal_connect(message, "finished", G_CALLBACK(disarm), nullptr);
}
// Calls of one page held back waiting for an earlier one, and pages remembered at once.
constexpr std::size_t max_held_calls = 1024;
constexpr std::size_t max_pages = 64;

template <class T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// `size` random bytes, as hexadecimal digits.
std::string random_hex(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    platform::random_bytes(bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::string random_secret() { return random_hex(24); }

// Everything of a run lives under this path prefix, and its cookie with it. Browsers send a
// cookie of 127.0.0.1 to every port of 127.0.0.1 whose path matches, so a cookie on "/"
// would reach any other local server the browser visits; under an unguessable prefix it
// reaches only this run.
std::string random_base() { return "/" + random_hex(16) + "/"; }

// Compares without an early exit, so the time taken tells nothing of the secret.
bool same_secret(std::string_view given, std::string_view expected)
{
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

void respond(SoupServerMessage* message, unsigned status, std::string_view content_type, std::string_view body)
{
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, std::string(content_type).c_str(), SOUP_MEMORY_COPY, body.data(),
                                     body.size());
}

// A stored picture sent in pieces: each piece is read on the worker pool once the previous one
// is written, so neither a large file nor a slow disk holds memory or the loop. The message is
// held until libsoup is done with it; a piece read after that is dropped.
class FileSending : public std::enable_shared_from_this<FileSending> {
public:
    static constexpr std::size_t piece_size = 256 * 1024;

    FileSending(SoupServerMessage* message, FileDescriptor file, std::uint64_t size, WorkerPool& pool)
        : m_message(SOUP_SERVER_MESSAGE(g_object_ref(message))), m_file(std::move(file)), m_left(size), m_pool(pool)
    {
    }
    ~FileSending() { g_object_unref(m_message); }
    FileSending(const FileSending&) = delete;
    FileSending& operator=(const FileSending&) = delete;

    // On the loop, with the message paused: the head, then the first piece.
    void start(const std::string& content_type)
    {
        soup_server_message_set_status(m_message, SOUP_STATUS_OK, nullptr);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(m_message);
        soup_message_headers_set_content_type(headers, content_type.c_str(), nullptr);
        soup_message_headers_set_content_length(headers, static_cast<goffset>(m_left));
        soup_message_body_set_accumulate(soup_server_message_get_response_body(m_message), FALSE);
        auto* kept = new std::shared_ptr<FileSending>(shared_from_this());
        auto release = +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<FileSending>*>(data); };
        g_signal_connect_data(m_message, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
            (*static_cast<std::shared_ptr<FileSending>*>(data))->read_next();
        }), kept, release, GConnectFlags(0));
        g_signal_connect(m_message, "finished", G_CALLBACK(+[](SoupServerMessage* done, gpointer) {
            // Drops the handler above, and with it the last reference but a pending read's.
            g_signal_handlers_disconnect_matched(done, G_SIGNAL_MATCH_ID,
                                                 g_signal_lookup("wrote-chunk", SOUP_TYPE_SERVER_MESSAGE), 0, nullptr,
                                                 nullptr, nullptr);
        }), nullptr);
        read_next();
    }

private:
    void read_next()
    {
        if (m_reading || m_done)
            return;
        m_reading = true;
        m_pool.submit([self = shared_from_this()] {
            auto piece = std::make_shared<std::string>(std::min<std::uint64_t>(self->m_left, piece_size), '\0');
            std::size_t got = 0;
            while (got < piece->size()) {
                ssize_t n = ::pread(self->m_file.get(), piece->data() + got, piece->size() - got,
                                    static_cast<off_t>(self->m_offset + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            const bool failed = got < piece->size();  // shortened or unreadable meanwhile
            main_loop::post([self, piece, failed] { self->append(*piece, failed); });
        }, [self = shared_from_this()](const std::string&) {
            main_loop::post([self] { self->append({}, true); });
        });
    }

    void append(const std::string& piece, bool failed)
    {
        m_reading = false;
        if (m_done)
            return;
        if (failed) {
            // The head announced a length the file no longer has: end the connection, so the
            // page sees a broken picture rather than a short one.
            m_done = true;
            log_warn(log_target, "a picture changed while it was sent; the connection is ended");
            if (GSocket* socket = soup_server_message_get_socket(m_message))
                g_socket_shutdown(socket, TRUE, TRUE, nullptr);
            soup_server_message_unpause(m_message);
            return;
        }
        SoupMessageBody* body = soup_server_message_get_response_body(m_message);
        soup_message_body_append(body, SOUP_MEMORY_COPY, piece.data(), piece.size());
        m_offset += piece.size();
        m_left -= piece.size();
        if (m_left == 0) {
            m_done = true;
            soup_message_body_complete(body);
        }
        soup_server_message_unpause(m_message);
    }

    SoupServerMessage* m_message;
    FileDescriptor m_file;
    std::uint64_t m_offset = 0;
    std::uint64_t m_left;
    WorkerPool& m_pool;
    bool m_reading = false;  // loop thread only, as m_done
    bool m_done = false;
};

// Opens a stored picture to send: a regular file no larger than any photograph.
Result<std::pair<FileDescriptor, std::uint64_t>> open_picture(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return Error{system_error_text(errno)};
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return Error{system_error_text(errno)};
    if (!S_ISREG(info.st_mode))
        return Error{"not a file"};
    if (static_cast<std::uintmax_t>(info.st_size) > max_picture_file_bytes)
        return Error{"larger than any picture (" + std::to_string(info.st_size >> 20) + " MiB)"};
    return std::pair<FileDescriptor, std::uint64_t>(std::move(file), static_cast<std::uint64_t>(info.st_size));
}

// A request refused before its body: handle() is not called, whatever the body holds is
// dropped as it streams in instead of being kept, and the connection ends with the answer.
void refuse_early(SoupServerMessage* message, unsigned status, std::string_view text)
{
    soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
    respond(message, status, "text/plain", text);
}

// The request's body, whole (its size was checked before it was read).
std::string request_body(SoupServerMessage* message)
{
    GBytes* flattened = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(flattened, &size));
    std::string body(data ? data : "", size);
    g_bytes_unref(flattened);
    return body;
}

// The request's body as JSON; null when it is not JSON.
Json read_json_body(SoupServerMessage* message)
{
    auto parsed = parse_json(request_body(message));
    return parsed.ok() ? std::move(parsed).value() : Json();
}

class EventStream;

// The calls of one page, dispatched strictly in the order the page numbered them, as the
// desktop's message handler delivers them. Early arrivals wait here for the missing ones.
struct PageSequence {
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::pair<Call, SoupServerMessage*>> held;  // each message holds a reference
    guint gap_timer = 0;
    std::uint64_t issued = 0;  // when the page got its id, to forget the oldest pages first
};

class BrowserServer {
public:
    BrowserServer(Host& host, const BrowserOptions& options)
        : m_host(host), m_options(options), m_windows(host), m_secret(random_secret()), m_base(random_base())
    {
    }

    Status start();
    void handle(SoupServerMessage* message, const char* path, GHashTable* query);
    std::uint16_t port() const { return m_port; }
    const std::string& secret() const { return m_secret; }
    const std::string& base() const { return m_base; }
    Host& host() { return m_host; }
    BrowserWindows& windows() { return m_windows; }

private:
    bool authorised(SoupServerMessage* message, GHashTable* query, bool& from_query);
    void check_before_body(SoupServerMessage* message, const char* path, GHashTable* query);
    std::optional<std::string> within_base(const char* path) const;
    std::string new_page_id();
    void dispatch_in_order(const std::string& page, PageSequence& sequence);
    void give_up_waiting(const std::string& page);
    void dispatch(const Call& call, SoupServerMessage* message);
    void serve_page(SoupServerMessage* message, const std::string& path);
    void serve_file(SoupServerMessage* message, const std::string& path);
    void invoke(SoupServerMessage* message);
    void open_events(SoupServerMessage* message, GHashTable* query);
    void answer_picker(SoupServerMessage* message);

    Host& m_host;
    BrowserOptions m_options;
    BrowserWindows m_windows;
    TestPicker m_picker;
    std::string m_secret;
    std::string m_base;  // the run's path prefix, "/…/"
    GObjectPtr<SoupServer> m_server;
    std::uint16_t m_port = 0;
    std::string m_origin;
    std::vector<std::weak_ptr<EventStream>> m_streams;
    guint m_keep_alive_source = 0;
    std::map<std::string, PageSequence, std::less<>> m_pages;
    std::uint64_t m_pages_issued = 0;
    // Shared with the picture reductions still running on the worker pool.
    std::shared_ptr<PrintCopies> m_print_copies = std::make_shared<PrintCopies>();

public:
    ~BrowserServer()
    {
        if (m_keep_alive_source)
            g_source_remove(m_keep_alive_source);
        for (auto& [page, sequence] : m_pages) {
            if (sequence.gap_timer)
                g_source_remove(sequence.gap_timer);
            for (auto& [number, held] : sequence.held)
                g_object_unref(held.second);
        }
    }
    void keep_streams_alive();
};

// One open event stream: a browser tab that is a window of the given label.
class EventStream final : public EventSink, public std::enable_shared_from_this<EventStream> {
public:
    EventStream(SoupServerMessage* message, std::string label)
        : m_message(static_cast<SoupServerMessage*>(g_object_ref(message))), m_label(std::move(label))
    {
        // Each chunk is dropped once written: a stream open for hours must not keep them all.
        soup_message_body_set_accumulate(soup_server_message_get_response_body(m_message), FALSE);
    }
    ~EventStream() override { g_object_unref(m_message); }

    std::string label() const override { return m_label; }

    void deliver(const std::string& event, const Json& payload) override
    {
        if (m_closed)
            return;
        std::string chunk = "data: " + to_compact_json(Json{{"event", event}, {"payload", payload}}) + "\n\n";
        soup_message_body_append(soup_server_message_get_response_body(m_message), SOUP_MEMORY_COPY, chunk.data(),
                                 chunk.size());
        soup_server_message_unpause(m_message);
    }

    void close() { m_closed = true; }
    bool closed() const { return m_closed; }

    // A comment line: browsers ignore it, and writing it is how a closed tab is noticed.
    void keep_alive()
    {
        if (m_closed)
            return;
        static constexpr std::string_view comment = ": keep-alive\n\n";
        soup_message_body_append(soup_server_message_get_response_body(m_message), SOUP_MEMORY_STATIC, comment.data(),
                                 comment.size());
        soup_server_message_unpause(m_message);
    }

private:
    SoupServerMessage* m_message;
    std::string m_label;
    bool m_closed = false;
};

void BrowserServer::keep_streams_alive()
{
    std::erase_if(m_streams, [](const auto& weak) { return weak.expired() || weak.lock()->closed(); });
    for (const auto& weak : m_streams)
        if (auto stream = weak.lock())
            stream->keep_alive();
}

Status BrowserServer::start()
{
    m_server.reset(soup_server_new("server-header", "Pivoine", nullptr));
    soup_server_add_handler(
        m_server.get(), nullptr,
        [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer self) {
            static_cast<BrowserServer*>(self)->handle(message, path, query);
        },
        this, nullptr);
    // Called once the headers are in, before any body is read: a refused request costs nothing.
    soup_server_add_early_handler(
        m_server.get(), nullptr,
        [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer self) {
            static_cast<BrowserServer*>(self)->check_before_body(message, path, query);
        },
        this, nullptr);
    g_signal_connect(m_server.get(), "request-started",
                     G_CALLBACK(+[](SoupServer*, SoupServerMessage* message, gpointer) { arm_read_deadline(message); }),
                     nullptr);
    GError* error = nullptr;
    // Loopback only: soup_server_listen_local binds 127.0.0.1.
    if (!soup_server_listen_local(m_server.get(), m_options.port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::string text = error ? error->message : "cannot listen";
        g_clear_error(&error);
        return Error{text};
    }
    GSList* uris = soup_server_get_uris(m_server.get());
    if (uris)
        m_port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    m_origin = "http://127.0.0.1:" + std::to_string(m_port);
    m_keep_alive_source = g_timeout_add_seconds(
        1,
        [](gpointer self) -> gboolean {
            static_cast<BrowserServer*>(self)->keep_streams_alive();
            return G_SOURCE_CONTINUE;
        },
        this);
    m_host.set_window_host(&m_windows);
    if (m_options.test_pickers)
        m_host.set_picker(&m_picker);
    return ok_status();
}

bool BrowserServer::authorised(SoupServerMessage* message, GHashTable* query, bool& from_query)
{
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* host = soup_message_headers_get_one(headers, "Host");
    if (!host || std::string_view(host) != "127.0.0.1:" + std::to_string(m_port))
        return false;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (origin && std::string_view(origin) != m_origin)
        return false;
    if (const char* header = soup_message_headers_get_one(headers, "X-Pivoine-Secret"))
        return same_secret(header, m_secret);
    std::string cookie_name = "pivoine_secret_" + std::to_string(m_port);
    if (const char* cookies = soup_message_headers_get_one(headers, "Cookie")) {
        std::string_view rest(cookies);
        while (!rest.empty()) {
            auto end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            if (pair.starts_with(cookie_name + "=") && same_secret(pair.substr(cookie_name.size() + 1), m_secret))
                return true;
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }
    if (query) {
        if (auto* given = static_cast<const char*>(g_hash_table_lookup(query, "secret"));
            given && same_secret(given, m_secret)) {
            from_query = true;
            return true;
        }
    }
    return false;
}

// The request's path with the run's prefix taken off ("/" and what follows it); none when the
// request is outside the prefix.
std::optional<std::string> BrowserServer::within_base(const char* path) const
{
    std::string_view requested = path ? path : "";
    if (!requested.starts_with(m_base))
        return std::nullopt;
    return "/" + std::string(requested.substr(m_base.size()));
}

void BrowserServer::check_before_body(SoupServerMessage* message, const char* path, GHashTable* query)
{
    bool from_query = false;
    if (!authorised(message, query, from_query))
        return refuse_early(message, SOUP_STATUS_FORBIDDEN, "forbidden");
    if (!within_base(path))
        return refuse_early(message, SOUP_STATUS_NOT_FOUND, "not found");
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
    // Without a length the size is known only once read: such bodies are not taken.
    if (encoding == SOUP_ENCODING_CHUNKED || encoding == SOUP_ENCODING_EOF)
        return refuse_early(message, SOUP_STATUS_LENGTH_REQUIRED, "length required");
    if (encoding == SOUP_ENCODING_CONTENT_LENGTH && soup_message_headers_get_content_length(headers) > max_body_size)
        return refuse_early(message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "request body too large");
}

std::string BrowserServer::new_page_id()
{
    // Forget the oldest page when too many were opened; a page still waiting keeps its calls.
    if (m_pages.size() >= max_pages) {
        auto oldest = m_pages.end();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            if (it->second.held.empty() && (oldest == m_pages.end() || it->second.issued < oldest->second.issued))
                oldest = it;
        if (oldest != m_pages.end())
            m_pages.erase(oldest);
    }
    std::string id = random_secret();
    m_pages[id].issued = ++m_pages_issued;
    return id;
}

void BrowserServer::dispatch(const Call& call, SoupServerMessage* message)
{
    // `message` holds a reference and is paused; the answer releases both.
    m_host.dispatch(call, Responder::sending_text([message](std::string reply) {
        respond(message, SOUP_STATUS_OK, "application/json", reply);
        soup_server_message_unpause(message);
        g_object_unref(message);
    }));
}

void BrowserServer::dispatch_in_order(const std::string& page, PageSequence& sequence)
{
    for (auto it = sequence.held.find(sequence.next); it != sequence.held.end(); it = sequence.held.find(sequence.next)) {
        auto [call, message] = std::move(it->second);
        sequence.held.erase(it);
        ++sequence.next;
        dispatch(call, message);
    }
    if (sequence.held.empty()) {
        if (sequence.gap_timer) {
            g_source_remove(sequence.gap_timer);
            sequence.gap_timer = 0;
        }
        return;
    }
    if (sequence.gap_timer)
        return;
    struct Waiting {
        BrowserServer* server;
        std::string page;
    };
    sequence.gap_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, sequence_gap_timeout_ms,
        [](gpointer data) -> gboolean {
            auto* waiting = static_cast<Waiting*>(data);
            waiting->server->give_up_waiting(waiting->page);
            return G_SOURCE_REMOVE;
        },
        std::make_unique<Waiting>(Waiting{this, page}).release(),
        [](gpointer data) { std::unique_ptr<Waiting> owned(static_cast<Waiting*>(data)); });
}

void BrowserServer::give_up_waiting(const std::string& page)
{
    auto found = m_pages.find(page);
    if (found == m_pages.end())
        return;
    PageSequence& sequence = found->second;
    sequence.gap_timer = 0;
    if (sequence.held.empty())
        return;
    log_warn(log_target, "calls " + std::to_string(sequence.next) + " to " +
                             std::to_string(sequence.held.begin()->first - 1) +
                             " of a page never arrived; its later calls go on without them");
    sequence.next = sequence.held.begin()->first;
    dispatch_in_order(page, sequence);
}

void BrowserServer::handle(SoupServerMessage* message, const char* raw_path, GHashTable* query)
{
    bool from_query = false;
    if (!authorised(message, query, from_query)) {
        respond(message, SOUP_STATUS_FORBIDDEN, "text/plain", "forbidden");
        return;
    }
    auto within = within_base(raw_path);
    if (!within) {
        respond(message, SOUP_STATUS_NOT_FOUND, "text/plain", "not found");
        return;
    }
    const std::string& path = *within;
    std::string method = soup_server_message_get_method(message);
    if (from_query) {
        // The secret moves from the address to a cookie of this run's prefix only, then the
        // page loads without it.
        std::string cookie = "pivoine_secret_" + std::to_string(m_port) + "=" + m_secret + "; Path=" + m_base +
                             "; HttpOnly; SameSite=Strict";
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        soup_message_headers_append(headers, "Set-Cookie", cookie.c_str());
        soup_message_headers_append(headers, "Location", raw_path);
        respond(message, SOUP_STATUS_SEE_OTHER, "text/plain", "");
        return;
    }
    if (path == "/__pivoine/invoke" && method == "POST")
        return invoke(message);
    if (path == "/__pivoine/events" && method == "GET")
        return open_events(message, query);
    if (path == "/__pivoine/host.js" && method == "GET") {
        const char* label = query ? static_cast<const char*>(g_hash_table_lookup(query, "label")) : nullptr;
        std::string_view page_label = label && std::string_view(label) == app_config::print_window.label
                                          ? app_config::print_window.label
                                          : app_config::main_window.label;
        soup_message_headers_append(soup_server_message_get_response_headers(message), "Cache-Control", "no-store");
        respond(message, SOUP_STATUS_OK, "text/javascript; charset=utf-8",
                injected_script(Transport::Browser, page_label, BrowserPage{new_page_id(), m_base}));
        return;
    }
    if (path.starts_with("/__pivoine/file/") && method == "GET")
        return serve_file(message, path.substr(std::string_view("/__pivoine/file/").size()));
    if (path == "/__pivoine/test/picker" && method == "POST" && m_options.test_pickers)
        return answer_picker(message);
    if (path.starts_with("/__pivoine/")) {
        respond(message, SOUP_STATUS_NOT_FOUND, "text/plain", "not found");
        return;
    }
    if (method != "GET" && method != "HEAD") {
        respond(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain", "method not allowed");
        return;
    }
    serve_page(message, path);
}

void BrowserServer::serve_page(SoupServerMessage* message, const std::string& path)
{
    auto page = PageTable::embedded().serve(path);
    if (!page) {
        respond(message, SOUP_STATUS_NOT_FOUND, "text/plain", page.error().message);
        return;
    }
    std::string body = std::move(page->body);
    if (page->is_html) {
        // The run's prefix is the page's base, ahead of the build's own "/": the page's files,
        // its router and its links resolve under it. Then the host's script interface, before
        // any script of the page.
        std::string label(app_config::label_for_page(page->path));
        std::string tag = "<base href=\"" + m_base + "\"><script src=\"" + m_base + "__pivoine/host.js?label=" + label +
                          "\"></script>";
        auto head = body.find("<head>");
        if (head != std::string::npos)
            body.insert(head + 6, tag);
        else
            body.insert(0, tag);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        std::string policy = app_config::content_security_policy(m_origin, "asset:");
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-store");
    }
    respond(message, SOUP_STATUS_OK, page->content_type, body);
}

void BrowserServer::serve_file(SoupServerMessage* message, const std::string& encoded)
{
    std::string path = PageTable::percent_decode(encoded);
    // Pictures only: any other file of the teacher's, served as same-origin content, could be
    // read or run by a page. A NUL would end the name early for the system.
    const std::string content_type = PageTable::content_type_for(path);
    std::error_code error;
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
        !content_type.starts_with("image/") || content_type == "image/svg+xml" ||
        !std::filesystem::is_regular_file(path, error)) {
        respond(message, SOUP_STATUS_NOT_FOUND, "text/plain", "not found");
        return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Security-Policy", "sandbox");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    auto print_box = print_box_from_query(query ? query : "");
    // Opened on the worker pool: a large photograph must not hold the loop. A picture asked
    // for the printer comes reduced to the box it prints in; any other is sent as stored, in
    // pieces.
    g_object_ref(message);
    soup_server_message_pause(message);
    auto answer_not_found = [message] {
        respond(message, SOUP_STATUS_NOT_FOUND, "text/plain", "not found");
        soup_server_message_unpause(message);
        g_object_unref(message);
    };
    WorkerPool& pool = m_host.pool();
    pool.submit([message, path, content_type, print_box, copies = m_print_copies, &pool, answer_not_found] {
        auto copy = print_box ? copies->get(path, *print_box) : Result<std::optional<PictureBytes>>(std::nullopt);
        if (!copy)
            log_warn("pictures", "cannot reduce " + path + " for printing: " + copy.error().message);
        if (copy && copy->has_value()) {
            auto bytes = std::make_shared<std::string>((**copy)->begin(), (**copy)->end());
            main_loop::post([message, bytes] {
                respond(message, SOUP_STATUS_OK, "image/jpeg", *bytes);
                soup_server_message_unpause(message);
                g_object_unref(message);
            });
            return;
        }
        auto opened = open_picture(path);
        if (!opened) {
            log_warn("pictures", "cannot send " + path + ": " + opened.error().message);
            main_loop::post(answer_not_found);
            return;
        }
        auto sending = std::make_shared<FileSending>(message, std::move(opened->first), opened->second, pool);
        main_loop::post([message, sending, content_type] {
            sending->start(content_type);
            g_object_unref(message);  // the sending holds it now
        });
    }, [answer_not_found](const std::string&) { main_loop::post(answer_not_found); });
}

void BrowserServer::invoke(SoupServerMessage* message)
{
    auto read = read_call_message(request_body(message));
    if (!read) {
        respond(message, SOUP_STATUS_OK, "application/json", to_compact_json(Json{{"error", read.error().message}}));
        return;
    }
    CallMessage& received = *read;
    if (received.call.window.empty())
        received.call.window = app_config::main_window.label;

    const Json& fields = received.fields;
    auto page = fields.find("page");
    auto number = fields.find("seq");
    g_object_ref(message);
    soup_server_message_pause(message);
    if (page == fields.end() && number == fields.end()) {
        // A client that numbers nothing (a test, a tool) gets its calls handled as they come.
        dispatch(received.call, message);
        return;
    }
    auto refuse = [&](std::string text) {
        respond(message, SOUP_STATUS_BAD_REQUEST, "application/json", to_compact_json(Json{{"error", std::move(text)}}));
        soup_server_message_unpause(message);
        g_object_unref(message);
    };
    if (page == fields.end() || !page->is_string() || number == fields.end() || !number->is_number_unsigned())
        return refuse("a numbered call needs a page and a sequence number");
    // Only ids that this run handed out with its script: a page cannot be made up.
    auto known = m_pages.find(page->get<std::string>());
    if (known == m_pages.end())
        return refuse("unknown page");
    PageSequence& sequence = known->second;
    const std::uint64_t seq = number->get<std::uint64_t>();
    if (seq < sequence.next || sequence.held.contains(seq))
        return refuse("call " + std::to_string(seq) + " was already received");
    if (seq - sequence.next >= max_held_calls)
        return refuse("call " + std::to_string(seq) + " is too far ahead of call " + std::to_string(sequence.next));
    sequence.held.emplace(seq, std::make_pair(std::move(received.call), message));
    dispatch_in_order(known->first, sequence);
}

void BrowserServer::open_events(SoupServerMessage* message, GHashTable* query)
{
    const char* given = query ? static_cast<const char*>(g_hash_table_lookup(query, "label")) : nullptr;
    std::string label = given ? given : std::string(app_config::main_window.label);
    if (label != app_config::main_window.label && label != app_config::print_window.label) {
        respond(message, SOUP_STATUS_BAD_REQUEST, "text/plain", "unknown window label");
        return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_headers_set_content_type(headers, "text/event-stream", nullptr);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);

    auto stream = std::make_shared<EventStream>(message, label);
    m_host.events().add(stream);
    m_streams.push_back(stream);
    m_windows.window_connected(label);
    // The stream ends when the tab goes away; the window then no longer exists.
    struct Closing {
        BrowserServer* server;
        std::shared_ptr<EventStream> stream;
    };
    for (const char* signal : {"finished", "disconnected"}) {
        auto closing = std::make_unique<Closing>(Closing{this, stream});
        g_signal_connect_data(
            message, signal,
            G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                auto* state = static_cast<Closing*>(data);
                state->stream->close();
                state->server->host().events().remove(state->stream.get());
            }),
            closing.release(),
            [](gpointer data, GClosure*) { std::unique_ptr<Closing> owned(static_cast<Closing*>(data)); },
            GConnectFlags(0));
    }
    // A first comment line opens the stream at once in the browser.
    stream->deliver("__pivoine/connected", Json{{"label", label}});
}

void BrowserServer::answer_picker(SoupServerMessage* message)
{
    Json body = read_json_body(message);
    if (!body.is_object() || !body.contains("path") ||
        !(body["path"].is_string() || body["path"].is_null())) {
        respond(message, SOUP_STATUS_BAD_REQUEST, "text/plain", "expected {\"path\": string or null}");
        return;
    }
    m_picker.push_answer(body["path"].is_string() ? std::optional<std::string>(body["path"].get<std::string>())
                                                  : std::nullopt);
    respond(message, SOUP_STATUS_OK, "application/json", "true");
}

}  // namespace

int run_browser(Host& host, const BrowserOptions& options)
{
    BrowserServer server(host, options);
    auto started = server.start();
    if (!started) {
        std::fprintf(stderr, "Pivoine cannot start its browser mode: %s\n", started.error().message.c_str());
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    host.set_quit_handler([loop] { g_main_loop_quit(loop); });
    auto quit = +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);

    std::printf("http://127.0.0.1:%u%s?secret=%s\n", server.port(), server.base().c_str(), server.secret().c_str());
    std::fflush(stdout);
    log_info(log_target, "browser mode listening on 127.0.0.1:" + std::to_string(server.port()));
    g_main_loop_run(loop);
    host.set_quit_handler({});
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace pivoine
