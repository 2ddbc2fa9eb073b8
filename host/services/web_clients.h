#pragma once
// HTTPS GET requests to the product web site only; anything else is refused before any
// traffic. Requests run on the worker pool.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "core/result.h"

namespace pivoine {

// Far more than a version file; a larger answer is not the site's.
inline constexpr std::size_t web_body_cap = 16 * 1024 * 1024;

struct WebResponse {
    long status = 0;
    std::string body;
};

// The request itself is made on Linux in the program's module libpivoine-web.so, through this
// one entry point, so that only a run that asks the web loads libcurl (web/web_get.cpp); on
// Windows through the system's WinHTTP (platform::http_get).
struct WebRequest {
    const std::string* url;
    const std::string* site;
    long timeout_seconds;
};
using WebGetEntry = void (*)(const WebRequest* request, Result<WebResponse>* answer);
inline constexpr char web_get_entry_name[] = "pivoine_web_get";

extern "C" void pivoine_web_get(const WebRequest* request, Result<WebResponse>* answer);

class WebClients {
public:
    std::int64_t create();
    bool drop(std::int64_t id);
    bool exists(std::int64_t id) const;

    // Blocking; call from a worker thread. The scope (`site`, see app_config) is checked
    // before anything is sent.
    static Result<WebResponse> get(const std::string& url, const std::string& site, long timeout_seconds);

private:
    mutable std::mutex m_mutex;
    std::set<std::int64_t> m_clients;
    std::int64_t m_next = 1;
};

}  // namespace pivoine
