#pragma once
// The set of open windows, one per label, and the WindowHost the core uses to open the
// print window. Lives on the loop thread.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/desktop_window.h"
#include "core/window_host.h"

namespace pivoine::desktop {

class DesktopWindows final : public WindowHost {
public:
    // `on_last_closed` runs when no window is left open.
    DesktopWindows(const WindowEnvironment& environment, std::function<void()> on_last_closed);
    ~DesktopWindows() override;

    Status create_window(const app_config::WindowDefinition& definition) override;
    Status maximize(const std::string& label) override;
    Status set_title(const std::string& label, const std::string& title) override;
    Status can_print_to_pdf() const override { return ok_status(); }
    void print_to_pdf(const std::string& label, const std::string& page_copy, const std::string& path,
                      std::function<void(Status)> done) override;

    DesktopWindow* find(const std::string& label) const;
    bool empty() const { return m_windows.empty(); }
    void close_all();

private:
    void forget(DesktopWindow& window);

    const WindowEnvironment& m_environment;
    std::function<void()> m_on_last_closed;
    std::map<std::string, std::unique_ptr<DesktopWindow>> m_windows;
};

}  // namespace pivoine::desktop
