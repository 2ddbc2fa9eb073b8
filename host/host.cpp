/*
 * Sends each call to the host services when its name starts with their prefix, otherwise to the
 * router. A request to quit goes to the handler, or is dropped when none is set.
 */
#include "host.h"

#include <exception>

#include "app_config.h"
#include "services/host_services.h"

namespace pivoine {

Host::Host() : m_website(app_config::website()), m_services(std::make_unique<HostServices>(*this)) {}

Host::~Host() = default;

void Host::quit()
{
    if (m_quit)
        m_quit();
}

void Host::dispatch(const Call& call, Responder responder)
{
    try {
        if (call.name.starts_with(HostServices::prefix)) {
            m_services->handle(call, std::move(responder));
            return;
        }
        m_router.dispatch(call, std::move(responder));
    } catch (const std::exception& error) {
        responder.reject(std::string("unexpected failure: ") + error.what());
    }
}

}  // namespace pivoine
