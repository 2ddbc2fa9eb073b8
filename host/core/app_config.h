#pragma once
// The configuration fixed when the program is built: package information, window
// definitions, content-security policy and the scopes of the host services.
#include <string>
#include <string_view>

namespace pivoine::app_config {

inline constexpr std::string_view package_name = "Pivoine";
// The project's version, set once in the top-level CMakeLists.txt (the Debian package takes it
// from there too).
extern const std::string_view package_version;
inline constexpr std::string_view package_description = "Gestion des apprentissages dans les écoles maternelles";
inline constexpr std::string_view bundle_identifier = "fr.pivoine-app";

struct WindowDefinition {
    std::string_view label;
    std::string_view page;   // path in the page table
    std::string_view title;
    int restored_width = 0;  // 0: the system's default size
    int restored_height = 0;
};

inline constexpr WindowDefinition main_window{"main", "/index.html", "Pivoine", 1000, 800};
inline constexpr WindowDefinition print_window{"print-window", "/src-print/index.html", "Impression", 0, 0};

// Label taken by a page from its path: the print page is the print window, all else the main one.
std::string_view label_for_page(std::string_view path);

// The product web site (https, one host), a build setting. Empty when the build names no
// site: the program then makes no web request at all.
std::string_view website();

// A site address reduced to its origin ("scheme://host[:port]", lower case), or empty when
// it is not an https address of one host.
std::string site_origin(std::string_view site);

// The only site a test run may point the program at instead of the product site: plain
// http on the loopback address, with a port ("http://127.0.0.1:PORT"). Empty when not such.
std::string loopback_test_origin(std::string_view site);

// Web requests may only reach {site origin}/... ; nothing at all when `site` is empty.
bool web_request_allowed(std::string_view url, std::string_view site);

// Open-with-the-system targets must match ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool open_target_allowed(std::string_view target);

// Policy of every page. `file_source` is the origin of local-file URLs; `asset_source` the
// asset scheme; `extra_script_source` what the host's own injected script needs, if anything.
std::string content_security_policy(std::string_view file_source, std::string_view asset_source,
                                    std::string_view extra_script_source = {});

}  // namespace pivoine::app_config
