// The sqlite-store service: commands run off the calling thread, one at a time, in the
// order they were sent, and their answers come back through the main loop.

#include <chrono>
#include <thread>
#include <vector>

#include "core/main_loop.h"
#include "sql_store_fixture.h"
#include "sqlstore/sql_store_service.h"

namespace pivoine::test {
namespace {

class SqlStoreServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_loop::bind_to_current_thread();
        folder = make_temp_folder();
        db = (folder / "service.sqlite").string();
    }
    void TearDown() override
    {
        // The service closes its connections first: an open database file cannot be deleted
        // on every system.
        service.reset();
        std::filesystem::remove_all(folder);
    }

    // Sends a command without waiting; its answer lands in `answers` in arrival order.
    void send(const std::string& command, const Json& args, int tag)
    {
        ++sent;
        service->handle(command, args, Responder([this, tag](Result<Json> result) {
            answers.push_back({tag, std::move(result)});
        }));
    }

    // Runs the main loop until every answer is in, or gives up after a generous delay.
    void wait_for_answers()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (answers.size() < sent && std::chrono::steady_clock::now() < deadline) {
            if (!main_loop::dispatch_pending())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(answers.size(), sent);
    }

    struct Answer {
        int tag;
        Result<Json> result;
    };
    std::filesystem::path folder;
    std::string db;
    std::shared_ptr<SqlStoreService> service = make_sql_store_service();
    std::vector<Answer> answers;
    std::size_t sent = 0;
};

TEST_F(SqlStoreServiceTest, CommandsSentBackToBackRunInOrder)
{
    EXPECT_EQ(service->name(), "sqlite-store");
    send("open", {{"dbPath", db}, {"options", Json::object()}}, -1);
    send("execute", {{"dbPath", db}, {"query", "CREATE TABLE counter(value INTEGER)"}, {"params", Json::array()}}, -1);
    send("execute", {{"dbPath", db}, {"query", "INSERT INTO counter VALUES (-1)"}, {"params", Json::array()}}, -1);
    for (int value = 0; value < 200; ++value)
        send("execute", {{"dbPath", db}, {"query", "UPDATE counter SET value = ?"}, {"params", {value}}}, value);
    send("select", {{"dbPath", db}, {"query", "SELECT value FROM counter"}, {"params", Json::array()}}, 1000);
    wait_for_answers();

    int expected_tag = -1;
    for (const Answer& answer : answers) {
        ASSERT_TRUE(answer.result.ok()) << answer.result.error().message;
        if (answer.tag >= 0) {
            EXPECT_GE(answer.tag, expected_tag);
            expected_tag = answer.tag;
        }
    }
    EXPECT_EQ(answers.back().tag, 1000);
    EXPECT_EQ(answers.back().result.value(), Json::parse(R"([{"value":199}])"));
}

// The transports take the reply text; a select's rows reach it as written from the columns.
TEST_F(SqlStoreServiceTest, RepliesReachATextSinkAsThePageReadsThem)
{
    std::vector<std::string> replies;
    auto send_text = [&](const std::string& command, const Json& args) {
        service->handle(command, args, Responder::sending_text([&](std::string text) { replies.push_back(std::move(text)); }));
    };
    send_text("open", {{"dbPath", db}, {"options", Json::object()}});
    send_text("select", {{"dbPath", db}, {"query", "SELECT 'a\"b' AS s, 2 AS n UNION ALL SELECT 'é', -3"}, {"params", Json::array()}});
    send_text("select", {{"dbPath", db}, {"query", "SELECT missing"}, {"params", Json::array()}});
    send_text("select", {{"dbPath", "elsewhere.sqlite"}, {"query", "SELECT 1"}, {"params", Json::array()}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (replies.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        if (!main_loop::dispatch_pending())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0], R"({"value":true})");
    EXPECT_EQ(replies[1], R"({"value":[{"n":2,"s":"a\"b"},{"n":-3,"s":"é"}]})");
    EXPECT_EQ(replies[2], R"({"error":"no such column: missing in SELECT missing at offset 7"})");
    EXPECT_EQ(replies[3], R"({"error":"Not connected to elsewhere.sqlite"})");

    // A Sink that takes values gets the same rows parsed.
    send("select", {{"dbPath", db}, {"query", "SELECT 'é' AS s"}, {"params", Json::array()}}, 1);
    wait_for_answers();
    ASSERT_TRUE(answers.at(0).result.ok());
    EXPECT_EQ(answers[0].result.value(), Json::parse(R"([{"s":"é"}])"));
}

TEST_F(SqlStoreServiceTest, UnknownCommandsAndBadArgumentsAreAnsweredAsErrors)
{
    send("drop_everything", Json::object(), 0);
    send("select", Json(), 1);
    wait_for_answers();
    ASSERT_FALSE(answers[0].result.ok());
    EXPECT_EQ(answers[0].result.error().message, "command drop_everything not found");
    ASSERT_FALSE(answers[1].result.ok());
    EXPECT_EQ(answers[1].result.error().message,
              "invalid args `dbPath` for command `select`: command select missing required key dbPath");
}

TEST_F(SqlStoreServiceTest, CloseConnectionsWithinWaitsForEarlierCommands)
{
    send("open", {{"dbPath", db}, {"options", Json::object()}}, 0);
    service->close_connections_within(folder);
    send("close", {{"dbPath", db}}, 1);
    wait_for_answers();
    EXPECT_TRUE(answers[0].result.ok());
    ASSERT_FALSE(answers[1].result.ok());
    EXPECT_EQ(answers[1].result.error().message, "Not connected to " + db);
}

}  // namespace
}  // namespace pivoine::test
