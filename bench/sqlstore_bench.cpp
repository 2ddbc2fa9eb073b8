// The SQL store bridge against SQLite's C interface doing the same work, in one run. A call
// is timed as a page pays for it, from the request's JSON text to the reply's JSON text:
// reading the message, the router's hand-off to the service, the service's worker thread,
// the store, the answer posted back to the loop thread and written out as text. The
// reference makes the very same reply text with the C interface and a JSON writer of a few
// lines; both texts are compared before anything is timed.
//   (a) a 1,000-row select turned into JSON row objects;
//   (b) a pupil's copy of a classroom's skill tree (182 rows) in row mode, for 30 pupils,
//       one transaction each; the commits' flushes to disk dominate, so a second pass
//       without them shows the CPU work alone;
//   (c) the same 30 trees as one batch, one transaction: a pasted list of pupils.
// Prints the median of several rounds, the ratio bridge / raw and the bridge's own share,
// (bridge - raw) / raw.
#include <glib.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/call_message.h"
#include "core/main_loop.h"
#include "core/router.h"
#include "sqlstore/sql_store_service.h"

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
const char* const select_all = "SELECT * FROM skill";

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "sqlstore_bench: %s\n", what.c_str());
    std::exit(1);
}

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
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The path of a page's call, on this thread as the loop thread: the request text in, the
// reply text out, as browser mode writes it.
class Caller {
public:
    explicit Caller(std::shared_ptr<pivoine::SqlStoreService> service) { m_router.add_service(std::move(service)); }

    std::string call(const std::string& request)
    {
        auto message = pivoine::read_call_message(request);
        if (!message)
            fail("request: " + message.error().message);
        std::string reply;
        bool answered = false;
        m_router.dispatch(message->call, pivoine::Responder::sending_text([&](std::string text) {
            reply = std::move(text);
            answered = true;
        }));
        while (!answered)
            g_main_context_iteration(nullptr, TRUE);
        return reply;
    }

private:
    pivoine::Router m_router;
};

std::string request_text(const std::string& command, Json args)
{
    return pivoine::to_compact_json(Json{{"name", "plugin:sqlite-store|" + command}, {"args", std::move(args)}});
}

// Text as JSON writes it (no ASCII escaping beyond what JSON requires), for the reference.
void append_json_string(std::string& out, const unsigned char* text, int size)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (int i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

// The raw reference for (a): the reply text of the select, written straight from the
// statement's columns; members in name order, as the bridge writes them.
std::string raw_select_reply(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, select_all, -1, &statement, nullptr), db, "prepare");
    const int columns = sqlite3_column_count(statement);
    std::vector<int> order(static_cast<std::size_t>(columns), 0);
    std::vector<std::string> keys(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        order[std::size_t(c)] = c;
        const char* name = sqlite3_column_name(statement, c);
        append_json_string(keys[std::size_t(c)], reinterpret_cast<const unsigned char*>(name), int(std::strlen(name)));
        keys[std::size_t(c)].push_back(':');
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return std::strcmp(sqlite3_column_name(statement, a), sqlite3_column_name(statement, b)) < 0;
    });
    std::string out = "{\"value\":[";
    bool first_row = true;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        out.append(first_row ? "{" : ",{");
        first_row = false;
        bool first_member = true;
        for (int c : order) {
            if (!first_member)
                out.push_back(',');
            first_member = false;
            out.append(keys[std::size_t(c)]);
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                out.append(std::to_string(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_TEXT:
                append_json_string(out, sqlite3_column_text(statement, c), sqlite3_column_bytes(statement, c));
                break;
            case SQLITE_NULL:
                out.append("null");
                break;
            default:
                fail("the reference writes no REAL or BLOB");
            }
        }
        out.push_back('}');
    }
    out.append("]}");
    sqlite3_finalize(statement);
    return out;
}

// The raw reference for (b): one transaction, the statement prepared once and reset per row.
std::string raw_insert(sqlite3* db, const Json& rows)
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
    return R"({"value":true})";
}

void print(const char* name, double bridge, double raw)
{
    std::printf("%-44s %10.3f %10.3f %8.2f %9.1f %%\n", name, bridge, raw, bridge / raw, 100.0 * (bridge - raw) / raw);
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

    pivoine::main_loop::bind_to_current_thread();
    Caller bridge(pivoine::make_sql_store_service());
    const std::string ok_reply = R"({"value":true})";
    auto bridge_exec = [&](const std::string& sql) {
        std::string reply = bridge.call(request_text("execute", {{"dbPath", bridge_path}, {"query", sql}, {"params", Json::array()}}));
        if (reply != ok_reply)
            fail(sql + ": " + reply);
    };
    {
        std::string reply = bridge.call(request_text("open", {{"dbPath", bridge_path}, {"options", Json::object()}}));
        if (reply != ok_reply)
            fail("open: " + reply);
    }
    sqlite3* raw = nullptr;
    check(sqlite3_open_v2(raw_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          raw, "open raw");

    bridge_exec(create_table);
    check(sqlite3_exec(raw, create_table, nullptr, nullptr, nullptr), raw, "create");

    std::vector<Json> trees;
    std::vector<std::string> insert_requests;
    for (int pupil = 0; pupil < pupils; ++pupil) {
        trees.push_back(tree_rows_for(pupil));
        insert_requests.push_back(
            request_text("execute", {{"dbPath", bridge_path}, {"query", insert_row}, {"params", trees.back()}}));
    }

    // (b) row-mode inserts, both sides starting from an empty table in every round.
    auto measure_inserts = [&](std::vector<double>& bridge_ms, std::vector<double>& raw_ms) {
        for (int round = 0; round < rounds; ++round) {
            bridge_exec("DELETE FROM skill");
            bridge_ms.push_back(time_ms([&] {
                for (const std::string& request : insert_requests)
                    if (bridge.call(request) != ok_reply)
                        fail("row-mode execute failed");
            }));
            check(sqlite3_exec(raw, "DELETE FROM skill", nullptr, nullptr, nullptr), raw, "delete");
            raw_ms.push_back(time_ms([&] {
                for (const Json& tree : trees)
                    if (raw_insert(raw, tree) != ok_reply)
                        fail("raw insert");
            }));
        }
    };
    // (c) every tree in one batch: one call, one transaction.
    Json items = Json::array();
    Json all_rows = Json::array();
    for (const Json& tree : trees)
        for (const Json& row : tree) {
            items.push_back(Json::array({insert_row, row}));
            all_rows.push_back(row);
        }
    const std::string batch_request = request_text("batch", {{"dbPath", bridge_path}, {"queries", items}});
    std::vector<double> bridge_batch, raw_batch;
    for (int round = 0; round < rounds; ++round) {
        bridge_exec("DELETE FROM skill");
        bridge_batch.push_back(time_ms([&] {
            if (bridge.call(batch_request) != ok_reply)
                fail("batch failed");
        }));
        check(sqlite3_exec(raw, "DELETE FROM skill", nullptr, nullptr, nullptr), raw, "delete");
        raw_batch.push_back(time_ms([&] { raw_insert(raw, all_rows); }));
    }

    std::vector<double> bridge_insert, raw_insert_ms, bridge_insert_nosync, raw_insert_nosync;
    measure_inserts(bridge_insert, raw_insert_ms);
    bridge_exec("PRAGMA synchronous = OFF");
    check(sqlite3_exec(raw, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr), raw, "synchronous");
    measure_inserts(bridge_insert_nosync, raw_insert_nosync);

    // (a) a 1,000-row select on the same rows in both files; both replies must be the same text.
    const std::string trim = "DELETE FROM skill WHERE rowid > " + std::to_string(select_rows);
    bridge_exec(trim);
    check(sqlite3_exec(raw, trim.c_str(), nullptr, nullptr, nullptr), raw, "trim");
    const std::string select_request =
        request_text("select", {{"dbPath", bridge_path}, {"query", select_all}, {"params", Json::array()}});
    const std::string expected = raw_select_reply(raw);
    if (bridge.call(select_request) != expected)
        fail("the bridge's reply and the reference's differ");
    if (Json::parse(expected)["value"].size() != std::size_t(select_rows))
        fail("the reference read the wrong number of rows");

    std::vector<double> bridge_select, raw_select_ms;
    for (int round = 0; round < select_rounds; ++round) {
        bridge_select.push_back(time_ms([&] {
            if (bridge.call(select_request).size() != expected.size())
                fail("select reply changed");
        }));
        raw_select_ms.push_back(time_ms([&] {
            if (raw_select_reply(raw).size() != expected.size())
                fail("reference reply changed");
        }));
    }

    std::printf("SQL store bridge, request text to reply text through the service, vs SQLite's C interface\n"
                "writing the same reply text (medians of %d and %d rounds, ms)\n",
                select_rounds, rounds);
    std::printf("%-44s %10s %10s %8s %11s\n", "work", "bridge", "raw", "ratio", "own share");
    print("(a) select 1,000 rows to JSON objects", median_ms(bridge_select), median_ms(raw_select_ms));
    print("(b) 30 row-mode inserts of 182 rows", median_ms(bridge_insert), median_ms(raw_insert_ms));
    print("(b) the same with synchronous = OFF", median_ms(bridge_insert_nosync), median_ms(raw_insert_nosync));
    print("(c) the 30 trees as one batch", median_ms(bridge_batch), median_ms(raw_batch));
    std::printf("(own share = (bridge - raw) / raw; the reference for each line is its raw column)\n");

    sqlite3_close(raw);
    if (bridge.call(request_text("close", {{"dbPath", bridge_path}})) != ok_reply)
        fail("close");
    std::filesystem::remove_all(folder);
    return 0;
}
