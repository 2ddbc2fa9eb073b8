// select, execute and batch: binding, value mapping, row objects, transactions and errors.
#include <sqlite3.h>

#include <memory>

#include "sql_store_fixture.h"

namespace pivoine::test {
namespace {

// Six columns match the six placeholders, so in the cases below the length of the parameter list
// is the one thing that can be wrong.
const char* const six_columns = "CREATE TABLE six(a, b, c, d, e, f)";
const char* const insert_six = "INSERT INTO six VALUES (?, ?, ?, ?, ?, ?)";

// The needed number is the highest parameter number, not the count of placeholders: "SELECT ?2"
// holds one placeholder and still needs 2 values.
TEST_F(SqlStoreTest, WrongParameterCountsNameGivenAndNeeded)
{
    execute(six_columns);
    struct Case {
        const char* query;
        Json params;
        const char* message;
    };
    const Case cases[] = {
        {insert_six, Json::array(), "Wrong number of parameters passed to query. Got 0, needed 6"},
        {insert_six, Json::array({1, 2, 3, 4, 5, 6, 7}), "Wrong number of parameters passed to query. Got 7, needed 6"},
        // Any surplus is reported as one more than needed.
        {insert_six, Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9}),
         "Wrong number of parameters passed to query. Got 7, needed 6"},
        {"SELECT ?2", Json::array({1}), "Wrong number of parameters passed to query. Got 1, needed 2"},
        {"SELECT 1", Json::array({1}), "Wrong number of parameters passed to query. Got 1, needed 0"},
    };
    for (const Case& c : cases) {
        // "SELECT 1" would return a row, which execute reports with a message of its own, so
        // getting the count message shows that the count is checked before the statement is
        // stepped.
        EXPECT_EQ(execute_fails(c.query, c.params), c.message) << c.query;
        EXPECT_EQ(fails("select", {{"dbPath", db}, {"query", c.query}, {"params", c.params}}), c.message) << c.query;
    }
    // The list of seven holds enough values to fill a row, so a count of 0 also shows that no
    // surplus was dropped to let an insert through, by execute or by select.
    EXPECT_EQ(select("SELECT count(*) AS n FROM six"), Json::parse(R"([{"n":0}])"));
    // A numbered placeholder used twice takes one value.
    EXPECT_EQ(select("SELECT ?1 AS x, ?1 + ?2 AS y", Json::array({2, 3})), Json::parse(R"([{"x":2,"y":5}])"));
    expect_usable();
}

// A parameter list that starts with an array runs the statement once per inner array, all within
// one transaction.
TEST_F(SqlStoreTest, RowModeRollsBackEverythingAtTheFirstFailingRow)
{
    execute("CREATE TABLE t(a INTEGER, b TEXT NOT NULL)");
    EXPECT_EQ(execute_fails("INSERT INTO t VALUES (?, ?)", Json::parse(R"([[1,"one"],[2,null],[3,"three"]])")),
              "NOT NULL constraint failed: t.b");
    // Row 1 breaks no constraint, so a count of 0 means it was undone along with the failing row
    // 2.
    EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
    // A row that is not an array, a row with an unsupported value, a row with a wrong count:
    // each fails the call and leaves nothing written.
    for (const char* rows : {R"([[1,"a"],5])", R"([[1,"a"],[2.5,"b"]])", R"([[1,"a"],[2]])"}) {
        // Only a non-empty message is asked for here; what matters is that the valid first row
        // [1,"a"] disappears each time.
        EXPECT_FALSE(execute_fails("INSERT INTO t VALUES (?, ?)", Json::parse(rows)).empty()) << rows;
        EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])")) << rows;
    }
    expect_usable();
    // SQLite does not nest BEGIN, so a transaction left open by one of the four failed calls would
    // get in the way of this one.
    EXPECT_EQ(execute("INSERT INTO t VALUES (?, ?)", Json::parse(R"([[1,"one"],[2,"two"]])")), Json(true));
    EXPECT_EQ(select("SELECT a, b FROM t ORDER BY a"), Json::parse(R"([{"a":1,"b":"one"},{"a":2,"b":"two"}])"));
}

// The failing commit is reached in two ways, by an execute with several rows and by a batch, since
// both wrap several writes in one transaction.
TEST_F(SqlStoreTest, AFailedCommitIsRolledBack)
{
    // A deferred foreign key is checked only at COMMIT, which then fails with the
    // transaction still open.
    ok("set_pragma", {{"dbPath", db}, {"key", "foreign_keys"}, {"value", 1}});
    execute("CREATE TABLE parent(id INTEGER PRIMARY KEY)");
    // With an immediate constraint the first child insert would fail by itself and COMMIT would
    // never be tried; deferring the check lets each insert succeed first.
    execute("CREATE TABLE child(id INTEGER, parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    EXPECT_EQ(execute_fails("INSERT INTO child VALUES (?, ?)", Json::parse("[[1,10],[2,20]]")),
              "FOREIGN KEY constraint failed");
    // Parent 1 is valid, but the child points at parent 30, which does not exist, so the batch
    // fails at its commit after both items have run.
    EXPECT_EQ(fails("batch", {{"dbPath", db},
                              {"queries", Json::parse(R"J([["INSERT INTO parent VALUES (1)",[]],
                                                          ["INSERT INTO child VALUES (3, ?)",[30]]])J")}}),
              "FOREIGN KEY constraint failed");
    // c covers the children of both failed calls; p covers the parent row, which broke no rule and
    // still has to go with its batch.
    EXPECT_EQ(select("SELECT (SELECT count(*) FROM child) AS c, (SELECT count(*) FROM parent) AS p"),
              Json::parse(R"([{"c":0,"p":0}])"));
    expect_usable();
}

TEST_F(SqlStoreTest, RowModeIsDecidedByTheFirstElementOnly)
{
    // Columns without a type convert nothing, so integers and texts come back as the kind they
    // were bound with.
    execute("CREATE TABLE t(x, y)");
    execute("INSERT INTO t VALUES (?, ?)", Json::parse(R"([[1,2],[3,4]])"));
    execute("INSERT INTO t VALUES (?, ?)", Json::parse(R"(["flat",5])"));
    // An array inside a row, or later in a flat list, is bound as its JSON text.
    execute("INSERT INTO t VALUES (?, ?)", Json::parse(R"([[6,[1,"z"]]])"));
    // If an array in any place switched to row mode, the 7 would be refused as a row that is not
    // an array; instead 7 and [8,9] are the two values of a single row.
    execute("INSERT INTO t VALUES (?, ?)", Json::parse(R"([7,[8,9]])"));
    EXPECT_EQ(select("SELECT x, y FROM t"), Json::parse(R"([{"x":1,"y":2},{"x":3,"y":4},{"x":"flat","y":5},
                                                           {"x":6,"y":"[1,\"z\"]"},{"x":7,"y":"[8,9]"}])"));
}

// Each column keeps its own spelling as key but takes its value from the first column whose name
// matches without regard to ASCII case; identical spellings end up as one key.
TEST_F(SqlStoreTest, DuplicateColumnNamesFollowTheFirstMatchingColumn)
{
    EXPECT_EQ(select("SELECT 1 AS x, 2 AS x"), Json::parse(R"([{"x":1}])"));
    EXPECT_EQ(select("SELECT 1 AS a, 2 AS A"), Json::parse(R"([{"a":1,"A":1}])"));
    // B matches b in the first column and gets 1, A matches a in the second and gets 2; the values
    // 3 and 4 appear nowhere.
    EXPECT_EQ(select("SELECT 1 AS b, 2 AS a, 3 AS B, 4 AS A"), Json::parse(R"([{"b":1,"a":2,"B":1,"A":2}])"));
    // Only ASCII letters fold: É and é are different names.
    EXPECT_EQ(select("SELECT 1 AS \"é\", 2 AS \"É\""), Json::parse(R"([{"é":1,"É":2}])"));
}

TEST_F(SqlStoreTest, ValuesMapBetweenJsonAndSql)
{
    // BOOLEAN gives the column numeric affinity, and n has no type, so the 64-bit limits are
    // stored as integers without conversion.
    execute("CREATE TABLE v(flag BOOLEAN, n, r REAL, doc TEXT)");
    // 2.5 stands in the SQL text because a parameter with a fraction is refused. The object is
    // bound as its JSON text, with its keys sorted at both levels.
    execute("INSERT INTO v VALUES (?, ?, 2.5, ?)", Json::parse(R"([true, 9223372036854775807, {"b":1,"a":{"d":2,"c":3}}])"));
    execute("INSERT INTO v VALUES (?, ?, NULL, ?)", Json::parse(R"([false, -9223372036854775808, "texte é"])"));
    const Json rows = select("SELECT flag, n, r, doc, typeof(doc) AS kind FROM v");
    EXPECT_EQ(rows, Json::parse(R"([
        {"flag":1,"n":9223372036854775807,"r":2.5,"doc":"{\"a\":{\"c\":3,\"d\":2},\"b\":1}","kind":"text"},
        {"flag":0,"n":-9223372036854775808,"r":null,"doc":"texte é","kind":"text"}])"));
    // The JSON library finds 1 and 1.0 equal, so the comparison above would not notice a flag
    // returned as a floating-point number.
    EXPECT_TRUE(rows[0]["flag"].is_number_integer());
    // SQLite's JSON true compares equal to 1.
    EXPECT_EQ(select("SELECT count(*) AS n FROM v WHERE json_extract('{\"valid\":true}', '$.valid') = flag"),
              Json::parse(R"([{"n":1}])"));
    // A blob becomes an array of byte values, 00 ff 10 giving 0, 255, 16, and an empty blob an
    // empty array. 1e999 overflows to infinity, which JSON cannot express, so it becomes null; the
    // empty text stays distinct from null.
    EXPECT_EQ(select("SELECT x'00ff10' AS b, x'' AS e, 1e999 AS inf, -1e999 AS ninf, NULL AS z, '' AS s"),
              Json::parse(R"([{"b":[0,255,16],"e":[],"inf":null,"ninf":null,"z":null,"s":""}])"));
    EXPECT_EQ(select("SELECT 1 WHERE 0"), Json::array());
}

// The rows are written as text straight from the columns: that text must be exactly what
// the JSON library writes for the same rows (escapes, number forms, key order), since the
// pages and the tests compare replies as text.
TEST_F(SqlStoreTest, SelectTextIsTheCompactJsonOfTheRows)
{
    execute("CREATE TABLE t(v)");
    execute("INSERT INTO t VALUES (?)", Json::parse(R"([["quote \" backslash \\ slash / tab \t nl \n cr \r"],
        ["\u0000 nul \u0001 \u001f \b \f \u007f"], ["é ü 🌼 € \u2028"], [""], [0], [-1],
        [9223372036854775807], [-9223372036854775808], [null]])"));
    // Fractions and blobs cannot be sent as parameters, so they are written in SQL. In an untyped
    // column 3.0 stays a real, which tests the written form of a whole-valued one.
    execute("INSERT INTO t VALUES (0.1), (3.0), (-2.5e-300), (1e300), (x'00ff'), (x'')");
    // The names matter as much as the values: keys holding a quote, a tab or a backslash need
    // escaping, and z before a differs from sorted key order.
    for (const char* query : {"SELECT v, typeof(v) AS \"k\"\"ey\" FROM t ORDER BY rowid", "SELECT v AS z, v AS a FROM t",
                              "SELECT 1 AS \"\t\", 2 AS \"\u00e9\"", "SELECT 1 AS \"\\\", 2 AS \"/\""}) {
        const Json args = {{"dbPath", db}, {"query", query}, {"params", Json::array()}};
        auto text = store.select_text(args);
        ASSERT_TRUE(text.ok()) << query << ": " << text.error().message;
        auto rows = parse_json(*text);
        ASSERT_TRUE(rows.ok()) << *text;
        // Parsing forgives spacing, key order and needless escapes, so the rows are written out
        // again and compared as text, where such differences show.
        EXPECT_EQ(*text, to_compact_json(*rows)) << query;
    }
    const Json rows = select("SELECT v FROM t ORDER BY rowid");
    // Nine bound rows and six from the SQL text make 15, which puts 0.1 at index 9 and 1e300 at
    // index 12.
    ASSERT_EQ(rows.size(), 15u);
    static constexpr char controls[] = "\0 nul \x01 \x1f \b \f \x7f";
    // The length is passed because the text starts with a NUL, where a plain C string would end;
    // the 1 subtracted is the array's own terminator.
    EXPECT_EQ(rows[1]["v"], std::string(controls, sizeof controls - 1));
    EXPECT_EQ(rows[9]["v"], 0.1);
    EXPECT_EQ(rows[12]["v"], 1e300);
}

TEST_F(SqlStoreTest, UnsupportedParameterValuesAreRefused)
{
    execute("CREATE TABLE t(x)");
    // Only integers from the signed 64-bit range can be bound. 9223372036854775808 is one too
    // large, and 1e3 and -0.0 are refused for how they are written although their values are
    // whole.
    for (const char* value : {"2.5", "1e3", "-0.0", "18446744073709551616", "18446744073709551615", "9223372036854775808"}) {
        // Parsing from text lets the JSON parser choose the kind of number; 18446744073709551616
        // does not even fit an unsigned 64-bit integer.
        const Json params = Json::parse(std::string("[") + value + "]");
        EXPECT_FALSE(execute_fails("INSERT INTO t VALUES (?)", params).empty()) << value;
        EXPECT_FALSE(fails("select", {{"dbPath", db}, {"query", "SELECT ?"}, {"params", params}}).empty()) << value;
        EXPECT_FALSE(fails("batch", {{"dbPath", db}, {"queries", Json::array({Json::array({"INSERT INTO t VALUES (?)", params})})}})
                         .empty())
            << value;
    }
    EXPECT_EQ(execute_fails("INSERT INTO t VALUES (?)", Json::parse("[2.5]")),
              "Unsupported parameter 1: the number 2.5 has a fraction or an exponent");
    // Execute and batch were each refused six inserts and the message check one more, so any row
    // here means that a refused value was written.
    EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
    expect_usable();
}

TEST_F(SqlStoreTest, TextThatIsNotUtf8IsAnErrorReply)
{
    execute("CREATE TABLE t(id INTEGER, s TEXT)");
    {
        // Another program writing raw bytes into the file.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        // A failed ASSERT returns from the test at once, so closing the connection is left to this
        // guard.
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(raw, sqlite3_close);
        // Invalid: a stray byte, an overlong NUL, a surrogate, Latin-1, above U+10FFFF, a
        // sequence cut short at the end. Then valid: a NUL byte, and French text ending with the
        // largest code point.
        const std::string texts[] = {"\xff", "ab\xc0\x80", "\xed\xa0\x80", "Comp\xe9tence en Latin-1",
                                     "\xf4\x90\x80\x80", "\xc3\xa9l\xe8\x80", std::string("a\0b", 3),
                                     "\xc3\x89l\xc3\xa8ve \xf4\x8f\xbf\xbf"};
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr), SQLITE_OK);
        // Ids follow the order of the list: 0 to 5 are the malformed texts, 6 and 7 the valid
        // ones.
        int id = 0;
        for (const auto& text : texts) {
            sqlite3_bind_int(insert, 1, id++);
            // The explicit size carries the NUL inside "a\0b"; with -1 SQLite would stop reading
            // at the a.
            sqlite3_bind_text(insert, 2, text.data(), int(text.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // SQLite refuses to bind to a statement that has been stepped and not reset, so the
            // next text could not be bound without this.
            sqlite3_reset(insert);
        }
        // This has to precede the guard's close: sqlite3_close refuses while a statement of the
        // connection is still open.
        sqlite3_finalize(insert);
    }
    // One query per id, because a query over all six would already fail at the first and leave the
    // others untested.
    for (int id : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(fails("select", {{"dbPath", db}, {"query", "SELECT s FROM t WHERE id = ?"}, {"params", {id}}}),
                  "The text in column s is not valid UTF-8")
            << id;
    // A NUL byte is valid UTF-8 and comes back whole.
    EXPECT_EQ(select("SELECT s FROM t WHERE id = 6"), Json::array({{{"s", std::string("a\0b", 3)}}}));
    // The last four bytes are U+10FFFF, the highest code point; id 4 holds the sequence just above
    // it, so the two pin down the limit.
    EXPECT_EQ(select("SELECT s FROM t WHERE id = 7"), Json::array({{{"s", "\xc3\x89l\xc3\xa8ve \xf4\x8f\xbf\xbf"}}}));
    expect_usable();
}

TEST_F(SqlStoreTest, EngineErrorsKeepSqliteMessages)
{
    execute("CREATE TABLE t(x)");
    EXPECT_EQ(execute_fails("SELEC 1"), "near \"SELEC\": syntax error in SELEC 1 at offset 0");
    // The offset counts from 0: "SELECT " takes up seven characters, so nope starts at 7.
    EXPECT_EQ(execute_fails("SELECT nope FROM t"), "no such column: nope in SELECT nope FROM t at offset 7");
    // Without a position, SQLite's message alone.
    EXPECT_EQ(execute_fails("SELECT * FROM nowhere"), "no such table: nowhere");
    // The statement itself is valid; execute fails because it produces a row.
    EXPECT_EQ(execute_fails("SELECT count(*) FROM t"), "Execute returned results - did you mean to call query?");
    EXPECT_EQ(execute_fails("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"), "Only one SQL statement can be run per call");
    // 40 is the whole text: 24 characters of insert, the NUL and 15 more. SQLite ends a statement
    // text at a NUL, so without this error the insert would run and the rest be silently ignored.
    EXPECT_EQ(execute_fails(std::string("INSERT INTO t VALUES (1)\0; DELETE FROM t", 40)),
              "The statement text contains a NUL character");
    // Neither the first of the two statements nor the insert before the NUL has run: such texts
    // are refused before anything is executed.
    EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
    expect_usable();
    // A trailing semicolon, blanks or comment are not a second statement; a blank text runs nothing.
    EXPECT_EQ(execute("INSERT INTO t VALUES (1);  -- done\n"), Json(true));
    EXPECT_EQ(execute("  "), Json(true));
    EXPECT_EQ(select(""), Json::array());
    // The reply is true even though no row matches, so it says nothing about how many rows
    // changed.
    EXPECT_EQ(execute("DELETE FROM t WHERE x = 42"), Json(true));
    EXPECT_EQ(select("SELECT x FROM t"), Json::parse(R"([{"x":1}])"));
}

TEST_F(SqlStoreTest, BatchRunsItsItemsInOneTransaction)
{
    EXPECT_EQ(ok("batch", {{"dbPath", db}, {"queries", Json::array()}}), Json(true));
    execute("CREATE TABLE t(x NOT NULL, y)");
    // The second item works on the row the first one inserted, 1 + 10 = 11, while the inner array
    // is bound to y as text.
    EXPECT_EQ(ok("batch", {{"dbPath", db},
                           {"queries", Json::parse(R"J([["INSERT INTO t VALUES (?, ?)",[1,[2,3]]],
                                                      ["UPDATE t SET x = x + ?",[10]]])J")}}),
              Json(true));
    EXPECT_EQ(select("SELECT x, y FROM t"), Json::parse(R"([{"x":11,"y":"[2,3]"}])"));
    EXPECT_EQ(fails("batch", {{"dbPath", db},
                              {"queries", Json::parse(R"J([["DELETE FROM t",[]],["INSERT INTO t VALUES (?, 1)",[null]]])J")}}),
              "NOT NULL constraint failed: t.x");
    // The DELETE had emptied the table before the insert failed, so the count of 1 is the old row
    // brought back by the rollback.
    EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":1}])"));
    expect_usable();
}

TEST_F(SqlStoreTest, BatchItemsRepeatingOneTextRunAsIfEachWerePreparedAnew)
{
    execute("CREATE TABLE t(x NOT NULL, y, n)");
    // Each repeat binds its own values (none left over from the item before), sees what the
    // earlier items wrote, and a repeat with the wrong count or a failing row undoes them all.
    const char* const insert = "INSERT INTO t VALUES (?1, ?2, (SELECT count(*) FROM t))";
    EXPECT_EQ(ok("batch", {{"dbPath", db},
                           {"queries", Json::array({Json::array({insert, Json::array({1, "a"})}),
                                                    Json::array({insert, Json::array({2, nullptr})}),
                                                    Json::array({"UPDATE t SET y = 'b' WHERE x = ?", Json::array({2})}),
                                                    Json::array({insert, Json::array({3, "c"})})})}}),
              Json(true));
    // n is the number of rows before each insert, 0, 1 and 2, so the subquery is evaluated anew on
    // every repeat. The null given for x = 2 has been replaced by the UPDATE's b.
    EXPECT_EQ(select("SELECT x, y, n FROM t ORDER BY x"),
              Json::parse(R"([{"n":0,"x":1,"y":"a"},{"n":1,"x":2,"y":"b"},{"n":2,"x":3,"y":"c"}])"));
    // If values from the item before were kept, [5] would be completed with "d" and accepted; it
    // must count as one value.
    const struct {
        Json second;
        const char* message;
    } failures[] = {
        {Json::array({5}), "Wrong number of parameters passed to query. Got 1, needed 2"},
        {Json::array({nullptr, "e"}), "NOT NULL constraint failed: t.x"},
    };
    for (const auto& failure : failures) {
        // The failing item sits between two good ones, so the row with 4 has to be undone and the
        // one with 6 must not be written.
        EXPECT_EQ(fails("batch", {{"dbPath", db},
                                  {"queries", Json::array({Json::array({insert, Json::array({4, "d"})}),
                                                           Json::array({insert, failure.second}),
                                                           Json::array({insert, Json::array({6, "f"})})})}}),
                  failure.message);
        // The three rows of the earlier batch remain: a rollback reaches no further back than its
        // own batch.
        EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":3}])")) << failure.message;
    }
    expect_usable();
}

TEST_F(SqlStoreTest, MalformedBatchItemsAreArgumentErrors)
{
    execute("CREATE TABLE t(x)");
    const std::string prefix = "invalid args `queries` for command `batch`: ";
    struct Case {
        const char* queries;
        const char* reason;
    };
    // An item has exactly two elements, so one and three give the same reason. The first case puts
    // a valid insert ahead of the malformed item, so running items while still checking them would
    // leave a row behind.
    const Case cases[] = {
        {R"J([["INSERT INTO t VALUES (1)",[]],"DELETE FROM t"])J",
         "invalid value: string \"DELETE FROM t\", expected an array of an SQL text and its parameter list"},
        {R"J([["INSERT INTO t VALUES (1)"]])J", "invalid value: a sequence, expected an array of an SQL text and its parameter list"},
        {R"J([["INSERT INTO t VALUES (1)",[],[]]])J",
         "invalid value: a sequence, expected an array of an SQL text and its parameter list"},
        {R"([[5,[]]])", "invalid type: integer `5`, expected a string"},
        {R"J([["INSERT INTO t VALUES (?)",{"a":1}]])J", "invalid type: a map, expected a sequence"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fails("batch", {{"dbPath", db}, {"queries", Json::parse(c.queries)}}), prefix + c.reason) << c.queries;
    EXPECT_EQ(fails("batch", {{"dbPath", db}, {"queries", "x"}}), prefix + "invalid type: string \"x\", expected a sequence");
    // Argument errors come before anything runs.
    EXPECT_EQ(select("SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
}

}  // namespace
}  // namespace pivoine::test
