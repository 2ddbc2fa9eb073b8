/*
 * Checks the two URL schemes of the application: pivoine for its own pages and pivoine-file for
 * local files. One group of functions decides whether an address belongs to the application and
 * converts between address and page path. Another takes the file path or the query out of a local
 * file address. The last test looks at the text of the page policy.
 */
#include <gtest/gtest.h>

#include "desktop/app_urls.h"

namespace pivoine::desktop {
namespace {

TEST(AppUrls, OnlyTheApplicationOriginIsOurs)
{
    struct Case {
        const char* uri;
        bool ours;
    };
    // The host has to be exactly app, followed by the end of the text, a slash or a question mark.
    // A port, a user part or a longer host that merely begins with app makes it a foreign address.
    const Case cases[] = {
        {"pivoine://app", true},
        {"pivoine://app/", true},
        {"pivoine://app/index.html", true},
        {"pivoine://app/src-print/index.html?x=1#top", true},
        {"pivoine://app?x", true},
        {"pivoine://app.example.com/index.html", false},
        {"pivoine://app:8080/index.html", false},
        {"pivoine://app@evil.example/index.html", false},
        {"pivoine://application/index.html", false},
        {"pivoine-file://localhost/%2Fetc%2Fpasswd", false},
        {"https://app/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
}

TEST(AppUrls, PagePathDropsQueryAndFragmentAndRefusesOtherOrigins)
{
    EXPECT_EQ(*app_path("pivoine://app/src-print/index.html?x=1#top"), "/src-print/index.html");
    // An address without a path stands for the root, so callers always have a leading slash to
    // work with here.
    EXPECT_EQ(*app_path("pivoine://app"), "/");
    EXPECT_EQ(*app_path("pivoine://app/a%20b.css"), "/a%20b.css");  // decoded by the page table
    EXPECT_FALSE(app_path("pivoine://other/index.html").ok());
    EXPECT_EQ(app_url("/index.html"), "pivoine://app/index.html");
    // The missing slash is added, so both spellings of a path give a well-formed address.
    EXPECT_EQ(app_url("src-print/index.html"), "pivoine://app/src-print/index.html");
}

TEST(AppUrls, LocalFileUrlsCarryOneEncodedAbsolutePath)
{
    // What convertFileSrc makes of "/home/é lève/photo #1.jpg" (encodeURIComponent).
    auto path = file_path_from_uri("pivoine-file://localhost/%2Fhome%2F%C3%A9%20l%C3%A8ve%2Fphoto%20%231.jpg");
    ASSERT_TRUE(path.ok()) << path.error().message;
    // The two escapes %C3%A9 become the two UTF-8 bytes of one letter, and %23 becomes a # that
    // belongs to the file name. Query and fragment must therefore be cut off before decoding, not
    // after.
    EXPECT_EQ(*path, "/home/\xC3\xA9 l\xC3\xA8ve/photo #1.jpg");
    EXPECT_EQ(*file_path_from_uri("pivoine-file://localhost/%2Ftmp%2Fa.png?v=2"), "/tmp/a.png");

    // The slash after the host is not part of the path: the path's own leading slash arrives
    // encoded as %2F, so "relative%2Fa.png" is relative and nothing at all is refused as well.
    const char* refused[] = {
        "pivoine-file://localhost/relative%2Fa.png",  // not absolute
        "pivoine-file://localhost/%2Ftmp%2Fa%00.png",  // NUL would cut the path short
        "pivoine-file://localhost/%2Ftmp%2Fa%zz.png",  // malformed escape
        "pivoine-file://localhost/%2Ftmp%2Fa%2",       // truncated escape
        "pivoine-file://otherhost/%2Ftmp%2Fa.png",
        "pivoine://app/%2Ftmp%2Fa.png",
        "pivoine-file://localhost/",
    };
    for (const char* uri : refused)
        EXPECT_FALSE(file_path_from_uri(uri).ok()) << uri;

    // The query is what a print window's picture asks of its size.
    EXPECT_EQ(uri_query("pivoine-file://localhost/%2Ftmp%2Fa.jpg?width=886&height=591"), "width=886&height=591");
    EXPECT_EQ(uri_query("pivoine-file://localhost/%2Ftmp%2Fa.jpg?width=886#top"), "width=886");
    // A question mark after the # is part of the fragment, so there is no query here.
    EXPECT_EQ(uri_query("pivoine-file://localhost/%2Ftmp%2Fa.jpg#top?width=886"), "");
    EXPECT_EQ(uri_query("pivoine-file://localhost/%2Ftmp%2Fa.jpg"), "");
}

TEST(AppUrls, PolicyAllowsPicturesFromTheLocalFileScheme)
{
    std::string policy = page_policy();
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("img-src 'self' asset: pivoine-file:"), std::string::npos) << policy;
    // Text made into code with eval stays forbidden only as long as this keyword is absent from
    // the policy.
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;
}

}  // namespace
}  // namespace pivoine::desktop
