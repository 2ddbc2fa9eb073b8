// Browser mode's rules without a network: the table of rule_cases.h played against the
// protocol and the request deadline, and the order of a page's calls.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "browser/browser_protocol.h"
#include "rule_cases.h"

namespace pivoine {
namespace {

using namespace std::chrono_literals;
using testing::RuleCase;
using testing::Sent;
using testing::Stall;

// Plays a case as a connection would: each head checked before its body, a refusal ending the
// connection, and a request that never comes whole ending it at its deadline.
struct Played {
    std::vector<unsigned> answers;
    bool closed = false;
};

Played play(const RuleCase& rule_case, const BrowserProtocol& protocol)
{
    Played played;
    RequestDeadline deadline;
    auto now = RequestDeadline::Clock::now();
    for (const Sent& sent : rule_case.sent) {
        deadline.waiting(now);
        if (sent.stall == Stall::none || sent.stall == Stall::in_body) {
            auto verdict = protocol.check_head(testing::head_of(sent, protocol));
            if (auto* refusal = std::get_if<Refusal>(&verdict)) {
                played.answers.push_back(refusal->status);
                played.closed = true;
                return played;
            }
            if (sent.stall == Stall::none) {
                deadline.received();
                const auto& admitted = std::get<Admitted>(verdict);
                unsigned status = 200;
                if (admitted.secret_in_query)
                    status = 303;  // to the same address, without the secret
                else if (auto route = protocol.route(sent.method, admitted.path); route == Route::not_found)
                    status = 404;
                else if (route == Route::not_allowed)
                    status = 405;
                played.answers.push_back(status);
                now += 1s;
                continue;
            }
        }
        // Nothing more comes: just short of the limit the connection still waits, at it it ends.
        EXPECT_FALSE(deadline.overdue(now + request_time_limit - 1ms)) << rule_case.name;
        EXPECT_TRUE(deadline.overdue(now + request_time_limit)) << rule_case.name;
        played.closed = true;
        return played;
    }
    return played;
}

TEST(BrowserProtocol, TheRulesTable)
{
    const BrowserProtocol protocol(43210, BrowserProtocol::random_secret(), BrowserProtocol::random_base(), false);
    for (const RuleCase& rule_case : testing::rule_cases()) {
        Played played = play(rule_case, protocol);
        EXPECT_EQ(played.answers, rule_case.answers) << rule_case.name;
        EXPECT_EQ(played.closed, rule_case.closed) << rule_case.name;
    }
}

TEST(BrowserProtocol, TheDeadlineCountsFromEachRequestAndEndsWithItsBody)
{
    RequestDeadline deadline;
    const auto start = RequestDeadline::Clock::now();
    EXPECT_FALSE(deadline.overdue(start + 1h));  // not waiting yet
    deadline.waiting(start);
    deadline.received();
    EXPECT_FALSE(deadline.overdue(start + 1h));
    deadline.waiting(start + 1h);  // the next request of a kept connection
    EXPECT_FALSE(deadline.overdue(start + 1h + 19s));
    EXPECT_TRUE(deadline.overdue(start + 1h + 20s));
}

TEST(BrowserProtocol, TheAddressAndItsCookieNameTheRunOnly)
{
    const BrowserProtocol protocol(8080, std::string(48, 'a'), "/0123456789abcdef0123456789abcdef/", false);
    EXPECT_EQ(protocol.address(), "http://127.0.0.1:8080/0123456789abcdef0123456789abcdef/?secret=" + std::string(48, 'a'));
    EXPECT_EQ(protocol.secret_cookie(), "pivoine_secret_8080=" + std::string(48, 'a') +
                                            "; Path=/0123456789abcdef0123456789abcdef/; HttpOnly; SameSite=Strict");
    const std::string other = BrowserProtocol::random_base();
    EXPECT_NE(other, BrowserProtocol::random_base());
    EXPECT_EQ(other.size(), 34u);
    EXPECT_EQ(BrowserProtocol::random_secret().size(), 48u);
}

TEST(BrowserProtocol, RoutesAndQueries)
{
    const BrowserProtocol with_picker(1, "s", "/b/", true);
    const BrowserProtocol without_picker(1, "s", "/b/", false);
    EXPECT_EQ(with_picker.route("POST", "/__pivoine/test/picker"), Route::test_picker);
    EXPECT_EQ(without_picker.route("POST", "/__pivoine/test/picker"), Route::not_found);
    EXPECT_EQ(with_picker.route("GET", "/__pivoine/invoke"), Route::not_found);
    EXPECT_EQ(with_picker.route("GET", "/__pivoine/file/%2Fa.png"), Route::file);
    EXPECT_EQ(with_picker.route("GET", "/__pivoine/page-copy/0f3a"), Route::page_copy);
    EXPECT_EQ(with_picker.route("POST", "/__pivoine/page-copy/0f3a"), Route::not_found);
    EXPECT_EQ(with_picker.page_copy_address("0f3a"), "http://127.0.0.1:1/b/__pivoine/page-copy/0f3a?secret=s");
    EXPECT_EQ(with_picker.route("HEAD", "/src-print"), Route::page);
    EXPECT_EQ(with_picker.route("POST", "/"), Route::not_allowed);

    EXPECT_EQ(BrowserProtocol::query_value("label=print-window&x=1", "label"), "print-window");
    EXPECT_EQ(BrowserProtocol::query_value("a=1&label=a%20b", "label"), "a b");
    EXPECT_EQ(BrowserProtocol::query_value("labels=x", "label"), std::nullopt);
    EXPECT_EQ(BrowserProtocol::query_value("", "label"), std::nullopt);
}

// Records the calls handed on.
struct Recorder {
    std::vector<int> handled;
    CallOrder::Dispatch call(int number)
    {
        return [this, number] { handled.push_back(number); };
    }
};

TEST(CallOrder, CallsArriving312AreHandled123)
{
    CallOrder order;
    Recorder recorder;
    const std::string page = order.new_page();
    auto third = order.take(page, 3, recorder.call(3));
    ASSERT_TRUE(third.ok());
    ASSERT_TRUE(third->wait.has_value());  // the page now waits for calls 1 and 2
    EXPECT_TRUE(recorder.handled.empty());
    auto first = order.take(page, 1, recorder.call(1));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(recorder.handled, std::vector<int>{1});
    ASSERT_TRUE(first->wait.has_value());  // a new gap: call 2's own wait
    ASSERT_TRUE(order.take(page, 2, recorder.call(2)).ok());
    EXPECT_EQ(recorder.handled, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(order.held(page), 0u);
    // The waits that were armed end with nothing to do.
    EXPECT_FALSE(order.give_up_waiting(page, *third->wait).has_value());
    EXPECT_FALSE(order.give_up_waiting(page, *first->wait).has_value());
    EXPECT_EQ(recorder.handled, (std::vector<int>{1, 2, 3}));
}

TEST(CallOrder, AMissingCallIsWaitedForOnlyUntilItsWaitEnds)
{
    CallOrder order;
    Recorder recorder;
    const std::string page = order.new_page();
    auto second = order.take(page, 2, recorder.call(2));
    ASSERT_TRUE(second.ok() && second->wait);
    auto fourth = order.take(page, 4, recorder.call(4));
    ASSERT_TRUE(fourth.ok());
    EXPECT_FALSE(fourth->wait.has_value());  // the wait under way goes on
    // Call 1 never comes: 2 goes on, then the page waits for 3 in its turn.
    auto next = order.give_up_waiting(page, *second->wait);
    EXPECT_EQ(recorder.handled, std::vector<int>{2});
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(order.give_up_waiting(page, *second->wait).has_value());  // that wait is over
    order.give_up_waiting(page, *next);
    EXPECT_EQ(recorder.handled, (std::vector<int>{2, 4}));
    // Too late now: a call is taken once, in its turn.
    EXPECT_FALSE(order.take(page, 1, recorder.call(1)).ok());
    ASSERT_TRUE(order.take(page, 5, recorder.call(5)).ok());
    EXPECT_EQ(recorder.handled, (std::vector<int>{2, 4, 5}));
}

TEST(CallOrder, RefusesWhatNoPageOfTheRunCouldSend)
{
    CallOrder order;
    Recorder recorder;
    const std::string page = order.new_page();
    ASSERT_TRUE(order.take(page, 1, recorder.call(1)).ok());
    struct Refused {
        const char* name;
        std::string page;
        std::uint64_t number;
    };
    const Refused cases[] = {
        {"a page the run never named", "made-up", 2},
        {"a call received already", page, 1},
        {"a call far ahead", page, 2 + CallOrder::max_held_calls},
    };
    for (const auto& refused : cases)
        EXPECT_FALSE(order.take(refused.page, refused.number, recorder.call(0)).ok()) << refused.name;
    ASSERT_TRUE(order.take(page, 3, recorder.call(3)).ok());
    EXPECT_FALSE(order.take(page, 3, recorder.call(0)).ok()) << "a call held already";
    EXPECT_EQ(recorder.handled, std::vector<int>{1});
}

TEST(CallOrder, ForgetsTheOldestIdlePageButNeverOneThatWaits)
{
    CallOrder order;
    Recorder recorder;
    const std::string waiting = order.new_page();
    ASSERT_TRUE(order.take(waiting, 2, recorder.call(2)).ok());
    const std::string oldest_idle = order.new_page();
    for (std::size_t i = 2; i < CallOrder::max_pages; ++i)
        order.new_page();
    order.new_page();  // one past the limit
    EXPECT_FALSE(order.take(oldest_idle, 1, recorder.call(0)).ok());
    ASSERT_TRUE(order.take(waiting, 1, recorder.call(1)).ok());
    EXPECT_EQ(recorder.handled, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace pivoine

namespace pivoine {
namespace {

// A window's address holds a ticket, not the secret: the first request that shows it is let in
// (to trade it for the cookie), and no later one.
TEST(BrowserProtocol, ATicketLetsOneRequestIn)
{
    const BrowserProtocol protocol(8080, BrowserProtocol::random_secret(), "/base/", false);
    const BrowserProtocol other_run(8080, BrowserProtocol::random_secret(), "/base/", false);
    auto head_for = [](const std::string& address, std::optional<std::string> cookie = std::nullopt) {
        RequestHead head;
        head.method = "GET";
        head.target = address.substr(std::string("http://127.0.0.1:8080").size());
        head.host = "127.0.0.1:8080";
        head.cookie = std::move(cookie);
        return head;
    };
    auto admitted = [&](const HeadVerdict& verdict) { return std::get_if<Admitted>(&verdict); };

    const std::string address = protocol.ticket_address("src-print/index.html");
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:8080/base/src-print/index.html?ticket="));
    EXPECT_EQ(address.find(protocol.secret()), std::string::npos);
    // Another run's ticket opens nothing here.
    EXPECT_EQ(admitted(protocol.check_head(head_for(other_run.ticket_address()))), nullptr);

    auto first = protocol.check_head(head_for(address));
    ASSERT_NE(admitted(first), nullptr);
    EXPECT_TRUE(admitted(first)->secret_in_query);
    EXPECT_EQ(admitted(first)->path, "/src-print/index.html");
    EXPECT_EQ(std::get<Refusal>(protocol.check_head(head_for(address))).status, 403u);

    // Shown beside the cookie (a browser that has it already), it is spent all the same, so that
    // the address loses it.
    const std::string cookie = "pivoine_secret_8080=" + protocol.secret();
    const std::string second = protocol.ticket_address();
    auto with_cookie = protocol.check_head(head_for(second, cookie));
    ASSERT_NE(admitted(with_cookie), nullptr);
    EXPECT_TRUE(admitted(with_cookie)->secret_in_query);
    auto again = protocol.check_head(head_for(second, cookie));
    ASSERT_NE(admitted(again), nullptr);
    EXPECT_FALSE(admitted(again)->secret_in_query);

    // Only the latest few of many stay good.
    const std::string oldest = protocol.ticket_address();
    for (int i = 0; i < 16; ++i)
        protocol.ticket_address();
    EXPECT_EQ(admitted(protocol.check_head(head_for(oldest))), nullptr);
}

}  // namespace
}  // namespace pivoine
