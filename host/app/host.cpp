#include "app/host.h"

#include <exception>

#include "core/app_config.h"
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
    // The handlers get copies of the Responder (one shared answer), so the one kept here is
    // still valid to answer an exception with; an answer already given makes this one a no-op.
    try {
        if (call.name.starts_with(HostServices::prefix)) {
            m_services->handle(call, responder);
            return;
        }
        m_router.dispatch(call, responder);
    } catch (const std::exception& error) {
        responder.reject(std::string("unexpected failure: ") + error.what());
    } catch (...) {
        responder.reject("unexpected failure");
    }
}

}  // namespace pivoine
