// Browser mode through real sockets: the table of rule_cases.h sent to a running server, the
// order of a page's calls that arrive 3, 1, 2 on three connections, a picture sent in
// pieces, and the server stopped with a stream open and a call held. The test's thread runs
// the main loop, as the program's does; clients run on threads of their own.
#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0A00
#endif

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "app/host.h"
#include "browser/browser_server.h"
#include "browser/browser_windows.h"
#include "core/main_loop.h"
#include "core/page_table.h"
#include "platform/file_dialog.h"
#include "rule_cases.h"

namespace pivoine {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

struct Answer {
    unsigned status = 0;
    std::string head;
    std::string body;
};

struct Received {
    std::vector<Answer> answers;
    bool closed = false;  // the server ended the connection
};

// Splits what arrived into answers (each with a Content-Length, as this server's are).
std::vector<Answer> answers_in(const std::string& text)
{
    std::vector<Answer> answers;
    std::size_t at = 0;
    for (;;) {
        auto end = text.find("\r\n\r\n", at);
        if (end == std::string::npos || text.compare(at, 9, "HTTP/1.1 ") != 0)
            return answers;
        Answer answer;
        answer.head = text.substr(at, end + 4 - at);
        answer.status = static_cast<unsigned>(std::stoul(answer.head.substr(9, 3)));
        std::size_t length = 0;
        if (auto field = answer.head.find("Content-Length: "); field != std::string::npos)
            length = std::stoul(answer.head.substr(field + 16));
        if (text.size() < end + 4 + length)
            return answers;
        answer.body = text.substr(end + 4, length);
        answers.push_back(std::move(answer));
        at = end + 4 + length;
    }
}

// Sends `bytes` on a new connection, then reads until `enough` says so or the server ends
// the connection (within `limit`).
Received exchange(std::uint16_t port, std::string bytes, std::size_t answers_wanted, bool until_closed,
                  std::chrono::seconds limit = 20s)
{
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    std::string received;
    Received result;
    std::array<char, 64 * 1024> buffer{};
    std::function<void()> read = [&] {
        socket.async_read_some(asio::buffer(buffer), [&](boost::system::error_code error, std::size_t size) {
            received.append(buffer.data(), size);
            result.answers = answers_in(received);
            if (error) {
                result.closed = true;
                return;
            }
            if (result.answers.size() >= answers_wanted && !until_closed)
                return;
            read();
        });
    };
    asio::async_write(socket, asio::buffer(bytes), [](boost::system::error_code, std::size_t) {});
    read();
    context.run_for(limit);
    return result;
}

// Runs the main loop on this thread until `future` is ready.
template <class T>
T loop_until(std::future<T>& future)
{
    while (future.wait_for(0s) != std::future_status::ready)
        if (!main_loop::dispatch_pending())
            std::this_thread::sleep_for(1ms);
    return future.get();
}

void loop_for(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end)
        if (!main_loop::dispatch_pending())
            std::this_thread::sleep_for(1ms);
}

class BrowserServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_loop::bind_to_current_thread();
        BrowserOptions options;
        // The rule is the protocol's, at 20 s; here it only must not make the test slow, yet leave
        // a loaded machine the time to send 8 MiB.
        options.request_time_limit = 2s;
        server = std::make_unique<BrowserServer>(host, pages, options);
        ASSERT_TRUE(server->start().ok());
    }

    std::uint16_t port() const { return server->protocol().port(); }

    std::future<Received> send(std::string bytes, std::size_t answers_wanted, bool until_closed = false)
    {
        return std::async(std::launch::async, [port = port(), bytes = std::move(bytes), answers_wanted, until_closed] {
            return exchange(port, bytes, answers_wanted, until_closed);
        });
    }

    std::string request(const std::string& method, const std::string& path, const std::string& body = "")
    {
        testing::Sent sent = testing::request(method, path);
        sent.body = body;
        return testing::text_of(sent, server->protocol());
    }

    Host host;
    PageTable pages{{}};
    std::unique_ptr<BrowserServer> server;
};

// Which picker answers a page's openDialog: the tests' own with their flag; otherwise the
// system's file dialog on Windows, and none on Linux. Given back when the server goes.
TEST(BrowserServerPicker, TheTestsOneWithTheFlagElseTheSystemsDialogOnWindows)
{
    main_loop::bind_to_current_thread();
    for (bool test_pickers : {true, false}) {
        SCOPED_TRACE(test_pickers ? "with the flag" : "without it");
        Host host;
        PageTable pages{{}};
        BrowserOptions options;
        options.test_pickers = test_pickers;
        {
            BrowserServer server(host, pages, options);
            ASSERT_TRUE(server.start().ok());
            Picker* picker = host.picker();
            if (test_pickers)
                EXPECT_NE(dynamic_cast<TestPicker*>(picker), nullptr);
            else
#ifdef _WIN32
                EXPECT_NE(dynamic_cast<platform::FileDialogPicker*>(picker), nullptr);
#else
                EXPECT_EQ(picker, nullptr);
#endif
        }
        EXPECT_EQ(host.picker(), nullptr);
    }
}

TEST_F(BrowserServerTest, TheRulesTable)
{
    for (const testing::RuleCase& rule_case : testing::rule_cases()) {
        std::string bytes;
        for (const testing::Sent& sent : rule_case.sent)
            bytes += testing::text_of(sent, server->protocol());
        auto sending = send(bytes, rule_case.answers.size(), rule_case.closed);
        Received received = loop_until(sending);
        std::vector<unsigned> statuses;
        for (const Answer& answer : received.answers)
            statuses.push_back(answer.status);
        EXPECT_EQ(statuses, rule_case.answers) << rule_case.name;
        EXPECT_EQ(received.closed, rule_case.closed) << rule_case.name;
        if (rule_case.closed && !received.answers.empty() && received.answers.back().status >= 400) {
            EXPECT_NE(received.answers.back().head.find("Connection: close"), std::string::npos) << rule_case.name;
        }
    }
}

TEST_F(BrowserServerTest, CallsArriving312OnThreeConnectionsAreHandled123)
{
    std::vector<int> handled;
    host.router().add_command("record", [&](const Json& args) -> Result<Json> {
        handled.push_back(args.at("n").get<int>());
        return Json(handled.size());
    });
    auto script = send(request("GET", "__pivoine/host.js"), 1);
    const std::string text = loop_until(script).answers.at(0).body;
    const auto at = text.find("const page = \"") + 14;
    const std::string page = text.substr(at, text.find('"', at) - at);
    ASSERT_EQ(page.size(), 48u);

    auto call = [&](int n) {
        const std::string body =
            R"({"name":"record","args":{"n":)" + std::to_string(n) + R"(},"page":")" + page + R"(","seq":)" + std::to_string(n) + "}";
        return send(request("POST", "__pivoine/invoke", body), 1);
    };
    // Each arrives before the next is sent; 3 waits for 1 and 2.
    auto third = call(3);
    loop_for(150ms);
    EXPECT_TRUE(handled.empty());
    auto first = call(1);
    loop_for(150ms);
    auto second = call(2);
    for (auto* answer : {&first, &second, &third}) {
        Received received = loop_until(*answer);
        ASSERT_EQ(received.answers.size(), 1u);
        EXPECT_EQ(received.answers[0].status, 200u);
    }
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
}

TEST_F(BrowserServerTest, APictureComesWholeInPieces)
{
    const auto folder = std::filesystem::temp_directory_path() / ("pivoine-browser-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const auto picture = folder / "drawing.png";
    std::string bytes(2 * file_piece_size + 7, '\0');
    std::mt19937 random(7);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    std::ofstream(picture, std::ios::binary) << bytes;

    std::string encoded;
    for (unsigned char c : picture.generic_string())
        encoded += std::isalnum(c) || c == '.' || c == '-' ? std::string(1, static_cast<char>(c))
                                                          : "%" + testing::hex_size(c / 16) + testing::hex_size(c % 16);
    auto got = send(request("GET", "__pivoine/file/" + encoded) + request("GET", "__pivoine/host.js"), 2);
    Received received = loop_until(got);
    ASSERT_EQ(received.answers.size(), 2u);
    EXPECT_EQ(received.answers[0].status, 200u);
    EXPECT_NE(received.answers[0].head.find("Content-Type: image/png"), std::string::npos);
    EXPECT_TRUE(received.answers[0].body == bytes);
    EXPECT_EQ(received.answers[1].status, 200u);  // and the connection went on
    std::filesystem::remove_all(folder);
}

TEST_F(BrowserServerTest, StopsInOrderWithAStreamOpenAndACallHeld)
{
    auto script = send(request("GET", "__pivoine/host.js"), 1);
    const std::string text = loop_until(script).answers.at(0).body;
    const auto at = text.find("const page = \"") + 14;
    const std::string page = text.substr(at, text.find('"', at) - at);

    auto stream = send(request("GET", "__pivoine/events?label=main"), 99, true);
    auto held = send(request("POST", "__pivoine/invoke",
                             R"({"name":"host:app|getVersion","args":{},"page":")" + page + R"(","seq":2})"),
                     1, true);
    loop_for(200ms);
    EXPECT_TRUE(host.events().has_window("main"));
    server.reset();
    EXPECT_FALSE(host.events().has_window("main"));
    EXPECT_EQ(host.window_host(), nullptr);
    // Both connections end; the held call is never answered.
    EXPECT_TRUE(loop_until(stream).closed);
    Received call = loop_until(held);
    EXPECT_TRUE(call.closed);
    EXPECT_TRUE(call.answers.empty());
    loop_for(50ms);  // what was posted for the server finds it gone
}

}  // namespace
}  // namespace pivoine
