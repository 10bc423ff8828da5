// db_exec, db_query and db_batch through the real command table: the value
// mapping in both directions, the batch transaction, and what the authorizer
// keeps page SQL from doing.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "app/batch_reader.h"
#include "test_support.h"
#include "vault/database.h"

namespace velunara {
namespace {

class DbCommands : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    root_ = home_ / "coffre";
    fs::create_directories(root_);
    std::string opened = call("vault_open", json{{"root", root_.native()}}.dump());
    ASSERT_EQ(opened.rfind("ok:", 0), 0u) << opened;
  }
  std::string query(const std::string& sql, const std::string& params = "[]") {
    return call("db_query", R"({"sql":)" + json(sql).dump() + R"(,"params":)" + params + "}");
  }
  std::string exec(const std::string& sql, const std::string& params = "[]") {
    return call("db_exec", R"({"sql":)" + json(sql).dump() + R"(,"params":)" + params + "}");
  }
  std::string batch(const std::string& stmts) { return call("db_batch", R"({"stmts":)" + stmts + "}"); }

  fs::path root_;
};

TEST_F(DbCommands, RowsMapColumnsToJson) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      // Keys in byte order whatever the column order; a repeated name keeps
      // the later column's value.
      {"SELECT 1 AS b, 2 AS a, 3 AS B", R"(ok:[{"B":3,"a":2,"b":1}])"},
      {"SELECT 1 AS x, 2 AS y, 3 AS x", R"(ok:[{"x":3,"y":2}])"},
      {"SELECT NULL AS n, 9223372036854775807 AS big, -9223372036854775808 AS small",
       R"(ok:[{"big":9223372036854775807,"n":null,"small":-9223372036854775808}])"},
      // Non-finite REALs answer null; finite ones stay numbers.
      {"SELECT 9e999 AS p, -9e999 AS m, 1.5 AS r, 3.0 AS t, 1e300 AS e",
       R"(ok:[{"e":1e+300,"m":null,"p":null,"r":1.5,"t":3.0}])"},
      {"SELECT X'00FF10' AS b, X'' AS e", R"(ok:[{"b":[0,255,16],"e":[]}])"},
      // Bytes that are not UTF-8 are replaced, never refused.
      {"SELECT CAST(X'61FF62C3' AS TEXT) AS t", "ok:[{\"t\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}]"},
      {"SELECT 'q\"b\\s' || char(10) || char(1) || 'é' AS t", "ok:[{\"t\":\"q\\\"b\\\\s\\n\\u0001\xC3\xA9\"}]"},
      {"SELECT 1 AS a WHERE 0", "ok:[]"},
      {"SELECT 1 AS a UNION ALL SELECT 2 ORDER BY 1", R"(ok:[{"a":1},{"a":2}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(query(c.sql), c.expected) << c.sql;
}

// A reply past the first chunk is written in several pieces and joined; the
// text must come out whole and in order.
TEST_F(DbCommands, LargeReplyComesOutWhole) {
  std::string answer = query(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
      "SELECT i, printf('%.100c', 'x') || char(10) AS t FROM n");
  ASSERT_EQ(answer.rfind("ok:", 0), 0u) << answer.substr(0, 200);
  EXPECT_GT(answer.size(), size_t{3} << 20);
  json rows = json::parse(answer.substr(3));
  ASSERT_EQ(rows.size(), 30000u);
  for (size_t k : {size_t{0}, size_t{9999}, size_t{29999}}) {
    EXPECT_EQ(rows[k]["i"], k + 1);
    EXPECT_EQ(rows[k]["t"], std::string(100, 'x') + "\n");
  }
}

TEST_F(DbCommands, ParametersBindByJsonType) {
  struct Case {
    const char* param;
    const char* expected;
  } cases[] = {
      {"null", R"({"t":"null","v":null})"},
      {"true", R"({"t":"integer","v":1})"},
      {"false", R"({"t":"integer","v":0})"},
      {"-5", R"({"t":"integer","v":-5})"},
      {"9223372036854775807", R"({"t":"integer","v":9223372036854775807})"},
      {"18446744073709551615", R"({"t":"real","v":18446744073709551616.0})"},
      {"1.5", R"({"t":"real","v":1.5})"},
      {"\"\xC3\xA9t\xC3\xA9\"", "{\"t\":\"text\",\"v\":\"\xC3\xA9t\xC3\xA9\"}"},
      {"[1, 2]", R"({"t":"text","v":"[1,2]"})"},
      // Nested values keep their shape; object keys come out sorted.
      {R"({"b": 1, "a": [true, null, {"d": 2, "c": "x"}]})",
       R"({"t":"text","v":"{\"a\":[true,null,{\"c\":\"x\",\"d\":2}],\"b\":1}"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(query("SELECT ?1 AS v, typeof(?1) AS t", std::string("[") + c.param + "]"),
              std::string("ok:[") + c.expected + "]")
        << c.param;
  }
  EXPECT_EQ(query("SELECT ? AS a, ? AS b", "[1]"), "err:Wrong number of parameters passed to query. Got 1, needed 2");
  EXPECT_EQ(exec("SELECT 1", "[1]"), "err:Wrong number of parameters passed to query. Got 1, needed 0");
  EXPECT_EQ(call("db_exec", R"({"sql":"SELECT 1"})"), "err:command db_exec missing required key params");
}

TEST_F(DbCommands, StoredValuesRoundTrip) {
  ASSERT_EQ(exec(R"(CREATE TABLE IF NOT EXISTS "t" ("id" TEXT PRIMARY KEY, "b", "j", "f"))"), "ok:0");
  std::string hex, bytes;
  for (int i = 0; i < 256; ++i) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", i);
    hex += h;
    bytes += (i ? "," : "") + std::to_string(i);
  }
  ASSERT_EQ(exec("INSERT INTO t (id, b, j, f) VALUES ('a', X'" + hex + "', ?, ?)", R"([{"z":[1,{"y":2}]}, true])"),
            "ok:1");
  EXPECT_EQ(query("SELECT * FROM t"), R"(ok:[{"b":[)" + bytes + R"(],"f":1,"id":"a","j":"{\"z\":[1,{\"y\":2}]}"}])");
}

TEST_F(DbCommands, ExecCountsChangedRowsAndRefusesWhatItCannotRun) {
  ASSERT_EQ(exec("CREATE TABLE t (id TEXT PRIMARY KEY, n)"), "ok:0");
  EXPECT_EQ(exec("INSERT INTO t VALUES ('a', 1), ('b', 2), ('c', 3)"), "ok:3");
  // A statement that changes no rows answers 0, not the previous insert's count.
  EXPECT_EQ(exec("CREATE TABLE u (id)"), "ok:0");
  EXPECT_EQ(exec("ALTER TABLE t ADD COLUMN extra"), "ok:0");
  EXPECT_EQ(exec("UPDATE t SET n = n + 1 WHERE n > 1"), "ok:2");
  EXPECT_EQ(exec("SELECT * FROM t"), "err:Execute returned results - did you mean to call query?");
  // A second statement in the text would never run; it is refused whole.
  EXPECT_EQ(exec("DELETE FROM t; DROP TABLE t"), "err:Multiple statements provided");
  EXPECT_EQ(query("SELECT count(*) AS n FROM t"), R"(ok:[{"n":3}])");
  // Trailing separators and comments are not a second statement.
  EXPECT_EQ(exec("DELETE FROM t WHERE id = 'a' ; -- done\n /* really */ ;"), "ok:1");
  EXPECT_EQ(exec("INSERT INTO nowhere VALUES (1)"), "err:no such table: nowhere");
  EXPECT_EQ(query("SELEC 1"), "err:near \"SELEC\": syntax error");
}

TEST_F(DbCommands, BatchTakesBothStatementShapesInOneTransaction) {
  ASSERT_EQ(exec("CREATE TABLE t (id TEXT PRIMARY KEY, n)"), "ok:0");
  EXPECT_EQ(batch(R"j([
      {"sql": "INSERT INTO t VALUES (?, ?)", "params": ["a", 1], "other": "ignored"},
      ["INSERT INTO t VALUES (?, ?)", ["b", 2]],
      ["INSERT INTO t VALUES ('c', 3)"],
      {"sql": "UPDATE t SET n = n * 10"},
      {"sql": "INSERT INTO t VALUES (?, ?)", "rows": [["d", 4], ["e", {"x": 5}]]},
      {"rows": [["f", 6]], "sql": "INSERT INTO t VALUES (?, ?)"},
      {"sql": "INSERT INTO t VALUES (?, ?)", "rows": []}
    ])j"),
            "ok:9");
  EXPECT_EQ(batch("[]"), "ok:0");
  EXPECT_EQ(query("SELECT id, n FROM t ORDER BY id"),
            R"(ok:[{"id":"a","n":10},{"id":"b","n":20},{"id":"c","n":30},{"id":"d","n":4},{"id":"e","n":"{\"x\":5}"},)"
            R"({"id":"f","n":6}])");
}

// The compact form of a bulk write: a statement run once per row of `rows`.
// A row that fails undoes the whole batch and names the statement.
TEST_F(DbCommands, BatchRowsRunOncePerRowAllOrNothing) {
  ASSERT_EQ(exec("CREATE TABLE t (id TEXT PRIMARY KEY, n)"), "ok:0");
  const std::string insert = R"j("INSERT INTO t VALUES (?, ?)")j";
  struct Case {
    std::string stmts;
    std::string answer;
  } cases[] = {
      {R"j([["INSERT INTO t VALUES ('z', 0)"], {"sql": )j" + insert + R"j(, "rows": [["a", 1], ["b", 2], ["a", 3]]}])j",
       "err:UNIQUE constraint failed: t.id \xE2\x80\x94 SQL: INSERT INTO t VALUES (?, ?)"},
      {R"([{"sql": )" + insert + R"(, "rows": [["a", 1], ["b"]]}])",
       "err:Wrong number of parameters passed to query. Got 1, needed 2 \xE2\x80\x94 SQL: INSERT INTO t VALUES (?, ?)"},
      // The same through the general decoder (a nested value sends it there).
      {R"([{"sql": )" + insert + R"(, "rows": [["a", [1]], ["a", 2]]}])",
       "err:UNIQUE constraint failed: t.id \xE2\x80\x94 SQL: INSERT INTO t VALUES (?, ?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stmts);
    EXPECT_EQ(batch(c.stmts), c.answer);
    EXPECT_EQ(query("SELECT count(*) AS n FROM t"), R"(ok:[{"n":0}])");
  }
  // Upserts of one id in one run keep the last row, as separate statements do.
  EXPECT_EQ(batch(R"j([{"sql": "INSERT INTO t VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET n = excluded.n", )j"
                  R"j("rows": [["a", 1], ["a", 2]]}])j"),
            "ok:2");
  EXPECT_EQ(query("SELECT id, n FROM t"), R"(ok:[{"id":"a","n":2}])");
}

// A bulk batch raises the page cache, which stays raised for the next chunk
// and comes back to the connection's own size once the commands pause,
// whether the batch committed or failed. Ordinary batches leave it alone.
TEST_F(DbCommands, BulkBatchesKeepALargerCacheUntilThePause) {
  ASSERT_EQ(exec("CREATE TABLE t (id INTEGER PRIMARY KEY, s)"), "ok:0");
  auto cache_size = [&] {
    auto guard = vault_.lock();
    auto inner = guard->inner();
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2((*inner)->db.get(), "PRAGMA cache_size", -1, &raw, nullptr);
    Statement stmt(raw);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : 0;
  };
  int64_t before = cache_size();
  ASSERT_NE(before, 0);
  auto rows = [](int from, int count, bool duplicate) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
      text += (i > from ? ",[" : "[") + std::to_string(duplicate && i == from + count - 1 ? from : i) + ",\"x\"]";
    }
    return R"j([{"sql": "INSERT INTO t VALUES (?, ?)", "rows": [)j" + text + "]}]";
  };
  EXPECT_EQ(batch(rows(0, 100, false)), "ok:100");
  EXPECT_EQ(cache_size(), before);
  for (bool duplicate : {false, true}) {
    EXPECT_EQ(batch(rows(1000, 500, duplicate)),
              duplicate ? "err:UNIQUE constraint failed: t.id \xE2\x80\x94 SQL: INSERT INTO t VALUES (?, ?)" : "ok:500");
    EXPECT_LT(cache_size(), before);  // sizes in KiB are negative: larger
    on_commands_idle(vault_);
    EXPECT_EQ(cache_size(), before);
    ASSERT_EQ(exec("DELETE FROM t WHERE id >= 1000"), duplicate ? "ok:0" : "ok:500");
  }
}

// Texts that are not well-formed JSON are left to the general decoder, which
// refuses them as always, and nothing runs.
TEST_F(DbCommands, MalformedBatchTextIsRefusedWhole) {
  ASSERT_EQ(exec("CREATE TABLE t (id)"), "ok:0");
  const char* params[] = {
      "\"\xFF\"",           // not UTF-8
      "\"\xED\xA0\x80\"",  // an encoded surrogate
      "\"\xC0\xAF\"",       // an overlong form
      R"("\ud800")",        // a surrogate escape without its pair
      R"("\udc00\ud800")",  // a pair in the wrong order
      R"("\x")",            // an escape JSON does not have
      "\"a\tb\"",            // a raw control character
      "1e400",              // out of a double's range
      "01",
      "1.",
      "-",
      "tru",
  };
  for (const char* p : params) {
    SCOPED_TRACE(p);
    std::string args = std::string(R"j({"stmts":[["INSERT INTO t VALUES ('a')"], ["INSERT INTO t VALUES (?)", [)j") + p +
                       "]]]}";
    EXPECT_FALSE(read_batch_args(args).has_value());
    EXPECT_EQ(call("db_batch", args).rfind("err:invalid args `args` for command `db_batch`: ", 0), 0u);
  }
  EXPECT_EQ(query("SELECT count(*) AS n FROM t"), R"(ok:[{"n":0}])");
}

TEST_F(DbCommands, FailedBatchLeavesNothingAndNamesTheStatement) {
  ASSERT_EQ(exec("CREATE TABLE t (id TEXT PRIMARY KEY, n)"), "ok:0");
  ASSERT_EQ(exec("INSERT INTO t VALUES ('a', 1)"), "ok:1");
  EXPECT_EQ(batch(R"j([
      ["UPDATE t SET n = 99"],
      ["INSERT INTO t VALUES ('b', 2)"],
      ["INSERT INTO t VALUES ('a', 3)"],
      ["INSERT INTO t VALUES ('c', 4)"]
    ])j"),
            "err:UNIQUE constraint failed: t.id \xE2\x80\x94 SQL: INSERT INTO t VALUES ('a', 3)");
  EXPECT_EQ(query("SELECT id, n FROM t"), R"(ok:[{"id":"a","n":1}])");
  // The connection is usable afterwards: no transaction was left open.
  EXPECT_EQ(batch(R"j([["INSERT INTO t VALUES ('b', 2)"]])j"), "ok:1");
  EXPECT_EQ(batch(R"j([["INSERT INTO t (id) VALUES (?)", [1, 2]]])j"),
            "err:Wrong number of parameters passed to query. Got 2, needed 1 \xE2\x80\x94 SQL: INSERT INTO t (id) VALUES (?)");
}

TEST_F(DbCommands, BatchStatementsThatDoNotDecodeRunNothing) {
  ASSERT_EQ(exec("CREATE TABLE t (id TEXT PRIMARY KEY)"), "ok:0");
  const std::string prefix = "err:invalid args `stmts` for command `db_batch`: ";
  struct Case {
    const char* stmts;
    const char* reason;
  } cases[] = {
      {R"j([["INSERT INTO t VALUES ('a')"], {"params": []}])j", "missing field `sql`"},
      {R"j([[]])j", "invalid length 0, expected [sql] or [sql, params]"},
      {R"j([["SELECT 1", [], 3]])j", "invalid length 3, expected [sql] or [sql, params]"},
      {R"j([{"sql": 1}])j", "invalid type: integer `1`, expected a string"},
      {R"j([{"sql": "SELECT 1", "params": {}}])j", "invalid type: map, expected a sequence"},
      {R"j([{"sql": "SELECT 1", "params": null}])j", "invalid type: null, expected a sequence"},
      {R"j(["SELECT 1"])j", "invalid type: string \"SELECT 1\", expected a statement {sql, params} or [sql, params]"},
      {R"j({"sql": "SELECT 1"})j", "invalid type: map, expected a sequence"},
      {R"j([{"sql": "SELECT ?", "params": [1], "rows": [[1]]}])j", "`params` and `rows` both given, expected one of them"},
      {R"j([{"sql": "SELECT ?", "rows": {}}])j", "invalid type: map, expected a sequence"},
      {R"j([{"sql": "SELECT ?", "rows": [[1], 2]}])j", "invalid type: integer `2`, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(batch(c.stmts), prefix + c.reason) << c.stmts;
  EXPECT_EQ(query("SELECT count(*) AS n FROM t"), R"(ok:[{"n":0}])");
}

// The usual requests are read straight from their text; the values must be
// those the general decoder gives. Each case goes in one batch and is read
// back; the reader must have taken it, or left it for the cases it leaves to
// the general decoder.
TEST_F(DbCommands, BatchValuesReadFromTheTextAsTheGeneralDecoderReadsThem) {
  ASSERT_EQ(exec("CREATE TABLE v (k INTEGER PRIMARY KEY, x)"), "ok:0");
  struct Case {
    const char* param;     // JSON text of the one parameter
    bool direct;           // read without the general decoder
    const char* expected;  // the stored value's type and value
  } cases[] = {
      {"null", true, R"({"t":"null","v":null})"},
      {"true", true, R"({"t":"integer","v":1})"},
      {"false", true, R"({"t":"integer","v":0})"},
      {"-0", true, R"({"t":"integer","v":0})"},
      {"-0.0", true, R"({"t":"real","v":-0.0})"},
      {"9223372036854775807", true, R"({"t":"integer","v":9223372036854775807})"},
      {"-9223372036854775808", true, R"({"t":"integer","v":-9223372036854775808})"},
      // Past the signed range: the nearest double, whichever way it is written.
      {"9223372036854775808", true, R"({"t":"real","v":9223372036854775808.0})"},
      {"18446744073709551616", true, R"({"t":"real","v":18446744073709551616.0})"},
      {"-9223372036854775809", true, R"({"t":"real","v":-9223372036854775808.0})"},
      {"123456789012345678901234567890", true, R"({"t":"real","v":1.2345678901234568e+29})"},
      {"1E+2", true, R"({"t":"real","v":100.0})"},
      {"-1.5e-3", true, R"({"t":"real","v":-0.0015})"},
      {"0.1", true, R"({"t":"real","v":0.1})"},
      // Too small for a double: zero, as the general decoder rounds it.
      {"1e-400", false, R"({"t":"real","v":0.0})"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", true, R"({"t":"text","v":"a\"b\\c/d\b\f\n\r\t"})"},
      {R"("\u00e9\u20AC\ud83d\ude00")", true, "{\"t\":\"text\",\"v\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}"},
      {"\"\xC3\xA9\xF0\x9F\x98\x80\"", true, "{\"t\":\"text\",\"v\":\"\xC3\xA9\xF0\x9F\x98\x80\"}"},
      {R"("\u0000x")", true, R"({"t":"text","v":"\u0000x"})"},
      {R"("")", true, R"({"t":"text","v":""})"},
      {R"("0123456789abcdefghij\u0041")", true, R"({"t":"text","v":"0123456789abcdefghijA"})"},
      // Nested values are the general decoder's: compact JSON, keys sorted.
      {R"({"b": 1, "a": [true]})", false, R"({"t":"text","v":"{\"a\":[true],\"b\":1}"})"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    ++k;
    std::string args = R"j({"stmts":[["INSERT INTO v VALUES (?, ?)", [)j" + std::to_string(k) + ", " + c.param + "]]]}";
    EXPECT_EQ(read_batch_args(args).has_value(), c.direct);
    ASSERT_EQ(call("db_batch", args), "ok:1");
    EXPECT_EQ(query("SELECT typeof(x) AS t, x AS v FROM v WHERE k = ?", "[" + std::to_string(k) + "]"),
              std::string("ok:[") + c.expected + "]");
  }
}

// The batch owns its transaction: a statement inside that would commit its
// first half, roll part of it back or open another is refused before anything
// runs, with the batch's own text, and the connection stays usable.
TEST_F(DbCommands, BatchRefusesTransactionStatements) {
  ASSERT_EQ(exec("CREATE TABLE t (id TEXT PRIMARY KEY)"), "ok:0");
  const char* statements[] = {
      "BEGIN", "BEGIN IMMEDIATE", "COMMIT", "END", "END TRANSACTION", "ROLLBACK",
      "SAVEPOINT s", "RELEASE s", "RELEASE SAVEPOINT s", "ROLLBACK TO s", " /* c */ commit;",
  };
  for (const char* sql : statements) {
    json stmts = json::array({json::array({"INSERT INTO t VALUES ('a')"}), json::array({sql}),
                              json::array({"INSERT INTO t VALUES ('b')"})});
    EXPECT_EQ(batch(stmts.dump()), std::string("err:") + kBatchTransactionStatement + " \xE2\x80\x94 SQL: " + sql) << sql;
    EXPECT_EQ(query("SELECT count(*) AS n FROM t"), R"(ok:[{"n":0}])") << sql;
  }
  EXPECT_EQ(batch(R"j([["INSERT INTO t VALUES ('a')"], ["INSERT INTO t VALUES ('b')"]])j"), "ok:2");
  // Outside batches the page's single statements keep working as before.
  EXPECT_EQ(exec("BEGIN"), "ok:0");
  EXPECT_EQ(exec("ROLLBACK"), "ok:0");
}

// Shortens the page's time limit for one test.
struct TimeLimit {
  explicit TimeLimit(std::chrono::milliseconds limit) : saved(page_sql_time_limit()) { set_page_sql_time_limit(limit); }
  ~TimeLimit() { set_page_sql_time_limit(saved); }
  std::chrono::milliseconds saved;
};

// The clock is read only where a program jumps: a statement of costly terms
// one after another is bounded by its size instead.
TEST_F(DbCommands, StatementsWithoutLoopsAreBoundedBySize) {
  ASSERT_EQ(exec(R"(CREATE TABLE "t" ("id" TEXT PRIMARY KEY, "v"))"), "ok:0");
  ASSERT_EQ(exec(R"(INSERT INTO t VALUES ('a', 'texte'))"), "ok:1");
  const std::string too_large = std::string("err:") + kPageSqlTooLarge;
  auto columns = [](int n) {
    std::string sql = "SELECT 0 AS c";
    for (int i = 0; i < n; ++i) sql += ", length(upper(hex(v))) AS c" + std::to_string(i);
    return sql + " FROM t";
  };
  auto head = [](const std::string& answer) { return answer.substr(0, 80); };
  // Over a thousand costly terms: refused before anything runs, whichever
  // command carries them; a few hundred still run.
  EXPECT_EQ(head(query(columns(1500))), too_large);
  EXPECT_EQ(head(batch(json::array({json::array({columns(1500)})}).dump())),
            head(too_large + " \xE2\x80\x94 SQL: " + columns(1500)));
  std::string some = query(columns(300));
  EXPECT_EQ(head(some), head(R"(ok:[{"c":0,"c0":10,"c1":10,"c10":10,"c100":10,"c101":10,"c102":10,"c103":10,"c104":10)"));
  EXPECT_EQ(query("SELECT 1 AS n" + std::string(2 << 20, ' ')), too_large);
  // Each term handles 16 MiB at most.
  EXPECT_EQ(query("SELECT length(zeroblob(16777216)) AS n"), R"(ok:[{"n":16777216}])");
  EXPECT_EQ(query("SELECT length(zeroblob(16777217)) AS n"), "err:string or blob too big");
  EXPECT_EQ(query("SELECT length(hex(zeroblob(9000000))) AS n"), "err:string or blob too big");
  // One call of these compares two texts at every place: refused.
  for (const char* sql : {"SELECT instr('aaa', 'a') AS n", "SELECT replace('aaa', 'a', 'b') AS n",
                          "SELECT trim('xax', 'x') AS n", "SELECT ltrim(' a') AS n", "SELECT rtrim('a ') AS n",
                          "SELECT 'abc' LIKE 'a%' AS n", "SELECT 'abc' GLOB 'a*' AS n",
                          "SELECT json_patch('{}', '{}') AS n"}) {
    EXPECT_NE(query(sql).find("authoriz"), std::string::npos) << sql;
  }
  // A value of several megabytes is written and read back whole, as JSON in
  // a bulk write would be.
  std::string big(5 << 20, 'x');
  ASSERT_EQ(batch(json::array({json::array({"INSERT INTO t VALUES (?, ?)", json::array({"b", big})})}).dump()), "ok:1");
  EXPECT_EQ(query("SELECT length(v) AS n FROM t WHERE id = 'b'"), "ok:[{\"n\":" + std::to_string(big.size()) + "}]");

  // The vault's own statements keep SQLite's limits.
  auto guard = vault_.lock();
  ASSERT_TRUE(guard);
  auto inner = guard->inner();
  ASSERT_TRUE(inner);
  sqlite3* db = (*inner)->db.get();
  EXPECT_GT(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1), 16 << 20);
  EXPECT_GT(sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, -1), 4096);
  EXPECT_GT(sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, -1), 1 << 20);
}

TEST_F(DbCommands, AuthorizerRefusesWhatPageSqlMustNotDo) {
  ASSERT_EQ(exec(R"(CREATE TABLE "t" ("id" TEXT PRIMARY KEY, "label"))"), "ok:0");
  TimeLimit limit(std::chrono::milliseconds(300));
  fs::path other = home_ / "autre.db";
  const std::string attach = "ATTACH DATABASE '" + other.native() + "' AS autre";
  const std::string vacuum_into = "VACUUM INTO '" + (home_ / "copie.db").native() + "'";
  const std::string runaway = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
  // SQLite words its refusals in several ways, all of them with this in.
  const std::string not_authorized = "authoriz";
  enum Via { kExec, kQuery, kBatch };
  struct Hostile {
    Via via;
    std::string sql;
    std::string answer;  // found in the failure text
  } hostile[] = {
      {kExec, attach, not_authorized},
      {kExec, "DETACH DATABASE main", not_authorized},
      {kExec, "VACUUM", not_authorized},
      {kExec, vacuum_into, not_authorized},
      {kExec, "PRAGMA writable_schema=1", not_authorized},
      {kExec, "PRAGMA journal_mode=DELETE", not_authorized},
      {kExec, "PRAGMA synchronous=OFF", not_authorized},
      {kExec, "PRAGMA foreign_keys=ON", not_authorized},
      {kQuery, "SELECT load_extension('libm.so.6')", not_authorized},
      {kQuery, "PRAGMA journal_mode", not_authorized},
      {kQuery, "SELECT * FROM pragma_journal_mode", not_authorized},
      {kQuery, "PRAGMA compile_options", not_authorized},
      // A live library address out, then a pointer of the caller's choice in.
      {kQuery, "SELECT fts3_tokenizer('simple')", not_authorized},
      {kQuery, "SELECT FTS3_Tokenizer('evil', X'4141414141414141')", not_authorized},
      {kQuery, "SELECT quote(fts3_tokenizer('porter')) AS p", not_authorized},
      {kBatch, "SELECT fts3_tokenizer('evil', X'4141414141414141')",
       " \xE2\x80\x94 SQL: SELECT fts3_tokenizer('evil', X'4141414141414141')"},
      // Runs until the time limit stops it, whichever command carries it.
      {kQuery, runaway, std::string("err:") + kPageSqlTooLong},
      {kExec, "INSERT INTO t SELECT x, x FROM (" + runaway.substr(0, runaway.find(" SELECT count")) + " SELECT x FROM c)",
       std::string("err:") + kPageSqlTooLong},
      {kBatch, runaway, std::string("err:") + kPageSqlTooLong + " \xE2\x80\x94 SQL: " + runaway},
      // Refused inside a batch, after a write: the write is rolled back.
      {kBatch, "PRAGMA writable_schema=ON", "err:not authorized \xE2\x80\x94 SQL: PRAGMA writable_schema=ON"},
  };
  for (const auto& h : hostile) {
    SCOPED_TRACE(h.sql);
    std::string answer;
    if (h.via == kExec) answer = exec(h.sql);
    if (h.via == kQuery) answer = query(h.sql);
    if (h.via == kBatch) {
      answer = batch(json::array({json::array({"INSERT INTO t VALUES ('x', 1)"}), json::array({h.sql})}).dump());
    }
    EXPECT_EQ(answer.rfind("err:", 0), 0u) << answer;
    EXPECT_NE(answer.find(h.answer), std::string::npos) << answer;
    // The connection answers the next command at once, and nothing stayed.
    EXPECT_EQ(query("SELECT count(*) AS n FROM t"), R"(ok:[{"n":0}])");
  }
  EXPECT_FALSE(fs::exists(other));
  EXPECT_FALSE(fs::exists(home_ / "copie.db"));

  // With the function refused and its two-argument form off, an fts3 table
  // can only name the tokenizers SQLite was built with.
  EXPECT_EQ(exec("CREATE VIRTUAL TABLE f USING fts3(a, tokenize=evil)"), "err:unknown tokenizer: evil");
  EXPECT_EQ(exec("CREATE VIRTUAL TABLE g USING fts3(a, tokenize=porter)"), "ok:0");
  EXPECT_EQ(exec("INSERT INTO g VALUES ('révisions rapides')"), "ok:1");
  EXPECT_EQ(query("SELECT a FROM g WHERE g MATCH 'rapide'"), R"(ok:[{"a":"révisions rapides"}])");

  // The store's reads of a table's shape stay allowed, in both spellings.
  EXPECT_EQ(query(R"(PRAGMA table_info("t"))"),
            R"(ok:[{"cid":0,"dflt_value":null,"name":"id","notnull":0,"pk":1,"type":"TEXT"},)"
            R"({"cid":1,"dflt_value":null,"name":"label","notnull":0,"pk":0,"type":""}])");
  EXPECT_EQ(query("SELECT name FROM pragma_table_info('t') ORDER BY cid"), R"(ok:[{"name":"id"},{"name":"label"}])");
  EXPECT_EQ(query("PRAGMA index_list(t)").rfind("ok:[{", 0), 0u);

  // The authorizer only covers page SQL: the vault's own statements on the
  // same connection run as before, and the connection keeps its safety flags.
  auto guard = vault_.lock();
  ASSERT_TRUE(guard);
  auto inner = guard->inner();
  ASSERT_TRUE(inner);
  sqlite3* db = (*inner)->db.get();
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  int defensive = -1, load_extension = -1, tokenizer = -1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &load_extension);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, -1, &tokenizer);
  EXPECT_EQ(defensive, 1);
  EXPECT_EQ(load_extension, 0);
  EXPECT_EQ(tokenizer, 0);
  // Nor does the time limit outlive the page's command: with no time at all
  // left, a leftover handler would stop this at once.
  set_page_sql_time_limit(std::chrono::milliseconds(0));
  const char* long_sql =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 100000) SELECT count(*) FROM c";
  EXPECT_EQ(sqlite3_exec(db, long_sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

// Column snapshots run on read-only connections kept between reads. A kept
// connection must come back to the next read as it was first given: the same
// refusals and time limit, the latest committed rows, nothing the last read
// left behind.
TEST_F(DbCommands, SnapshotReadersKeepTheirProtectionsAcrossReads) {
  ASSERT_EQ(exec(R"(CREATE TABLE "t" ("id" TEXT PRIMARY KEY, "n"))"), "ok:0");
  ASSERT_EQ(exec("INSERT INTO t VALUES ('a', 1), ('b', 2)"), "ok:2");
  auto columns = [&](const std::string& sql) { return db_query_columns(vault_, sql, json::array()); };
  auto same_rows = [&](const std::string& sql, const std::string& expected) {
    auto got = columns(sql);
    auto want = columns(expected);
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(want) << want.error();
    EXPECT_EQ(*got, *want) << sql;
  };
  TimeLimit limit(std::chrono::milliseconds(300));
  const std::string attach = "ATTACH DATABASE '" + (home_ / "autre.db").native() + "' AS autre";
  const std::string runaway = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
  struct Refused {
    std::string sql;
    std::string text;
  } refused[] = {
      {"DELETE FROM t RETURNING id", "readonly"},
      {"INSERT INTO t VALUES ('c', 3) RETURNING id", "readonly"},
      {attach, "authoriz"},
      {"PRAGMA journal_mode", "authoriz"},
      {"SELECT load_extension('libm.so.6')", "authoriz"},
      {runaway, kPageSqlTooLong},
  };
  // Several rounds: from the second on, every read runs on a kept connection.
  for (int round = 0; round < 3; ++round) {
    for (const auto& r : refused) {
      SCOPED_TRACE(r.sql);
      auto answer = columns(r.sql);
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.error().find(r.text), std::string::npos) << answer.error();
    }
    same_rows("SELECT count(*) AS n FROM t", "SELECT 2 AS n");
  }
  EXPECT_FALSE(fs::exists(home_ / "autre.db"));
  EXPECT_EQ(query("SELECT count(*) AS n FROM t"), R"(ok:[{"n":2}])");

  // A transaction opened through a snapshot would keep its connection on the
  // rows of that moment; a TEMP view would hide the table from later reads.
  ASSERT_TRUE(columns("BEGIN"));
  same_rows("SELECT count(*) AS n FROM t", "SELECT 2 AS n");
  ASSERT_EQ(exec("INSERT INTO t VALUES ('c', 3)"), "ok:1");
  same_rows("SELECT count(*) AS n FROM t", "SELECT 3 AS n");
  auto view = columns("CREATE TEMP VIEW t AS SELECT 'x' AS id, 99 AS n");
  ASSERT_TRUE(view) << view.error();
  same_rows("SELECT sum(n) AS n FROM t", "SELECT 6 AS n");
  ASSERT_EQ(exec("DELETE FROM t WHERE id = 'a'"), "ok:1");
  same_rows("SELECT sum(n) AS n FROM t", "SELECT 5 AS n");
}

// Reads side by side on the command pool, of several shapes (the same
// column holding reals in one read and integers in the next), each answer the
// body the same read gives alone on a thread of its own.
TEST_F(DbCommands, SnapshotsSideBySideGiveEachReadItsOwnRows) {
  ASSERT_EQ(exec(R"(CREATE TABLE "t" ("id" TEXT PRIMARY KEY, "n", "label"))"), "ok:0");
  ASSERT_EQ(exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 3000) "
                 "INSERT INTO t SELECT printf('id-%05d', x), x, CASE WHEN x % 7 = 0 THEN NULL ELSE 'étiquette ' || (x % 5) END "
                 "FROM c"),
            "ok:3000");
  const std::string reads[] = {
      "SELECT * FROM t WHERE n % 4 = 0",
      "SELECT n * 1.5 AS n, label FROM t WHERE n % 4 = 1",
      "SELECT n, id FROM t WHERE n % 4 = 2",
      "SELECT label, n * 1.5 AS n, id, n AS m FROM t ORDER BY id DESC",
      "SELECT * FROM t WHERE n > 2990",
      "SELECT n FROM t WHERE n < 0",
  };
  constexpr size_t kReads = std::size(reads);
  std::string alone[kReads];
  for (size_t i = 0; i < kReads; ++i) {
    std::thread([&, i] {
      auto body = db_query_columns(vault_, reads[i], json::array());
      alone[i] = body ? *body : "err:" + body.error();
    }).join();
    ASSERT_EQ(alone[i].rfind("err:", 0), std::string::npos) << alone[i];
  }
  constexpr size_t kCalls = 60;
  std::vector<std::string> answers(kCalls);
  {
    ThreadExecutor pool(4);
    Dispatcher dispatcher(table_, Context{vault_, *app_}, pool, pool);
    for (size_t k = 0; k < kCalls; ++k) {
      std::string args = json{{"sql", reads[k % kReads]}, {"params", json::array()}}.dump();
      dispatcher.dispatch("db_query_columns", args, [&answers, k](Outcome o) {
        answers[k] = o ? o->text : "err:" + o.error();
      });
    }
  }  // the pool finishes every call before it ends
  // Compared whole; a difference names the read rather than printing bodies.
  for (size_t k = 0; k < kCalls; ++k) EXPECT_TRUE(answers[k] == alone[k % kReads]) << reads[k % kReads];
}

// A write spanning several requests, sent as the window `fenetre` sends it.
class DbWrite : public DbCommands {
 protected:
  std::string from(const std::string& fenetre, const std::string& name, const std::string& args = "{}") {
    std::string answer = "unanswered";
    dispatcher_->dispatch(
        name, args, [&](Outcome o) { answer = o ? "ok:" + o->text : "err:" + o.error(); }, fenetre);
    return answer;
  }
  uint64_t begin(const std::string& fenetre = "main") {
    std::string answer = from(fenetre, "db_write_begin");
    EXPECT_EQ(answer.rfind("ok:", 0), 0u) << answer;
    return answer.rfind("ok:", 0) == 0 ? std::stoull(answer.substr(3)) : 0;
  }
  std::string chunk(uint64_t id, const std::string& stmts, const std::string& fenetre = "main") {
    return from(fenetre, "db_write_chunk", R"({"ecriture":)" + std::to_string(id) + R"(,"stmts":)" + stmts + "}");
  }
  std::string end(const char* how, uint64_t id, const std::string& fenetre = "main") {
    return from(fenetre, how, R"({"ecriture":)" + std::to_string(id) + "}");
  }
  std::string rows() { return query("SELECT count(*) AS n FROM t"); }
  void SetUp() override {
    DbCommands::SetUp();
    ASSERT_EQ(exec(R"(CREATE TABLE "t" ("id" TEXT PRIMARY KEY, "v"))"), "ok:0");
  }
  static constexpr const char* kTwo = R"j([{"sql":"INSERT INTO t VALUES (?, ?)","rows":[["a",1],["b",2]]}])j";
  static constexpr const char* kTwoMore = R"j([{"sql":"INSERT INTO t VALUES (?, ?)","rows":[["c",3],["d",4]]}])j";
  const std::string occupee = std::string("err:") + kEcritureOccupee;
  const std::string inconnue = std::string("err:") + kEcritureInconnue;
};

TEST_F(DbWrite, ChunksStayOnlyOnCommit) {
  uint64_t id = begin();
  EXPECT_EQ(chunk(id, kTwo), "ok:2");
  EXPECT_EQ(chunk(id, kTwoMore), "ok:2");
  // Nothing else lands inside the open write, from any window.
  EXPECT_EQ(exec("INSERT INTO t VALUES ('x', 0)"), occupee);
  EXPECT_EQ(batch(R"j([["INSERT INTO t VALUES ('y', 0)"]])j"), occupee);
  EXPECT_EQ(query("SELECT 1 AS n"), occupee);
  EXPECT_EQ(from("main", "db_write_begin"), occupee);
  // Another window can neither feed nor end it.
  EXPECT_EQ(chunk(id, R"([["DELETE FROM t"]])", "autre"), inconnue);
  EXPECT_EQ(end("db_write_rollback", id, "autre"), "ok:null");
  EXPECT_EQ(end("db_write_commit", id), "ok:null");
  EXPECT_EQ(rows(), R"(ok:[{"n":4}])");
  EXPECT_EQ(end("db_write_commit", id), inconnue);

  // The usual order of keys is read straight from the text; another order the general way, alike.
  id = begin();
  EXPECT_EQ(from("main", "db_write_chunk", R"j({"stmts":[["DELETE FROM t WHERE id = 'a'"]],"ecriture":)j" +
                                               std::to_string(id) + "}"),
            "ok:1");
  EXPECT_EQ(end("db_write_rollback", id), "ok:null");
  EXPECT_EQ(rows(), R"(ok:[{"n":4}])");
  EXPECT_EQ(end("db_write_rollback", id), "ok:null");  // already over: nothing to undo
  EXPECT_EQ(exec("DELETE FROM t"), "ok:4");
}

TEST_F(DbWrite, EveryWayOfEndingEarlyLeavesNoRow) {
  const std::string dup = R"j([{"sql":"INSERT INTO t VALUES (?, ?)","rows":[["e",5],["a",9]]}])j";
  struct Case {
    const char* name;
    std::function<std::string(uint64_t)> end;
    std::string answer;  // prefix of the last request's answer
  } cases[] = {
      {"the last chunk fails", [&](uint64_t id) { return chunk(id, dup); },
       "err:UNIQUE constraint failed: t.id \xE2\x80\x94 SQL: INSERT INTO t VALUES (?, ?)"},
      {"a transaction statement in a chunk", [this](uint64_t id) { return chunk(id, R"([["COMMIT"]])"); },
       std::string("err:") + kBatchTransactionStatement},
      {"rolled back", [this](uint64_t id) { return end("db_write_rollback", id); }, "ok:null"},
      {"its window goes", [this](uint64_t) {
         from("autre", "db_write_begin");  // refused: one write at a time
         dispatcher_->window_gone("autre");  // not its window: nothing happens
         if (rows() != occupee) return std::string("still open expected");
         dispatcher_->window_gone("main");
         return std::string("ok:gone");
       }, "ok:gone"},
      {"another vault opened", [this](uint64_t) {
         fs::create_directories(home_ / "autre");
         std::string other = call("vault_open", json{{"root", (home_ / "autre").native()}}.dump());
         return call("vault_open", json{{"root", root_.native()}}.dump()).substr(0, 3) + other.substr(0, 3);
       }, "ok:ok:"},
  };
  for (auto& c : cases) {
    uint64_t id = begin();
    ASSERT_EQ(chunk(id, kTwo), "ok:2") << c.name;
    std::string answer = c.end(id);
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.name << ": " << answer;
    EXPECT_EQ(rows(), R"(ok:[{"n":0}])") << c.name;
    EXPECT_EQ(chunk(id, kTwoMore), inconnue) << c.name;
  }
}

TEST_F(DbWrite, TheTimeLimitCountsPerChunkAndUndoesTheWhole) {
  TimeLimit limit(std::chrono::milliseconds(300));
  uint64_t id = begin();
  ASSERT_EQ(chunk(id, kTwo), "ok:2");
  // Longer than the limit in all: each chunk is under it.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(chunk(id, kTwoMore), "ok:2");
  const std::string runaway =
      "INSERT INTO t SELECT x, x FROM (WITH RECURSIVE c(x) AS (SELECT 10 UNION ALL SELECT x+1 FROM c) "
      "SELECT x FROM c WHERE x < 0)";
  std::string answer = chunk(id, json::array({json::array({runaway})}).dump());
  EXPECT_EQ(answer, std::string("err:") + kEcritureTropLongue + " \xE2\x80\x94 SQL: " + runaway);
  EXPECT_EQ(rows(), R"(ok:[{"n":0}])");
  EXPECT_EQ(end("db_write_commit", id), inconnue);
}

TEST_F(DbWrite, AWindowOpeningTheSameVaultLeavesTheWriteInPlace) {
  uint64_t id = begin();
  ASSERT_EQ(chunk(id, kTwo), "ok:2");
  std::string opened = from("atelier", "vault_open", json{{"root", root_.native()}}.dump());
  ASSERT_EQ(opened.rfind("ok:", 0), 0u) << opened;
  EXPECT_EQ(chunk(id, kTwoMore), "ok:2");
  EXPECT_EQ(end("db_write_commit", id), "ok:null");
  EXPECT_EQ(rows(), R"(ok:[{"n":4}])");
}

// A suite of batches: each chunk commits on its own, in the order sent; after
// one fails, none of the chunks already sent behind it runs.
class DbLots : public DbWrite {
 protected:
  uint64_t begin_lots(const std::string& fenetre = "main") {
    std::string answer = from(fenetre, "db_lots_begin");
    EXPECT_EQ(answer.rfind("ok:", 0), 0u) << answer;
    return answer.rfind("ok:", 0) == 0 ? std::stoull(answer.substr(3)) : 0;
  }
  std::string lot(uint64_t suite, const std::string& stmts, const std::string& fenetre = "main") {
    return from(fenetre, "db_lots_chunk", R"({"suite":)" + std::to_string(suite) + R"(,"stmts":)" + stmts + "}");
  }
  static constexpr const char* kDup = R"j([{"sql":"INSERT INTO t VALUES (?, ?)","rows":[["e",5],["a",9]]}])j";
  const std::string interrompus = std::string("err:") + kLotsInterrompus;
};

TEST_F(DbLots, EachChunkStaysAndNoneRunsAfterAFailure) {
  uint64_t suite = begin_lots();
  EXPECT_EQ(lot(suite, kTwo), "ok:2");
  // Committed at its answer: another request sees it, and may write between chunks.
  EXPECT_EQ(rows(), R"(ok:[{"n":2}])");
  EXPECT_EQ(exec("INSERT INTO t VALUES ('x', 0)"), "ok:1");
  // Another window can neither feed nor end it.
  EXPECT_EQ(lot(suite, kTwoMore, "autre"), interrompus);
  EXPECT_EQ(from("autre", "db_lots_end", R"({"suite":)" + std::to_string(suite) + "}"), "ok:null");
  EXPECT_EQ(lot(suite, kDup).rfind("err:UNIQUE constraint failed: t.id", 0), 0u);
  // The chunk sent behind the failed one is refused unrun; the chunks before stay.
  EXPECT_EQ(lot(suite, kTwoMore), interrompus);
  EXPECT_EQ(rows(), R"(ok:[{"n":3}])");
  EXPECT_EQ(from("main", "db_lots_end", R"({"suite":)" + std::to_string(suite) + "}"), "ok:null");

  // Ended by its owner, or another key order read the general way.
  suite = begin_lots();
  EXPECT_EQ(from("main", "db_lots_chunk", R"j({"stmts":[["DELETE FROM t WHERE id = 'x'"]],"suite":)j" +
                                              std::to_string(suite) + "}"),
            "ok:1");
  EXPECT_EQ(from("main", "db_lots_end", R"({"suite":)" + std::to_string(suite) + "}"), "ok:null");
  EXPECT_EQ(lot(suite, kTwoMore), interrompus);
  EXPECT_EQ(rows(), R"(ok:[{"n":2}])");
}

TEST_F(DbLots, TheSuiteEndsWithItsWindowOrAWriteHoldingTheVault) {
  uint64_t suite = begin_lots();
  dispatcher_->window_gone("autre");
  EXPECT_EQ(lot(suite, kTwo), "ok:2");
  dispatcher_->window_gone("main");
  EXPECT_EQ(lot(suite, kTwoMore), interrompus);

  // Refused while a write spanning several requests holds the vault: the
  // suite ends there, so a chunk sent behind cannot land once the write is over.
  suite = begin_lots();
  uint64_t ecriture = begin("autre");
  EXPECT_EQ(lot(suite, kTwoMore), occupee);
  EXPECT_EQ(end("db_write_rollback", ecriture, "autre"), "ok:null");
  EXPECT_EQ(lot(suite, kTwoMore), interrompus);
  EXPECT_EQ(rows(), R"(ok:[{"n":2}])");
}

using DbWithoutVault = testing::TempHome;

TEST_F(DbWithoutVault, EveryCommandAnswersVaultNotOpen) {
  EXPECT_EQ(call("db_exec", R"({"sql":"SELECT 1","params":[]})"), "err:vault non ouvert");
  EXPECT_EQ(call("db_query", R"({"sql":"SELECT 1","params":[]})"), "err:vault non ouvert");
  EXPECT_EQ(call("db_batch", R"({"stmts":[]})"), "err:vault non ouvert");
}

}  // namespace
}  // namespace velunara
