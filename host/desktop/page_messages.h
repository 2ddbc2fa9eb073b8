#pragma once
// The texts that travel between a page and the host: posted calls, their replies and the
// scripts that deliver events. Kept apart from WebKit so they can be tested on their own.
#include <string>

#include "core/call.h"
#include "core/json.h"
#include "core/result.h"

namespace pivoine::desktop {

// Reads a posted message `{name, args}` (JSON text). The window is the label of the web view
// that posted it, never the label the page claims.
Result<Call> call_from_message(const std::string& message_json, const std::string& window);

// The script that hands one event to a page. Both values are JSON texts, hence valid script
// literals: nothing in an event can break out of them.
std::string event_delivery_script(const std::string& event, const Json& payload);

}  // namespace pivoine::desktop
