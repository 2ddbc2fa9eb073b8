#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "core/result.h"

namespace pivoine {
using Json = nlohmann::json;

// Compact JSON text, as every file and answer of the program is written.
// Invalid UTF-8 is replaced rather than thrown on, so no text can end the process.
inline std::string to_compact_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
// Appends `text` (valid UTF-8) as a JSON string literal, escaped as to_compact_json escapes it,
// for replies written straight from their source rather than built as a Json value.
void append_json_string(std::string& out, std::string_view text);

// Parses JSON text received from outside. Nesting deeper than `max_depth` is refused before
// parsing, so no input can exhaust the stack; invalid text is an error, never an exception.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = 512);

// The same, with `watch` told of every parse event as the value is built (see nlohmann's
// parser callback; it must answer true, or the value it is told of is left out).
Result<Json> parse_json_watched(std::string_view text, const Json::parser_callback_t& watch, std::size_t max_depth = 512);

// What a bounded parse may still build: every value and every key counts one, since each costs
// memory however short its text ("{}," is three bytes). A budget may be shared by several texts.
struct JsonBudget {
    std::size_t values = 0;
    bool exceeded = false;  // set when a text held more than was left; its parse failed
};

// The same as parse_json, stopping as soon as the text holds more values than `budget` has
// left. Unlike a watched parse, which rescans an array at the end of each object it holds,
// it takes time in proportion to the text.
Result<Json> parse_json_bounded(std::string_view text, JsonBudget& budget, std::size_t max_depth = 512);

}  // namespace pivoine
