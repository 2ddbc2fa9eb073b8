#pragma once
// One call from a page: a name, its JSON arguments, the label of the window that sent it,
// and a Responder that answers it exactly once.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace pivoine {

struct Call {
    std::string name;
    Json args;
    std::string window;  // label of the sending window ("main", "print-window")
};

// Answers a call exactly once, from any thread. The answer is always delivered on the
// loop thread. A Responder dropped without answering answers with an error, so a page
// never waits forever.
// The reply text a page reads for an answer, compact JSON: {"value":...} or {"error":"..."}.
std::string reply_text(const Result<Json>& answer);

// The same for a value already written as compact JSON text.
std::string reply_text_around(std::string_view value_json);

class Responder {
public:
    using Sink = std::function<void(Result<Json>)>;
    // Takes the reply text itself (see reply_text), as the transports send it.
    using TextSink = std::function<void(std::string)>;

    explicit Responder(Sink sink);
    // A Responder whose answers reach `sink` as reply text, written on the answering thread
    // so that a large answer is not turned into text on the loop thread.
    static Responder sending_text(TextSink sink);

    void resolve(Json value) const;
    // Resolves with a value written already as compact JSON text: a large result written
    // straight from where it was read, never built as a Json value. A Sink gets it parsed.
    void resolve_text(std::string value_json) const;
    void reject(std::string message) const;
    void answer(Result<Json> result) const;

    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace pivoine
