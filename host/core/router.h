#pragma once
// The table of the application's native commands, and the hand-off of "plugin:" calls to
// registered services. Names are matched exactly; the table is filled at start-up.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/call.h"
#include "core/service.h"

namespace pivoine {

class Router {
public:
    // Runs on the loop thread to completion inside the call.
    using SyncCommand = std::function<Result<Json>(const Json& args)>;
    // Answers through the Responder when its work is done (on any thread).
    using AsyncCommand = std::function<void(const Json& args, Responder responder)>;
    // Like AsyncCommand, for commands that act on the window that sent the call.
    using WindowCommand = std::function<void(const Call& call, Responder responder)>;

    void add_command(std::string name, SyncCommand command);
    void add_async_command(std::string name, AsyncCommand command);
    void add_window_command(std::string name, WindowCommand command);
    void add_service(std::shared_ptr<Service> service);

    Service* service(std::string_view name) const;

    // Initialises the services in registration order; stops at the first failure.
    Status initialise_services();

    void dispatch(const Call& call, Responder responder) const;

    static std::string not_found(std::string_view name);

private:
    struct Entry {
        SyncCommand sync;
        AsyncCommand async;
        WindowCommand from_window;
    };
    std::map<std::string, Entry, std::less<>> m_commands;
    std::vector<std::shared_ptr<Service>> m_services;
};

}  // namespace pivoine
