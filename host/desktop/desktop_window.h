#pragma once
// One native window: a GTK window holding a web view that shows one page of the application's
// origin, with the page's call channel to the host and its event sink.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_config.h"
#include "desktop/gobject_ptr.h"

namespace pivoine {
class Host;
}

namespace pivoine::desktop {

class WindowEventSink;

// What every window shares, owned by the transport.
struct WindowEnvironment {
    Host& host;
    WebKitWebContext* context = nullptr;
    GdkPixbuf* icon = nullptr;
    bool automation = false;
    std::optional<std::string> print_to_pdf;
};

class DesktopWindow {
public:
    // Called once when the native window is gone (closed by the teacher or by the program);
    // the owner may delete the DesktopWindow from inside it.
    using Destroyed = std::function<void(DesktopWindow&)>;

    DesktopWindow(const WindowEnvironment& environment, const app_config::WindowDefinition& definition,
                  Destroyed on_destroyed);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    const std::string& label() const { return m_label; }
    WebKitWebView* web_view() const { return m_web_view.get(); }
    GtkWindow* window() const { return m_window; }

    void present();
    void maximize();
    void set_title(const std::string& title);
    // Destroys the native window; on_destroyed follows.
    void close();

private:
    static void on_window_destroyed(GtkWidget*, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_driven_print(WebKitUserContentManager*, JSCValue*, gpointer self);
    static void on_startup_mark(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void on_close_requested(WebKitWebView*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

    void disconnect();

    const WindowEnvironment& m_environment;
    std::string m_label;
    Destroyed m_on_destroyed;
    GtkWindow* m_window = nullptr;  // owned by GTK as a toplevel; null once destroyed
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<WebKitWebView> m_web_view;
    std::shared_ptr<WindowEventSink> m_sink;
    int m_crashes = 0;
};

}  // namespace pivoine::desktop
