#pragma once
// The call channel of a page: messages posted to the script message handler "pivoine" become
// calls of the host, answered through the message's reply.
#include <webkit2/webkit2.h>

#include <string>

namespace pivoine {
class Host;
}

namespace pivoine::desktop {

inline constexpr const char* message_handler_name = "pivoine";

// Dispatches one posted message to `host` and answers `reply` exactly once.
void answer_page_message(Host& host, const std::string& window, JSCValue* message, WebKitScriptMessageReply* reply);

}  // namespace pivoine::desktop
