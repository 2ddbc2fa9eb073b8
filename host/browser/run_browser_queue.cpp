// Browser mode's run where the main loop is the program's own queue (Windows): the server
// beside it until the host asks to quit, or the user or the system asks the program to end.
#include <cstdio>

#include "app/host.h"
#include "browser/app_windows.h"
#include "browser/browser_server.h"
#include "core/main_loop.h"
#include "platform/platform.h"

namespace pivoine {

int run_browser(Host& host, const BrowserOptions& options)
{
    auto server = start_browser(host, options);
    if (!server) {
        std::fprintf(stderr, "Pivoine cannot start its browser mode: %s\n", server.error().message.c_str());
        return 1;
    }
    // The program's own windows, when it has them.
    std::shared_ptr<AppWindows> windows = AppWindows::open(host, **server, options);
    host.set_quit_handler([windows] {
        if (windows)
            windows->ending();
        main_loop::quit();
    });
    {
        // A console closed or a session ending waits for this watch to go: the loop has ended
        // by then and what the pages asked for is answered.
        platform::EndRequestWatch end_requests([] { main_loop::quit(); });
        main_loop::run();
        host.set_quit_handler({});
        windows.reset();
        server->reset();
    }
    return 0;
}

}  // namespace pivoine
