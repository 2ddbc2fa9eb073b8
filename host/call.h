#pragma once
// One call from a page: a name, its JSON arguments, the label of the window that sent it,
// and a Responder that answers it exactly once.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "json.h"
#include "result.h"

namespace pivoine {

struct Call {
    std::string name;
    Json args;
    std::string window;  // label of the sending window ("main", "print-window")
};

// A call as a transport carries it: the JSON text {"name": ..., "args": {...}, ...}. `fields`
// is the whole message, for what a transport adds of its own (the browser's page and order).
struct CallMessage {
    Call call;
    Json fields;
};

// Reads a call's message. Missing or null arguments are an empty object; the window is the
// message's "label" when it is a string (the transport decides whether to believe it). An
// argument object naming one key twice is an argument error of the call, never a silent merge.
Result<CallMessage> read_call_message(std::string_view text);

// Answers a call exactly once, from any thread. The answer is always delivered on the
// loop thread. A Responder dropped without answering answers with an error, so a page
// never waits forever.
class Responder {
public:
    using Sink = std::function<void(Result<Json>)>;

    explicit Responder(Sink sink);

    void resolve(Json value) const;
    void reject(std::string message) const;
    void answer(Result<Json> result) const;

    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace pivoine
