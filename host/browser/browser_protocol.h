#pragma once
// Browser mode's rules, apart from any socket: who may ask (Host, Origin, the run's secret in a
// header, a cookie or, for the first page, the query), what lies under the run's path prefix,
// what a request's head says of its body, how long a request may take to arrive, the routes,
// and the order of each page's calls. The server applies them; tests check them without a
// network.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace pivoine {

// A call's body is a few kilobytes; a pasted class list or a batch of rows stays far below this.
inline constexpr std::uint64_t max_request_body = 8 * 1024 * 1024;
// From the moment a connection waits for a request (a new one, or the next on a kept-alive
// one) until that request's body is in: a client that sends nothing, or sends slowly, would
// otherwise hold a connection and its memory for ever. Our pages send a request whole at once.
inline constexpr std::chrono::milliseconds request_time_limit{20'000};
// A page's call that arrives before an earlier one waits for it at most this long: a fetch
// that the browser gave up on must not hold the page's later calls forever.
inline constexpr std::chrono::milliseconds call_gap_limit{3'000};
// Pictures are sent in pieces of this size, each read once the previous one is written.
inline constexpr std::size_t file_piece_size = 256 * 1024;
// A one-time ticket for a window's first page is good this long: a cold browser on a slow
// school machine takes a while to ask for its page.
inline constexpr std::chrono::seconds ticket_lifetime{120};

// What a request's head says, as the server read it. A field sent twice is given as its values
// joined, so that it matches nothing.
struct RequestHead {
    std::string method;
    std::string target;  // as sent: the path, then "?" and the query
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> secret;  // X-Pivoine-Secret
    std::optional<std::string> cookie;
    std::optional<std::uint64_t> content_length;
    bool chunked = false;  // a body whose length is known only once read
};

// A request refused from its head: answered with this status, its body never read, and the
// connection ended.
struct Refusal {
    unsigned status;
    std::string text;
};

// A request let in: its body may be read.
struct Admitted {
    std::string path;   // under the run's prefix, from its "/" on, as sent (not decoded)
    std::string query;  // after "?", as sent
    bool secret_in_query = false;  // the first page (its secret or a ticket): a cookie takes over
};

using HeadVerdict = std::variant<Admitted, Refusal>;

enum class Route {
    invoke,       // POST __pivoine/invoke: a page's call
    events,       // GET __pivoine/events: the page's event stream
    host_script,  // GET __pivoine/host.js: the script interface, with a new page id
    file,         // GET __pivoine/file/PATH: a stored picture
    page_copy,    // GET __pivoine/page-copy/TOKEN: a page sent to be printed to PDF
    test_picker,  // POST __pivoine/test/picker: a test answers the file picker
    page,         // GET or HEAD of anything else: the embedded pages
    not_found,    // any other __pivoine/ path (404)
    not_allowed,  // any other method on a page (405)
};

class BrowserProtocol {
public:
    // `secret` and `base` are the run's; `base` begins and ends with "/".
    BrowserProtocol(std::uint16_t port, std::string secret, std::string base, bool test_pickers);

    // A run's secret and prefix, random.
    static std::string random_secret();
    static std::string random_base();

    std::uint16_t port() const { return m_port; }
    const std::string& secret() const { return m_secret; }
    const std::string& base() const { return m_base; }
    const std::string& origin() const { return m_origin; }
    // The address to open, secret included.
    std::string address() const;
    // The address of a page copy (page_copy_path), secret included: for the headless browser
    // that prints it, whose profile has no cookie yet. It travels on that browser's pipe only,
    // never on a command line that other users may read.
    std::string page_copy_address(std::string_view token) const;
    static constexpr std::string_view page_copy_path = "/__pivoine/page-copy/";
    // The address of one of the run's pages (a path under its prefix, without the leading
    // "/") with a one-time ticket instead of the secret: for a browser's command line, which
    // other users of the machine may read. The first request that shows it is let in and gets
    // the secret's cookie; the ticket is then spent. Thread-safe.
    std::string ticket_address(std::string_view page = "") const;

    // Checks a head before its body is read: the sender first (403), then the prefix (404),
    // then the body's announced length (411 without one, 413 above max_request_body).
    // Thread-safe: it reads only what the constructor set.
    HeadVerdict check_head(const RequestHead& head) const;

    Route route(std::string_view method, std::string_view path) const;

    // The Set-Cookie value that moves the secret out of the address: this run's prefix only.
    std::string secret_cookie() const;

    // The decoded value of `name` in a query, if there.
    static std::optional<std::string> query_value(std::string_view query, std::string_view name);

private:
    bool sender_known(const RequestHead& head, bool& secret_in_query) const;
    bool spend_ticket(std::string_view ticket) const;

    // Tickets handed out and not spent yet, with when each was made.
    struct Tickets {
        std::mutex mutex;
        std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> issued;
    };

    std::uint16_t m_port;
    std::string m_secret;
    std::string m_base;
    std::string m_origin;
    bool m_test_pickers;
    std::unique_ptr<Tickets> m_tickets = std::make_unique<Tickets>();
};

// The deadline of one connection's requests: armed when the connection starts waiting for a
// request, met when its body is in.
class RequestDeadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestDeadline(Clock::duration limit = request_time_limit) : m_limit(limit) {}

    void waiting(Clock::time_point now) { m_due = now + m_limit; }
    void received() { m_due.reset(); }
    bool overdue(Clock::time_point now) const { return m_due && now >= *m_due; }
    std::optional<Clock::time_point> due() const { return m_due; }

private:
    Clock::duration m_limit;
    std::optional<Clock::time_point> m_due;
};

// The calls of each page, handed on strictly in the order the page numbered them, as the
// desktop's message handler delivers them. Early arrivals wait for the missing ones, at most
// call_gap_limit (the owner keeps the time and calls give_up_waiting). Pages are known by the
// ids this run handed out; the oldest idle page is forgotten past max_pages.
class CallOrder {
public:
    using Dispatch = std::function<void()>;
    static constexpr std::size_t max_held_calls = 1024;
    static constexpr std::size_t max_pages = 64;

    // A new page's id.
    std::string new_page();

    // What became of a call: refused (with the reason), or taken; when taken, the page may
    // now wait for a missing call, and the owner must call give_up_waiting(page, wait) after
    // call_gap_limit.
    struct Taken {
        std::optional<std::uint64_t> wait;
    };
    Result<Taken> take(const std::string& page, std::uint64_t number, Dispatch dispatch);

    // The wait `wait` of that page is over: its held calls go on without the missing ones, up
    // to the next gap, whose wait is answered as take() does. A wait that ended meanwhile (the
    // missing call came) is ignored.
    std::optional<std::uint64_t> give_up_waiting(const std::string& page, std::uint64_t wait);

    std::size_t held(const std::string& page) const;

private:
    struct Sequence {
        std::uint64_t next = 1;
        std::map<std::uint64_t, Dispatch> held;
        std::uint64_t wait = 0;      // the wait under way, when calls are held
        std::uint64_t issued = 0;    // when the page got its id, to forget the oldest first
    };
    // Hands on the calls that are next; answers the wait to time when calls stay held.
    std::optional<std::uint64_t> hand_on(Sequence& sequence);

    std::map<std::string, Sequence, std::less<>> m_pages;
    std::uint64_t m_issued = 0;
    std::uint64_t m_waits = 0;
};

}  // namespace pivoine
