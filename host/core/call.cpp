#include "core/call.h"

#include "core/main_loop.h"

namespace pivoine {

struct Responder::State {
    Sink sink;
    std::atomic<bool> answered{false};

    void deliver(Result<Json> result)
    {
        if (answered.exchange(true))
            return;
        if (main_loop::on_loop_thread()) {
            sink(std::move(result));
            return;
        }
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

}  // namespace pivoine
