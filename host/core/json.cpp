#include "core/json.h"

namespace pivoine {

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;  // start of the run of characters copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

namespace {

// Counts every event against the budget and hands it to the library's own document builder;
// past the budget it answers false, which ends the parse there.
class BoundedBuilder {
public:
    BoundedBuilder(Json& result, JsonBudget& budget) : m_builder(result, false), m_budget(budget) {}

    bool null() { return spend() && m_builder.null(); }
    bool boolean(bool value) { return spend() && m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return spend() && m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return spend() && m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return spend() && m_builder.number_float(value, text); }
    bool string(Json::string_t& value) { return spend() && m_builder.string(value); }
    bool binary(Json::binary_t& value) { return spend() && m_builder.binary(value); }
    bool start_object(std::size_t size) { return spend() && m_builder.start_object(size); }
    bool key(Json::string_t& value) { return spend() && m_builder.key(value); }
    bool end_object() { return m_builder.end_object(); }
    bool start_array(std::size_t size) { return spend() && m_builder.start_array(size); }
    bool end_array() { return m_builder.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& failure)
    {
        return m_builder.parse_error(position, token, failure);
    }

private:
    bool spend()
    {
        if (m_budget.values == 0) {
            m_budget.exceeded = true;
            return false;
        }
        --m_budget.values;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    JsonBudget& m_budget;
};

Status check_depth(std::string_view text, std::size_t max_depth)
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
    return ok_status();
}

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth) { return parse_json_watched(text, nullptr, max_depth); }

Result<Json> parse_json_watched(std::string_view text, const Json::parser_callback_t& watch, std::size_t max_depth)
{
    PIVOINE_TRY(check_depth(text, max_depth));
    Json value = Json::parse(text.begin(), text.end(), watch, false);
    if (value.is_discarded())
        return Error{"the text is not valid JSON"};
    return value;
}

Result<Json> parse_json_bounded(std::string_view text, JsonBudget& budget, std::size_t max_depth)
{
    PIVOINE_TRY(check_depth(text, max_depth));
    Json value;
    BoundedBuilder builder(value, budget);
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
        return Error{budget.exceeded ? "the JSON text holds too many values" : "the text is not valid JSON"};
    return value;
}

}  // namespace pivoine
