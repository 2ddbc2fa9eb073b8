// The SQL store bridge against SQLite's C interface doing the same work, in one run:
//   (a) a 1,000-row select turned into JSON row objects;
//   (b) a classroom's skill tree (182 rows) inserted in row mode for 30 pupils, one
//       transaction per pupil.
// Prints the median of several rounds and the bridge's own share of the time,
// (bridge - raw) / bridge.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "sqlstore/sql_store.h"

namespace {

using pivoine::Json;
using Clock = std::chrono::steady_clock;

constexpr int select_rows = 1000;
constexpr int tree_rows = 182;
constexpr int pupils = 30;
constexpr int rounds = 7;
constexpr int select_rounds = 101;

const char* const create_table =
    "CREATE TABLE skill(id TEXT, classroom_id TEXT, parent_id TEXT, title TEXT, depth INT, position INT, options TEXT)";
const char* const insert_row = "INSERT INTO skill VALUES (?, ?, ?, ?, ?, ?, ?)";

std::string fake_id(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n * 7919);
    return text;
}

// One classroom tree: 6 domains, 5 main skills each, about 5 skills under each.
Json tree_rows_for(int pupil)
{
    Json rows = Json::array();
    for (int i = 0; i < tree_rows; ++i) {
        const int depth = i % 6 == 0 ? 0 : (i % 6 == 1 ? 1 : 2);
        rows.push_back(Json::array({fake_id(pupil * 1000 + i), fake_id(pupil), depth == 0 ? Json(nullptr) : Json(fake_id(i - 1)),
                                    "Compétence numéro " + std::to_string(i) + " : reconnaître et nommer des formes",
                                    depth, i, depth == 0 ? Json(R"({"color":"#1976D2","icon":"fa-solid fa-comment"})") : Json(nullptr)}));
    }
    return rows;
}

double median_ms(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double time_ms(const std::function<void()>& work)
{
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void require(const pivoine::Result<Json>& result, const char* what)
{
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().message.c_str());
        std::exit(1);
    }
}

using Cell = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// The raw reference for (a): every column of every row read into plain C++ values.
std::vector<std::vector<Cell>> raw_select(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM skill", -1, &statement, nullptr), db, "prepare");
    const int columns = sqlite3_column_count(statement);
    std::vector<std::vector<Cell>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<Cell>& row = rows.emplace_back();
        row.reserve(std::size_t(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(std::int64_t(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(statement, c));
                break;
            case SQLITE_TEXT:
                row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                             std::size_t(sqlite3_column_bytes(statement, c))));
                break;
            default:
                row.emplace_back(nullptr);
            }
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

// The raw reference for (b): one transaction, the statement prepared once and reset per row.
void raw_insert(sqlite3* db, const Json& rows)
{
    check(sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, insert_row, -1, &statement, nullptr), db, "prepare");
    for (const Json& row : rows) {
        for (int i = 0; i < 7; ++i) {
            const Json& value = row[std::size_t(i)];
            if (value.is_null())
                sqlite3_bind_null(statement, i + 1);
            else if (value.is_number_integer())
                sqlite3_bind_int64(statement, i + 1, value.get<std::int64_t>());
            else {
                const auto& text = value.get_ref<const std::string&>();
                sqlite3_bind_text64(statement, i + 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
        }
        check(sqlite3_step(statement), db, "step");
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

void print(const char* name, double bridge, double raw)
{
    std::printf("%-44s %10.3f %10.3f %9.1f %%\n", name, bridge, raw, 100.0 * (bridge - raw) / bridge);
}

}  // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sqlstore-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const std::string bridge_path = (folder / "bridge.sqlite").string();
    const std::string raw_path = (folder / "raw.sqlite").string();

    pivoine::SqlStore store;
    require(store.run("open", {{"dbPath", bridge_path}, {"options", Json::object()}}), "open");
    sqlite3* raw = nullptr;
    check(sqlite3_open_v2(raw_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          raw, "open raw");

    auto bridge_exec = [&](const std::string& sql) {
        require(store.run("execute", {{"dbPath", bridge_path}, {"query", sql}, {"params", Json::array()}}), sql.c_str());
    };
    bridge_exec(create_table);
    check(sqlite3_exec(raw, create_table, nullptr, nullptr, nullptr), raw, "create");

    // Pages send JSON; parsing it belongs to the transport, so arguments are built beforehand.
    std::vector<Json> calls;
    for (int pupil = 0; pupil < pupils; ++pupil)
        calls.push_back({{"dbPath", bridge_path}, {"query", insert_row}, {"params", tree_rows_for(pupil)}});

    // (b) row-mode inserts, both sides starting from an empty table in every round. The
    // commits' flushes to disk dominate; a second pass without them shows the CPU work alone.
    auto measure_inserts = [&](std::vector<double>& bridge_ms, std::vector<double>& raw_ms) {
        for (int round = 0; round < rounds; ++round) {
            bridge_exec("DELETE FROM skill");
            bridge_ms.push_back(time_ms([&] {
                for (const Json& call : calls)
                    require(store.run("execute", call), "row-mode execute");
            }));
            check(sqlite3_exec(raw, "DELETE FROM skill", nullptr, nullptr, nullptr), raw, "delete");
            raw_ms.push_back(time_ms([&] {
                for (const Json& call : calls)
                    raw_insert(raw, call["params"]);
            }));
        }
    };
    std::vector<double> bridge_insert, raw_insert_ms, bridge_insert_nosync, raw_insert_nosync;
    measure_inserts(bridge_insert, raw_insert_ms);
    bridge_exec("PRAGMA synchronous = OFF");
    check(sqlite3_exec(raw, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr), raw, "synchronous");
    measure_inserts(bridge_insert_nosync, raw_insert_nosync);

    // (a) a 1,000-row select on the same rows in both files.
    bridge_exec("DELETE FROM skill WHERE rowid > " + std::to_string(select_rows));
    check(sqlite3_exec(raw, ("DELETE FROM skill WHERE rowid > " + std::to_string(select_rows)).c_str(), nullptr, nullptr, nullptr),
          raw, "trim");
    const Json select_call = {{"dbPath", bridge_path}, {"query", "SELECT * FROM skill"}, {"params", Json::array()}};
    std::vector<double> bridge_select, raw_select_ms;
    std::size_t checksum = 0;
    for (int round = 0; round < select_rounds; ++round) {
        bridge_select.push_back(time_ms([&] {
            auto rows = store.run("select", select_call);
            require(rows, "select");
            checksum += rows->size();
        }));
        raw_select_ms.push_back(time_ms([&] { checksum += raw_select(raw).size(); }));
    }
    if (checksum != std::size_t(select_rounds * 2 * select_rows))
        std::fprintf(stderr, "unexpected row count %zu\n", checksum);

    std::printf("SQL store bridge vs SQLite C interface (medians of %d and %d rounds, ms)\n", select_rounds, rounds);
    std::printf("%-44s %10s %10s %10s\n", "work", "bridge", "raw", "overhead");
    print("(a) select 1,000 rows to JSON objects", median_ms(bridge_select), median_ms(raw_select_ms));
    print("(b) 30 row-mode inserts of 182 rows", median_ms(bridge_insert), median_ms(raw_insert_ms));
    print("(b) the same with synchronous = OFF", median_ms(bridge_insert_nosync), median_ms(raw_insert_nosync));

    sqlite3_close(raw);
    require(store.run("close", {{"dbPath", bridge_path}}), "close");
    std::filesystem::remove_all(folder);
    return 0;
}
