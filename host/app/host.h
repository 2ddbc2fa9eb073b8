#pragma once
// The core that both transports share: the router with its commands and services, the
// generic host services, the event channel and the worker pool.
#include <memory>
#include <string>

#include "core/call.h"
#include "core/event_hub.h"
#include "core/picker.h"
#include "core/router.h"
#include "core/service_host.h"
#include "core/window_host.h"
#include "core/worker_pool.h"

namespace pivoine {

class HostServices;

class Host final : public ServiceHost {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Router& router() { return m_router; }
    EventHub& events() override { return m_events; }
    WorkerPool& pool() override { return m_pool; }

    // Set by the transport before the loop runs.
    void set_window_host(WindowHost* windows) { m_windows = windows; }
    WindowHost* window_host() const { return m_windows; }
    void set_picker(Picker* picker) { m_picker = picker; }
    Picker* picker() const override { return m_picker; }

    // The product web site that web requests may reach: the build's, or in a test run the
    // loopback server the test names. Empty: no site, no web request at all.
    const std::string& website() const override { return m_website; }
    void set_website(std::string site) { m_website = std::move(site); }

    // Asks the transport to end the process once the loop is idle.
    void set_quit_handler(std::function<void()> quit) { m_quit = std::move(quit); }
    void quit() override;

    // Every call of a page goes through here: "host:" names reach the generic services,
    // all others the router. Answers exactly once.
    void dispatch(const Call& call, Responder responder);

private:
    Router m_router;
    EventHub m_events;
    WorkerPool m_pool{4};
    WindowHost* m_windows = nullptr;
    Picker* m_picker = nullptr;
    std::function<void()> m_quit;
    std::string m_website;
    std::unique_ptr<HostServices> m_services;
};

// Registers `print_notebook`, which opens the print window.
void register_print_command(Host& host);

}  // namespace pivoine
