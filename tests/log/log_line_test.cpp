#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "log/log_line.h"
#include "support/test_system.h"

namespace pivoine {
namespace {

// Sets a time zone far from UTC for the test's duration.
class FarTimeZone {
public:
    explicit FarTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        testing_support::set_environment("TZ", zone);
        ::tzset();
    }
    ~FarTimeZone()
    {
        if (m_had)
            testing_support::set_environment("TZ", m_old.c_str());
        else
            testing_support::unset_environment("TZ");
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(LogLine, FormatsInUtcWhateverTheTimeZone)
{
    struct Case {
        std::time_t when;
        const char* target;
        LogLevel level;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {1740992707, "webview::unknown", LogLevel::Error, "Boom", "[2025-03-03][09:05:07][webview::unknown][ERROR] Boom\n"},
        {1735689599, "sqlstore", LogLevel::Trace, "", "[2024-12-31][23:59:59][sqlstore][TRACE] \n"},
        {0, "host", LogLevel::Debug, "début", "[1970-01-01][00:00:00][host][DEBUG] début\n"},
        {1740992707, "webview", LogLevel::Info, "a b", "[2025-03-03][09:05:07][webview][INFO] a b\n"},
        {1740992707, "webview", LogLevel::Warn, "x", "[2025-03-03][09:05:07][webview][WARN] x\n"},
        // One record, one line: a line break sent by a page cannot forge a second record.
        {1740992707, "a\nb\r", LogLevel::Error, "one\n[2025-03-03][09:05:07][host][INFO] forged\r\n",
         "[2025-03-03][09:05:07][a\\nb\\r][ERROR] one\\n[2025-03-03][09:05:07][host][INFO] forged\\r\\n\n"},
    };
    // POSIX zone strings need no time-zone database: 14 hours east and 12 hours west of UTC.
    for (const char* zone : {"PIV-14", "PIV+12"}) {
        FarTimeZone far(zone);
        for (const auto& c : cases)
            EXPECT_EQ(log_line::format(c.when, c.target, c.level, c.message), c.expected) << zone;
    }
}

TEST(LogLine, LevelCodesOneToFiveOnly)
{
    EXPECT_FALSE(log_line::level_from_code(0));
    EXPECT_FALSE(log_line::level_from_code(6));
    EXPECT_FALSE(log_line::level_from_code(-1));
    EXPECT_EQ(log_line::level_from_code(1), LogLevel::Trace);
    EXPECT_EQ(log_line::level_from_code(5), LogLevel::Error);
}

}  // namespace
}  // namespace pivoine
