/*
 * Carries the answer of a call from whichever thread produces it to the sink on the loop thread.
 * Copies of a Responder share one State, whose atomic flag lets the first answer through and
 * ignores later ones. The answer leaves as reply text or as a Json result, depending on which sink
 * was set.
 */
#include "core/call.h"

#include <utility>

#include "core/main_loop.h"

namespace pivoine {

std::string reply_text(const Result<Json>& answer)
{
    if (!answer)
        return to_compact_json(Json{{"error", answer.error().message}});
    std::string text = R"({"value":)";
    text.append(to_compact_json(*answer));
    text.push_back('}');
    return text;
}

std::string reply_text_around(std::string_view value_json)
{
    std::string text;
    // The wrapper adds 10 characters: nine before the value and the closing brace.
    text.reserve(value_json.size() + 10);
    text.append(R"({"value":)").append(value_json).push_back('}');
    return text;
}

struct Responder::State {
    Sink sink;
    TextSink text_sink;
    std::atomic<bool> answered{false};

    // Runs the target at once on the loop thread, so it may run before resolve() returns; from
    // other threads it is posted. Being static and taking both by value, it leaves the posted
    // closure independent of the State, which may be destroyed before the loop gets to it.
    template <typename Deliverable, typename Target>
    static void hand_over(Target target, Deliverable deliverable)
    {
        if (main_loop::on_loop_thread()) {
            target(std::move(deliverable));
            return;
        }
        main_loop::post([target = std::move(target), deliverable = std::move(deliverable)]() mutable {
            target(std::move(deliverable));
        });
    }

    void deliver(Result<Json> result)
    {
        // exchange admits a single caller, which is also what makes it sound to move the sinks out
        // below.
        if (answered.exchange(true))
            return;
        if (text_sink)
            hand_over(std::move(text_sink), reply_text(result));
        else
            hand_over(std::move(sink), std::move(result));
    }

    void deliver_text(std::string value_json)
    {
        if (answered.exchange(true))
            return;
        // The parse result is passed on as it is, so text that does not parse reaches the sink as
        // an error.
        if (text_sink)
            hand_over(std::move(text_sink), reply_text_around(value_json));
        else
            hand_over(std::move(sink), parse_json(value_json));
    }

    // Runs when the last copy of the Responder goes; a copy kept somewhere holds the call open.
    ~State()
    {
        if (!answered.load())
            deliver(Error{"the host dropped the call without answering"});
    }
};

Responder::Responder(Sink sink) : m_state(std::make_shared<State>()) { m_state->sink = std::move(sink); }

Responder Responder::sending_text(TextSink sink)
{
    Responder responder(Sink{});
    responder.m_state->text_sink = std::move(sink);
    return responder;
}

void Responder::resolve(Json value) const { m_state->deliver(std::move(value)); }

void Responder::resolve_text(std::string value_json) const { m_state->deliver_text(std::move(value_json)); }

void Responder::reject(std::string message) const { m_state->deliver(Error{std::move(message)}); }

void Responder::answer(Result<Json> result) const { m_state->deliver(std::move(result)); }

bool Responder::answered() const { return m_state->answered.load(); }

}  // namespace pivoine
