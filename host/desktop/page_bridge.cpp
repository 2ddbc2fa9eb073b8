#include "desktop/page_bridge.h"

#include <glib.h>

#include <memory>

#include "core/call.h"
#include "desktop/gobject_ptr.h"
#include "app/host.h"
#include "desktop/page_messages.h"
#include "desktop/startup_trace.h"

namespace pivoine::desktop {

namespace {

struct ReplyDeleter {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::shared_ptr<WebKitScriptMessageReply>;

void send_reply(const ReplyPtr& reply, JSCContext* context, const std::string& text)
{
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
}

}  // namespace

void answer_page_message(Host& host, const std::string& window, JSCValue* message, WebKitScriptMessageReply* reply)
{
    trace_startup("first-call");
    ReplyPtr held(webkit_script_message_reply_ref(reply), ReplyDeleter{});
    // The reply's value lives in the message's script context; keep it alive until we answer.
    auto context = std::shared_ptr<JSCContext>(static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message))),
                                               [](JSCContext* owned) { g_object_unref(owned); });

    // The page sends its call as one JSON text; anything else is refused as malformed.
    GCharPtr json(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
    auto call = call_from_message(json ? json.get() : "", window);
    if (!call) {
        send_reply(held, context.get(), reply_text(Error{call.error().message}));
        return;
    }
    // Answers arrive on the loop thread; the references are dropped there too, since script
    // contexts are not to be touched from the workers that may hold the last Responder copy.
    host.dispatch(*call, Responder::sending_text([held, context](std::string text) mutable {
        send_reply(held, context.get(), text);
        held.reset();
        context.reset();
    }));
}

}  // namespace pivoine::desktop
