// Base64 both ways: every length of a group round-trips, and a text that is not one is refused.
#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"

TEST(Base64, RoundTripsEveryRemainderAndRefusesWhatIsNotBase64)
{
    const std::string bytes("\x00\xff\x10%PDF-\x80", 10);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::string part = bytes.substr(0, length);
        auto back = pivoine::bytes_of_base64(pivoine::base64_of(part));
        ASSERT_TRUE(back.ok()) << length;
        EXPECT_EQ(*back, part) << length;
    }
    EXPECT_EQ(pivoine::base64_of("Léa"), "TMOpYQ==");
    for (const char* bad : {"TMOpYQ=", "TMOp YQ=", "TM=pYQ==", "TMOpYR==", "=MOpYQ==", "TMOpYQ=A"})
        EXPECT_FALSE(pivoine::bytes_of_base64(bad).ok()) << bad;
}
