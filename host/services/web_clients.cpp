/*
 * Keeps the set of live client ids and makes the GET requests. An id carries no connection or
 * settings, and the static get() does not look at it, so callers test exists() themselves.
 */
#include "services/web_clients.h"

#include "core/app_config.h"
#include "platform/platform.h"

namespace pivoine {

// Ids count up from 1 and are not reused after a drop, so an old id cannot come to mean a newer
// client.
std::int64_t WebClients::create()
{
    std::lock_guard lock(m_mutex);
    auto id = m_next++;
    m_clients.insert(id);
    return id;
}

bool WebClients::drop(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    return m_clients.erase(id) > 0;
}

bool WebClients::exists(std::int64_t id) const
{
    std::lock_guard lock(m_mutex);
    return m_clients.contains(id);
}

Result<WebResponse> WebClients::get(const std::string& url, const std::string& site, long timeout_seconds)
{
    if (!app_config::web_request_allowed(url, site))
        return Error{"url not allowed on the configured scope: " + url};
    Result<WebResponse> answer = Error{"no answer"};
#ifdef _WIN32
    // WinHTTP is the system's own: nothing to load apart.
    auto got = platform::http_get(url, site.starts_with("http://"), timeout_seconds, web_body_cap);
    if (!got)
        return std::move(got).error();
    answer = WebResponse{got->status, std::move(got->body)};
#else
    auto entry = platform::load_program_module(PIVOINE_WEB_MODULE, web_get_entry_name);
    if (!entry)
        return Error{"cannot make web requests: " + entry.error().message};
    const WebRequest request{&url, &site, timeout_seconds};
    // The entry receives pointers to locals of this call, so it must write the answer before it
    // returns and keep none of them.
    reinterpret_cast<WebGetEntry>(*entry)(&request, &answer);
#endif
    return answer;
}

}  // namespace pivoine
