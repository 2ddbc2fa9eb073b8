/*
 * Checks the text that passes between a page and the host. Incoming messages are parsed into a
 * call with a name, arguments and a window, or refused with an error text. In the other direction,
 * results become small JSON objects and events become a script to run in the page.
 */
#include <gtest/gtest.h>

#include "desktop/page_messages.h"

namespace pivoine::desktop {
namespace {

TEST(PageMessages, CallsTakeTheLabelOfTheSendingWindow)
{
    // The message claims the label print-window, but the window comes from the second parameter,
    // so a page cannot speak for another window.
    auto call = call_from_message(R"({"name":"print_notebook","args":{"a":1},"label":"print-window"})", "main");
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call->name, "print_notebook");
    EXPECT_EQ(call->args, Json({{"a", 1}}));
    EXPECT_EQ(call->window, "main");

    // Missing or null arguments are an empty object, as the injected script sends them.
    EXPECT_EQ(call_from_message(R"({"name":"x"})", "main")->args, Json::object());
    EXPECT_EQ(call_from_message(R"({"name":"x","args":null})", "main")->args, Json::object());
    // Arguments that are neither missing nor null keep their shape; an array is not turned into an
    // object here.
    EXPECT_EQ(call_from_message(R"({"name":"x","args":[1,2]})", "main")->args, Json::array({1, 2}));
}

TEST(PageMessages, MalformedMessagesAreRefusedWithAText)
{
    // These are valid JSON of the wrong shape and share one text. The next group is not valid JSON
    // at all, and there only the refusal is checked.
    for (const char* message : {"null", "42", "\"name\"", "[]", "{}", R"({"name":7})", R"({"name":null})"})
        EXPECT_EQ(call_from_message(message, "main").error().message,
                  "a call must be an object with a name and arguments")
            << message;
    for (const char* message : {"", "{", R"({"name":"x",})"})
        EXPECT_FALSE(call_from_message(message, "main").ok()) << message;

    // With 100000 nested arrays, a parser that calls itself for each level could run out of stack,
    // so the depth must be refused with an ordinary error.
    std::string deep = R"({"name":"x","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(call_from_message(deep, "main").error().message, "the JSON text is nested too deeply");
}

TEST(PageMessages, AnArgumentNamedTwiceIsAnArgumentError)
{
    auto call = call_from_message(R"({"name":"get_sha256_hash","args":{"strToHash":"a","strToHash":"b"}})", "main");
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error().message,
              "invalid args `strToHash` for command `get_sha256_hash`: duplicate field `strToHash`");
    // Inside a nested value too (a row of a batch); the same key in two objects is no duplicate.
    call = call_from_message(R"({"name":"plugin:sqlite-store|batch","args":{"queries":[{"sql":"a","sql":"b"}]}})", "main");
    ASSERT_FALSE(call.ok());
    EXPECT_NE(call.error().message.find("duplicate field `sql`"), std::string::npos) << call.error().message;
    // The key k appears three times, but each time in a different object, so duplicates have to be
    // tracked per object.
    EXPECT_TRUE(call_from_message(R"({"name":"x","args":{"a":{"k":1},"b":{"k":2},"k":3}})", "main").ok());
}

TEST(PageMessages, RepliesAreValueOrErrorObjects)
{
    EXPECT_EQ(reply_text(Json("1.2.2")), R"({"value":"1.2.2"})");
    EXPECT_EQ(reply_text(Json(nullptr)), R"({"value":null})");
    EXPECT_EQ(reply_text(Error{"a window with label `print-window` already exists"}),
              R"({"error":"a window with label `print-window` already exists"})");
    // Invalid UTF-8 from a file is replaced, never thrown on.
    EXPECT_EQ(reply_text(Json(std::string("a\xFF"))), "{\"value\":\"a\xEF\xBF\xBD\"}");
}

TEST(PageMessages, EventScriptsKeepEveryTextInsideItsLiteral)
{
    std::string script = event_delivery_script("x\"); alert(1); (\"", Json{{"html", "</script><b>'é'"}});
    // The quotes in the event name come out escaped, so the whole name stays one string argument.
    // The leading test makes the script do nothing in a page that has no pivoineHost.
    EXPECT_EQ(script, R"(window.pivoineHost && window.pivoineHost.__deliver("x\"); alert(1); (\"", {"html":"</script><b>'é'"});)");
}

}  // namespace
}  // namespace pivoine::desktop
