#pragma once
// Windows in browser mode are browser tabs, known by their event streams. The print
// window is asked of the main page, which opens it; its label is reserved meanwhile so
// that it never exists twice.
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/host.h"
#include "core/picker.h"
#include "printing/headless_printer.h"

namespace pivoine {

// The PDF export prints a copy of the print window's page, which it sends with each file, in
// a headless browser of Chromium's family (the teacher's tab cannot be printed from here). The
// headless browser loads the copy from this server under a one-time token, with the run's
// secret, and shows it without any script: only the page's styles, pictures and fonts.
class BrowserWindows final : public WindowHost {
public:
    // `print_browser`: the browser named in the settings, else the system's (see
    // platform::find_chromium_browser).
    BrowserWindows(Host& host, std::optional<std::filesystem::path> print_browser)
        : m_host(host), m_print_browser(std::move(print_browser))
    {
    }

    Status create_window(const app_config::WindowDefinition& definition) override;
    Status maximize(const std::string& label) override;
    Status set_title(const std::string& label, const std::string& title) override;
    // Refused, with the message of a browser printing through its own dialog only, when no
    // headless browser is found.
    Status can_print_to_pdf() const override;
    bool prints_page_copy() const override { return true; }
    void print_to_pdf(const std::string& label, const std::string& page_copy, const std::string& path,
                      std::function<void(Status)> done) override;

    // Where page copies are loaded from: the token's address, secret included. Set once the
    // server listens.
    void set_page_copy_address(std::function<std::string(std::string_view token)> address)
    {
        m_page_copy_address = std::move(address);
    }
    // The page copy of a print under way, by its token.
    const std::string* page_copy(std::string_view token) const;

    // A page of that label connected its event stream: the reservation is fulfilled.
    void window_connected(const std::string& label);

    // Opens a window itself (an application window of the browser) rather than asking the
    // main page to: set when the program has such windows.
    using Opener = std::function<Status(const app_config::WindowDefinition&)>;
    void set_opener(Opener opener) { m_opener = std::move(opener); }

private:
    std::optional<std::filesystem::path> print_browser() const;

    Host& m_host;
    Opener m_opener;
    std::optional<std::string> m_reserved;
    std::chrono::steady_clock::time_point m_reserved_at;
    std::optional<std::filesystem::path> m_print_browser;
    std::function<std::string(std::string_view)> m_page_copy_address;
    // Shared with the prints' answers, which may come after these windows are gone.
    std::shared_ptr<std::map<std::string, std::string, std::less<>>> m_page_copies =
        std::make_shared<std::map<std::string, std::string, std::less<>>>();
    std::unique_ptr<HeadlessPrinter> m_printer;
};

// Answers the picker from a queue that tests fill (with the test flag only).
// Like a real file dialog, it cannot choose a file that the request's filters do not show:
// such an answer fails the pick.
class TestPicker final : public Picker {
public:
    void pick(const PickerRequest& request, Done done) override;
    void push_answer(std::optional<std::string> path);

private:
    std::deque<std::optional<std::string>> m_answers;
    std::deque<std::pair<std::vector<PickerFilter>, Done>> m_waiting;
};

}  // namespace pivoine
