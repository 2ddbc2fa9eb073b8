/*
 * Parses JSON text in two steps: a scan first refuses text nested beyond the limit, then the
 * parser runs with its syntax exceptions turned off. The second variant also reports the first key
 * that occurs twice within one object.
 */
#include "json.h"

#include <set>
#include <vector>

namespace pivoine {

namespace {

// Counts the brackets open outside strings, in a loop without recursion. With a limit of 2,
// "[[1]]" passes and "[[[" fails at its third bracket. Whether brackets match is left to the
// parser.
Status check_depth(std::string_view text, std::size_t max_depth)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return Error{"the JSON text is nested too deeply"};
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return ok_status();
}

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth)
{
    PIVOINE_TRY(check_depth(text, max_depth));
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return Error{"the text is not valid JSON"};
    return value;
}

Result<Json> parse_json(std::string_view text, std::string& duplicate_key, std::size_t max_depth)
{
    PIVOINE_TRY(check_depth(text, max_depth));
    duplicate_key.clear();
    // The keys met so far in each object being read, innermost last.
    std::vector<std::set<std::string, std::less<>>> open_objects;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            if (!open_objects.empty())
                open_objects.pop_back();
        } else if (event == Json::parse_event_t::key && !open_objects.empty() && parsed.is_string()) {
            // In {"a":1,"b":{"a":2},"a":3} the inner "a" goes into its own set; only the last "a"
            // is a duplicate.
            if (!open_objects.back().insert(parsed.get<std::string>()).second && duplicate_key.empty())
                duplicate_key = parsed.get<std::string>();
        }
        // True keeps the value; false would drop it from the result.
        return true;
    };
    Json value = Json::parse(text.begin(), text.end(), watch, false);
    if (value.is_discarded())
        return Error{"the text is not valid JSON"};
    return value;
}

}  // namespace pivoine
