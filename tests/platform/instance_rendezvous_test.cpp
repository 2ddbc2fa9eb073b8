// The rendezvous of a second start, on the system's own lock and socket (a named pipe on
// Windows).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include "platform/windows/win32.h"
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/instance_rendezvous.h"
#include "platform/platform.h"

namespace pivoine::platform {
namespace {

TEST(InstanceRendezvous, TheFirstRunHoldsItAndAnswersSecondStartsUntilItGoes)
{
    const std::string name = "pivoine-test-" + random_uuid();
    EXPECT_FALSE(ask_running_instance(name).ok());  // no one holds it yet

    auto first = InstanceRendezvous::claim(name);
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_NE(*first, nullptr);
    auto second = InstanceRendezvous::claim(name);
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(*second, nullptr);

    std::atomic<int> asked{0};
    std::atomic<bool> ending{false};
    (*first)->serve([&] {
        ++asked;
        return ending ? RendezvousAnswer::ending : RendezvousAnswer::opened;
    });
    for (int i = 0; i < 2; ++i) {
        auto answer = ask_running_instance(name);
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(*answer, RendezvousAnswer::opened);
    }
    ending = true;
    auto answer = ask_running_instance(name);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, RendezvousAnswer::ending);
    EXPECT_EQ(asked, 3);

    // Given up: the next start takes it.
    first->reset();
    EXPECT_FALSE(ask_running_instance(name).ok());
    auto next = InstanceRendezvous::claim(name);
    ASSERT_TRUE(next.ok()) << next.error().message;
    EXPECT_NE(*next, nullptr);
}

// A connection to the rendezvous that says nothing, as a hung or hostile process of the user's
// could hold one.
class SilentClient {
public:
    explicit SilentClient(const std::string& name)
    {
#ifdef _WIN32
        const std::wstring path = L"\\\\.\\pipe\\" + win32::wide(name);
        m_pipe = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#else
        auto folder = private_temp_dir();
        const std::string path = folder ? (*folder / (name + ".socket")).string() : std::string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (m_socket >= 0 && ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_socket);
            m_socket = -1;
        }
#endif
    }
    ~SilentClient()
    {
#ifdef _WIN32
        if (connected())
            ::CloseHandle(m_pipe);
#else
        if (connected())
            ::close(m_socket);
#endif
    }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;
#ifdef _WIN32
    bool connected() const { return m_pipe != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
#else
    bool connected() const { return m_socket >= 0; }

private:
    int m_socket = -1;
#endif
};

TEST(InstanceRendezvous, AConnectionThatSaysNothingHoldsUpNoSecondStart)
{
    const std::string name = "pivoine-test-" + random_uuid();
    auto first = InstanceRendezvous::claim(name);
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_NE(*first, nullptr);
    std::atomic<int> asked{0};
    (*first)->serve([&] {
        ++asked;
        return RendezvousAnswer::opened;
    });

    SilentClient silent(name);
    ASSERT_TRUE(silent.connected());
    auto answer = ask_running_instance(name);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, RendezvousAnswer::opened);
    EXPECT_EQ(asked, 1);
    // And the run gives the rendezvous up though the silent one is still there.
    first->reset();
}

TEST(InstanceRendezvous, ItsNameFollowsTheConfigurationFolder)
{
    EXPECT_EQ(rendezvous_name("/home/a/.config/fr.pivoine-app"), rendezvous_name("/home/a/.config/fr.pivoine-app"));
    EXPECT_NE(rendezvous_name("/home/a/.config/fr.pivoine-app"), rendezvous_name("/home/b/.config/fr.pivoine-app"));
    EXPECT_EQ(rendezvous_name("/x").size(), std::string("pivoine-").size() + 24);
}

}  // namespace
}  // namespace pivoine::platform
