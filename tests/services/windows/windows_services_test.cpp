// What the file and web services do differently on Windows: names that Windows would read as
// a device or a stream are refused before anything is written, and web requests go through
// WinHTTP, here against a loopback server of the test's own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "core/main_loop.h"
#include "platform/file_system.h"
#include "services/web_clients.h"
#include "support/test_system.h"

namespace {

using namespace pivoine;
namespace fs = std::filesystem;

Result<Json> call(Host& host, const std::string& name, const Json& args)
{
    std::optional<Result<Json>> answer;
    host.dispatch(Call{name, args, "main"}, Responder([&](Result<Json> result) { answer = std::move(result); }));
    if (!answer)
        return Error{"no answer"};
    return std::move(*answer);
}

TEST(WindowsFileServices, NamesWindowsWouldMisreadAreRefusedBeforeAnythingIsWritten)
{
    main_loop::bind_to_current_thread();
    Host host;
    const fs::path folder = testing_support::make_temp_folder("pivoine-services-");
    const std::string source = utf8_of(folder / "source.json");
    ASSERT_TRUE(call(host, "host:fs|writeFile", {{"path", source}, {"contents", "{}"}}).ok());
    for (const char* name : {"CON", "con.json", "LPT1.txt", "NUL", "a:b.json", "notes.", "notes "}) {
        // Joined as text: "a:b.json" as a path would name drive A.
        const std::string path = utf8_of(folder) + "\\" + name;
        EXPECT_FALSE(call(host, "host:fs|writeFile", {{"path", path}, {"contents", "{}"}}).ok()) << name;
        EXPECT_FALSE(call(host, "host:fs|createDir", {{"path", path}}).ok()) << name;
        EXPECT_FALSE(call(host, "host:fs|copyFile", {{"source", source}, {"destination", path}}).ok()) << name;
    }
    // Nothing but the source was made, under any name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(utf8_of(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"source.json"});
    fs::remove_all(folder);
}

// A loopback server that answers each connection with the next of `answers`, then closes it.
class LoopbackServer {
public:
    explicit LoopbackServer(std::vector<std::string> answers) : m_answers(std::move(answers))
    {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        int size = sizeof(address);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        ::listen(m_socket, 4);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        ::closesocket(m_socket);
        m_thread.join();
        ::WSACleanup();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests; }

private:
    void serve()
    {
        for (const auto& answer : m_answers) {
            SOCKET client = ::accept(m_socket, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                int got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            ++m_requests;
            ::send(client, answer.data(), static_cast<int>(answer.size()), 0);
            ::shutdown(client, SD_SEND);
            ::closesocket(client);
        }
    }

    std::vector<std::string> m_answers;
    SOCKET m_socket = INVALID_SOCKET;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

TEST(WindowsWebRequests, GoThroughWinHttpWithoutFollowingRedirectsOrTakingTooMuch)
{
    LoopbackServer server({
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 17\r\nConnection: close\r\n\r\n{\"version\":\"2.0\"}",
        "HTTP/1.1 302 Found\r\nLocation: https://example.org/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 17000000\r\nConnection: close\r\n\r\nnot that much",
    });
    const std::string site = server.origin();

    auto answered = WebClients::get(site + "/version.json?from=1.2.2", site, 10);
    ASSERT_TRUE(answered.ok()) << answered.error().message;
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(answered->body, "{\"version\":\"2.0\"}");

    // The redirect is the answer: it could lead outside the site.
    auto redirected = WebClients::get(site + "/version.json", site, 10);
    ASSERT_TRUE(redirected.ok()) << redirected.error().message;
    EXPECT_EQ(redirected->status, 302);

    auto too_large = WebClients::get(site + "/version.json", site, 10);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error().message,
              "error sending request for url (" + site + "/version.json): the answer is larger than 16777216 bytes");
    EXPECT_EQ(server.requests(), 3);

    // Another port of the loopback address is not the site: refused before anything is sent.
    auto elsewhere = WebClients::get("http://127.0.0.1:1/version.json", site, 10);
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(elsewhere.error().message, "url not allowed on the configured scope: http://127.0.0.1:1/version.json");
}

}  // namespace
