/*
 * Keeps a table of named commands and a list of services, and routes each incoming call to one of
 * them. Registration stores an entry holding one of three kinds of function; dispatch later picks
 * the kind by looking at which one is set. Names that start with "plugin:" go to a service and
 * never reach the table. Failures found while routing, and exceptions thrown during the call,
 * become rejections through the caller's Responder.
 */
#include "core/router.h"

#include <exception>

namespace pivoine {

std::string Router::not_found(std::string_view name)
{
    std::string text = "command ";
    text.append(name).append(" not found");
    return text;
}

void Router::add_command(std::string name, SyncCommand command)
{
    // Adding a name again replaces the whole entry, whatever its kind, so no entry ends up with
    // two functions set.
    m_commands[std::move(name)] = Entry{std::move(command), {}, {}};
}

void Router::add_async_command(std::string name, AsyncCommand command)
{
    m_commands[std::move(name)] = Entry{{}, std::move(command), {}};
}

void Router::add_window_command(std::string name, WindowCommand command)
{
    m_commands[std::move(name)] = Entry{{}, {}, std::move(command)};
}

void Router::add_service(std::shared_ptr<Service> service) { m_services.push_back(std::move(service)); }

// Searches in registration order, so the first of two services with the same name wins. The list
// keeps ownership of the returned object; nullptr means no match.
Service* Router::service(std::string_view name) const
{
    for (const auto& service : m_services)
        if (service->name() == name)
            return service.get();
    return nullptr;
}

Status Router::initialise_services()
{
    for (const auto& service : m_services) {
        // Services before the failing one stay initialised, and those after it are not touched.
        auto status = service->initialise();
        if (!status)
            return Error{"service " + std::string(service->name()) + ": " + status.error().message};
    }
    return ok_status();
}

void Router::dispatch(const Call& call, Responder responder) const
{
    // Nothing a page sends may end the process: any unexpected exception becomes the answer.
    // Handlers get copies of the Responder, so this one can still answer from the catch.
    try {
        constexpr std::string_view prefix = "plugin:";
        if (call.name.starts_with(prefix)) {
            std::string_view rest = std::string_view(call.name).substr(prefix.size());
            // "plugin:store|get" gives service "store" and command "get". Without a bar the whole
            // rest is the service name and the command is empty.
            auto bar = rest.find('|');
            std::string_view service_name = rest.substr(0, bar);
            std::string command = bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
            Service* target = service(service_name);
            if (!target) {
                responder.reject("plugin " + std::string(service_name) + " not found");
                return;
            }
            target->handle(command, call.args, responder);
            return;
        }
        auto it = m_commands.find(call.name);
        if (it == m_commands.end()) {
            responder.reject(not_found(call.name));
            return;
        }
        if (it->second.sync) {
            responder.answer(it->second.sync(call.args));
            return;
        }
        if (it->second.from_window) {
            it->second.from_window(call, responder);
            return;
        }
        it->second.async(call.args, responder);
    } catch (const std::exception& error) {
        responder.reject(std::string("unexpected failure: ") + error.what());
    } catch (...) {
        responder.reject("unexpected failure");
    }
}

}  // namespace pivoine
