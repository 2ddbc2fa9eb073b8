/*
 * Decides which addresses may be requested or opened, and gives pages their window label and
 * policy text. A request check first reduces the configured site to an origin, where an empty
 * result means refusal, then compares the URL with it. The functions share no changing state, so
 * their order of calls is free.
 */
#include "core/app_config.h"

#include <algorithm>
#include <cctype>
#include <regex>

// No default: a site the project does not own would receive a request from every
// installation and could answer any version and any download address.
#ifndef PIVOINE_WEBSITE
#define PIVOINE_WEBSITE ""
#endif

#ifndef PIVOINE_VERSION
#error "PIVOINE_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace pivoine::app_config {

// constinit refuses a run-time initialiser, so other globals can read this during start-up.
constinit const std::string_view package_version = PIVOINE_VERSION;

std::string_view label_for_page(std::string_view path)
{
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (path == "src-print" || path.starts_with("src-print/"))
        return print_window.label;
    return main_window.label;
}

std::string_view website() { return PIVOINE_WEBSITE; }

static std::string lowered(std::string_view text)
{
    std::string result(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a char above 0x7F may be.
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string site_origin(std::string_view site)
{
    static const std::regex pattern(R"(^https://[a-z0-9]([a-z0-9.-]*[a-z0-9])?(:[0-9]{1,5})?/?$)");
    std::string origin = lowered(site);
    if (!std::regex_match(origin, pattern))
        return {};
    if (origin.ends_with('/'))
        origin.pop_back();
    return origin;
}

std::string loopback_test_origin(std::string_view site)
{
    static const std::regex pattern(R"(^http://127\.0\.0\.1:[0-9]{1,5}/?$)");
    std::string origin(site);
    if (!std::regex_match(origin, pattern))
        return {};
    if (origin.ends_with('/'))
        origin.pop_back();
    return origin;
}

bool web_request_allowed(std::string_view url, std::string_view site)
{
    std::string origin = site.starts_with("http://") ? loopback_test_origin(site) : site_origin(site);
    if (origin.empty() || url.size() < origin.size())
        return false;
    // The scheme and host compare without regard to case; nothing may follow them but a path.
    if (lowered(url.substr(0, origin.size())) != origin)
        return false;
    // What follows the origin must begin a path: a leftover such as ".other" or ":8080" would mean
    // another host or port.
    std::string_view rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/';
}

bool open_target_allowed(std::string_view target)
{
    // The closing .+ needs one more character after \w+, so "tel:1" fails while "tel:12" matches.
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(target.begin(), target.end(), pattern);
}

std::string content_security_policy(std::string_view file_source, std::string_view asset_source,
                                    std::string_view extra_script_source)
{
    std::string policy = "default-src 'self'; img-src 'self' ";
    policy.append(asset_source).append(" ").append(file_source);
    policy.append("; style-src 'self' 'unsafe-inline'");
    // 'self' is repeated because script-src replaces default-src for scripts instead of adding to
    // it.
    if (!extra_script_source.empty())
        policy.append("; script-src 'self' ").append(extra_script_source);
    return policy;
}

}  // namespace pivoine::app_config
