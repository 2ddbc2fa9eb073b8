// One page printed through the DevTools protocol, played against scripted replies: the commands
// in their order and with the paper of the desktop's export, the PDF's bytes once the page said
// it was ready, and every way the browser can say no ending the print with the tab closed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base64.h"
#include "printing/devtools_print.h"

namespace {

using pivoine::DevToolsPrint;
using pivoine::Json;

const std::string url = "http://127.0.0.1:4000/b/__pivoine/page-copy/t?secret=s";
const std::string pdf = "%PDF-1.7\nLéa Martin\n%%EOF";

Json parsed(const std::string& text) { return Json::parse(text); }

Json reply(std::uint64_t id, Json result) { return Json{{"id", id}, {"result", std::move(result)}}; }

Json event(const std::string& method, Json params, const std::string& session = "S1")
{
    Json message{{"method", method}, {"params", std::move(params)}};
    if (!session.empty())
        message["sessionId"] = session;
    return message;
}

// Plays the print up to the moment it waits for the page's load event; answers the ids used.
struct Played {
    DevToolsPrint print{url, 10};
    std::vector<Json> sent;

    void take(const DevToolsPrint::Step& step)
    {
        for (const auto& text : step.send)
            sent.push_back(parsed(text));
    }
    DevToolsPrint::Step answer(Json message)
    {
        auto step = print.receive(message);
        take(step);
        return step;
    }
    void up_to_navigation()
    {
        take(print.begin());
        answer(reply(10, {{"targetId", "T1"}}));
        answer(reply(11, {{"sessionId", "S1"}}));
        answer(reply(12, Json::object()));
    }
};

TEST(DevToolsPrint, PrintsOnA4OnceThePageHasLoadedAndSaysItIsReady)
{
    Played played;
    played.up_to_navigation();
    ASSERT_EQ(played.sent.size(), 4u);
    EXPECT_EQ(played.sent[0], (Json{{"id", 10}, {"method", "Target.createTarget"}, {"params", {{"url", "about:blank"}}}}));
    EXPECT_EQ(played.sent[1]["params"], (Json{{"targetId", "T1"}, {"flatten", true}}));
    EXPECT_EQ(played.sent[2]["method"], "Page.enable");
    EXPECT_EQ(played.sent[2]["sessionId"], "S1");
    EXPECT_EQ(played.sent[3]["method"], "Page.navigate");
    EXPECT_EQ(played.sent[3]["params"]["url"], url);
    EXPECT_EQ(played.sent[3]["sessionId"], "S1");

    // The navigation's reply, another tab's load and a stray reply change nothing.
    EXPECT_TRUE(played.answer(reply(13, {{"frameId", "F"}})).send.empty());
    EXPECT_TRUE(played.answer(event("Page.loadEventFired", {{"timestamp", 1}}, "S2")).send.empty());
    EXPECT_TRUE(played.answer(reply(99, Json::object())).send.empty());
    played.answer(event("Page.loadEventFired", {{"timestamp", 2}}));
    ASSERT_EQ(played.sent.size(), 5u);
    EXPECT_EQ(played.sent[4]["method"], "Runtime.evaluate");
    EXPECT_EQ(played.sent[4]["params"]["expression"], pivoine::page_ready_script);
    EXPECT_EQ(played.sent[4]["params"]["awaitPromise"], true);

    played.answer(reply(14, {{"result", {{"type", "boolean"}, {"value", true}}}}));
    ASSERT_EQ(played.sent.size(), 6u);
    const Json& printing = played.sent[5];
    EXPECT_EQ(printing["method"], "Page.printToPDF");
    EXPECT_NEAR(printing["params"]["paperWidth"].get<double>(), 8.27, 0.01);
    EXPECT_NEAR(printing["params"]["paperHeight"].get<double>(), 11.69, 0.01);
    for (const char* side : {"marginTop", "marginBottom", "marginLeft", "marginRight"})
        EXPECT_NEAR(printing["params"][side].get<double>(), 0.3937, 0.0001) << side;
    EXPECT_EQ(printing["params"]["printBackground"], true);
    EXPECT_EQ(printing["params"]["preferCSSPageSize"], true);

    auto done = played.answer(reply(15, {{"data", pivoine::base64_of(pdf)}}));
    ASSERT_TRUE(done.outcome.has_value());
    ASSERT_TRUE(done.outcome->ok());
    EXPECT_EQ(done.outcome->value(), pdf);
    EXPECT_EQ(played.sent.back()["method"], "Target.closeTarget");
    EXPECT_EQ(played.sent.back()["params"]["targetId"], "T1");
    EXPECT_TRUE(played.print.over());
    EXPECT_EQ(played.print.next_id(), 17u);
}

TEST(DevToolsPrint, ALoadEventBeforeTheNavigationsReplyStillCounts)
{
    Played played;
    played.up_to_navigation();
    played.answer(event("Page.loadEventFired", {{"timestamp", 1}}));
    EXPECT_EQ(played.sent.size(), 4u);
    played.answer(reply(13, {{"frameId", "F"}}));
    ASSERT_EQ(played.sent.size(), 5u);
    EXPECT_EQ(played.sent[4]["method"], "Runtime.evaluate");
}

TEST(DevToolsPrint, EveryRefusalEndsThePrintAndClosesItsTab)
{
    struct Case {
        const char* name;
        std::function<void(Played&)> play;
        bool tab_opened;
    };
    const auto loaded = [](Played& p) {
        p.up_to_navigation();
        p.answer(reply(13, {{"frameId", "F"}}));
        p.answer(event("Page.loadEventFired", Json::object()));
    };
    const auto ready = [&](Played& p) {
        loaded(p);
        p.answer(reply(14, {{"result", {{"value", true}}}}));
    };
    const std::vector<Case> cases{
        {"no tab opened", [](Played& p) { p.take(p.print.begin()); p.answer(reply(10, Json::object())); }, false},
        {"a command refused",
         [](Played& p) {
             p.take(p.print.begin());
             p.answer(reply(10, {{"targetId", "T1"}}));
             p.answer(Json{{"id", 11}, {"error", {{"code", -32000}, {"message", "No target"}}}});
         },
         true},
        {"the page did not load", [](Played& p) { p.up_to_navigation(); p.answer(reply(13, {{"errorText", "net::ERR_ABORTED"}})); }, true},
        {"the page not ready", [&](Played& p) { loaded(p); p.answer(reply(14, {{"result", {{"value", false}}}})); }, true},
        {"the readiness threw",
         [&](Played& p) {
             loaded(p);
             p.answer(reply(14, {{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "Uncaught"}}}}));
         },
         true},
        {"no PDF", [&](Played& p) { ready(p); p.answer(reply(15, {{"data", pivoine::base64_of("<html>")}})); }, true},
        {"garbled data", [&](Played& p) { ready(p); p.answer(reply(15, {{"data", "JVBERi0x*"}})); }, true},
        {"the tab crashed", [](Played& p) { p.up_to_navigation(); p.answer(event("Inspector.targetCrashed", Json::object())); }, true},
        {"the tab went away",
         [](Played& p) { p.up_to_navigation(); p.answer(event("Target.detachedFromTarget", {{"sessionId", "S1"}}, "")); },
         true},
    };
    for (const Case& c : cases) {
        Played played;
        c.play(played);
        ASSERT_TRUE(played.print.over()) << c.name;
        EXPECT_FALSE(played.print.detail().empty()) << c.name;
        const bool closed = played.sent.back()["method"] == "Target.closeTarget";
        EXPECT_EQ(closed, c.tab_opened) << c.name;
        // Nothing more is sent once the print is over.
        EXPECT_TRUE(played.print.receive(reply(played.print.next_id() - 1, Json::object())).send.empty()) << c.name;
    }
}

TEST(DevToolsPrint, ABrowserThatEndedFailsThePrintInFrench)
{
    Played played;
    played.up_to_navigation();
    auto step = played.print.abandon("the browser ended");
    ASSERT_TRUE(step.outcome.has_value());
    ASSERT_FALSE(step.outcome->ok());
    EXPECT_EQ(step.outcome->error().message, "le navigateur n'a pas pu écrire le PDF");
    // There is no browser left to hear of the tab.
    EXPECT_TRUE(step.send.empty());
    EXPECT_FALSE(played.print.abandon("again").outcome.has_value());
}

}  // namespace
