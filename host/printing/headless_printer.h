#pragma once
// Pages printed to PDF by a headless browser of Chromium's family (Edge on Windows, Chromium on
// Linux), driven through its DevTools protocol on a pipe (devtools_print.h says what is said).
// The browser starts with the first print, in a private profile folder of its own that goes
// with it, and ends once it has printed nothing for a while. One page prints at a time; others
// wait their turn. A page that takes too long ends the browser, and with it the print.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "printing/devtools_print.h"

namespace pivoine {

namespace platform {
class BrowserProcess;
}

struct HeadlessPrinterOptions {
    std::filesystem::path browser;
    // Far longer than a notebook of photographs takes; a page that never says it is ready
    // must not hold the export for ever.
    std::chrono::milliseconds page_time_limit = std::chrono::minutes(2);
    // Between the files of an export the browser stays; after this without a print, it goes.
    std::chrono::milliseconds idle_time = std::chrono::minutes(1);
};

// A message from the browser is one JSON text; a PDF comes whole in one (as base64).
inline constexpr std::size_t max_devtools_message = 160 * 1024 * 1024;

// The browser's arguments: headless, its own profile, nothing fetched or shown on its own,
// the DevTools protocol on its pipe; its sandbox off only for root, which it refuses.
std::vector<std::string> headless_browser_arguments(const std::filesystem::path& profile, bool as_root);

class HeadlessPrinter {
public:
    explicit HeadlessPrinter(HeadlessPrinterOptions options);
    ~HeadlessPrinter();
    HeadlessPrinter(const HeadlessPrinter&) = delete;
    HeadlessPrinter& operator=(const HeadlessPrinter&) = delete;

    // Prints the page at `url` into the existing file `path`. `done` runs once, on the main
    // loop's thread: the file then holds the whole PDF, or the print failed (French reason).
    // From the loop's thread.
    void print(std::string url, std::filesystem::path path, std::function<void(Status)> done);

    // Ends the browser as a crash would (tests of an interrupted export).
    void kill_browser();

private:
    struct Job {
        std::string url;
        std::filesystem::path path;
        std::function<void(Status)> done;
    };
    struct Browser {
        std::unique_ptr<platform::BrowserProcess> process;
        std::filesystem::path profile;
        std::thread reader;
        ~Browser();
    };

    // m_mutex held:
    Status start_browser();
    void start_next();
    void send(const std::vector<std::string>& messages);
    // Kills the running browser; its reader then fails the page it was printing with `teacher`.
    void end_browser(std::string why, std::string teacher);

    // The reader's thread, one per browser: messages in, and the browser's end.
    void read_messages(platform::BrowserProcess* process);
    void handle(const std::string& text);
    void browser_ended();
    // The watcher's thread: a page's time limit, the idle browser's end, ended browsers reaped.
    void watch();

    HeadlessPrinterOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<Browser> m_browser;
    bool m_running = false;  // m_browser's process still answers
    bool m_ending = false;   // it was killed; its reader has not seen it end yet
    std::string m_end_why;      // for the log
    std::string m_end_teacher;  // for the page it was printing
    // Browsers that ended, waiting for the watcher to reap them (their reader may be the
    // thread that saw them end).
    std::vector<std::unique_ptr<Browser>> m_dead;
    std::deque<Job> m_waiting;
    std::optional<Job> m_current;
    std::optional<DevToolsPrint> m_print;
    std::uint64_t m_next_id = 1;
    std::chrono::steady_clock::time_point m_page_due;
    std::chrono::steady_clock::time_point m_idle_since;
    bool m_stopping = false;
    std::thread m_watcher;
};

}  // namespace pivoine
