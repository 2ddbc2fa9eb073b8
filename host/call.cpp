/*
 * Carries a page's call in and its answer out. JSON text becomes a CallMessage, or an Error when
 * it cannot be parsed or has no string name. Copies of a Responder share one State, so the first
 * answer through any copy wins, and the last copy's release triggers the fallback error.
 */
#include "call.h"

#include "arg_reader.h"
#include "main_loop.h"

namespace pivoine {

struct Responder::State {
    Sink sink;
    std::atomic<bool> answered{false};

    void deliver(Result<Json> result)
    {
        // The exchange tests and sets in one step, so of two racing threads one delivers and the
        // other's result is dropped.
        if (answered.exchange(true))
            return;
        if (main_loop::on_loop_thread()) {
            sink(std::move(result));
            return;
        }
        // The task owns the sink, because this State may be destroyed before the loop runs it.
        main_loop::post([sink = std::move(sink), result = std::move(result)]() mutable { sink(std::move(result)); });
    }

    ~State()
    {
        if (!answered.load())
            deliver(Error{"the host dropped the call without answering"});
    }
};

Responder::Responder(Sink sink) : m_state(std::make_shared<State>()) { m_state->sink = std::move(sink); }

void Responder::resolve(Json value) const { m_state->deliver(std::move(value)); }

void Responder::reject(std::string message) const { m_state->deliver(Error{std::move(message)}); }

void Responder::answer(Result<Json> result) const { m_state->deliver(std::move(result)); }

bool Responder::answered() const { return m_state->answered.load(); }

Result<CallMessage> read_call_message(std::string_view text)
{
    // Nesting is bounded before parsing: a page must not be able to exhaust the stack.
    std::string duplicate_key;
    auto parsed = parse_json(text, duplicate_key);
    if (!parsed)
        return std::move(parsed).error();
    CallMessage message{{}, std::move(parsed).value()};
    const Json& fields = message.fields;
    auto name = fields.is_object() ? fields.find("name") : fields.end();
    if (!fields.is_object() || name == fields.end() || !name->is_string())
        return Error{"a call must be an object with a name and arguments"};
    message.call.name = name->get<std::string>();
    // Checked after the name is read, since the error is built with it.
    if (!duplicate_key.empty())
        return ArgReader(message.call.name, Json::object()).invalid(duplicate_key, "duplicate field `" + duplicate_key + "`");
    auto args = fields.find("args");
    // Other types, such as an array, pass through unchanged.
    message.call.args = (args == fields.end() || args->is_null()) ? Json::object() : *args;
    auto label = fields.find("label");
    // Otherwise the window stays empty.
    if (label != fields.end() && label->is_string())
        message.call.window = label->get<std::string>();
    return message;
}

}  // namespace pivoine
