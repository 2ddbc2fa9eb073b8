#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "core/app_config.h"
#include "app/host.h"
#include "core/main_loop.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "services/host_services.h"
#include "services/web_clients.h"
#include "support/test_system.h"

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
        folder = testing_support::make_temp_folder("pivoine-services-");
        // The configuration folder follows it on Linux; Windows asks the shell for its own.
        testing_support::set_environment("XDG_CONFIG_HOME", utf8_of(folder / "config").c_str());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
    Host host;
};

}  // namespace

TEST_F(HostServicesTest, ResolvesAgainstTheConfigurationAndResourceFolders)
{
    const fs::path config = platform::app_config_dir();
    EXPECT_EQ(HostServices::resolve_path("", 21).value(), utf8_of(config / ""));
    EXPECT_EQ(HostServices::resolve_path("config.json", 21).value(), utf8_of(config / "config.json"));

    const fs::path resources = platform::resource_dir();
    struct Case {
        const char* path;
        fs::path expected;
    };
    for (const auto& [path, expected] : std::vector<Case>{
             {"../public/pencils.jpg", resources / "_up_" / "public" / "pencils.jpg"},
             {"./a/../b.jpg", resources / "a" / "_up_" / "b.jpg"},
             {"/etc/passwd", resources / "_root_" / "etc" / "passwd"},
             {"../../x", resources / "_up_" / "_up_" / "x"},
#ifdef _WIN32
             // A drive or a share is a root like any other, never a way out of the folder.
             {"C:\\Windows\\win.ini", resources / "_root_" / "Windows" / "win.ini"},
             {"C:win.ini", resources / "_root_" / "win.ini"},
             {"\\\\ecole\\partage\\x.jpg", resources / "_root_" / "ecole" / "partage" / "x.jpg"},
             {"..\\public\\pencils.jpg", resources / "_up_" / "public" / "pencils.jpg"},
#endif
         })
        EXPECT_EQ(HostServices::resolve_path(path, 17).value(), utf8_of(expected)) << path;
    EXPECT_FALSE(HostServices::resolve_path("x", 3).ok());

    EXPECT_EQ(call(host, "host:path|resolvePath", {{"path", "logs"}, {"directory", 21}}).value(), utf8_of(config / "logs"));
}

TEST_F(HostServicesTest, FilesRoundTripAndReplaceAtomically)
{
    // Names outside ASCII go through as UTF-8 (UTF-16 at Windows' boundary).
    const fs::path data = folder / path_from_utf8("données de l’école");
    const std::string file = utf8_of(data / path_from_utf8("réglages.json"));
    // With a separator last, as the pages may name a folder.
    ASSERT_TRUE(call(host, "host:fs|createDir", {{"path", utf8_of(data / "")}, {"recursive", true}}).ok());
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(call(host, "host:fs|exists", {{"path", file}}).value(), false);
    ASSERT_TRUE(call(host, "host:fs|writeFile", {{"path", file}, {"contents", "{\"a\":1}"}}).ok());
    ASSERT_TRUE(call(host, "host:fs|writeFile", {{"path", file}, {"contents", "é"}}).ok());
    EXPECT_EQ(call(host, "host:fs|readTextFile", {{"path", file}}).value(), "é");
    EXPECT_EQ(call(host, "host:fs|readFile", {{"path", file}}).value(), "w6k=");
    // Only the file itself remains: no temporary file is left beside it.
    EXPECT_EQ(call(host, "host:fs|readDir", {{"path", utf8_of(data)}}).value(),
              Json::array({{{"name", "réglages.json"}, {"isDirectory", false}}}));
    const std::string renamed = utf8_of(data / path_from_utf8("ancien été.json"));
    ASSERT_TRUE(call(host, "host:fs|renameFile", {{"oldPath", file}, {"newPath", renamed}}).ok());
    EXPECT_EQ(call(host, "host:fs|exists", {{"path", renamed}}).value(), true);
    EXPECT_EQ(call(host, "host:fs|exists", {{"path", file}}).value(), false);

    EXPECT_EQ(call(host, "host:fs|readTextFile", {{"path", "relative.json"}}).error().message,
              "path not allowed on the configured scope: relative.json");
    EXPECT_FALSE(call(host, "host:fs|readTextFile", {{"path", utf8_of(folder / "missing")}}).ok());
    EXPECT_EQ(call(host, "host:fs|writeFile", {{"path", file}}).error().message,
              "invalid args `contents` for command `writeFile`: command writeFile missing required key contents");

    // A file is not removed as a folder, nor a folder as a file.
    EXPECT_FALSE(call(host, "host:fs|removeDir", {{"path", renamed}}).ok());
    EXPECT_FALSE(call(host, "host:fs|removeFile", {{"path", utf8_of(data)}}).ok());
    EXPECT_FALSE(call(host, "host:fs|removeDir", {{"path", utf8_of(data)}}).ok()) << "not empty";
    ASSERT_TRUE(call(host, "host:fs|removeFile", {{"path", renamed}}).ok());
    EXPECT_FALSE(call(host, "host:fs|removeFile", {{"path", renamed}}).ok());
    ASSERT_TRUE(call(host, "host:fs|removeDir", {{"path", utf8_of(data)}}).ok());
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(HostServicesTest, TextFilesAreReadAsUtf8)
{
    struct Case {
        std::string bytes;
        std::optional<std::string> text;  // none: refused
    };
    for (const auto& [bytes, text] : std::vector<Case>{
             {"{\"prénom\":\"Zoé\"}", "{\"prénom\":\"Zoé\"}"},
             // A byte-order mark, as some editors of Windows write, is not part of the text.
             {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},
             {"", ""},
             // Latin-1 (a code page's "é") is not UTF-8: refused, not handed on as text.
             {"{\"pr\xE9nom\":1}", std::nullopt},
             {"\xC3", std::nullopt},
         }) {
        const fs::path file = folder / "text.json";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        auto read = call(host, "host:fs|readTextFile", {{"path", utf8_of(file)}});
        if (text) {
            ASSERT_TRUE(read.ok()) << read.error().message;
            EXPECT_EQ(read.value(), *text);
        } else {
            ASSERT_FALSE(read.ok()) << bytes;
            EXPECT_EQ(read.error().message, "the file is not UTF-8 text: " + utf8_of(file));
        }
    }
}

TEST(PathServices, AbsolutePathsAreTheSystemsOwn)
{
    Host host;
    struct Case {
        const char* path;
        bool absolute;
    };
    for (const auto& [path, absolute] : std::vector<Case>{
#ifdef _WIN32
             {"C:\\Users\\Zoé\\notes.json", true},
             {"c:/Users/notes.json", true},
             {"\\\\ecole\\partage\\notes.json", true},
             {"\\\\?\\C:\\notes.json", true},
             // The current drive's root, or a drive's current folder: they depend on the process.
             {"\\Users\\notes.json", false},
             {"/Users/notes.json", false},
             {"C:notes.json", false},
#else
             {"/home/zoé/notes.json", true},
             {"C:\\Users\\notes.json", false},
#endif
             {"notes.json", false},
             {"./notes.json", false},
             {"", false},
         }) {
        EXPECT_EQ(call(host, "host:path|isAbsolute", {{"path", path}}).value(), absolute) << path;
        // The file services take exactly the absolute ones.
        auto exists = call(host, "host:fs|exists", {{"path", path}});
        EXPECT_EQ(exists.ok(), absolute) << path;
        if (!absolute) {
            EXPECT_EQ(exists.error().message, std::string("path not allowed on the configured scope: ") + path);
        }
    }
}

TEST(PathServices, NamesAndSeparatorsAreTheSystemsOwn)
{
    Host host;
    const std::string sep(1, platform::separator);
    EXPECT_EQ(call(host, "host:path|sep", {}).value(), sep);
    EXPECT_EQ(call(host, "host:path|join", {{"paths", {"données", "été", "..", "Zoé.jpg"}}}).value(), "données" + sep + "Zoé.jpg");
    EXPECT_EQ(call(host, "host:path|basename", {{"path", "classe/Zoé Ünal.jpg"}}).value(), "Zoé Ünal.jpg");
    EXPECT_EQ(call(host, "host:path|extname", {{"path", "classe/Zoé.jpeg"}}).value(), "jpeg");
    EXPECT_EQ(call(host, "host:path|dirname", {{"path", "classe/été/Zoé.jpg"}}).value(), "classe/été");
#ifdef _WIN32
    EXPECT_EQ(call(host, "host:path|basename", {{"path", "C:\\classe\\Zoé.jpg"}}).value(), "Zoé.jpg");
    EXPECT_EQ(call(host, "host:path|dirname", {{"path", "\\\\ecole\\partage\\Zoé.jpg"}}).value(), "\\\\ecole\\partage");
    EXPECT_EQ(call(host, "host:path|normalize", {{"path", "C:/classe/./été/../Zoé.jpg"}}).value(), "C:\\classe\\Zoé.jpg");
#endif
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
    EXPECT_EQ(call(host, "host:os|platform", {}).value(), std::string(platform::name()));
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
