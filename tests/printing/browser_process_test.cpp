// A program started as the printing browser is: its arguments reach it whole (blanks and
// quotes on Windows' command line), the pipe on its descriptors 3 and 4 carries bytes both
// ways, and once it ended a read answers 0 and a write fails without ending the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/browser_process.h"

#ifndef PIVOINE_PIPE_ECHO
#error "PIVOINE_PIPE_ECHO names the echoing program"
#endif

namespace {

std::string read_until(pivoine::platform::BrowserProcess& process, std::size_t size)
{
    std::string got;
    std::vector<char> piece(1024);
    while (got.size() < size) {
        auto n = process.read(piece);
        if (!n || *n == 0)
            break;
        got.append(piece.data(), *n);
    }
    return got;
}

TEST(BrowserProcess, HandsItsArgumentsAndAPipeBothWaysToTheProgram)
{
    const std::vector<std::string> arguments{"--user-data-dir=C:\\Users\\Léa Martin\\profil \"1\"\\", "about:blank"};
    auto started = pivoine::platform::BrowserProcess::start(PIVOINE_PIPE_ECHO, arguments);
    ASSERT_TRUE(started.ok()) << started.error().message;
    auto& process = **started;
    std::string expected;
    for (const auto& argument : arguments)
        expected += argument + '\0';
    EXPECT_EQ(read_until(process, expected.size()), expected);

    const std::string message = std::string("{\"id\":1,\"method\":\"Target.createTarget\"}") + '\0';
    ASSERT_TRUE(process.write(message).ok());
    EXPECT_EQ(read_until(process, message.size()), message);

    process.kill();
    std::vector<char> piece(16);
    auto after = process.read(piece);
    ASSERT_TRUE(after.ok()) << after.error().message;
    EXPECT_EQ(*after, 0u);
    // Its pipe is gone: the write fails, and no signal ends this process.
    std::string large(1 << 20, 'x');
    EXPECT_FALSE(process.write(large).ok());
    process.kill();
}

TEST(BrowserProcess, AProgramThatCannotStartIsAnError)
{
    auto started = pivoine::platform::BrowserProcess::start("/no/such/browser", {});
    EXPECT_FALSE(started.ok());
}

}  // namespace
