#pragma once
// One call from a page: a name, its JSON arguments, the label of the window that sent it,
// and a Responder that answers it exactly once.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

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
