// Pivoine: start-up sequence, then the desktop windows or, with --serve or without a
// display, browser mode.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/app_config.h"
#include "app/host.h"
#include "core/logger.h"
#include "core/main_loop.h"
#include "printing/pdf_export.h"
#include "platform/file_system.h"
#include "platform/platform.h"
// Its options only: the server itself is linked where the build has it (HAVE_PIVOINE_BROWSER).
#include "browser/app_windows.h"
#include "platform/app_browser.h"
#include "browser/browser_server.h"

#include "safety/data_folder_commands.h"
#include "safety/move_data.h"
#include "pictures/picture_import.h"
#include "pictures/picture_commands.h"
#include "safety/safety_commands.h"
#include "notebook/notebook_commands.h"
#include "log/log_service.h"
#include "sqlstore/sql_store_service.h"
#if HAVE_PIVOINE_DESKTOP
#include "desktop/desktop_app.h"
#endif

namespace {

struct Options {
    bool serve = false;
    bool help = false;
    pivoine::BrowserOptions browser;
    std::optional<std::string> test_website;
#if HAVE_PIVOINE_DESKTOP
    pivoine::DesktopOptions desktop;
#endif
    std::optional<std::string> error;
};

Options parse_arguments(const std::vector<std::string>& arguments)
{
    Options options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 < arguments.size())
                return arguments[++i];
            options.error = argument + " needs a value";
            return std::nullopt;
        };
        if (argument == "--serve") {
            options.serve = true;
        } else if (argument == "--app-window") {
            options.browser.app_windows = true;
        } else if (argument == "--test-idle-seconds") {
            // How long the program waits for a page of the default browser, for tests.
            auto text = value();
            char* end = nullptr;
            long seconds = text ? std::strtol(text->c_str(), &end, 10) : -1;
            if (!text || *end != '\0' || seconds < 1 || seconds > 3600)
                options.error = "--test-idle-seconds needs a number from 1 to 3600";
            else
                options.browser.default_browser_idle = std::chrono::seconds(seconds);
        } else if (argument == "--port") {
            auto text = value();
            char* end = nullptr;
            long port = text ? std::strtol(text->c_str(), &end, 10) : -1;
            if (!text || *end != '\0' || port < 0 || port > 65535)
                options.error = "--port needs a number from 0 to 65535";
            else
                options.browser.port = static_cast<std::uint16_t>(port);
        } else if (argument == "--browser") {
            if (auto path = value())
                options.browser.print_browser = pivoine::path_from_utf8(*path);
        } else if (argument == "--test-pickers") {
            options.browser.test_pickers = true;
        } else if (argument == "--test-website") {
            if (auto site = value())
                options.test_website = *site;
#if HAVE_PIVOINE_DESKTOP
        } else if (argument == "--automation") {
            options.desktop.automation = true;
        } else if (argument == "--print-to-pdf") {
            if (auto path = value())
                options.desktop.print_to_pdf = *path;
#endif
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else {
            options.error = "unknown argument " + argument;
        }
    }
#ifdef _WIN32
    // Started from its Start-menu entry, with nothing asked: its own windows.
    if (arguments.size() == 1)
        options.browser.app_windows = true;
#endif
    if (options.serve && options.browser.app_windows && !options.error)
        options.error = "--serve and --app-window exclude each other";
    // Tests serve the product site's pages from a local server. Only browser mode, a test
    // harness, takes one, and only on the loopback address: no run can be pointed at a
    // site elsewhere.
    if (options.test_website && !options.error) {
        if (!options.serve)
            options.error = "--test-website is only for browser mode (--serve)";
        else if (pivoine::app_config::loopback_test_origin(*options.test_website).empty())
            options.error = "--test-website needs an address http://127.0.0.1:PORT";
    }
    return options;
}

#if HAVE_PIVOINE_DESKTOP
bool display_available()
{
    auto x11 = pivoine::platform::environment_variable("DISPLAY");
    auto wayland = pivoine::platform::environment_variable("WAYLAND_DISPLAY");
    return (x11 && !x11->empty()) || (wayland && !wayland->empty());
}
#endif

int fail_start(const std::string& cause)
{
    std::fprintf(stderr, "Pivoine cannot start: %s\n", cause.c_str());
    return 1;
}

#if HAVE_PIVOINE_DESKTOP
// The windows come from a module of the program, loaded only now: browser mode never pays for
// loading GTK and WebKit.
int run_desktop_module(pivoine::Host& host, const pivoine::DesktopOptions& options)
{
    auto entry = pivoine::platform::load_program_module(PIVOINE_DESKTOP_MODULE, pivoine::desktop_entry_name);
    if (!entry) {
        const std::string cause = "cannot open the windows: " + entry.error().message;
        pivoine::log_error("desktop", cause);
        return fail_start(cause);
    }
    auto run = reinterpret_cast<pivoine::DesktopEntry>(*entry);
    return run(&host, &options);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    // UTF-8 on every system (read as UTF-16 on Windows).
    std::vector<std::string> arguments = pivoine::platform::program_arguments(argc, argv);
    Options options = parse_arguments(arguments);
    if (options.error)
        return fail_start(*options.error);
    if (options.help) {
        std::puts("usage: pivoine [--serve [--port N] [--browser PATH] [--test-pickers] [--test-website http://127.0.0.1:PORT]] "
                  "[--app-window [--test-idle-seconds N]] [--automation] [--print-to-pdf PATH]");
        return 0;
    }
    pivoine::platform::set_program_arguments(arguments);
#if HAVE_PIVOINE_BROWSER
    // A second start opens a window of the run that holds the data, and ends there.
    if (options.browser.app_windows) {
        auto first = pivoine::take_first_start(pivoine::platform::app_config_dir());
        if (!first) {
            // Started from the menu, the teacher has no console to read the cause in.
            // Whether the running one does not answer or the system refused the rendezvous, the
            // teacher's way out is the same.
            pivoine::platform::show_notice("Pivoine n'a pas pu démarrer : il n'a pas pu vérifier si Pivoine est déjà ouvert sur cet "
                                           "ordinateur, ou le Pivoine déjà ouvert ne répond pas. Attendez un instant puis ouvrez "
                                           "Pivoine à nouveau, ou redémarrez l'ordinateur.");
            return fail_start(first.error().message);
        }
        if (!*first)
            return 0;
        options.browser.rendezvous = std::move(*first);
#ifdef _WIN32
        // Started from the Start menu: no console window beside the program's own.
        if (arguments.size() == 1)
            pivoine::platform::release_own_console();
#endif
    }
#endif
    pivoine::main_loop::bind_to_current_thread();

#if HAVE_PIVOINE_DESKTOP
    const bool browser_mode = options.serve || options.browser.app_windows || !display_available();
#endif
    pivoine::Host host;
    if (options.test_website)
        host.set_website(pivoine::app_config::loopback_test_origin(*options.test_website));

    // 1. The SQL store bridge.
    auto sql_store = pivoine::make_sql_store_service();
    host.router().add_service(sql_store);
    // 2. The log service: the log folder, standard output, the windows.
    auto log_service = pivoine::make_log_service(host.events(), host.pool(), pivoine::default_log_folder());
    host.router().add_service(log_service);
    // 3. The command router's own commands. The data-folder move first releases the
    // database files it is about to move.
    pivoine::register_print_command(host);
    pivoine::register_pdf_export_commands(host);
    pivoine::register_picture_commands(host.router());
    auto release_data_folder = [sql_store](const std::filesystem::path& folder) {
        return sql_store->close_connections_within(folder);
    };
    const auto move_journal = pivoine::platform::app_config_dir() / "data-move.json";
    pivoine::register_data_folder_commands(host.router(), release_data_folder, move_journal);
    pivoine::register_safety_commands(host.router(), host.events(), host.pool(), release_data_folder,
                                      [sql_store](const std::function<void()>& work) { sql_store->run_between_statements(work); });
    pivoine::register_notebook_commands(host.router(), host.pool());
    // 4-5. The configuration and scopes are compiled in (app_config). 6. Initialise the services.
    auto initialised = host.router().initialise_services();
    if (!initialised)
        return fail_start(initialised.error().message);
    pivoine::install_logger(log_service);
    // A move of the data folder that a power cut interrupted is finished or undone before the
    // pages read config.json.
    pivoine::commands::finish_interrupted_move(move_journal, pivoine::platform::app_config_dir() / "config.json");
    // Working copies of pictures whose import a kill or a crash cut short; off the loop, since
    // the temporary folder may be on a slow disk.
    host.pool().submit([] { pivoine::discard_stale_working_copies(); });

    // 7-8. The event loop and the windows.
    int status = 0;
#if HAVE_PIVOINE_DESKTOP
    if (!browser_mode)
        status = run_desktop_module(host, options.desktop);
    else
#endif
#if HAVE_PIVOINE_BROWSER
        status = pivoine::run_browser(host, options.browser);
#else
        status = fail_start("browser mode is not in this build");
#endif
    pivoine::install_logger(nullptr);
    return status;
}
