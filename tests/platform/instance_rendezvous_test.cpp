// The rendezvous of a second start, on the system's own lock and socket (a named pipe on
// Windows).
#include <gtest/gtest.h>

#include <atomic>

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

TEST(InstanceRendezvous, ItsNameFollowsTheConfigurationFolder)
{
    EXPECT_EQ(rendezvous_name("/home/a/.config/fr.pivoine-app"), rendezvous_name("/home/a/.config/fr.pivoine-app"));
    EXPECT_NE(rendezvous_name("/home/a/.config/fr.pivoine-app"), rendezvous_name("/home/b/.config/fr.pivoine-app"));
    EXPECT_EQ(rendezvous_name("/x").size(), std::string("pivoine-").size() + 24);
}

}  // namespace
}  // namespace pivoine::platform
