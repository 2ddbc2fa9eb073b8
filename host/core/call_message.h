#pragma once
// A call as a transport carries it: the JSON text {"name": ..., "args": {...}, ...}.
#include <string_view>

#include "core/call.h"
#include "core/json.h"
#include "core/result.h"

namespace pivoine {

// `fields` is the whole message, for what a transport adds of its own (the browser's page
// and call number); its arguments have been moved to `call.args`.
struct CallMessage {
    Call call;
    Json fields;
};

// Reads a call's message. Missing or null arguments are an empty object; the window is the
// message's "label" when it is a string (the transport decides whether to believe it). An
// object naming one key twice is an argument error of the call, never a silent merge.
Result<CallMessage> read_call_message(std::string_view text);

}  // namespace pivoine
