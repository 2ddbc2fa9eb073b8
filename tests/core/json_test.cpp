#include "core/json.h"

#include <gtest/gtest.h>

namespace pivoine {
namespace {

// Every value and key counts one; a text beyond what is left of the budget is refused, and
// the budget goes on from one text to the next.
TEST(BoundedJson, CountsEveryValueAndKeyAcrossTexts)
{
    struct Case {
        std::string text;
        std::size_t values;  // what it holds
    };
    const std::vector<Case> cases = {
        {"1", 1}, {"[]", 1}, {R"({"a":[1,{}]})", 5}, {R"([null,true,"x",1.5,-2,{"k":{}}])", 9},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        JsonBudget exact{test.values};
        auto parsed = parse_json_bounded(test.text, exact);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(*parsed, Json::parse(test.text));
        EXPECT_EQ(exact.values, 0u);
        EXPECT_FALSE(exact.exceeded);

        JsonBudget short_by_one{test.values - 1};
        EXPECT_FALSE(parse_json_bounded(test.text, short_by_one));
        EXPECT_TRUE(short_by_one.exceeded);
    }

    JsonBudget shared{7};
    EXPECT_TRUE(parse_json_bounded(R"({"a":[1,{}]})", shared));
    EXPECT_FALSE(parse_json_bounded(R"([1,2])", shared));
    EXPECT_TRUE(shared.exceeded);

    JsonBudget plenty{100};
    auto invalid = parse_json_bounded("[1,", plenty);
    ASSERT_FALSE(invalid);
    EXPECT_FALSE(plenty.exceeded);
    EXPECT_EQ(invalid.error().message, "the text is not valid JSON");
    EXPECT_FALSE(parse_json_bounded("[[[[1]]]]", plenty, 3));
}

// A million empty objects in one array, far beyond the budget: refused once the budget is
// spent, without building the rest (a watched parse rescans the array at each object's end,
// which takes hours here).
TEST(BoundedJson, StopsAtTheBudgetHoweverLongTheText)
{
    std::string text = "[";
    for (int i = 0; i < 1'000'000; ++i)
        text += "{},";
    text += "{}]";
    JsonBudget budget{100'000};
    EXPECT_FALSE(parse_json_bounded(text, budget));
    EXPECT_TRUE(budget.exceeded);
}

}  // namespace
}  // namespace pivoine
