#include "web_clients.h"

#include <curl/curl.h>

#include <memory>

#include "../app_config.h"

namespace pivoine {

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

static std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

Result<WebResponse> WebClients::get(const std::string& url, const std::string& site, long timeout_seconds)
{
    if (!app_config::web_request_allowed(url, site))
        return Error{"url not allowed on the configured scope: " + url};
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return Error{"cannot start a web request"};
    WebResponse response;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Only the site's own scheme: https, or plain http for a test run's loopback server.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, site.starts_with("http://") ? "http" : "https");
    // Redirects could lead outside the scope: they are not followed.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_seconds > 0 ? timeout_seconds : 30L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(16 * 1024 * 1024));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        return Error{std::string("error sending request for url (") + url + "): " + curl_easy_strerror(code)};
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace pivoine
