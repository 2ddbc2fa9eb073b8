#include "core/json.h"

namespace pivoine {

Result<Json> parse_json(std::string_view text, std::size_t max_depth) { return parse_json_watched(text, nullptr, max_depth); }

Result<Json> parse_json_watched(std::string_view text, const Json::parser_callback_t& watch, std::size_t max_depth)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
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
    Json value = Json::parse(text.begin(), text.end(), watch, false);
    if (value.is_discarded())
        return Error{"the text is not valid JSON"};
    return value;
}

}  // namespace pivoine
