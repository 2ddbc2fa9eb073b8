#include "browser/app_windows.h"

#include <atomic>
#include <future>
#include <thread>

#include "app/host.h"
#include "core/app_config.h"
#include "core/logger.h"
#include "core/main_loop.h"
#include "platform/file_system.h"
#include "platform/platform.h"

namespace pivoine {

namespace {

constexpr std::string_view log_target = "windows";
// How long a second start waits for a run that is ending before it gives up.
constexpr auto take_over_limit = std::chrono::seconds(30);
// How long the rendezvous waits for the loop to open a second start's window.
constexpr auto second_start_limit = std::chrono::seconds(10);
// With the program's own windows, the end comes soon after the last one closed: the moment a
// page takes to load again (a reload) is all the grace it needs.
constexpr auto app_window_grace = std::chrono::seconds(2);
constexpr auto check_period = std::chrono::seconds(1);

// The page paths of the table ("/src-print/index.html") as paths under the run's prefix.
std::string_view under_prefix(std::string_view page)
{
    if (page.starts_with('/'))
        page.remove_prefix(1);
    return page == "index.html" ? std::string_view() : page;
}

}  // namespace

Result<std::shared_ptr<platform::InstanceRendezvous>> take_first_start(const std::filesystem::path& config_folder)
{
    const std::string name = platform::rendezvous_name(config_folder);
    const auto until = std::chrono::steady_clock::now() + take_over_limit;
    for (;;) {
        auto claimed = platform::InstanceRendezvous::claim(name);
        if (!claimed)
            return std::move(claimed).error();
        if (*claimed)
            return std::shared_ptr<platform::InstanceRendezvous>(std::move(*claimed));
        auto asked = platform::ask_running_instance(name);
        if (asked && *asked == platform::RendezvousAnswer::opened)
            return std::shared_ptr<platform::InstanceRendezvous>();
        // The running one is ending (a restart, its last window just closed): it gives the
        // rendezvous up once gone.
        if (std::chrono::steady_clock::now() >= until)
            return Error{"another run of the program holds the data and does not answer" +
                         (asked ? std::string() : ": " + asked.error().message)};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::vector<std::string> app_window_arguments(const std::string& address, const std::filesystem::path& profile)
{
    return {
        "--app=" + address,
        // A profile of the program's own: its windows never mix with the teacher's browsing,
        // and the windows of one run share its cookie.
        "--user-data-dir=" + utf8_of(profile),
        "--no-first-run",
        "--no-default-browser-check",
        // Nothing of the profile keeps the browser alive once its windows are closed.
        "--disable-background-mode",
        "--start-maximized",
        // The browser speaks the pages' language (on Windows; on Linux it follows the
        // session's), and so offers no translation of them.
        "--lang=fr",
    };
}

std::shared_ptr<AppWindows> AppWindows::open(Host& host, BrowserServer& server, const BrowserOptions& options)
{
    if (!options.app_windows)
        return nullptr;
    auto windows = std::make_shared<AppWindows>(host, server, options, platform::find_app_browser());
    windows->start();
    return windows;
}

AppWindows::AppWindows(Host& host, BrowserServer& server, const BrowserOptions& options,
                       std::optional<std::filesystem::path> browser)
    : m_host(host), m_server(server), m_rendezvous(options.rendezvous), m_browser(std::move(browser)),
      m_profile(platform::local_app_data_dir() / "window-profile"),
      m_idle_limit(m_browser ? std::chrono::steady_clock::duration(app_window_grace) : options.default_browser_idle),
      m_idle_since(std::chrono::steady_clock::now())
{
}

AppWindows::~AppWindows()
{
    m_ending = true;
    // Their pages would show a server that is gone; a restart's new run opens its own.
    for (auto& process : m_processes)
        process->close(std::chrono::seconds(5));
    m_processes.clear();
}

void AppWindows::start()
{
    if (m_browser) {
        log_info(log_target, "windows of " + utf8_of(*m_browser) + ", profile " + utf8_of(m_profile));
        // The print window too: an application window of its own rather than the main page's
        // pop-up.
        m_server.set_window_opener([weak = weak_from_this()](const app_config::WindowDefinition& definition) -> Status {
            auto self = weak.lock();
            if (!self)
                return Error{"the program is ending"};
            return self->open_window(under_prefix(definition.page));
        });
    } else {
        log_warn(log_target, "no " + platform::app_browser_name() + " found: the pages open in the default browser");
        platform::show_notice(platform::app_browser_name() +
                              " est introuvable sur cet ordinateur : Pivoine s'ouvre dans votre navigateur habituel. "
                              "Gardez sa page ouverte tant que vous travaillez dans Pivoine.");
    }
    if (auto opened = open_window(""); !opened) {
        log_error(log_target, "cannot open the main window: " + opened.error().message);
        platform::show_notice("Pivoine n'a pas pu ouvrir sa fenêtre. Redémarrez l'ordinateur, puis ouvrez Pivoine à nouveau.");
    }
    if (m_rendezvous)
        m_rendezvous->serve([weak = weak_from_this()] {
            struct Asked {
                std::promise<platform::RendezvousAnswer> answer;
                // Told "ending" already: the second start asks again, and must not get two windows.
                std::atomic<bool> abandoned{false};
            };
            auto asked = std::make_shared<Asked>();
            auto answered = asked->answer.get_future();
            main_loop::post([weak, asked] {
                auto self = weak.lock();
                const bool open = self && !asked->abandoned;
                asked->answer.set_value(open ? self->second_start() : platform::RendezvousAnswer::ending);
            });
            if (answered.wait_for(second_start_limit) != std::future_status::ready) {
                asked->abandoned = true;
                return platform::RendezvousAnswer::ending;
            }
            return answered.get();
        });
    m_server.after(check_period, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->check_end(true);
    });
}

Status AppWindows::open_window(std::string_view page)
{
    // A ticket, not the secret: the address stands on the browser's command line.
    const std::string address = m_server.protocol().ticket_address(page);
    if (!m_browser)
        return platform::open_with_default_handler(address);
    std::error_code error;
    std::filesystem::create_directories(m_profile, error);
    if (error)
        return Error{"cannot create " + utf8_of(m_profile) + ": " + error.message()};
    auto started = platform::WatchedProcess::start(*m_browser, app_window_arguments(address, m_profile),
                                                   [weak = weak_from_this()] {
                                                       main_loop::post([weak] {
                                                           if (auto self = weak.lock())
                                                               self->check_end(false);
                                                       });
                                                   });
    if (!started)
        return std::move(started).error();
    m_processes.push_back(std::move(*started));
    return ok_status();
}

platform::RendezvousAnswer AppWindows::second_start()
{
    if (m_ending || m_finishing)
        return platform::RendezvousAnswer::ending;
    log_info(log_target, "the program was started again: a new window opens");
    if (auto opened = open_window(""); !opened) {
        log_error(log_target, "cannot open a window: " + opened.error().message);
        return platform::RendezvousAnswer::ending;
    }
    // The new window counts from now on: the idle time starts again.
    m_idle_since = std::chrono::steady_clock::now();
    return platform::RendezvousAnswer::opened;
}

void AppWindows::check_end(bool again)
{
    // Processes that handed their window to the browser already running end at once; the
    // window lives on in the first one, which is watched.
    std::erase_if(m_processes, [](const auto& process) { return !process->running(); });
    const auto now = std::chrono::steady_clock::now();
    if (!m_finishing) {
        if (!m_processes.empty() || m_server.connected_pages() > 0)
            m_idle_since = now;
        else if (now - m_idle_since >= m_idle_limit) {
            m_finishing = true;
            log_info(log_target, "no window is left: the program ends once its calls have answered");
        }
    }
    if (m_finishing && m_server.calls_in_progress() == 0) {
        m_ending = true;
        m_host.quit();
        return;
    }
    if (!again)
        return;
    m_server.after(m_finishing ? std::chrono::steady_clock::duration(std::chrono::milliseconds(100))
                               : std::chrono::steady_clock::duration(check_period),
                   [weak = weak_from_this()] {
                       if (auto self = weak.lock())
                           self->check_end(true);
                   });
}

}  // namespace pivoine
