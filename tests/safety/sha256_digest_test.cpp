/*
 * Checks the get_sha256_hash command through a router, from the JSON arguments to the digest or
 * the exact error text. The fixture registers the data-folder commands anew for each test, and the
 * shared call helper expects the answer before dispatch returns.
 */
#include <gtest/gtest.h>

#include "safety/data_folder_commands.h"
#include "data_folder_test_support.h"
#include "core/main_loop.h"

namespace pivoine::testing {
namespace {

class DigestCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_loop::bind_to_current_thread();
        // The release callback stays empty because these tests call no command that moves files.
        register_data_folder_commands(m_router, {});
    }
    Router m_router;
};

TEST_F(DigestCommand, UpperCaseHexOfTheUtf8Bytes)
{
    struct Case {
        Json args;
        const char* digest;
    };
    // "é" is hashed as its two UTF-8 bytes, C3 A9; the single Latin-1 byte E9 would give another
    // digest. The Bonjour pair shows that letter case counts.
    const Case cases[] = {
        {{{"strToHash", "é"}}, "4A99557E4033C3539DE2EB65472017CAD5F9557F7A0625A09F1C3F6E2BA69C4C"},
        {{{"strToHash", ""}}, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {{{"strToHash", "Bonjour"}}, "9172E8EEC99F144F72ECA9A568759580EDADB2CFD154857F07E657569493BC44"},
        {{{"strToHash", "bonjour"}}, "2CB4B1431B84EC15D35ED83BB927E27E8967D75F4BCD9CC4B25C8D879AE23E18"},
        // Keys the command does not read are ignored.
        {{{"strToHash", "abc"}, {"salt", "x"}}, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
    };
    for (const auto& c : cases) {
        // The second call on the same router would reveal state left over from the first.
        for (int twice = 0; twice < 2; ++twice) {
            auto answer = call(m_router, "get_sha256_hash", c.args);
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            EXPECT_EQ(*answer, Json(c.digest)) << c.args.dump();
        }
    }
}

TEST_F(DigestCommand, ArgumentErrors)
{
    auto missing = call(m_router, "get_sha256_hash", Json::object());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message,
              "invalid args `strToHash` for command `get_sha256_hash`: command get_sha256_hash missing required key strToHash");
    // A number is refused, not turned into the text "1234" and hashed.
    auto number = call(m_router, "get_sha256_hash", {{"strToHash", 1234}});
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(number.error().message,
              "invalid args `strToHash` for command `get_sha256_hash`: invalid type: integer `1234`, expected a string");
}

}  // namespace
}  // namespace pivoine::testing
