#include "core/call_message.h"

#include <set>
#include <string>
#include <vector>

#include "core/arg_reader.h"

namespace pivoine {

namespace {

// Notes, while the text is parsed, the first key that one object names twice (the parsed
// value keeps only the last, as JSON parsers do): one reading of the text, however long.
class DuplicateKeyFinder {
public:
    std::string duplicate;

    bool operator()(int, Json::parse_event_t event, Json& parsed)
    {
        switch (event) {
        case Json::parse_event_t::object_start:
            m_open.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!m_open.empty())
                m_open.pop_back();
            break;
        case Json::parse_event_t::key:
            if (duplicate.empty() && !m_open.empty() && !m_open.back().insert(parsed.get_ref<const std::string&>()).second)
                duplicate = parsed.get_ref<const std::string&>();
            break;
        default:
            break;
        }
        return true;
    }

private:
    std::vector<std::set<std::string, std::less<>>> m_open;
};

}  // namespace

Result<CallMessage> read_call_message(std::string_view text)
{
    // parse_json bounds the nesting before parsing: a page must not be able to exhaust the stack.
    DuplicateKeyFinder finder;
    auto parsed = parse_json_watched(text, std::ref(finder));
    if (!parsed)
        return std::move(parsed).error();
    CallMessage message{{}, std::move(parsed).value()};
    const Json& fields = message.fields;
    auto name = fields.is_object() ? fields.find("name") : fields.end();
    if (!fields.is_object() || name == fields.end() || !name->is_string())
        return Error{"a call must be an object with a name and arguments"};
    message.call.name = name->get<std::string>();

    if (!finder.duplicate.empty()) {
        const Json no_arguments = Json::object();
        return ArgReader(message.call.name, no_arguments).invalid(finder.duplicate, "duplicate field `" + finder.duplicate + "`");
    }

    // The arguments are moved out rather than copied: a pasted list of pupils is megabytes.
    // They leave `fields` with them, so that nothing reads a moved-from value there; what a
    // transport reads of `fields` (its own members) stays.
    auto args = message.fields.find("args");
    if (args == message.fields.end() || args->is_null()) {
        message.call.args = Json::object();
    } else {
        message.call.args = std::move(*args);
        message.fields.erase(args);
    }
    auto label = fields.find("label");
    if (label != fields.end() && label->is_string())
        message.call.window = label->get<std::string>();
    return message;
}

}  // namespace pivoine
