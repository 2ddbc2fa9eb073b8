// open, load, close and set_pragma, and the registry they share.

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "sql_store_fixture.h"

namespace pivoine::test {
namespace {

// Drives the store by command name and JSON arguments, and checks the answers as well as the exact
// error texts. Fixture tests begin with one database already open; the two load tests build their
// own store, because the path there comes from a folder callback. The state under test is the
// registry from path text to connection: open adds or replaces an entry, close and
// close_connections_within take entries out, and reopen puts released ones back. A "Not connected
// to" error is how the tests see that an entry is absent.
Json no_params() { return Json::array(); }

// SQLite's built-in default is enforcement off, the same value the option asks for, so a
// bridge that ignored the option would pass. Here every new connection starts with
// enforcement on instead, as a build with SQLITE_DEFAULT_FOREIGN_KEYS=1 would.
int enforce_foreign_keys(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    // SQLite runs this hook while it opens a connection, so the setting is in place before the
    // store gets the handle and applies its own option.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    // Any other code would make the open itself fail.
    return SQLITE_OK;
}

// Scope guard. The registration is process-wide, so without the destructor connections opened by
// later tests would start with enforcement on too.
struct ForeignKeysOnByDefault {
    ForeignKeysOnByDefault()
    {
        // SQLite takes the entry point as a function without parameters but calls it with three,
        // hence the cast. Cancelling matches on the pointer, so the destructor has to pass the
        // same one.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&enforce_foreign_keys));
    }
    ~ForeignKeysOnByDefault() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&enforce_foreign_keys)); }
    // A destroyed copy would cancel the registration while the first guard is still in use.
    ForeignKeysOnByDefault(const ForeignKeysOnByDefault&) = delete;
    ForeignKeysOnByDefault& operator=(const ForeignKeysOnByDefault&) = delete;
};

TEST_F(SqlStoreTest, ForeignKeyOptionDecidesThePragmaOfTheNewConnection)
{
    // SetUp opened its connection before this hook existed, so the cases below open db again to
    // get connections the hook has touched.
    ForeignKeysOnByDefault enforced_by_default;
    struct Case {
        const char* options;
        int expected;
    };
    // Absent, null and false leave the connection's default, 1 here; true gives 0, and the unknown
    // key beside it is ignored. The last {} follows the true case to show that an option does not
    // carry over to the next open.
    const Case cases[] = {{"{}", 1},
                          {R"({"disable_foreign_keys":null})", 1},
                          {R"({"disable_foreign_keys":false})", 1},
                          {R"({"disable_foreign_keys":true,"other":5})", 0},
                          {"{}", 1}};
    for (const Case& c : cases) {
        ok("open", {{"dbPath", db}, {"options", Json::parse(c.options)}});
        EXPECT_EQ(select("PRAGMA foreign_keys"), Json::parse("[{\"foreign_keys\":" + std::to_string(c.expected) + "}]"))
            << c.options;
    }
    // Turning enforcement on then reopening with the option turns it off on the fresh connection.
    ok("set_pragma", {{"dbPath", db}, {"key", "foreign_keys"}, {"value", 1}});
    EXPECT_EQ(select("PRAGMA foreign_keys"), Json::parse(R"([{"foreign_keys":1}])"));
    ok("open", {{"dbPath", db}, {"options", {{"disable_foreign_keys", true}}}});
    EXPECT_EQ(select("PRAGMA foreign_keys"), Json::parse(R"([{"foreign_keys":0}])"));
}

TEST_F(SqlStoreTest, BadOptionsAreArgumentErrorsAndRegisterNothing)
{
    // A path of its own, not the fixture's, so the checks at the end can tell whether a refused
    // open left anything behind.
    const std::string other = (folder / "other.sqlite").string();
    EXPECT_EQ(fails("open", {{"dbPath", other}, {"options", {{"disable_foreign_keys", "yes"}}}}),
              "invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean");
    // Numbers are not converted: 1 is refused as an integer rather than taken as true.
    EXPECT_EQ(fails("open", {{"dbPath", other}, {"options", {{"disable_foreign_keys", 1}}}}),
              "invalid args `options` for command `open`: invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(fails("open", {{"dbPath", other}, {"options", "none"}}),
              "invalid args `options` for command `open`: invalid type: string \"none\", expected a map");
    // open requires the options key, whereas load accepts an empty argument object.
    EXPECT_EQ(fails("open", {{"dbPath", other}}),
              "invalid args `options` for command `open`: command open missing required key options");
    EXPECT_EQ(fails("open", {{"dbPath", 5}, {"options", Json::object()}}),
              "invalid args `dbPath` for command `open`: invalid type: integer `5`, expected a string");
    // An entry left by one of the refused opens would let this query succeed.
    EXPECT_EQ(fails("select", {{"dbPath", other}, {"query", "SELECT 1"}, {"params", no_params()}}),
              "Not connected to " + other);
    // Opening a database can create its file, so a file here would mean the arguments were checked
    // too late.
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(SqlStoreTest, OpeningInAMissingFolderFailsWithSqliteMessage)
{
    const std::string missing = (folder / "no-such-folder" / "x.sqlite").string();
    // SQLite can create a missing file but not a missing folder.
    EXPECT_EQ(fails("open", {{"dbPath", missing}, {"options", Json::object()}}), "unable to open database file");
    EXPECT_EQ(fails("close", {{"dbPath", missing}}), "Not connected to " + missing);
    // A NUL byte would make SQLite open the file named by the text before it.
    const std::string with_nul = db + std::string("\0.other", 7);
    // The length 7 covers the NUL and the six characters of ".other". Without it the literal would
    // end at the NUL and the path would be plain db.
    EXPECT_EQ(fails("open", {{"dbPath", with_nul}, {"options", Json::object()}}),
              "The database path contains a NUL character");
    // The key is compared over its whole length: cut at the NUL it would match db, which is
    // registered, and the close would succeed.
    EXPECT_EQ(fails("close", {{"dbPath", with_nul}}), "Not connected to " + with_nul);
}

TEST_F(SqlStoreTest, OpenReplacesTheConnectionUnderTheSameKey)
{
    // A temporary table belongs to its connection: it disappears with the replaced one.
    execute("CREATE TEMP TABLE scratch(x)");
    // The counterpart of the temporary table: it is stored in the file, so finding it afterwards
    // shows that the same database was opened again.
    execute("CREATE TABLE kept(x)");
    ok("open", {{"dbPath", db}, {"options", Json::object()}});
    EXPECT_EQ(fails("select", {{"dbPath", db}, {"query", "SELECT * FROM scratch"}, {"params", no_params()}}),
              "no such table: scratch");
    EXPECT_EQ(select("SELECT count(*) AS n FROM kept"), Json::parse(R"([{"n":0}])"));
}

TEST_F(SqlStoreTest, CloseTwiceFailsTheSecondTime)
{
    EXPECT_EQ(ok("close", {{"dbPath", db}}), Json(true));
    EXPECT_EQ(fails("close", {{"dbPath", db}}), "Not connected to " + db);
    EXPECT_EQ(fails("set_pragma", {{"dbPath", db}, {"key", "user_version"}, {"value", 1}}), "Not connected to " + db);
    EXPECT_EQ(fails("execute", {{"dbPath", db}, {"query", "SELECT 1"}, {"params", no_params()}}), "Not connected to " + db);
    // Even an empty batch, with no statement to run, needs a registered connection.
    EXPECT_EQ(fails("batch", {{"dbPath", db}, {"queries", Json::array()}}), "Not connected to " + db);
}

TEST_F(SqlStoreTest, TwoPathTextsForOneFileAreTwoEntries)
{
    // Joining paths does not normalise them, so the "." stays in the text and gives a different
    // key for the same file.
    const std::string other_text = (folder / "." / "test.sqlite").string();
    ok("open", {{"dbPath", other_text}, {"options", Json::object()}});
    execute("CREATE TEMP TABLE mine(x)");
    // Temporary tables are private to a connection, so this failure shows that the second open did
    // not share the one under db.
    EXPECT_EQ(fails("select", {{"dbPath", other_text}, {"query", "SELECT * FROM temp.mine"}, {"params", no_params()}}),
              "no such table: temp.mine");
    execute("CREATE TABLE shared(x)");
    ok("execute", {{"dbPath", other_text}, {"query", "INSERT INTO shared VALUES (1)"}, {"params", no_params()}});
    // Closing one entry must leave the other working, so the row is read back after this.
    ok("close", {{"dbPath", db}});
    EXPECT_EQ(ok("select", {{"dbPath", other_text}, {"query", "SELECT x FROM shared"}, {"params", no_params()}}),
              Json::parse(R"([{"x":1}])"));
}

TEST_F(SqlStoreTest, SetPragmaWritesTheValueAsCompactJson)
{
    EXPECT_EQ(ok("set_pragma", {{"dbPath", db}, {"key", "user_version"}, {"value", 3}}), Json(true));
    EXPECT_EQ(select("PRAGMA user_version"), Json::parse(R"([{"user_version":3}])"));
    // A string keeps its double quotes (SQLite reads "5" as a name whose text is 5)...
    ok("set_pragma", {{"dbPath", db}, {"key", "user_version"}, {"value", "5"}});
    EXPECT_EQ(select("PRAGMA user_version"), Json::parse(R"([{"user_version":5}])"));
    // ...and its JSON escapes, which the error shows in the statement text.
    const std::string message = fails("set_pragma", {{"dbPath", db}, {"key", "user_version"}, {"value", "a\"b"}});
    EXPECT_NE(message.find(R"(in PRAGMA user_version = "a\"b" at offset)"), std::string::npos) << message;
    // Setting journal_mode answers with a row naming the mode, and set_pragma treats a returned
    // row as an error.
    EXPECT_EQ(fails("set_pragma", {{"dbPath", db}, {"key", "journal_mode"}, {"value", "memory"}}),
              "Execute returned results - did you mean to call query?");
    // The key is not a way to slip in a second statement.
    EXPECT_EQ(fails("set_pragma", {{"dbPath", db}, {"key", "user_version = 1; DROP TABLE x; PRAGMA user_version"},
                                   {"value", 9}}),
              "Only one SQL statement can be run per call");
    // Still 5 from the earlier call: neither the 1 before the semicolon nor the final 9 was
    // applied, so the text was refused before its first statement ran.
    EXPECT_EQ(select("PRAGMA user_version"), Json::parse(R"([{"user_version":5}])"));
    EXPECT_EQ(fails("set_pragma", {{"dbPath", db}, {"key", "user_version"}}),
              "invalid args `value` for command `set_pragma`: command set_pragma missing required key value");
    expect_usable();
}

TEST(SqlStoreLoad, CreatesTheDefaultFolderAndRegistersItsPath)
{
    const auto base = make_temp_folder();
    // Two levels below base, neither of which exists yet, so load has to create the parent as
    // well.
    const auto config = base / "config" / "fr.pivoine-app";
    SqlStore store([&] { return config; });
    auto loaded = store.run("load", {{"options", {{"disable_foreign_keys", true}}}});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const std::string path = (config / "store.sqlite").string();
    // The answer is the registered key, which later commands pass as dbPath.
    EXPECT_EQ(loaded.value(), Json(path));
    EXPECT_TRUE(std::filesystem::is_directory(config));
    auto selected = store.run("select", {{"dbPath", path}, {"query", "PRAGMA foreign_keys"}, {"params", Json::array()}});
    ASSERT_TRUE(selected.ok()) << selected.error().message;
    EXPECT_EQ(selected.value(), Json::parse(R"([{"foreign_keys":0}])"));
    // Loading again, with no options at all, finds the folder in place.
    EXPECT_TRUE(store.run("load", Json::object()).ok());
    EXPECT_TRUE(store.run("close", {{"dbPath", path}}).ok());
    std::filesystem::remove_all(base);
}

TEST(SqlStoreLoad, AFolderThatCannotBeCreatedIsAFileSystemError)
{
    const auto base = make_temp_folder();
    std::ofstream(base / "plain-file") << "x";
    // A plain file stands where a parent folder is needed, so creation fails even for root, which
    // a folder without write permission would not ensure.
    const auto config = base / "plain-file" / "fr.pivoine-app";
    SqlStore store([&] { return config; });
    auto loaded = store.run("load", {{"options", Json::object()}});
    ASSERT_FALSE(loaded.ok());
    // The expected text is taken from the standard library because its wording depends on the
    // platform.
    EXPECT_EQ(loaded.error().message, std::make_error_code(std::errc::not_a_directory).message());
    const std::string path = (config / "store.sqlite").string();
    // Had load registered the path before failing, this close would succeed.
    auto closed = store.run("close", {{"dbPath", path}});
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().message, "Not connected to " + path);
    std::filesystem::remove_all(base);
}

TEST_F(SqlStoreTest, UnknownCommandsAreNotFound)
{
    // Names match exactly, by case and without trimming. The trailing space of the second name
    // stays in its message, hence the two spaces before "not found".
    EXPECT_EQ(fails("Select", {{"dbPath", db}}), "command Select not found");
    EXPECT_EQ(fails("select ", {{"dbPath", db}}), "command select  not found");
}

TEST_F(SqlStoreTest, CloseConnectionsWithinClosesOnlyFilesInsideTheFolder)
{
    const auto inside_folder = folder / "data";
    const auto sibling_folder = folder / "data-old";  // shares the text prefix, not the folder
    std::filesystem::create_directories(inside_folder);
    std::filesystem::create_directories(sibling_folder);
    const std::string inside = (inside_folder / "data.sqlite").string();
    // A second entry for the same file, since keys are path texts. Releasing just one of the two
    // would leave the file held.
    const std::string inside_other_text = (folder / "data" / ".." / "data" / "data.sqlite").string();
    const std::string sibling = (sibling_folder / "data.sqlite").string();
    for (const auto& path : {inside, inside_other_text, sibling})
        ok("open", {{"dbPath", path}, {"options", Json::object()}});

    store.close_connections_within(inside_folder);
    EXPECT_EQ(fails("close", {{"dbPath", inside}}), "Not connected to " + inside);
    EXPECT_EQ(fails("close", {{"dbPath", inside_other_text}}), "Not connected to " + inside_other_text);
    // The sibling and the fixture's database in the parent folder must both keep their
    // connections.
    expect_usable(sibling);
    expect_usable();
    // Nothing holds the folder any more: it can be moved.
    std::filesystem::rename(inside_folder, folder / "moved");
    // A folder named with a trailing separator is the same folder.
    store.close_connections_within(sibling_folder.string() + "/");
    // A trailing separator gives a path an empty last element; a comparison by elements that kept
    // it would match no file in the folder.
    EXPECT_EQ(fails("close", {{"dbPath", sibling}}), "Not connected to " + sibling);
    expect_usable();
}

TEST_F(SqlStoreTest, ReopenGivesBackWhatAFailedMoveReleased)
{
    const auto data_folder = folder / "data";
    std::filesystem::create_directories(data_folder);
    const std::string with_keys = (data_folder / "data.sqlite").string();
    const std::string without_keys = (data_folder / "other.sqlite").string();
    ok("open", {{"dbPath", with_keys}, {"options", Json::object()}});
    ok("set_pragma", {{"dbPath", with_keys}, {"key", "foreign_keys"}, {"value", 1}});
    ok("execute", {{"dbPath", with_keys}, {"query", "CREATE TABLE t (x)"}, {"params", Json::array()}});
    // The opposite setting, so a reopen that gave both entries the same value would fail one of
    // the checks.
    ok("open", {{"dbPath", without_keys}, {"options", {{"disable_foreign_keys", true}}}});

    // The result describes the closed connections and is what reopen needs to bring them back.
    auto released = store.close_connections_within(data_folder);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(fails("close", {{"dbPath", with_keys}}), "Not connected to " + with_keys);

    store.reopen(released);
    // Same keys, same foreign-key setting, same data.
    auto pragma = [&](const std::string& path) {
        return ok("select", {{"dbPath", path}, {"query", "PRAGMA foreign_keys"}, {"params", Json::array()}});
    };
    EXPECT_EQ(pragma(with_keys), Json::parse(R"([{"foreign_keys":1}])"));
    EXPECT_EQ(pragma(without_keys), Json::parse(R"([{"foreign_keys":0}])"));
    // The query needs table t, so a count of 0 shows the old file was reopened; an empty new one
    // would give an error.
    EXPECT_EQ(ok("select", {{"dbPath", with_keys}, {"query", "SELECT COUNT(*) AS n FROM t"}, {"params", Json::array()}}),
              Json::parse(R"([{"n":0}])"));

    // A database that went away is not recreated empty.
    released = store.close_connections_within(data_folder);
    std::filesystem::remove(with_keys);
    store.reopen(released);
    EXPECT_FALSE(std::filesystem::exists(with_keys));
    EXPECT_EQ(fails("close", {{"dbPath", with_keys}}), "Not connected to " + with_keys);
    // This file was still there, so its entry came back despite the missing one beside it.
    ok("close", {{"dbPath", without_keys}});
}

TEST_F(SqlStoreTest, AWriteWaitsForAnotherConnectionsLockInsteadOfFailing)
{
    execute("CREATE TABLE pupil (name TEXT)");
    // Another connection to the same file (a second instance, a backup) holds the write lock
    // for a moment, then lets it go.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, so it is already held when the releasing
    // thread starts.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO pupil VALUES ('Léa');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The commit needs its own thread, because the insert below blocks this one until the lock is
    // gone.
    std::jthread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    // Meets a lock held for about 300 ms. A store that did not wait would get a busy error here.
    execute("INSERT INTO pupil VALUES ('Tom')");
    // The thread must be done with the handle before it is closed.
    release.join();
    sqlite3_close(other);
    // Both rows are there: one committed by the other connection, one by the store.
    EXPECT_EQ(select("SELECT name FROM pupil ORDER BY name").size(), 2u);
}

}  // namespace
}  // namespace pivoine::test
