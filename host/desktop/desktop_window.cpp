#include "desktop/desktop_window.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/app_urls.h"
#include "app/host.h"
#include "core/injected_script.h"
#include "core/logger.h"
#include "desktop/page_bridge.h"
#include "desktop/print_page.h"
#include "desktop/startup_trace.h"
#include "desktop/window_event_sink.h"

namespace pivoine::desktop {

namespace {

constexpr int max_crash_reloads = 3;
constexpr int fallback_width = 800;
constexpr int fallback_height = 600;

// WebKit ignores window.print() in a view driven by automation. A driven program that prints
// to PDF (a test run) therefore routes window.print() through this handler to the same print path.
// Like WebKit's own window.print(), a call made while the document still loads prints once it
// has loaded: printing a half-loaded page can end without a file.
constexpr const char* driven_print_handler = "pivoinePrint";
constexpr const char* driven_print_script =
    "window.print = () => {"
    "  const print = () => window.webkit.messageHandlers.pivoinePrint.postMessage(null);"
    "  if (document.readyState === 'complete') print();"
    "  else window.addEventListener('load', print, { once: true });"
    "};";

// The injected script's markStartup posts here; registered only while the start is traced.
constexpr const char* startup_trace_handler = "pivoineStartup";

void add_top_frame_script(WebKitUserContentManager* content, const std::string& source)
{
    WebKitUserScript* user_script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
}

GObjectPtr<WebKitUserContentManager> make_content_manager(const std::string& label, bool driven_print)
{
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    add_top_frame_script(content.get(), injected_script(Transport::Desktop, label));
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), message_handler_name,
                                                                           nullptr);
    if (driven_print) {
        add_top_frame_script(content.get(), driven_print_script);
        webkit_user_content_manager_register_script_message_handler(content.get(), driven_print_handler);
    }
    if (startup_trace_enabled())
        webkit_user_content_manager_register_script_message_handler(content.get(), startup_trace_handler);
    return content;
}

GObjectPtr<WebKitSettings> make_settings(bool automation)
{
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // Our pages are flat forms and lists. Drawn without compositing layers, the web process
    // holds about 100 MB less under software rendering, and scrolling and the menus'
    // animations measure no slower (bench/desktop_startup.mjs).
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Under test, the pages' console (policy violations included) goes to standard output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), automation);
    return settings;
}

}  // namespace

DesktopWindow::DesktopWindow(const WindowEnvironment& environment, const app_config::WindowDefinition& definition,
                             Destroyed on_destroyed)
    : m_environment(environment), m_label(definition.label), m_on_destroyed(std::move(on_destroyed))
{
    const bool driven_print = environment.automation && environment.print_to_pdf;
    m_content = make_content_manager(m_label, driven_print);
    g_signal_connect(m_content.get(), (std::string("script-message-with-reply-received::") + message_handler_name).c_str(),
                     G_CALLBACK(on_script_message), this);
    if (driven_print)
        g_signal_connect(m_content.get(), (std::string("script-message-received::") + driven_print_handler).c_str(),
                         G_CALLBACK(on_driven_print), this);
    if (startup_trace_enabled())
        g_signal_connect(m_content.get(), (std::string("script-message-received::") + startup_trace_handler).c_str(),
                         G_CALLBACK(on_startup_mark), this);

    auto settings = make_settings(environment.automation);
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", environment.context, "user-content-manager",
                              m_content.get(), "settings", settings.get(), "is-controlled-by-automation",
                              environment.automation ? TRUE : FALSE, nullptr);
    m_web_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    g_signal_connect(m_web_view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_web_view.get(), "print", G_CALLBACK(on_print), this);
    g_signal_connect(m_web_view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_web_view.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_web_view.get(), "close", G_CALLBACK(on_close_requested), this);
    // Files dropped onto the window stay with the host; the page never sees them.
    gtk_drag_dest_unset(GTK_WIDGET(m_web_view.get()));

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, std::string(definition.title).c_str());
    if (definition.restored_width > 0 && definition.restored_height > 0)
        gtk_window_set_default_size(m_window, definition.restored_width, definition.restored_height);
    else
        // GTK has no size of its own for a window: it would shrink to the web view's tiny request.
        gtk_window_set_default_size(m_window, fallback_width, fallback_height);
    if (environment.icon)
        gtk_window_set_icon(m_window, environment.icon);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view.get()));
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_window_destroyed), this);

    m_sink = std::make_shared<WindowEventSink>(m_label, m_web_view.get());
    environment.host.events().add(m_sink);

    webkit_web_view_load_uri(m_web_view.get(), app_url(definition.page).c_str());
}

DesktopWindow::~DesktopWindow()
{
    disconnect();
    if (GtkWindow* window = std::exchange(m_window, nullptr))
        gtk_widget_destroy(GTK_WIDGET(window));
}

void DesktopWindow::disconnect()
{
    if (m_sink) {
        m_sink->detach();
        m_environment.host.events().remove(m_sink.get());
        m_sink.reset();
    }
    if (m_window)
        g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_web_view)
        g_signal_handlers_disconnect_by_data(m_web_view.get(), this);
    if (m_content)
        g_signal_handlers_disconnect_by_data(m_content.get(), this);
}

void DesktopWindow::present()
{
    if (!m_window)
        return;
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
    gtk_widget_grab_focus(GTK_WIDGET(m_web_view.get()));
}

void DesktopWindow::maximize()
{
    if (m_window)
        gtk_window_maximize(m_window);
}

void DesktopWindow::set_title(const std::string& title)
{
    if (m_window)
        gtk_window_set_title(m_window, title.c_str());
}

void DesktopWindow::close()
{
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

void DesktopWindow::on_window_destroyed(GtkWidget*, gpointer data)
{
    auto* self = static_cast<DesktopWindow*>(data);
    self->disconnect();
    self->m_window = nullptr;
    // May delete self: nothing of it is touched after this call.
    Destroyed notify = self->m_on_destroyed;
    notify(*self);
}

gboolean DesktopWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                          WebKitScriptMessageReply* reply, gpointer data)
{
    auto* self = static_cast<DesktopWindow*>(data);
    answer_page_message(self->m_environment.host, self->m_label, message, reply);
    return TRUE;
}

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<DesktopWindow*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Pages of our origin may call the host; nothing else may ever run in this view.
        if (uri && is_app_uri(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            log_warn("desktop", "window `" + self->m_label + "` refused to navigate to " + (uri ? uri : "(none)"));
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        log_warn("desktop", "window `" + self->m_label + "` refused to open a new window");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

namespace {

// What one print needs once the page has said its orientation. It holds its own references,
// so that a window closed meanwhile leaves nothing dangling: the print then simply fails.
struct PendingPrint {
    GObjectPtr<WebKitPrintOperation> operation;
    GObjectPtr<GtkWindow> parent;
    std::optional<std::string> pdf_path;
};

constexpr const char* orientation_script = "document.documentElement.dataset.printOrientation || ''";

void on_orientation_answered(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingPrint> pending(static_cast<PendingPrint*>(data));
    GError* error = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    PageOrientation orientation = PageOrientation::portrait;
    if (value && jsc_value_is_string(value.get())) {
        GCharPtr text(jsc_value_to_string(value.get()));
        orientation = orientation_from_page(text.get());
    }
    g_clear_error(&error);
    print_page(pending->operation.get(), pending->parent.get(), pending->pdf_path, orientation);
}

// Asks the page for its orientation, then prints.
void print_as_page_asks(WebKitWebView* view, WebKitPrintOperation* operation, GtkWindow* parent,
                        const std::optional<std::string>& pdf_path)
{
    auto pending = std::make_unique<PendingPrint>(PendingPrint{retain(operation), retain(parent), pdf_path});
    webkit_web_view_evaluate_javascript(view, orientation_script, -1, nullptr, nullptr, nullptr, on_orientation_answered,
                                        pending.release());
}

}  // namespace

gboolean DesktopWindow::on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data)
{
    auto* self = static_cast<DesktopWindow*>(data);
    print_as_page_asks(view, operation, self->m_window, self->m_environment.print_to_pdf);
    return TRUE;
}

void DesktopWindow::on_driven_print(WebKitUserContentManager*, JSCValue*, gpointer data)
{
    auto* self = static_cast<DesktopWindow*>(data);
    GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(self->m_web_view.get()));
    print_as_page_asks(self->m_web_view.get(), operation.get(), self->m_window, self->m_environment.print_to_pdf);
}

void DesktopWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer data)
{
    auto* self = static_cast<DesktopWindow*>(data);
    log_error("desktop", "the page of window `" + self->m_label + "` stopped (reason " +
                             std::to_string(static_cast<int>(reason)) + ")");
    // A blank window helps no one; reload a few times, then leave it for the teacher to close.
    if (++self->m_crashes <= max_crash_reloads)
        webkit_web_view_reload(view);
}

void DesktopWindow::on_startup_mark(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* self = static_cast<DesktopWindow*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(message))
        return;
    GCharPtr stage(jsc_value_to_string(message));
    std::string name = self->m_label + "-" + stage.get();
    // A stage name is one word of the trace's line.
    if (name.size() > 64 || name.find_first_of(" \t\r\n") != std::string::npos)
        return;
    trace_startup(name.c_str());
}

void DesktopWindow::on_close_requested(WebKitWebView*, gpointer data)
{
    // The web view asks to close for window.close() of its page or the test driver's "close
    // window". Pages may not close windows, so only a driven program honours it.
    auto* self = static_cast<DesktopWindow*>(data);
    if (self->m_environment.automation)
        self->close();
    else
        log_warn("desktop", "window `" + self->m_label + "`: the page may not close its window");
}

void DesktopWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<DesktopWindow*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        if (self->m_label == app_config::main_window.label)
            trace_startup("main-page-loaded");
        const char* uri = webkit_web_view_get_uri(view);
        log(LogLevel::Debug, "desktop", "window `" + self->m_label + "` loaded " + (uri ? uri : ""));
    }
}

}  // namespace pivoine::desktop
