#include "printing/headless_printer.h"

#include "core/logger.h"
#include "core/main_loop.h"
#include "core/utf8.h"
#include "platform/browser_process.h"
#include "platform/file_system.h"
#include "platform/platform.h"

namespace pivoine {

namespace {

constexpr std::string_view log_target = "export_pdf";
constexpr std::size_t read_piece = 1024 * 1024;

void answer(std::function<void(Status)> done, Status status)
{
    main_loop::post([done = std::move(done), status = std::move(status)]() mutable { done(std::move(status)); });
}

Status write_pdf(const std::filesystem::path& path, const std::string& bytes)
{
    auto file = open_file(path, FileAccess::write);
    if (!file)
        return Error{"le PDF n'a pas pu être écrit sur le disque"};
    if (auto error = write_all(file->get(), bytes)) {
        log_error(log_target, "cannot write " + utf8_of(path) + ": " + system_error_text(error));
        return Error{"le PDF n'a pas pu être écrit sur le disque"};
    }
    return ok_status();
}

}  // namespace

std::vector<std::string> headless_browser_arguments(const std::filesystem::path& profile, bool as_root)
{
    std::vector<std::string> arguments{
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        // Its own complaints (no session bus, no GPU) would fill the program's errors; a
        // fatal one still shows.
        "--log-level=3",
        "--remote-debugging-pipe",
        "--user-data-dir=" + utf8_of(profile),
    };
    if (as_root)
        arguments.emplace_back("--no-sandbox");
    arguments.emplace_back("about:blank");
    return arguments;
}

HeadlessPrinter::Browser::~Browser()
{
    if (process)
        process->kill();
    if (reader.joinable())
        reader.join();
    process.reset();
    std::error_code ignored;
    if (!profile.empty())
        std::filesystem::remove_all(profile, ignored);
}

HeadlessPrinter::HeadlessPrinter(HeadlessPrinterOptions options)
    : m_options(std::move(options)), m_idle_since(std::chrono::steady_clock::now())
{
    m_watcher = std::thread([this] {
        // On the watcher's own thread: nothing may leave it.
        try {
            watch();
        } catch (const std::exception& failure) {
            log_error(log_target, std::string("the printing browser's watcher stopped: ") + failure.what());
        }
    });
}

HeadlessPrinter::~HeadlessPrinter()
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        for (Job& job : m_waiting)
            answer(std::move(job.done), Error{"l'export a été interrompu"});
        m_waiting.clear();
        if (m_running)
            end_browser("the program is ending", "l'export a été interrompu");
        m_changed.notify_all();
    }
    m_watcher.join();
}

void HeadlessPrinter::print(std::string url, std::filesystem::path path, std::function<void(Status)> done)
{
    std::lock_guard lock(m_mutex);
    m_waiting.push_back(Job{std::move(url), std::move(path), std::move(done)});
    start_next();
}

void HeadlessPrinter::kill_browser()
{
    std::lock_guard lock(m_mutex);
    if (m_running)
        end_browser("the browser was killed", "le navigateur qui écrit les PDF s'est arrêté");
}

void HeadlessPrinter::end_browser(std::string why, std::string teacher)
{
    if (m_ending)
        return;
    m_ending = true;
    m_end_why = std::move(why);
    m_end_teacher = std::move(teacher);
    m_browser->process->kill();
}

Status HeadlessPrinter::start_browser()
{
    auto temporary = platform::private_temp_dir();
    if (!temporary)
        return temporary.error();
    auto profile = create_unique_folder(*temporary, "print-browser-");
    if (!profile)
        return profile.error();
    auto browser = std::make_unique<Browser>();
    browser->profile = *profile;
    auto process = platform::BrowserProcess::start(m_options.browser,
                                                   headless_browser_arguments(*profile, platform::running_as_root()));
    if (!process)
        return process.error();  // the profile goes with `browser`
    browser->process = std::move(*process);
    browser->reader = std::thread([this, raw = browser->process.get()] { read_messages(raw); });
    m_browser = std::move(browser);
    m_running = true;
    m_ending = false;
    log_info(log_target, "started " + utf8_of(m_options.browser) + " to print");
    return ok_status();
}

void HeadlessPrinter::start_next()
{
    // A browser being ended takes no page: the next one starts once its reader saw it end.
    if (m_current || m_waiting.empty() || m_stopping || m_ending)
        return;
    if (!m_running) {
        if (auto started = start_browser(); !started) {
            log_error(log_target, "cannot start the browser: " + started.error().message);
            for (Job& job : m_waiting)
                answer(std::move(job.done), Error{"le navigateur qui écrit les PDF n'a pas pu démarrer"});
            m_waiting.clear();
            return;
        }
    }
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_print.emplace(m_current->url, m_next_id);
    m_page_due = std::chrono::steady_clock::now() + m_options.page_time_limit;
    m_changed.notify_all();
    send(m_print->begin().send);
}

void HeadlessPrinter::send(const std::vector<std::string>& messages)
{
    for (const std::string& message : messages) {
        std::string framed = message;
        framed.push_back('\0');
        // A browser that ended fails its print through its reader, which sees the pipe close.
        if (auto written = m_browser->process->write(framed); !written)
            log_warn(log_target, written.error().message);
    }
}

void HeadlessPrinter::read_messages(platform::BrowserProcess* process)
{
    // Nothing may leave this thread: whatever a message costs (its decoding, the PDF's
    // writing), a failure ends the browser and fails the print under way, never the program.
    try {
        std::string pending;
        std::vector<char> piece(read_piece);
        while (true) {
            auto got = process->read(piece);
            if (!got || *got == 0) {
                if (!got)
                    log_warn(log_target, got.error().message);
                break;
            }
            std::size_t start = 0;
            const std::string_view chunk(piece.data(), *got);
            for (std::size_t end = chunk.find('\0'); end != std::string_view::npos; end = chunk.find('\0', start)) {
                pending.append(chunk.substr(start, end - start));
                handle(pending);
                pending.clear();
                start = end + 1;
            }
            pending.append(chunk.substr(start));
            if (pending.size() > max_devtools_message) {
                std::lock_guard lock(m_mutex);
                end_browser("the browser sent a message larger than any notebook", "le PDF est plus grand que tout cahier");
                break;
            }
        }
    } catch (const std::exception& failure) {
        std::lock_guard lock(m_mutex);
        end_browser(std::string("reading the browser failed: ") + failure.what(), "le PDF n'a pas pu être reçu");
    }
    browser_ended();
}

void HeadlessPrinter::handle(const std::string& text)
{
    auto message = parse_json(text);
    if (!message) {
        log_warn(log_target, "the browser sent a message that is not JSON");
        return;
    }
    std::optional<Job> finished;
    std::optional<Result<std::string>> outcome;
    {
        std::lock_guard lock(m_mutex);
        if (!m_print)
            return;
        auto step = m_print->receive(*message);
        send(step.send);
        if (!step.outcome)
            return;
        if (!step.outcome->ok())
            log_error(log_target, "a page did not print: " + m_print->detail());
        m_next_id = m_print->next_id();
        m_print.reset();
        finished = std::move(m_current);
        m_current.reset();
        outcome = std::move(step.outcome);
        m_idle_since = std::chrono::steady_clock::now();
        start_next();
        m_changed.notify_all();
    }
    // Written off the lock: the next page may already be printing meanwhile. The page's export
    // gets its answer whatever happens here.
    Status status = Error{"le PDF n'a pas pu être écrit"};
    try {
        status = outcome->ok() ? write_pdf(finished->path, outcome->value()) : Status(outcome->error());
    } catch (const std::exception& failure) {
        log_error(log_target, std::string("a PDF was not written: ") + failure.what());
    }
    answer(std::move(finished->done), std::move(status));
}

void HeadlessPrinter::browser_ended()
{
    std::lock_guard lock(m_mutex);
    const bool asked = m_ending;
    const std::string why = asked ? m_end_why : "the browser ended by itself";
    m_running = false;
    m_ending = false;
    if (m_print) {
        m_print->abandon(why);
        log_error(log_target, "a page did not print: " + why);
        answer(std::move(m_current->done),
               Error{asked ? m_end_teacher : std::string("le navigateur qui écrit les PDF s'est arrêté")});
        m_next_id = m_print->next_id();
        m_print.reset();
        m_current.reset();
    } else {
        log_info(log_target, "the printing browser ended: " + why);
    }
    m_idle_since = std::chrono::steady_clock::now();
    // Reaped by the watcher: this thread is the one its end waits for.
    m_dead.push_back(std::move(m_browser));
    start_next();
    m_changed.notify_all();
}

void HeadlessPrinter::watch()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        if (!m_dead.empty()) {
            auto dead = std::move(m_dead);
            m_dead.clear();
            lock.unlock();
            dead.clear();
            lock.lock();
            continue;
        }
        if (m_stopping && !m_running)
            break;
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> wake;
        if (m_running && !m_ending) {
            if (m_current) {
                if (now >= m_page_due) {
                    end_browser("the page took too long to print", "la page a mis trop longtemps à s'imprimer");
                    continue;
                }
                wake = m_page_due;
            } else if (m_waiting.empty()) {
                if (now >= m_idle_since + m_options.idle_time) {
                    end_browser("nothing was printed for a while", "");
                    continue;
                }
                wake = m_idle_since + m_options.idle_time;
            }
        }
        if (wake)
            m_changed.wait_until(lock, *wake);
        else
            m_changed.wait(lock);
    }
}

}  // namespace pivoine
