#include "desktop/desktop_windows.h"

#include "desktop/print_page.h"

#include <vector>

namespace pivoine::desktop {

DesktopWindows::DesktopWindows(const WindowEnvironment& environment, std::function<void()> on_last_closed)
    : m_environment(environment), m_on_last_closed(std::move(on_last_closed))
{
}

DesktopWindows::~DesktopWindows()
{
    // Windows still open at the end go quietly: the loop is over, nobody waits for them.
    m_on_last_closed = nullptr;
    m_windows.clear();
}

Status DesktopWindows::create_window(const app_config::WindowDefinition& definition)
{
    std::string label(definition.label);
    if (m_windows.contains(label))
        return Error{already_exists(label)};
    // Each window has a web process of its own, though sharing one would save memory: the
    // print window lays out and prints whole classrooms, which would stall the main window's
    // scripts for minutes, and its memory goes back to the system when it closes.
    auto window = std::make_unique<DesktopWindow>(m_environment, definition,
                                                  [this](DesktopWindow& gone) { forget(gone); });
    DesktopWindow& shown = *window;
    m_windows.emplace(label, std::move(window));
    shown.present();
    return ok_status();
}

Status DesktopWindows::maximize(const std::string& label)
{
    DesktopWindow* window = find(label);
    if (!window)
        return Error{"window not found: " + label};
    window->maximize();
    return ok_status();
}

Status DesktopWindows::set_title(const std::string& label, const std::string& title)
{
    DesktopWindow* window = find(label);
    if (!window)
        return Error{"window not found: " + label};
    window->set_title(title);
    return ok_status();
}

void DesktopWindows::print_to_pdf(const std::string& label, const std::string&, const std::string& path,
                                  std::function<void(Status)> done)
{
    DesktopWindow* window = find(label);
    if (!window) {
        done(Error{"window not found: " + label});
        return;
    }
    GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(window->web_view()));
    print_page_to_file(operation.get(), path, std::move(done));
}

DesktopWindow* DesktopWindows::find(const std::string& label) const
{
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

void DesktopWindows::close_all()
{
    std::vector<DesktopWindow*> open;
    for (const auto& [label, window] : m_windows)
        open.push_back(window.get());
    // Each close removes its window from the map through forget().
    for (DesktopWindow* window : open)
        window->close();
}

void DesktopWindows::forget(DesktopWindow& window)
{
    m_windows.erase(window.label());
    if (m_windows.empty() && m_on_last_closed)
        m_on_last_closed();
}

}  // namespace pivoine::desktop
