#include "page_bridge.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "call.h"
#include "gobject_ptr.h"
#include "host.h"
#include "page_messages.h"

namespace pivoine::desktop {

namespace {

// With PIVOINE_TRACE_STARTUP=1 the first call of a page prints a monotonic time stamp, so a
// start-up benchmark can tell when the first page script ran.
void trace_first_call()
{
    static std::atomic<bool> traced{false};
    const char* trace = std::getenv("PIVOINE_TRACE_STARTUP");
    if (!trace || std::strcmp(trace, "1") != 0 || traced.exchange(true))
        return;
    std::printf("pivoine-startup first-call monotonic-us=%lld\n", static_cast<long long>(g_get_monotonic_time()));
    std::fflush(stdout);
}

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
    trace_first_call();
    ReplyPtr held(webkit_script_message_reply_ref(reply), ReplyDeleter{});
    // The reply's value lives in the message's script context; keep it alive until we answer.
    auto context = std::shared_ptr<JSCContext>(static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message))),
                                               [](JSCContext* owned) { g_object_unref(owned); });

    GCharPtr json(jsc_value_to_json(message, 0));
    auto call = call_from_message(json ? json.get() : "", window);
    if (!call) {
        send_reply(held, context.get(), reply_text(Error{call.error().message}));
        return;
    }
    // Answers arrive on the loop thread; the references are dropped there too, since script
    // contexts are not to be touched from the workers that may hold the last Responder copy.
    host.dispatch(*call, Responder([held, context](Result<Json> answer) mutable {
        send_reply(held, context.get(), reply_text(answer));
        held.reset();
        context.reset();
    }));
}

}  // namespace pivoine::desktop
