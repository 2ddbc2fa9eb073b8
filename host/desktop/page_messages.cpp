/*
 * Converts in both directions between JSON text and the host's own values, keeping no state
 * between calls.
 */
#include "desktop/page_messages.h"

#include "core/call_message.h"

namespace pivoine::desktop {

Result<Call> call_from_message(const std::string& message_json, const std::string& window)
{
    auto message = PIVOINE_TRY(read_call_message(message_json));
    message.call.window = window;
    return std::move(message.call);
}

std::string event_delivery_script(const std::string& event, const Json& payload)
{
    // The guard makes delivery do nothing, rather than throw, in a page where pivoineHost is not
    // set.
    return "window.pivoineHost && window.pivoineHost.__deliver(" + to_compact_json(Json(event)) + ", " +
           to_compact_json(payload) + ");";
}

}  // namespace pivoine::desktop
