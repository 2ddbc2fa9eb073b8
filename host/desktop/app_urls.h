#pragma once
// The two URL schemes of the desktop windows: "pivoine://app/..." serves the embedded pages
// (the application's own origin) and "pivoine-file://localhost/<encoded absolute path>"
// serves local files (pictures). Pure text functions, kept apart from WebKit so they can be
// tested on their own.
#include <string>
#include <string_view>

#include "core/result.h"

namespace pivoine::desktop {

inline constexpr std::string_view app_scheme = "pivoine";
inline constexpr std::string_view app_origin = "pivoine://app";
inline constexpr std::string_view file_scheme = "pivoine-file";

// "pivoine://app" followed by the page path of the table ("/index.html").
std::string app_url(std::string_view page);

// True only for URLs of the application's own origin: scheme "pivoine", host "app", no user
// information and no port. Every other URL is foreign content that may not run in our views.
bool is_app_uri(std::string_view uri);

// The path part of an application URL (without query and fragment), still percent-encoded;
// an error for any other origin.
Result<std::string> app_path(std::string_view uri);

// The absolute file path carried by a local-file URL; an error for a malformed URL or a
// path that is not absolute.
Result<std::string> file_path_from_uri(std::string_view uri);

// The query of a URL, without its "?" and any fragment; empty when it has none.
std::string_view uri_query(std::string_view uri);

// The content-security policy of every page served under the application's origin.
std::string page_policy();

}  // namespace pivoine::desktop
