/*
 * Builds and takes apart the URLs of the two desktop schemes as plain text. app_path first passes
 * through is_app_uri, so a path is only ever taken from the application's own origin. Local-file
 * URLs are decoded to an absolute path, while their query is read separately by uri_query.
 */
#include "desktop/app_urls.h"

#include <glib.h>

#include "core/app_config.h"

namespace pivoine::desktop {

namespace {

constexpr std::string_view file_prefix = "pivoine-file://localhost/";

std::string_view without_query(std::string_view text)
{
    // With neither mark present, find_first_of gives npos and the whole text is kept.
    return text.substr(0, text.find_first_of("?#"));
}

}  // namespace

std::string app_url(std::string_view page)
{
    std::string url(app_origin);
    if (!page.starts_with('/'))
        url.push_back('/');
    url.append(page);
    return url;
}

bool is_app_uri(std::string_view uri)
{
    if (!uri.starts_with(app_origin))
        return false;
    // What follows the host decides: anything but the start of a path, query or fragment
    // (":port", "@other-host", "app.example") names another origin.
    std::string_view rest = uri.substr(app_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Result<std::string> app_path(std::string_view uri)
{
    if (!is_app_uri(uri))
        return Error{"not an application URL: " + std::string(uri)};
    std::string path(without_query(uri.substr(app_origin.size())));
    if (path.empty())
        path = "/";
    return path;
}

Result<std::string> file_path_from_uri(std::string_view uri)
{
    if (!uri.starts_with(file_prefix))
        return Error{"not a local-file URL: " + std::string(uri)};
    // The query is cut before decoding, so an encoded "%3F" or "%23" stays part of the file name.
    // The slash after the host belongs to the prefix: "%2Fhome%2Fa.png" decodes to "/home/a.png".
    std::string_view encoded = without_query(uri.substr(file_prefix.size()));
    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path.push_back(encoded[i]);
            continue;
        }
        // Both digits must lie inside the text; "%2" at the end gives -1 and is refused. "%2F"
        // gives 2 * 16 + 15 = 47, the slash.
        int high = i + 2 < encoded.size() ? g_ascii_xdigit_value(encoded[i + 1]) : -1;
        int low = i + 2 < encoded.size() ? g_ascii_xdigit_value(encoded[i + 2]) : -1;
        if (high < 0 || low < 0)
            return Error{"malformed local-file URL: " + std::string(uri)};
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // A NUL would silently cut the path short in every system call.
    if (path.find('\0') != std::string::npos || !path.starts_with('/'))
        return Error{"local-file URLs need an absolute path: " + std::string(uri)};
    return path;
}

std::string_view uri_query(std::string_view uri)
{
    auto mark = uri.find('?');
    // A "?" after "#" belongs to the fragment, so "a#b?c" has no query. The result is a view into
    // `uri` and must not outlive it.
    if (mark == std::string_view::npos || uri.substr(0, mark).find('#') != std::string_view::npos)
        return {};
    std::string_view query = uri.substr(mark + 1);
    return query.substr(0, query.find('#'));
}

std::string page_policy()
{
    // Images may come from the local-file scheme (pictures of the data folder).
    return app_config::content_security_policy(std::string(file_scheme) + ":", "asset:");
}

}  // namespace pivoine::desktop
