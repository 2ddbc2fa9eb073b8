#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/app_config.h"
#include "app/host.h"
#include "core/main_loop.h"
#include "platform/platform.h"
#include "services/host_services.h"
#include "services/web_clients.h"

using namespace pivoine;
namespace fs = std::filesystem;

namespace {

Result<Json> call(Host& host, const std::string& name, const Json& args)
{
    std::optional<Result<Json>> answer;
    host.dispatch(Call{name, args, "main"}, Responder([&](Result<Json> result) { answer = std::move(result); }));
    if (!answer)
        return Error{"no answer"};
    return std::move(*answer);
}

class HostServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_loop::bind_to_current_thread();
        char pattern[] = "/tmp/pivoine-services-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    Host host;
};

}  // namespace

TEST_F(HostServicesTest, ResolvesAgainstTheConfigurationAndResourceFolders)
{
    std::string config = (folder / "config" / "fr.pivoine-app").string();
    EXPECT_EQ(HostServices::resolve_path("", 21).value(), config + "/");
    EXPECT_EQ(HostServices::resolve_path("config.json", 21).value(), config + "/config.json");

    std::string resources = platform::resource_dir().string();
    struct Case {
        const char* path;
        std::string expected;
    };
    for (const auto& [path, expected] : std::vector<Case>{
             {"../public/pencils.jpg", resources + "/_up_/public/pencils.jpg"},
             {"./a/../b.jpg", resources + "/a/_up_/b.jpg"},
             {"/etc/passwd", resources + "/_root_/etc/passwd"},
             {"../../x", resources + "/_up_/_up_/x"},
         })
        EXPECT_EQ(HostServices::resolve_path(path, 17).value(), expected) << path;
    EXPECT_FALSE(HostServices::resolve_path("x", 3).ok());

    EXPECT_EQ(call(host, "host:path|resolvePath", {{"path", "logs"}, {"directory", 21}}).value(), config + "/logs");
}

TEST_F(HostServicesTest, FilesRoundTripAndReplaceAtomically)
{
    std::string file = (folder / "data" / "settings.json").string();
    ASSERT_TRUE(call(host, "host:fs|createDir", {{"path", (folder / "data").string()}, {"recursive", true}}).ok());
    EXPECT_EQ(call(host, "host:fs|exists", {{"path", file}}).value(), false);
    ASSERT_TRUE(call(host, "host:fs|writeFile", {{"path", file}, {"contents", "{\"a\":1}"}}).ok());
    ASSERT_TRUE(call(host, "host:fs|writeFile", {{"path", file}, {"contents", "é"}}).ok());
    EXPECT_EQ(call(host, "host:fs|readTextFile", {{"path", file}}).value(), "é");
    // Only the file itself remains: no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "data"), fs::directory_iterator()), 1);
    std::string renamed = (folder / "data" / "old.json").string();
    ASSERT_TRUE(call(host, "host:fs|renameFile", {{"oldPath", file}, {"newPath", renamed}}).ok());
    EXPECT_EQ(call(host, "host:fs|exists", {{"path", renamed}}).value(), true);

    EXPECT_EQ(call(host, "host:fs|readTextFile", {{"path", "relative.json"}}).error().message,
              "path not allowed on the configured scope: relative.json");
    EXPECT_FALSE(call(host, "host:fs|readTextFile", {{"path", (folder / "missing").string()}}).ok());
    EXPECT_EQ(call(host, "host:fs|writeFile", {{"path", file}}).error().message,
              "invalid args `contents` for command `writeFile`: command writeFile missing required key contents");
}

TEST_F(HostServicesTest, ReadsAnswerBytesAsBase64AndRefuseFilesPastTheirCap)
{
    // Every byte value, and the three lengths that end a base64 text differently.
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    struct Case {
        std::string bytes;
        std::string base64;
    };
    for (const auto& [bytes, base64] : std::vector<Case>{
             {"", ""},
             {"M", "TQ=="},
             {"Ma", "TWE="},
             {"Man", "TWFu"},
             {all.substr(250), "+vv8/f7/"},
         }) {
        const fs::path file = folder / "bytes";
        std::ofstream(file, std::ios::binary) << bytes;
        EXPECT_EQ(call(host, "host:fs|readFile", {{"path", file.string()}}).value(), base64) << base64;
    }
    const fs::path file = folder / "all";
    std::ofstream(file, std::ios::binary) << all;
    const std::string text = call(host, "host:fs|readFile", {{"path", file.string()}}).value().get<std::string>();
    EXPECT_EQ(text.size(), 344u);
    EXPECT_EQ(text.substr(0, 8), "AAECAwQF");

    // Sparse files: large to read, cheap to make.
    const fs::path large = folder / "large";
    std::ofstream(large, std::ios::binary).put('x');
    fs::resize_file(large, (std::uintmax_t(64) << 20) + 1);
    for (const char* operation : {"host:fs|readTextFile", "host:fs|readFile"}) {
        auto answer = call(host, operation, {{"path", large.string()}});
        ASSERT_FALSE(answer.ok()) << operation;
        EXPECT_EQ(answer.error().message, "failed to read file at path: " + large.string() + ": the file is larger than " +
                                              (std::string(operation) == "host:fs|readFile" ? "48" : "64") + " MiB");
    }
    // The bytes' cap counts what they grow to once written as base64.
    fs::resize_file(large, std::uintmax_t(48) << 20);
    EXPECT_EQ(call(host, "host:fs|readFile", {{"path", large.string()}}).value().get<std::string>().size(),
              std::size_t(64) << 20);
    fs::resize_file(large, (std::uintmax_t(48) << 20) + 1);
    EXPECT_FALSE(call(host, "host:fs|readFile", {{"path", large.string()}}).ok());
#ifdef __linux__
    // A device with no size, never ending: the read stops at the cap.
    EXPECT_FALSE(call(host, "host:fs|readTextFile", {{"path", "/dev/zero"}}).ok());
#endif
}

TEST_F(HostServicesTest, PickerOptionsOfTheWrongTypeAreArgumentErrors)
{
    for (const Json& options : {Json{{"directory", "yes"}}, Json{{"multiple", 1}}, Json{{"title", false}}}) {
        int answers = 0;
        std::string message;
        host.dispatch(Call{"host:dialog|open", Json{{"options", options}}, "main"}, Responder([&](Result<Json> result) {
                          ++answers;
                          message = result.ok() ? "answered ok" : result.error().message;
                      }));
        EXPECT_EQ(answers, 1) << options.dump();
        EXPECT_EQ(message.rfind("invalid args `", 0), 0u) << message;
    }
}

TEST_F(HostServicesTest, RefusesWhatIsNotGranted)
{
    EXPECT_EQ(call(host, "host:window|close", {}).error().message, "operation `close` of service `window` is not granted");
    EXPECT_EQ(call(host, "host:fs|nope", {}).error().message, "operation `nope` of service `fs` is not granted");
    EXPECT_EQ(call(host, "host:app|getVersion", {}).value(), "1.2.2");
    EXPECT_EQ(call(host, "host:os|platform", {}).value(), "linux");
    // The default build names no product site.
    EXPECT_EQ(call(host, "host:app|getWebsite", {}).value(), "");
}

TEST(Scopes, WebRequestsReachOnlyTheProductSite)
{
    const std::string site = "https://Site.example";
    for (std::string url : {site + "/version", std::string("https://site.example"), std::string("https://SITE.example/x?y")})
        EXPECT_TRUE(app_config::web_request_allowed(url, site)) << url;
    for (std::string url : {std::string("http://site.example/version"), site + ".evil.example/version", site + "@evil.example/",
                            site + ":8443/", std::string("https://example.org/"), std::string("file:///etc/passwd"), std::string("")})
        EXPECT_FALSE(app_config::web_request_allowed(url, site)) << url;
    // A build without a site reaches nothing; an address that is not https of one host is no site.
    for (std::string configured : {"", "http://site.example", "https://a.example/path", "https://user@a.example", "ftp://a.example"})
        EXPECT_FALSE(app_config::web_request_allowed(configured + "/version", configured)) << configured;
    // Refused before anything is sent: the answer is immediate and names the url.
    auto refused = WebClients::get("https://example.org/version", site, 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "url not allowed on the configured scope: https://example.org/version");
}

TEST(Scopes, ATestSiteIsOnlyPlainHttpOnTheLoopbackAddress)
{
    EXPECT_EQ(app_config::loopback_test_origin("http://127.0.0.1:8123/"), "http://127.0.0.1:8123");
    for (const char* site : {"http://127.0.0.1", "http://localhost:8123", "https://127.0.0.1:8123", "http://127.0.0.2:80",
                             "http://127.0.0.1:8123/x", "http://127.0.0.1:8123@evil.example"})
        EXPECT_EQ(app_config::loopback_test_origin(site), "") << site;
    EXPECT_TRUE(app_config::web_request_allowed("http://127.0.0.1:8123/version", "http://127.0.0.1:8123"));
    EXPECT_FALSE(app_config::web_request_allowed("http://127.0.0.1:8124/version", "http://127.0.0.1:8123"));
    EXPECT_FALSE(app_config::web_request_allowed("http://127.0.0.1:81234/version", "http://127.0.0.1:8123"));
}

TEST(Scopes, OpenWithTheSystemFollowsThePattern)
{
    for (const char* target : {"https://pivoine-app.fr", "http://x.y", "mailto:someone@example.org", "tel:0102030405"})
        EXPECT_TRUE(app_config::open_target_allowed(target)) << target;
    for (const char* target : {"/home/teacher", "C:\\Users", "https://", "https://w", "file:///etc/passwd", "ftp://x.y",
                               "javascript:alert(1)", "mailto:", " https://x.y"})
        EXPECT_FALSE(app_config::open_target_allowed(target)) << target;
}

TEST(Policy, AllowsOnlyOurOwnSources)
{
    std::string policy = app_config::content_security_policy("pivoine-file:", "asset:");
    EXPECT_EQ(policy, "default-src 'self'; img-src 'self' asset: pivoine-file:; style-src 'self' 'unsafe-inline'");
}
