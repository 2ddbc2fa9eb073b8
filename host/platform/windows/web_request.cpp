// Web requests on Windows, through WinHTTP, the system's own HTTP client: its proxy settings
// and certificate store are the machine's, and nothing is loaded that Windows does not carry.
// windows.h (through win32.h) comes first: winhttp.h relies on its types.
#include "platform/windows/win32.h"

#include <winhttp.h>

#include <chrono>
#include <cwchar>
#include <memory>
#include <string>
#include <type_traits>

#include "core/app_config.h"
#include "platform/platform.h"

namespace pivoine::platform {

namespace {

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<std::remove_pointer_t<HINTERNET>, InternetCloser>;

// WinHTTP's own texts live in its DLL, the system's in the system.
std::string error_text(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = 0;
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST)
        length = ::FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, ::GetModuleHandleW(L"winhttp.dll"), code, 0,
                                  reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    else
        length = ::FormatMessageW(flags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                  nullptr);
    std::string text = length > 0 ? win32::utf8(std::wstring_view(buffer, length)) : "WinHTTP error";
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace

Result<HttpAnswer> http_get(const std::string& url, bool plain_http, long timeout_seconds, std::size_t body_cap)
{
    auto failed = [&url](const std::string& why) {
        return Error{"error sending request for url (" + url + "): " + why};
    };
    auto system_failure = [&failed] { return failed(error_text(::GetLastError())); };

    std::wstring address = win32::wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (address.empty() || !::WinHttpCrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts))
        return failed("not a web address");
    const INTERNET_SCHEME scheme = plain_http ? INTERNET_SCHEME_HTTP : INTERNET_SCHEME_HTTPS;
    if (parts.nScheme != scheme)
        return failed("this scheme is not allowed");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty())
        target = L"/";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds > 0 ? timeout_seconds : 30);
    const int timeout_ms = static_cast<int>((timeout_seconds > 0 ? timeout_seconds : 30) * 1000);

    const std::wstring agent = L"Pivoine/" + win32::wide(app_config::package_version);
    Internet session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
    // Systems before Windows 8.1 (and Wine) may not know the automatic proxy: the default one then.
    if (!session)
        session.reset(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return system_failure();
    ::WinHttpSetTimeouts(session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    Internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection)
        return system_failure();
    Internet request(::WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, scheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request)
        return system_failure();
    // Redirects could lead outside the scope: they are not followed. No connection is kept for
    // a later request either: the requests come seconds apart, when the site may have closed a
    // kept one already, and WinHTTP would send on it and fail ("connection reset").
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr))
        return system_failure();

    HttpAnswer response;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                               &status, &size, WINHTTP_NO_HEADER_INDEX))
        return system_failure();
    response.status = static_cast<long>(status);
    // A body announced above the cap is refused before any of it is read.
    wchar_t length_text[32] = {};
    DWORD length_size = sizeof(length_text);
    if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                              &length_size, WINHTTP_NO_HEADER_INDEX) &&
        std::wcstoull(length_text, nullptr, 10) > body_cap)
        return failed("the answer is larger than " + std::to_string(body_cap) + " bytes");
    for (;;) {
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request.get(), &available))
            return system_failure();
        if (available == 0)
            return response;
        if (response.body.size() + available > body_cap)
            return failed("the answer is larger than " + std::to_string(body_cap) + " bytes");
        if (std::chrono::steady_clock::now() > deadline)
            return failed("the site did not answer in time");
        const std::size_t start = response.body.size();
        response.body.resize(start + available);
        DWORD read = 0;
        if (!::WinHttpReadData(request.get(), response.body.data() + start, available, &read))
            return system_failure();
        response.body.resize(start + read);
    }
}

}  // namespace pivoine::platform
