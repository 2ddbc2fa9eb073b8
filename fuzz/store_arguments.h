#pragma once
// What the fuzzers let reach the SQL store bridge. The bridge runs whatever SQL a page sends,
// and SQL can create files (ATTACH, VACUUM INTO): a fuzzer that learns those words must not
// write on the machine. So query texts and pragma names are taken from fixed lists, picked by
// the input, and every statement runs on the in-memory database.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "core/json.h"

namespace pivoine::fuzz {

inline constexpr std::string_view memory_database = ":memory:";

// Statements of the kinds the program runs: parameters of every position, JSON functions,
// the program's value types, and conversions SQLite makes itself.
inline constexpr std::string_view fixed_queries[] = {
    "SELECT ?1 AS a",
    "SELECT ?1 AS a, ?2 AS b, ?3 AS c",
    "SELECT JSON_EXTRACT(?1, '$.valid') AS valid, JSON_EXTRACT(?1, '$.obtainingMonth') AS month",
    "CREATE TABLE IF NOT EXISTS value (a, b)",
    "INSERT INTO value (a, b) VALUES (?1, ?2)",
    "UPDATE value SET b = ?2 WHERE a = ?1",
    "DELETE FROM value WHERE a = ?1",
    "SELECT a, b, typeof(b) AS kind FROM value WHERE a = ?1",
    "SELECT * FROM value",
    "SELECT ROUND(?1, 2) AS r, IFNULL(?2, 'x') AS i, ?1 LIKE ?2 AS l",
    "SELECT CAST(?1 AS BLOB) AS blob",
    "SELECT zeroblob(?1 % 64) AS z",
    "SELECT char(?1) AS c",
    "SELECT ?1 / 0.0 AS infinite, -?1 / 0.0 AS negative",
};

inline constexpr std::string_view fixed_pragmas[] = {"foreign_keys", "user_version"};

inline std::string_view fixed_query(std::size_t n) { return fixed_queries[n % std::size(fixed_queries)]; }

// Keeps a command's argument object on the in-memory database and the fixed statements; the
// rest (types, missing keys, parameters, options) stays as the input made it.
inline void tame_store_arguments(Json& args, std::size_t seed)
{
    if (!args.is_object())
        return;
    if (auto path = args.find("dbPath"); path != args.end() && path->is_string())
        *path = memory_database;
    if (auto query = args.find("query"); query != args.end() && query->is_string())
        *query = fixed_query(query->get_ref<const std::string&>().size() + seed);
    if (auto key = args.find("key"); key != args.end() && key->is_string())
        *key = fixed_pragmas[(key->get_ref<const std::string&>().size() + seed) % std::size(fixed_pragmas)];
    if (auto items = args.find("queries"); items != args.end() && items->is_array())
        for (Json& item : *items)
            if (item.is_array() && !item.empty() && item[0].is_string())
                item[0] = fixed_query(item[0].get_ref<const std::string&>().size() + seed);
}

}  // namespace pivoine::fuzz
