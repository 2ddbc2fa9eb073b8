/*
 * Checks how the router turns a named call into exactly one answer. Calls go in through dispatch
 * with a Responder whose callback stores the result, and they end in a plain command, an
 * asynchronous command or a service reached by a plugin name. The cases cover argument decoding
 * and its error texts, exact name matching, and handlers that throw or drop their Responder.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "core/arg_reader.h"
#include "core/router.h"

using namespace pivoine;

namespace {

// Answers are delivered synchronously when the call is answered on the loop thread, which
// the test thread is.
Result<Json> call(const Router& router, const std::string& name, const Json& args)
{
    // Stays empty if dispatch returns without having answered, which the helper then turns into an
    // error of its own. The callback writes to this local variable, so it must run before the
    // function returns.
    std::optional<Result<Json>> answer;
    router.dispatch(Call{name, args, "main"}, Responder([&](Result<Json> result) { answer = std::move(result); }));
    if (!answer)
        return Error{"no answer"};
    return std::move(*answer);
}

// A command shaped like copy_picture: src, dest, resize decoded in that order.
Router make_router(int* runs)
{
    Router router;
    // Each argument is decoded and checked before the next, so the error names the first bad one:
    // with an integer src and a boolean dest, only src is reported. The lambda keeps the runs
    // pointer, so the caller's counter must outlive the router.
    router.add_command("copy_like", [runs](const Json& args) -> Result<Json> {
        ArgReader reader("copy_like", args);
        auto src = reader.string("src");
        if (!src)
            return std::move(src).error();
        auto dest = reader.string("dest");
        if (!dest)
            return std::move(dest).error();
        auto resize = reader.boolean("resize");
        if (!resize)
            return std::move(resize).error();
        // Reached only when all three arguments were decoded, so the counter tells whether the
        // body of the command ran.
        ++*runs;
        // With src /a, dest /b and resize true this gives "/a>/b+"; with resize false the last
        // character is a minus.
        return Json(*src + ">" + *dest + (*resize ? "+" : "-"));
    });
    return router;
}

// Offers one way to succeed, one to throw and one to refuse. It sees only the command part of the
// plugin name, so its refusal names "nope" and not the whole call.
class FakeService final : public Service {
public:
    std::string_view name() const override { return "fake"; }
    void handle(const std::string& command, const Json&, Responder responder) override
    {
        if (command == "ping")
            responder.resolve("pong");
        else if (command == "throw")
            throw std::runtime_error("the service broke");
        else
            responder.reject(Router::not_found(command));
    }
};

}  // namespace

TEST(Router, DecodesArgumentsInOrderWithExactTexts)
{
    struct Case {
        const char* name;
        Json args;
        std::string expected;
    };
    // Keys the command does not read, such as extra, are ignored. A null argument object behaves
    // like an object without the key, whereas a key that is present with a null value is a type
    // error.
    const std::vector<Case> cases = {
        {"all good", {{"src", "/a"}, {"dest", "/b"}, {"resize", true}, {"extra", 1}}, "/a>/b+"},
        {"missing first", {{"dest", "/b"}}, "invalid args `src` for command `copy_like`: command copy_like missing required key src"},
        {"no argument object", nullptr, "invalid args `src` for command `copy_like`: command copy_like missing required key src"},
        {"null dest", {{"src", "/a"}, {"dest", nullptr}, {"resize", true}},
         "invalid args `dest` for command `copy_like`: invalid type: null, expected a string"},
        {"string resize", {{"src", "/a"}, {"dest", "/b"}, {"resize", "yes"}},
         "invalid args `resize` for command `copy_like`: invalid type: string \"yes\", expected a boolean"},
        {"integer src", {{"src", 5}, {"dest", true}},
         "invalid args `src` for command `copy_like`: invalid type: integer `5`, expected a string"},
        {"boolean dest", {{"src", "/a"}, {"dest", true}},
         "invalid args `dest` for command `copy_like`: invalid type: boolean `true`, expected a string"},
        {"float resize", {{"src", "/a"}, {"dest", "/b"}, {"resize", 2.5}},
         "invalid args `resize` for command `copy_like`: invalid type: floating point `2.5`, expected a boolean"},
        {"array src", {{"src", Json::array()}}, "invalid args `src` for command `copy_like`: invalid type: a sequence, expected a string"},
        {"object src", {{"src", Json::object()}}, "invalid args `src` for command `copy_like`: invalid type: a map, expected a string"},
    };
    for (const auto& entry : cases) {
        int runs = 0;
        Router router = make_router(&runs);
        auto answer = call(router, "copy_like", entry.args);
        // Success text and error text share one variable, so a single expected column serves both
        // kinds of case.
        std::string got = answer.ok() ? answer.value().get<std::string>() : answer.error().message;
        EXPECT_EQ(got, entry.expected) << entry.name;
        EXPECT_EQ(runs, answer.ok() ? 1 : 0) << entry.name << ": the command must not run after a decoding failure";
    }
}

TEST(Router, MatchesNamesExactlyAndEchoesUnknownOnes)
{
    int runs = 0;
    Router router = make_router(&runs);
    // Differences of case, a trailing space, a mere prefix and an empty name must all miss. The
    // name is echoed untouched, so the empty one leaves two spaces in the message.
    for (std::string name : {"Copy_like", "copy_like ", "copy", ""}) {
        auto answer = call(router, name, Json::object());
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, "command " + name + " not found");
    }
    EXPECT_EQ(call(router, "copy_like ", Json::object()).error().message, "command copy_like  not found");
    EXPECT_EQ(runs, 0);
}

TEST(Router, HandsPluginCallsToRegisteredServices)
{
    Router router;
    router.add_service(std::make_shared<FakeService>());
    // The text between the colon and the bar selects the service, and the rest is the command. An
    // unregistered service, an empty remainder or a missing bar gives an error.
    EXPECT_EQ(call(router, "plugin:fake|ping", {}).value(), "pong");
    EXPECT_EQ(call(router, "plugin:fake|nope", {}).error().message, "command nope not found");
    EXPECT_FALSE(call(router, "plugin:missing|ping", {}).ok());
    EXPECT_FALSE(call(router, "plugin:", {}).ok());
    EXPECT_FALSE(call(router, "plugin:fake", {}).ok());
}

TEST(Router, AnswersEveryCallExactlyOnceEvenWhenAHandlerThrows)
{
    Router router;
    // Looking up a missing key with at throws, so this command fails by exception and not by
    // returning an Error.
    router.add_command("throws", [](const Json& args) -> Result<Json> { return Json(args.at("missing").get<int>()); });
    int answers = 0;
    router.dispatch(Call{"throws", Json::object(), "main"}, Responder([&](Result<Json> result) {
                        ++answers;
                        EXPECT_FALSE(result.ok());
                    }));
    EXPECT_EQ(answers, 1);

    // Services and asynchronous commands take the Responder: their exceptions are answered too.
    router.add_service(std::make_shared<FakeService>());
    // The Responder is taken by value, so it is destroyed while the exception unwinds. The count
    // below must still be 1: the destroyed Responder and the caught exception may not both answer.
    router.add_async_command("async_throws", [](const Json&, Responder) { throw std::logic_error("late failure"); });
    for (const std::string name : {"plugin:fake|throw", "async_throws"}) {
        int count = 0;
        std::string message;
        router.dispatch(Call{name, Json::object(), "main"}, Responder([&](Result<Json> result) {
                            ++count;
                            message = result.ok() ? "answered ok" : result.error().message;
                        }));
        EXPECT_EQ(count, 1) << name;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix and leaves the rest of the text open.
        EXPECT_EQ(message.rfind("unexpected failure: ", 0), 0u) << name << ": " << message;
    }
    // A Responder dropped without an answer still answers.
    {
        Responder dropped([&](Result<Json> result) {
            ++answers;
            EXPECT_FALSE(result.ok());
        });
    }
    // One answer came from the throwing command at the top and one from the Responder destroyed at
    // the end of the block above.
    EXPECT_EQ(answers, 2);
}
