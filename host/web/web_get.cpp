// The web request itself, in the program's module libpivoine-web.so: libcurl and the many
// libraries it brings are loaded by the first request, not by every start.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "services/web_clients.h"

namespace pivoine {

namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

Result<WebResponse> get(const std::string& url, const std::string& site, long timeout_seconds)
{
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
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(web_body_cap));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        return Error{std::string("error sending request for url (") + url + "): " + curl_easy_strerror(code)};
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace

}  // namespace pivoine

extern "C" __attribute__((visibility("default"))) void pivoine_web_get(const pivoine::WebRequest* request,
                                                                       pivoine::Result<pivoine::WebResponse>* answer)
{
    static_assert(std::is_same_v<decltype(&pivoine_web_get), pivoine::WebGetEntry>);
    *answer = pivoine::get(*request->url, *request->site, request->timeout_seconds);
}
