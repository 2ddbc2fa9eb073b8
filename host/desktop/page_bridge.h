#pragma once
// The call channel of a page: messages posted to the script message handler "pivoine" become
// calls of the host, answered through the message's reply.
#include <webkit2/webkit2.h>

#include <string>

#include "json.h"
#include "result.h"

namespace pivoine {
class Host;
struct Call;
}

namespace pivoine::desktop {

inline constexpr const char* message_handler_name = "pivoine";

// Reads a posted message `{name, args}` (JSON text). The window is the label of the web view
// that posted it, never the label the page claims.
Result<Call> call_from_message(const std::string& message_json, const std::string& window);

// The reply text the injected script expects: {"value": ...} or {"error": "..."}.
std::string reply_text(const Result<Json>& answer);

// Dispatches one posted message to `host` and answers `reply` exactly once.
void answer_page_message(Host& host, const std::string& window, JSCValue* message, WebKitScriptMessageReply* reply);

}  // namespace pivoine::desktop
