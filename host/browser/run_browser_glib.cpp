// Browser mode's run on Linux: the server beside GLib's main loop, which the core's main loop
// is, until SIGINT, SIGTERM or the host asks to quit.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "app/host.h"
#include "browser/app_windows.h"
#include "browser/browser_server.h"

namespace pivoine {

int run_browser(Host& host, const BrowserOptions& options)
{
    auto server = start_browser(host, options);
    if (!server) {
        std::fprintf(stderr, "Pivoine cannot start its browser mode: %s\n", server.error().message.c_str());
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The program's own windows, when it has them.
    std::shared_ptr<AppWindows> windows = AppWindows::open(host, **server, options);
    host.set_quit_handler([loop, windows] {
        if (windows)
            windows->ending();
        g_main_loop_quit(loop);
    });
    // Kept until removed below: a second signal only asks again.
    auto quit = +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_CONTINUE;
    };
    const guint interrupted = g_unix_signal_add(SIGINT, quit, loop);
    const guint terminated = g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);
    host.set_quit_handler({});
    windows.reset();
    g_source_remove(interrupted);
    g_source_remove(terminated);
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace pivoine
