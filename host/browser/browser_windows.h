#pragma once
// Windows in browser mode are browser tabs, known by their event streams. The print
// window is asked of the main page, which opens it; its label is reserved meanwhile so
// that it never exists twice.
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/host.h"
#include "core/picker.h"

namespace pivoine {

class BrowserWindows final : public WindowHost {
public:
    explicit BrowserWindows(Host& host) : m_host(host) {}

    Status create_window(const app_config::WindowDefinition& definition) override;
    Status maximize(const std::string& label) override;
    Status set_title(const std::string& label, const std::string& title) override;
    // A browser prints through its own dialog only: no PDF export here.
    Status can_print_to_pdf() const override;
    void print_to_pdf(const std::string& label, const std::string& path, std::function<void(Status)> done) override;

    // A page of that label connected its event stream: the reservation is fulfilled.
    void window_connected(const std::string& label);

private:
    Host& m_host;
    std::optional<std::string> m_reserved;
    std::chrono::steady_clock::time_point m_reserved_at;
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
