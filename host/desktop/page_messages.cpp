#include "page_messages.h"

namespace pivoine::desktop {

Result<Call> call_from_message(const std::string& message_json, const std::string& window)
{
    // Nesting is bounded before parsing: a page must not be able to exhaust the stack.
    auto parsed = parse_json(message_json);
    if (!parsed)
        return Error{parsed.error().message};
    Json& message = *parsed;
    if (!message.is_object())
        return Error{"a call must be an object with a name and arguments"};
    auto name = message.find("name");
    if (name == message.end() || !name->is_string())
        return Error{"a call must be an object with a name and arguments"};
    Call call;
    call.name = name->get<std::string>();
    auto args = message.find("args");
    call.args = (args == message.end() || args->is_null()) ? Json::object() : *args;
    call.window = window;
    return call;
}

std::string reply_text(const Result<Json>& answer)
{
    Json reply = Json::object();
    if (answer)
        reply["value"] = *answer;
    else
        reply["error"] = answer.error().message;
    return to_compact_json(reply);
}

std::string event_delivery_script(const std::string& event, const Json& payload)
{
    return "window.pivoineHost && window.pivoineHost.__deliver(" + to_compact_json(Json(event)) + ", " +
           to_compact_json(payload) + ");";
}

}  // namespace pivoine::desktop
