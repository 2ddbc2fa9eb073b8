#include "app_config.h"

#include <regex>

#ifndef PIVOINE_WEBSITE
#define PIVOINE_WEBSITE "https://pivoine-app.fr"
#endif

namespace pivoine::app_config {

std::string_view label_for_page(std::string_view path)
{
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (path == "src-print" || path.starts_with("src-print/"))
        return print_window.label;
    return main_window.label;
}

std::string_view website() { return PIVOINE_WEBSITE; }

std::string website_host()
{
    std::string_view site = website();
    constexpr std::string_view scheme = "https://";
    if (!site.starts_with(scheme))
        return {};
    site.remove_prefix(scheme.size());
    return std::string(site.substr(0, site.find_first_of("/?#")));
}

bool web_request_allowed(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    std::string host = website_host();
    if (host.empty() || url.size() < scheme.size())
        return false;
    // The scheme and host compare without regard to case; nothing may follow the host but a path.
    std::string lowered(url.substr(0, scheme.size() + host.size()));
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string expected = std::string(scheme) + host;
    for (char& c : expected)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered != expected)
        return false;
    std::string_view rest = url.substr(scheme.size() + host.size());
    return rest.empty() || rest.front() == '/';
}

bool open_target_allowed(std::string_view target)
{
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(target.begin(), target.end(), pattern);
}

std::string content_security_policy(std::string_view file_source, std::string_view asset_source,
                                    std::string_view extra_script_source)
{
    std::string policy = "default-src 'self'; img-src 'self' ";
    policy.append(asset_source).append(" ").append(file_source);
    policy.append("; style-src 'self' 'unsafe-inline'");
    if (!extra_script_source.empty())
        policy.append("; script-src 'self' ").append(extra_script_source);
    return policy;
}

}  // namespace pivoine::app_config
