#include "browser/browser_protocol.h"

#include <algorithm>
#include <vector>

#include "core/logger.h"
#include "core/page_table.h"
#include "platform/platform.h"

namespace pivoine {

namespace {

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

std::string cookie_name(std::uint16_t port) { return "pivoine_secret_" + std::to_string(port); }

}  // namespace

BrowserProtocol::BrowserProtocol(std::uint16_t port, std::string secret, std::string base, bool test_pickers)
    : m_port(port), m_secret(std::move(secret)), m_base(std::move(base)),
      m_origin("http://127.0.0.1:" + std::to_string(port)), m_test_pickers(test_pickers)
{
}

std::string BrowserProtocol::random_secret() { return random_hex(24); }

// Everything of a run lives under this path prefix, and its cookie with it. Browsers send a
// cookie of 127.0.0.1 to every port of 127.0.0.1 whose path matches, so a cookie on "/"
// would reach any other local server the browser visits; under an unguessable prefix it
// reaches only this run.
std::string BrowserProtocol::random_base() { return "/" + random_hex(16) + "/"; }

std::string BrowserProtocol::address() const { return m_origin + m_base + "?secret=" + m_secret; }

std::string BrowserProtocol::page_copy_address(std::string_view token) const
{
    return m_origin + m_base + std::string(page_copy_path.substr(1)) + std::string(token) + "?secret=" + m_secret;
}

std::string BrowserProtocol::ticket_address(std::string_view page) const
{
    std::string ticket = random_secret();
    {
        std::lock_guard lock(m_tickets->mutex);
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(m_tickets->issued, [now](const auto& entry) { return now - entry.second >= ticket_lifetime; });
        // A page that asks for windows again and again keeps only its latest few.
        while (m_tickets->issued.size() >= 16)
            m_tickets->issued.erase(std::min_element(m_tickets->issued.begin(), m_tickets->issued.end(),
                                                     [](const auto& a, const auto& b) { return a.second < b.second; }));
        m_tickets->issued.emplace(ticket, now);
    }
    return m_origin + m_base + std::string(page) + "?ticket=" + ticket;
}

std::string BrowserProtocol::secret_cookie() const
{
    return cookie_name(m_port) + "=" + m_secret + "; Path=" + m_base + "; HttpOnly; SameSite=Strict";
}

bool BrowserProtocol::sender_known(const RequestHead& head, bool& secret_in_query) const
{
    if (!head.host || *head.host != "127.0.0.1:" + std::to_string(m_port))
        return false;
    if (head.origin && *head.origin != m_origin)
        return false;
    // A header that names a secret is believed alone: a wrong one is not saved by a cookie.
    if (head.secret)
        return same_secret(*head.secret, m_secret);
    const auto mark = head.target.find('?');
    // A ticket is spent by the first request that shows it, whatever else that request carries
    // (a window of a browser that has the cookie already): the address then loses it.
    if (mark != std::string::npos) {
        auto ticket = query_value(std::string_view(head.target).substr(mark + 1), "ticket");
        if (ticket && spend_ticket(*ticket)) {
            secret_in_query = true;
            return true;
        }
    }
    if (head.cookie) {
        const std::string name = cookie_name(m_port) + "=";
        std::string_view rest(*head.cookie);
        while (!rest.empty()) {
            auto end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            if (pair.starts_with(name) && same_secret(pair.substr(name.size()), m_secret))
                return true;
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }
    if (mark != std::string::npos) {
        auto given = query_value(std::string_view(head.target).substr(mark + 1), "secret");
        if (given && same_secret(*given, m_secret)) {
            secret_in_query = true;
            return true;
        }
    }
    return false;
}

bool BrowserProtocol::spend_ticket(std::string_view ticket) const
{
    std::lock_guard lock(m_tickets->mutex);
    // Compared as the secret is, each in full: a handful at most.
    auto found = std::find_if(m_tickets->issued.begin(), m_tickets->issued.end(),
                              [ticket](const auto& entry) { return same_secret(ticket, entry.first); });
    if (found == m_tickets->issued.end())
        return false;
    const bool fresh = std::chrono::steady_clock::now() - found->second < ticket_lifetime;
    m_tickets->issued.erase(found);
    return fresh;
}

HeadVerdict BrowserProtocol::check_head(const RequestHead& head) const
{
    bool secret_in_query = false;
    if (!sender_known(head, secret_in_query))
        return Refusal{403, "forbidden"};
    const auto mark = head.target.find('?');
    std::string_view path = std::string_view(head.target).substr(0, mark);
    if (!path.starts_with(m_base))
        return Refusal{404, "not found"};
    // Without a length the size is known only once read: such bodies are not taken.
    if (head.chunked)
        return Refusal{411, "length required"};
    if (head.content_length && *head.content_length > max_request_body)
        return Refusal{413, "request body too large"};
    Admitted admitted;
    admitted.path = "/" + std::string(path.substr(m_base.size()));
    if (mark != std::string::npos)
        admitted.query = head.target.substr(mark + 1);
    admitted.secret_in_query = secret_in_query;
    return admitted;
}

Route BrowserProtocol::route(std::string_view method, std::string_view path) const
{
    if (path == "/__pivoine/invoke" && method == "POST")
        return Route::invoke;
    if (path == "/__pivoine/events" && method == "GET")
        return Route::events;
    if (path == "/__pivoine/host.js" && method == "GET")
        return Route::host_script;
    if (path.starts_with("/__pivoine/file/") && method == "GET")
        return Route::file;
    if (path.starts_with(page_copy_path) && method == "GET")
        return Route::page_copy;
    if (path == "/__pivoine/test/picker" && method == "POST" && m_test_pickers)
        return Route::test_picker;
    if (path.starts_with("/__pivoine/"))
        return Route::not_found;
    if (method != "GET" && method != "HEAD")
        return Route::not_allowed;
    return Route::page;
}

std::optional<std::string> BrowserProtocol::query_value(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        auto end = query.find('&');
        std::string_view pair = query.substr(0, end);
        auto equals = pair.find('=');
        if (PageTable::percent_decode(pair.substr(0, equals)) == name)
            return equals == std::string_view::npos ? std::string() : PageTable::percent_decode(pair.substr(equals + 1));
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string CallOrder::new_page()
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
    std::string id = BrowserProtocol::random_secret();
    m_pages[id].issued = ++m_issued;
    return id;
}

Result<CallOrder::Taken> CallOrder::take(const std::string& page, std::uint64_t number, Dispatch dispatch)
{
    // Only ids that this run handed out with its script: a page cannot be made up.
    auto known = m_pages.find(page);
    if (known == m_pages.end())
        return Error{"unknown page"};
    Sequence& sequence = known->second;
    if (number < sequence.next || sequence.held.contains(number))
        return Error{"call " + std::to_string(number) + " was already received"};
    if (number - sequence.next >= max_held_calls)
        return Error{"call " + std::to_string(number) + " is too far ahead of call " + std::to_string(sequence.next)};
    sequence.held.emplace(number, std::move(dispatch));
    return Taken{hand_on(sequence)};
}

std::optional<std::uint64_t> CallOrder::hand_on(Sequence& sequence)
{
    std::vector<Dispatch> ready;
    for (auto it = sequence.held.find(sequence.next); it != sequence.held.end(); it = sequence.held.find(sequence.next)) {
        ready.push_back(std::move(it->second));
        sequence.held.erase(it);
        ++sequence.next;
    }
    std::optional<std::uint64_t> wait;
    if (sequence.held.empty())
        sequence.wait = 0;
    else if (!ready.empty() || sequence.wait == 0)
        wait = sequence.wait = ++m_waits;  // a new gap gets its own time; a wait under way goes on
    for (Dispatch& dispatch : ready)
        dispatch();
    return wait;
}

std::optional<std::uint64_t> CallOrder::give_up_waiting(const std::string& page, std::uint64_t wait)
{
    auto found = m_pages.find(page);
    if (found == m_pages.end() || found->second.wait != wait || found->second.held.empty())
        return std::nullopt;
    Sequence& sequence = found->second;
    log_warn("browser", "calls " + std::to_string(sequence.next) + " to " + std::to_string(sequence.held.begin()->first - 1) +
                            " of a page never arrived; its later calls go on without them");
    sequence.next = sequence.held.begin()->first;
    sequence.wait = 0;
    return hand_on(sequence);
}

std::size_t CallOrder::held(const std::string& page) const
{
    auto found = m_pages.find(page);
    return found == m_pages.end() ? 0 : found->second.held.size();
}

}  // namespace pivoine
