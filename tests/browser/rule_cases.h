#pragma once
// Browser mode's rules as a table of exchanges on one connection: the requests sent one after
// the other, the statuses answered, and whether the connection then ends. The protocol test
// runs it without a network; the server test sends it through a real socket.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser_protocol.h"

namespace pivoine::testing {

// How a request names its sender.
enum class Sender {
    cookie,             // the run's cookie
    none,               // nothing
    secret_in_address,  // ?secret= (the first page)
    wrong_header,       // a wrong X-Pivoine-Secret beside the run's cookie
    other_run_cookie,   // this port's cookie name with another run's secret (another path's cookie)
    other_port_cookie,  // the run's secret under another port's cookie name
};

// Where a request stops for good: the connection then waits for the rest.
enum class Stall { none, in_head, in_body };

struct Sent {
    std::string method = "GET";
    std::string path = "__pivoine/host.js";  // under the run's prefix, unless it begins with "/"
    Sender sender = Sender::cookie;
    std::string host = "{host}";             // "{host}": 127.0.0.1:PORT
    std::optional<std::string> origin;       // "{origin}": http://127.0.0.1:PORT
    std::string body;
    std::optional<std::uint64_t> length;     // the announced length, when not the body's
    bool chunked = false;
    Stall stall = Stall::none;
};

struct RuleCase {
    std::string name;
    std::vector<Sent> sent;
    std::vector<unsigned> answers;  // statuses, in order
    bool closed;                    // the connection ends after them
};

inline Sent request(std::string method, std::string path, Sender sender = Sender::cookie)
{
    Sent sent;
    sent.method = std::move(method);
    sent.path = std::move(path);
    sent.sender = sender;
    return sent;
}

inline const std::string version_call = R"({"name":"host:app|getVersion","args":{}})";

// A whole, good request of the run, as bytes: what a refused request may carry as its body.
inline const std::string good_request_text =
    "GET {base}__pivoine/host.js HTTP/1.1\r\nHost: {host}\r\nCookie: {cookie}\r\n\r\n";

inline std::vector<RuleCase> rule_cases()
{
    const Sent good;
    Sent no_cookie;
    no_cookie.sender = Sender::none;
    Sent nine_megabytes = request("POST", "__pivoine/invoke");
    nine_megabytes.length = 9'000'000;
    nine_megabytes.body = std::string(64 * 1024, ' ') + good_request_text;  // sent; the rest never comes
    Sent largest = request("POST", "__pivoine/invoke");
    largest.body = std::string(8 * 1024 * 1024 - version_call.size(), ' ') + version_call;
    Sent unknown_length = request("POST", "__pivoine/invoke");
    unknown_length.chunked = true;
    unknown_length.body = version_call;
    Sent refused_with_request_inside = request("POST", "__pivoine/invoke", Sender::none);
    refused_with_request_inside.body = good_request_text;
    Sent call = request("POST", "__pivoine/invoke");
    call.body = version_call;

    auto with = [](Sent sent, auto change) {
        change(sent);
        return sent;
    };
    return {
        {"the run's own request", {good, call}, {200, 200}, false},
        {"the secret in the address becomes a cookie",
         {with(good, [](Sent& s) { s.path = "", s.sender = Sender::secret_in_address; }), good}, {303, 200}, false},
        {"the run's own Origin", {with(good, [](Sent& s) { s.origin = "{origin}"; })}, {200}, false},
        {"a foreign Host", {with(good, [](Sent& s) { s.host = "localhost:{port}"; })}, {403}, true},
        {"the Host of another port", {with(good, [](Sent& s) { s.host = "127.0.0.1:1"; })}, {403}, true},
        {"a foreign Origin", {with(good, [](Sent& s) { s.origin = "http://evil.example"; })}, {403}, true},
        {"a local Origin of another port", {with(good, [](Sent& s) { s.origin = "http://127.0.0.1:1"; })}, {403}, true},
        {"no cookie", {no_cookie}, {403}, true},
        {"the cookie of another path", {with(good, [](Sent& s) { s.sender = Sender::other_run_cookie; })}, {403}, true},
        {"the cookie of another port", {with(good, [](Sent& s) { s.sender = Sender::other_port_cookie; })}, {403}, true},
        {"a wrong secret beside the cookie", {with(good, [](Sent& s) { s.sender = Sender::wrong_header; })}, {403}, true},
        {"outside the prefix, with the cookie",
         {with(good, [](Sent& s) { s.path = "/" + std::string(32, '0') + "/__pivoine/host.js"; })}, {404}, true},
        {"a 9 MB Content-Length, refused before its body", {nine_megabytes, good}, {413}, true},
        {"a body of 8 MiB is read", {largest, good}, {200, 200}, false},
        {"a body of unknown length", {unknown_length, good}, {411}, true},
        {"a refused request followed by a good one on the same connection", {refused_with_request_inside, good}, {403}, true},
        {"a route's refusal keeps the connection", {with(good, [](Sent& s) { s.path = "__pivoine/nothing"; }), good},
         {404, 200}, false},
        {"a method pages do not take", {with(good, [](Sent& s) { s.method = "DELETE", s.path = "index.html"; }), good},
         {405, 200}, false},
        {"a slow head is closed at the deadline", {with(good, [](Sent& s) { s.stall = Stall::in_head; })}, {}, true},
        {"a slow body is closed at the deadline",
         {with(call, [](Sent& s) { s.length = s.body.size() + 10, s.stall = Stall::in_body; })}, {}, true},
        {"a kept connection's next request has a deadline too",
         {good, with(good, [](Sent& s) { s.stall = Stall::in_head; })}, {200}, true},
    };
}

inline std::string hex_size(std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[size & 15]);
        size >>= 4;
    } while (size);
    return text;
}

// The placeholders of a case filled with the run's own values.
inline std::string filled(std::string text, const BrowserProtocol& protocol)
{
    const std::string port = std::to_string(protocol.port());
    const std::pair<std::string, std::string> values[] = {
        {"{base}", protocol.base()},
        {"{host}", "127.0.0.1:" + port},
        {"{origin}", protocol.origin()},
        {"{port}", port},
        {"{cookie}", "pivoine_secret_" + port + "=" + protocol.secret()},
    };
    for (const auto& [name, value] : values)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

inline std::string target_of(const Sent& sent, const BrowserProtocol& protocol)
{
    std::string target = sent.path.starts_with("/") ? sent.path : protocol.base() + sent.path;
    if (sent.sender == Sender::secret_in_address)
        target += "?secret=" + protocol.secret();
    return target;
}

inline std::optional<std::string> cookie_of(const Sent& sent, const BrowserProtocol& protocol)
{
    const std::string port = std::to_string(protocol.port());
    switch (sent.sender) {
    case Sender::cookie:
    case Sender::wrong_header:
        return "theme=dark; pivoine_secret_" + port + "=" + protocol.secret();
    case Sender::other_run_cookie:
        return "pivoine_secret_" + port + "=" + std::string(protocol.secret().size(), '7');
    case Sender::other_port_cookie:
        return "pivoine_secret_1=" + protocol.secret();
    default:
        return std::nullopt;
    }
}

// The head as the server reads it.
inline RequestHead head_of(const Sent& sent, const BrowserProtocol& protocol)
{
    RequestHead head;
    head.method = sent.method;
    head.target = target_of(sent, protocol);
    head.host = filled(sent.host, protocol);
    if (sent.origin)
        head.origin = filled(*sent.origin, protocol);
    if (sent.sender == Sender::wrong_header)
        head.secret = std::string(protocol.secret().size(), '7');
    head.cookie = cookie_of(sent, protocol);
    head.chunked = sent.chunked;
    if (!sent.chunked)
        head.content_length = sent.length.value_or(filled(sent.body, protocol).size());
    return head;
}

// The request as bytes on the wire; a stalled one stops where it stalls.
inline std::string text_of(const Sent& sent, const BrowserProtocol& protocol)
{
    const RequestHead head = head_of(sent, protocol);
    const std::string body = filled(sent.body, protocol);
    std::string text = head.method + " " + head.target + " HTTP/1.1\r\nHost: " + *head.host + "\r\n";
    if (head.origin)
        text += "Origin: " + *head.origin + "\r\n";
    if (head.secret)
        text += "X-Pivoine-Secret: " + *head.secret + "\r\n";
    if (head.cookie)
        text += "Cookie: " + *head.cookie + "\r\n";
    if (sent.stall == Stall::in_head)
        return text;
    if (sent.chunked)
        return text + "Transfer-Encoding: chunked\r\n\r\n" + hex_size(body.size()) + "\r\n" + body + "\r\n0\r\n\r\n";
    text += "Content-Length: " + std::to_string(*head.content_length) + "\r\n\r\n" + body;
    return text;
}

}  // namespace pivoine::testing
