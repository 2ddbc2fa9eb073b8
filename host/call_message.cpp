#include "call_message.h"

#include <set>
#include <string>
#include <vector>

#include "arg_reader.h"

namespace pivoine {

namespace {

// Reads the text once more without building anything, noting the first key that one object
// names twice (the parsed value keeps only the last, as JSON parsers do).
class DuplicateKeyFinder final : public nlohmann::json_sax<Json> {
public:
    std::string duplicate;

    bool start_object(std::size_t) override
    {
        m_open.emplace_back();
        return true;
    }
    bool end_object() override
    {
        if (!m_open.empty())
            m_open.pop_back();
        return true;
    }
    bool key(string_t& name) override
    {
        if (!m_open.empty() && !m_open.back().insert(name).second)
            duplicate = name;
        return duplicate.empty();  // the first one is enough: stop there
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::vector<std::set<std::string, std::less<>>> m_open;
};

}  // namespace

Result<CallMessage> read_call_message(std::string_view text)
{
    // parse_json bounds the nesting before parsing: a page must not be able to exhaust the stack.
    auto parsed = parse_json(text);
    if (!parsed)
        return std::move(parsed).error();
    CallMessage message{{}, std::move(parsed).value()};
    const Json& fields = message.fields;
    auto name = fields.is_object() ? fields.find("name") : fields.end();
    if (!fields.is_object() || name == fields.end() || !name->is_string())
        return Error{"a call must be an object with a name and arguments"};
    message.call.name = name->get<std::string>();

    DuplicateKeyFinder finder;
    Json::sax_parse(text.begin(), text.end(), &finder);
    if (!finder.duplicate.empty()) {
        const Json no_arguments = Json::object();
        return ArgReader(message.call.name, no_arguments).invalid(finder.duplicate, "duplicate field `" + finder.duplicate + "`");
    }

    auto args = fields.find("args");
    message.call.args = (args == fields.end() || args->is_null()) ? Json::object() : *args;
    auto label = fields.find("label");
    if (label != fields.end() && label->is_string())
        message.call.window = label->get<std::string>();
    return message;
}

}  // namespace pivoine
