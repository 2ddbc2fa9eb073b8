/*
 * Gives a test a fresh folder, a store and one open database, with helpers that send commands and
 * check the outcome. Calls go through ok, which expects success and returns the value, or fails,
 * which expects an error and returns its message; the shorter helpers fill in db for them. Their
 * checks record a failure without stopping the test, so the caller then goes on with a null value
 * or an empty text.
 */
#pragma once
// A bridge with one database file registered in a fresh temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sqlstore/sql_store.h"
#include "support/test_system.h"

namespace pivoine::test {

inline std::filesystem::path make_temp_folder() { return testing_support::make_temp_folder("sqlstore-"); }

class SqlStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to exist before the open, which would fail without it.
        folder = make_temp_folder();
        db = (folder / "test.sqlite").string();
        ok("open", {{"dbPath", db}, {"options", Json::object()}});
    }

    void TearDown() override
    {
        // The store is a member and outlives TearDown, so connections may still be open here. A
        // removal that fails for that reason is dropped instead of throwing.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    Json ok(std::string_view command, const Json& args)
    {
        auto result = store.run(command, args);
        EXPECT_TRUE(result.ok()) << command << " " << args.dump() << ": " << (result ? "" : result.error().message);
        return result ? result.value() : Json();
    }

    // The error message of a call expected to fail.
    std::string fails(std::string_view command, const Json& args)
    {
        auto result = store.run(command, args);
        EXPECT_FALSE(result.ok()) << command << " " << args.dump() << " answered " << (result ? result->dump() : "");
        return result ? std::string() : result.error().message;
    }

    Json execute(const std::string& query, const Json& params = Json::array())
    {
        return ok("execute", {{"dbPath", db}, {"query", query}, {"params", params}});
    }
    std::string execute_fails(const std::string& query, const Json& params = Json::array())
    {
        return fails("execute", {{"dbPath", db}, {"query", query}, {"params", params}});
    }
    Json select(const std::string& query, const Json& params = Json::array())
    {
        return ok("select", {{"dbPath", db}, {"query", query}, {"params", params}});
    }

    // After any failure the connection stays registered and usable, with no transaction
    // left open (a second BEGIN would fail).
    void expect_usable(const std::string& path)
    {
        // With no queries of its own, the batch exercises just the transaction around them.
        ok("batch", {{"dbPath", path}, {"queries", Json::array()}});
        EXPECT_EQ(ok("select", {{"dbPath", path}, {"query", "SELECT 1 AS one"}, {"params", Json::array()}}),
                  Json::parse(R"([{"one":1}])"));
    }
    void expect_usable() { expect_usable(db); }

    std::filesystem::path folder;
    std::string db;
    SqlStore store;
};

}  // namespace pivoine::test
