/*
 * Runs the desktop session on the calling thread, from GTK start-up to the end of the main loop.
 * It builds the web context, the schemes, the windows and the picker as locals, lends the windows
 * and picker to the Host, opens the main window and blocks in the loop. Once the loop ends, the
 * Host's pointers are cleared before those locals are destroyed. Declaration order matters: later
 * objects use earlier ones and are destroyed first.
 */
#include "desktop/desktop_app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "core/app_config.h"
#include "desktop/app_schemes.h"
#include "desktop/desktop_windows.h"
#include "desktop/flower_icon.h"
#include "desktop/gobject_ptr.h"
#include "app/host.h"
#include "core/logger.h"
#include "core/main_loop.h"
#include "desktop/native_picker.h"
#include "core/page_table.h"
#include "desktop/startup_trace.h"

namespace pivoine {

namespace {

using desktop::DesktopWindows;
using desktop::GObjectPtr;

// The web view's browsing profile (storage, cache) sits in the per-user folders named after
// the bundle identifier, apart from any other WebKit program.
GObjectPtr<WebKitWebContext> make_web_context()
{
    const std::string bundle(app_config::bundle_identifier);
    std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / bundle / "webkit";
    std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / bundle / "webkit";
    // The two directories are given at construction, and the context is then created from this
    // manager, so its profile uses them from the start.
    GObjectPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
                     cache.c_str(), nullptr)));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// The data passed through the automation signals. It lives in run_desktop's frame, so it is valid
// only while that function runs.
struct AutomationLink {
    DesktopWindows* windows = nullptr;
};

// The driver's session asks for a browsing context: it gets our main window's view.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data)
{
    auto* link = static_cast<AutomationLink*>(data);
    desktop::DesktopWindow* main = link->windows->find(std::string(app_config::main_window.label));
    // Without an open main window the driver gets no view.
    return main ? main->web_view() : nullptr;
}

// Describes the application to the driver's session, then connects the handler that supplies the
// view, passing the same AutomationLink on.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(app_config::package_name).c_str());
    // The zeros cover a version with fewer parts: "2.1" gives 2, 1 and 0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(std::string(app_config::package_version).c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    // The session keeps its own reference to the information, so the local one is dropped.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

int run_desktop(Host& host, const DesktopOptions& options)
{
    desktop::trace_startup("module-loaded");
    // Unlike gtk_init, this returns false when no display can be opened, so the failure can be
    // logged and returned as exit code 1.
    if (!gtk_init_check(nullptr, nullptr)) {
        log_error("desktop", "cannot open the display");
        return 1;
    }
    // Done before any window or scheme exists, since picture requests finished by pool threads are
    // answered through main_loop::post.
    main_loop::bind_to_current_thread();
    desktop::trace_startup("gtk-ready");
    g_set_application_name(std::string(app_config::package_name).c_str());

    // Declared before the context so that it is destroyed after it; the local-file scheme keeps a
    // pointer to this object.
    desktop::FileScheme files{host.pool()};
    auto context = make_web_context();
    desktop::trace_startup("web-context");
    desktop::register_app_schemes(context.get(), PageTable::embedded(), files);
    auto icon = desktop::draw_flower_icon(32);

    desktop::WindowEnvironment environment{host, context.get(), icon.get(), options.automation, options.print_to_pdf};
    // The loop exists before the windows because their callback captures it. The unique_ptr
    // releases it on return.
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> owned_loop(g_main_loop_new(nullptr, FALSE),
                                                                         g_main_loop_unref);
    GMainLoop* loop = owned_loop.get();
    DesktopWindows windows(environment, [loop] { g_main_loop_quit(loop); });

    AutomationLink link{&windows};
    // Automation stays off unless the options ask for it. `link` points at the windows, so it is
    // made after them.
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context.get(), TRUE);
        g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), &link);
    }

    // The chooser belongs to the window the teacher is working in, else to the main window.
    desktop::NativePicker picker([&windows]() -> GtkWindow* {
        // The print window is tried first, then the main one, and only an active window is
        // accepted. If neither is active, the main window is used even without focus, and null is
        // returned when it is not open.
        for (std::string_view label : {app_config::print_window.label, app_config::main_window.label})
            if (auto* window = windows.find(std::string(label)); window && gtk_window_is_active(window->window()))
                return window->window();
        auto* main = windows.find(std::string(app_config::main_window.label));
        return main ? main->window() : nullptr;
    });
    // The Host receives bare pointers to objects in this frame, which is why they are taken back
    // before returning.
    host.set_window_host(&windows);
    host.set_picker(&picker);
    // Ending the process (relaunch, exit) closes every window; the last one ends the loop.
    host.set_quit_handler([&windows, loop] {
        // With no window left, no closing could end the loop, so it is stopped directly.
        if (windows.empty())
            g_main_loop_quit(loop);
        else
            windows.close_all();
    });

    const std::string main_label(app_config::main_window.label);
    // A failure here skips the loop but not the clean-up below, and the function then returns 1.
    // Failing to maximise is ignored: the window stays usable at its own size.
    auto created = windows.create_window(app_config::main_window);
    if (!created) {
        log_error("desktop", "cannot open the main window: " + created.error().message);
    } else {
        (void)windows.maximize(main_label);
        desktop::trace_startup("main-window");
        // Blocks until something quits the loop; calls, scheme requests and posted answers are
        // handled inside it.
        g_main_loop_run(loop);
    }

    // Nothing may reach the windows once the loop is over.
    host.set_quit_handler(nullptr);
    // Cleared while the picker and the windows still exist, so the Host never holds a pointer to a
    // destroyed object.
    host.set_picker(nullptr);
    host.set_window_host(nullptr);
    // `link` is destroyed before the context, so its handler must go first. Without automation
    // nothing was connected and this does nothing.
    g_signal_handlers_disconnect_by_data(context.get(), &link);
    // Covers windows still open when the loop was stopped some other way than by closing the last
    // one.
    windows.close_all();
    return created ? 0 : 1;
}

}  // namespace pivoine

// The entry point with C linkage and default visibility, so it can be found by its plain name from
// outside the module. Both pointers are dereferenced at once and must not be null.
extern "C" __attribute__((visibility("default"))) int pivoine_desktop_run(pivoine::Host* host,
                                                                        const pivoine::DesktopOptions* options)
{
    // Stops the build if this signature drifts from DesktopEntry, a mismatch that a lookup by name
    // could not detect.
    static_assert(std::is_same_v<decltype(&pivoine_desktop_run), pivoine::DesktopEntry>);
    return pivoine::run_desktop(*host, *options);
}
