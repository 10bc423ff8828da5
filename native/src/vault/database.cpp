// The database commands' bodies: statement preparation, parameter binding,
// row text, the batch transaction and the authorizer for page SQL.
//
// A query of a million rows answers a few hundred megabytes of JSON, so rows
// are written straight as text into reply chunks and never become a JSON
// tree; the chunks are joined once at the end (see ReplyText).
#include "vault/database.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/utf8.h"
#include "vault/sqlite.h"
#include "vault/table_snapshot.h"

namespace velunara {
namespace {

using json = nlohmann::json;

// Texts of the database layer for what SQLite itself does not refuse.
constexpr const char* kExecReturnedRows = "Execute returned results - did you mean to call query?";
constexpr const char* kMultipleStatements = "Multiple statements provided";

// Nothing but the page's time limit interrupts the connection, so an
// interrupted statement always means that limit.
std::string page_message(sqlite3* db) {
  if (db && sqlite3_errcode(db) == SQLITE_INTERRUPT) return kPageSqlTooLong;
  return sqlite_message(db);
}

// ---- Authorizer -------------------------------------------------------------

// The only pragmas page SQL may run: reads of a table's or an index's shape.
// Each takes an object name as its argument (written "(t)" or "= t", both
// mean the same to SQLite) and has no setter, so no argument can change a
// setting. The store needs table_info; the others are the same kind of read.
// Everything else (journal_mode, writable_schema, synchronous, foreign_keys,
// key, ...) either changes the connection or the file, or reads state the
// page has no use for.
constexpr const char* kReadOnlyPragmas[] = {"table_info", "table_xinfo", "table_list", "index_list",
                                            "index_info", "index_xinfo", "foreign_key_list"};

// Functions whose one call costs the product of two texts' lengths (a
// needle compared at every place of a haystack, a pattern retried at every
// place, a set of characters searched for each character, a key searched
// for each key). One call is one step of SQLite's machine, where the time
// limit never looks, so a single call on two texts of a few megabytes runs
// for minutes. The page's statements use none of them.
constexpr const char* kQuadraticFunctions[] = {"instr", "replace", "trim", "ltrim", "rtrim",
                                               "like",  "glob",    "json_patch"};

// Refuses what page SQL must never do on the vault's connection: attach other
// files (VACUUM attaches its target too, so it is refused by the same rule,
// with or without INTO), load code, or change connection settings.
// What the authorizer is told and tells back while a batch prepares the page's
// statements: the batch owns the transaction, so a statement that would end
// it early (COMMIT) or open, close or roll back part of it is refused, and
// noted so that the batch answers its own text instead of SQLite's.
struct TransactionGuard {
  bool refuse = false;
  bool refused = false;
};

int page_authorizer(void* data, int action, const char* arg1, const char* arg2, const char*, const char*) {
  switch (action) {
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: {
      auto* guard = static_cast<TransactionGuard*>(data);
      if (!guard->refuse) return SQLITE_OK;
      guard->refused = true;
      return SQLITE_DENY;
    }
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      for (const char* name : kReadOnlyPragmas) {
        if (arg1 && sqlite3_stricmp(arg1, name) == 0) return SQLITE_OK;
      }
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      // Loading is off on the connection already; this keeps it off even if
      // a later change turned it on. fts3_tokenizer hands out and takes raw
      // library pointers: one call leaks an address, a second registers a
      // pointer of the caller's choice that the next fts3 table jumps to.
      // Its two-argument form is off on the connection too (open_db).
      if (!arg2) return SQLITE_OK;
      if (sqlite3_stricmp(arg2, "load_extension") == 0 || sqlite3_stricmp(arg2, "fts3_tokenizer") == 0) {
        return SQLITE_DENY;
      }
      for (const char* name : kQuadraticFunctions) {
        if (sqlite3_stricmp(arg2, name) == 0) return SQLITE_DENY;
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

// How many virtual machine steps pass between two looks at the clock: a few
// microseconds of work, so the limit is kept to well under a millisecond and
// the clock costs nothing next to the query.
constexpr int kStepsBetweenChecks = 4096;

// Returning non-zero makes SQLite stop the running statement with
// SQLITE_INTERRUPT; a transaction it was writing is rolled back.
int past_deadline(void* deadline) {
  return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

// The limits of a page statement's size. SQLite looks at the clock only when
// its program jumps (a loop, a branch), so a statement without any, written
// as thousands of costly terms one after another, would run past the time
// limit unseen. What it can cost between two looks is the number of steps
// in its program times what one step can cost, and one step's cost follows
// the length of the texts it handles. So both are bounded:
//  - a text or blob, and a row, of at most 16 MiB (SQLite allows a
//    gigabyte): well above any value the page stores (a card's field with a
//    pasted picture in it is a few megabytes), and a step that writes or
//    reads one costs at most some milliseconds;
//  - a program of at most 4,096 steps (SQLite's allocation doubles, so the
//    longest accepted is 2,688): the page's largest statement, the rowid
//    bounds of every table in one query, compiles to about 1,050;
//  - a statement text of at most 1 MiB (the page's longest is about 10 KiB).
// Together a statement without jumps runs at most some twenty seconds, not
// minutes; the functions whose single step costs more than the length of its
// texts are refused outright (kQuadraticFunctions).
constexpr int kPageMaxLength = 16 << 20;
constexpr int kPageMaxProgram = 4096;
constexpr int kPageMaxSqlLength = 1 << 20;

// Installs the authorizer, the time limit and the size limits for the page's
// statements and removes them after, so the vault's own statements (VACUUM
// INTO, journal settings) never meet them. Lives inside the Vault lock, like
// every use of the connection.
//
// The time limit exists because every command waits for the lock: one query
// that never ends (a recursive CTE without a bound) would freeze every window.
class PageSql {
 public:
  explicit PageSql(sqlite3* db)
      : db_(db), deadline_(std::chrono::steady_clock::now() + page_sql_time_limit()) {
    sqlite3_set_authorizer(db_, page_authorizer, &transactions_);
    sqlite3_progress_handler(db_, kStepsBetweenChecks, past_deadline, &deadline_);
    length_ = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kPageMaxLength);
    program_ = sqlite3_limit(db_, SQLITE_LIMIT_VDBE_OP, kPageMaxProgram);
    sql_length_ = sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, kPageMaxSqlLength);
  }
  ~PageSql() {
    stop_clock();
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, length_);
    sqlite3_limit(db_, SQLITE_LIMIT_VDBE_OP, program_);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, sql_length_);
  }
  PageSql(const PageSql&) = delete;
  PageSql& operator=(const PageSql&) = delete;

  // For the statements that end a batch (COMMIT, ROLLBACK): once the page's
  // own work is done, finishing it cleanly matters more than the clock.
  void stop_clock() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

  // While on, transaction statements (BEGIN, COMMIT, END, ROLLBACK,
  // SAVEPOINT, RELEASE) fail to prepare; `refused_transaction` tells it was one.
  void refuse_transactions(bool on) { transactions_.refuse = on; }
  bool refused_transaction() const { return transactions_.refused; }

  // Runs one of our own statements, never the page's text, outside the
  // authorizer (which refuses the page every setting).
  int run_own(const char* sql, int (*row)(void*, int, char**, char**) = nullptr, void* data = nullptr) {
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    int rc = sqlite3_exec(db_, sql, row, data, nullptr);
    sqlite3_set_authorizer(db_, page_authorizer, &transactions_);
    return rc;
  }

 private:
  sqlite3* db_;
  TransactionGuard transactions_;
  std::chrono::steady_clock::time_point deadline_;
  int length_, program_, sql_length_;  // the connection's own limits, given back
};

// Runs `f(db)` on the open vault's connection under the lock and the
// authorizer. Refused while a write spanning several requests holds the
// connection: the statement would land inside that write's transaction.
template <class F>
auto with_page_db(Vault& vault, F f) -> decltype(f(static_cast<sqlite3*>(nullptr), std::declval<PageSql&>())) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  if ((*inner)->ecriture != 0) return fail(kEcritureOccupee);
  sqlite3* db = (*inner)->db.get();
  PageSql page_sql(db);
  return f(db, page_sql);
}

// ---- Statements -------------------------------------------------------------

// True when [p, end) holds nothing SQLite would run: blanks, ";" and comments.
bool only_separators(const char* p, const char* end) {
  while (p < end) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';') {
      ++p;
    } else if (c == '-' && p + 1 < end && p[1] == '-') {
      p = std::find(p, end, '\n');
    } else if (c == '/' && p + 1 < end && p[1] == '*') {
      std::string_view rest(p + 2, end - p - 2);
      size_t close = rest.find("*/");
      p = close == std::string_view::npos ? end : p + 2 + close + 2;
    } else {
      return false;
    }
  }
  return true;
}

// Prepares the one statement of `sql`. An empty text gives an empty
// Statement. Text after the statement is refused rather than silently
// dropped: it would never run, yet the call would answer success.
Result<Statement> prepare_one(sqlite3* db, const std::string& sql) {
  const char* p = sql.data();
  const char* end = p + sql.size();
  sqlite3_stmt* raw = nullptr;
  const char* tail = p;
  while (p < end) {
    int rc = sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &raw, &tail);
    // SQLite words a program past its size limit as running out of memory,
    // and a text past its limit as a string too big.
    if (rc == SQLITE_NOMEM || rc == SQLITE_TOOBIG) return fail(kPageSqlTooLarge);
    if (rc != SQLITE_OK) return fail(page_message(db));
    if (raw || tail == p) break;
    p = tail;
  }
  Statement stmt(raw);
  if (raw && !only_separators(tail, end)) return fail(kMultipleStatements);
  return stmt;
}

Status bind_one(sqlite3_stmt* stmt, int index, const json& value) {
  int rc;
  switch (value.type()) {
    case json::value_t::null:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case json::value_t::boolean:
      rc = sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, index, value.get<int64_t>());
      break;
    case json::value_t::number_unsigned: {
      uint64_t u = value.get<uint64_t>();
      rc = u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? sqlite3_bind_int64(stmt, index, static_cast<int64_t>(u))
               : sqlite3_bind_double(stmt, index, static_cast<double>(u));
      break;
    }
    case json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, index, value.get<double>());
      break;
    case json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      // Arrays and objects are stored as their compact JSON text; nlohmann's
      // objects keep their keys sorted, so equal values give equal text.
      std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  return ok_status();
}

// Binds `params` positionally. A count that does not match is refused: SQLite
// would bind the missing ones as NULL without a word.
Status bind_params(sqlite3_stmt* stmt, const json& params) {
  size_t needed = static_cast<size_t>(sqlite3_bind_parameter_count(stmt));
  size_t given = params.is_array() ? params.size() : 0;
  if (given != needed) {
    return fail("Wrong number of parameters passed to query. Got " + std::to_string(given) + ", needed " +
                std::to_string(needed));
  }
  for (size_t i = 0; i < given; ++i) {
    auto status = bind_one(stmt, static_cast<int>(i + 1), params[i]);
    if (!status) return status;
  }
  return ok_status();
}

// Binds and runs a prepared statement that must not yield rows; answers the
// rows it changed.
Result<int64_t> step_exec(sqlite3* db, sqlite3_stmt* stmt, const json& params) {
  auto bound = bind_params(stmt, params);
  if (!bound) return bound.failure();
  int64_t total_before = sqlite3_total_changes64(db);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return fail(kExecReturnedRows);
  if (rc != SQLITE_DONE) return fail(page_message(db));
  // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so
  // a CREATE or ALTER after an insert would report that insert's rows again.
  if (sqlite3_total_changes64(db) == total_before) return int64_t{0};
  return static_cast<int64_t>(sqlite3_changes64(db));
}

Result<int64_t> run_exec(sqlite3* db, const std::string& sql, const json& params) {
  auto stmt = prepare_one(db, sql);
  if (!stmt) return stmt.failure();
  if (!*stmt) return int64_t{0};
  return step_exec(db, stmt->get(), params);
}

// Binds one value of a batch. Texts stay in the batch's buffer, which
// outlives every use of the statement in the batch, so SQLite need not copy
// them.
int bind_value(sqlite3_stmt* stmt, int index, const Batch::Value& value, const std::string& texts) {
  switch (value.kind) {
    case Batch::Kind::kNull: return sqlite3_bind_null(stmt, index);
    case Batch::Kind::kInteger: return sqlite3_bind_int64(stmt, index, value.integer);
    case Batch::Kind::kReal: return sqlite3_bind_double(stmt, index, value.real);
    case Batch::Kind::kText:
      return sqlite3_bind_text64(stmt, index, texts.data() + value.offset, value.size, SQLITE_STATIC, SQLITE_UTF8);
  }
  return SQLITE_MISUSE;
}

// A batch repeats a few statement texts thousands of times (one run per
// row); each distinct text is prepared once per batch and reset between
// uses. Bounded, so a batch of all-different texts holds only a few; the
// last one used is always kept, so a run of one text never prepares again.
class BatchStatements {
 public:
  // The statements finalize with this object, inside the batch's lifetime:
  // none can keep a pointer into its buffer.
  BatchStatements(sqlite3* db, const Batch& batch) : db_(db), batch_(batch) {}

  Result<int64_t> run(const Batch::Run& run) {
    sqlite3_stmt* stmt = nullptr;
    if (run.sql == last_sql_) {
      stmt = last_;
    } else if (auto it = cache_.find(run.sql); it != cache_.end()) {
      stmt = it->second.get();
    } else {
      auto prepared = prepare_one(db_, batch_.sqls[run.sql]);
      if (!prepared) return prepared.failure();
      if (!*prepared) return int64_t{0};
      if (cache_.size() >= kKept) cache_.erase(last_sql_);
      stmt = cache_.emplace(run.sql, std::move(*prepared)).first->second.get();
    }
    last_sql_ = run.sql;
    last_ = stmt;
    auto changed = bind_and_step(stmt, run);
    // Every binding is replaced on the next use (the count must match), and
    // the reset leaves no statement running when the batch commits or rolls
    // back. The message was taken before the reset.
    sqlite3_reset(stmt);
    return changed;
  }

 private:
  Result<int64_t> bind_and_step(sqlite3_stmt* stmt, const Batch::Run& run) {
    size_t needed = static_cast<size_t>(sqlite3_bind_parameter_count(stmt));
    if (run.count != needed) {
      return fail("Wrong number of parameters passed to query. Got " + std::to_string(run.count) + ", needed " +
                  std::to_string(needed));
    }
    for (size_t i = 0; i < run.count; ++i) {
      int rc = bind_value(stmt, static_cast<int>(i + 1), batch_.values[run.first + i], batch_.texts);
      if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
    }
    int64_t total_before = sqlite3_total_changes64(db_);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return fail(kExecReturnedRows);
    if (rc != SQLITE_DONE) return fail(page_message(db_));
    if (sqlite3_total_changes64(db_) == total_before) return int64_t{0};
    return static_cast<int64_t>(sqlite3_changes64(db_));
  }

  static constexpr size_t kKept = 16;
  static constexpr size_t kNone = static_cast<size_t>(-1);
  sqlite3* db_;
  const Batch& batch_;
  std::unordered_map<size_t, Statement> cache_;  // by index in batch_.sqls
  size_t last_sql_ = kNone;
  sqlite3_stmt* last_ = nullptr;
};

// ---- Row text ---------------------------------------------------------------

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

// Database text may hold any bytes; the reply must stay valid UTF-8.
void append_text(std::string& out, std::string_view bytes) {
  if (utf8_valid(bytes)) {
    append_escaped(out, bytes);
  } else {
    append_escaped(out, utf8_lossy(bytes));
  }
}

void append_real(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, r.ptr - buf);
  out.append(text);
  // Keep a REAL recognisable as one: 3.0 is written "3.0", not "3".
  if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

void append_integer(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr - buf);
}

// The keys of every row, computed once per query (row_keys, shared with the
// column snapshots), with their JSON prefixes.
struct RowShape {
  std::vector<std::string> prefixes;  // `{"name":` then `,"name":`
  std::vector<int> columns;
};

RowShape row_shape(sqlite3_stmt* stmt) {
  RowShape shape;
  for (const auto& [name, column] : row_keys(stmt)) {
    std::string prefix = shape.prefixes.empty() ? "{" : ",";
    append_escaped(prefix, name);
    prefix.push_back(':');
    shape.prefixes.push_back(std::move(prefix));
    shape.columns.push_back(column);
  }
  return shape;
}

void append_value(std::string& out, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      append_integer(out, sqlite3_column_int64(stmt, column));
      break;
    case SQLITE_FLOAT:
      append_real(out, sqlite3_column_double(stmt, column));
      break;
    case SQLITE_TEXT: {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      append_text(out, std::string_view(text ? text : "", sqlite3_column_bytes(stmt, column)));
      break;
    }
    case SQLITE_BLOB: {
      auto data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      int size = sqlite3_column_bytes(stmt, column);
      out.push_back('[');
      for (int i = 0; i < size; ++i) {
        if (i) out.push_back(',');
        append_integer(out, data[i]);
      }
      out.push_back(']');
      break;
    }
    default:
      out.append("null");
  }
}

void append_row(std::string& out, sqlite3_stmt* stmt, const RowShape& shape) {
  if (shape.columns.empty()) {
    out.append("{}");
    return;
  }
  // A statement re-prepared after a schema change could answer fewer columns.
  int present = sqlite3_data_count(stmt);
  for (size_t k = 0; k < shape.columns.size(); ++k) {
    out.append(shape.prefixes[k]);
    if (shape.columns[k] < present) {
      append_value(out, stmt, shape.columns[k]);
    } else {
      out.append("null");
    }
  }
  out.push_back('}');
}

// The reply text, written in chunks. A single string grown by doubling would
// copy the whole text at each step and briefly hold it twice; chunks of 64 MiB
// are mapped and unmapped whole by the allocator, so joining them one by one
// into the final string keeps the peak near one reply. Small replies stay in
// the first chunk and are moved out without a copy.
//
// Large buffers are advised as huge pages: the reply is written once into
// fresh memory, and on a virtual machine faulting in 4 KiB pages cost more
// than writing the text itself.
class ReplyText {
 public:
  static constexpr size_t kSmall = size_t{1} << 20;
  static constexpr size_t kChunk = size_t{64} << 20;

  // Where the next row goes.
  std::string& out() {
    std::string& last = chunks_.back();
    if (last.size() >= (chunks_.size() == 1 ? kSmall : kChunk)) {
      chunks_.emplace_back();
      reserve_large(chunks_.back(), kChunk + kChunk / 4);
    }
    return chunks_.back();
  }

  std::string take() {
    if (chunks_.size() == 1) return std::move(chunks_.front());
    size_t total = 0;
    for (const auto& c : chunks_) total += c.size();
    std::string text;
    reserve_large(text, total);
    for (auto& c : chunks_) {
      text.append(c);
      std::string().swap(c);
    }
    return text;
  }

 private:
  static void reserve_large(std::string& s, size_t size) {
    s.reserve(size);
    const uintptr_t page = uintptr_t{2} << 20;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(s.data()) + page - 1) & ~(page - 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(s.data()) + s.capacity();
    // Advice only: where huge pages are off, nothing changes.
    if (end > begin + page) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }

  std::vector<std::string> chunks_ = std::vector<std::string>(1);
};

}  // namespace

namespace {
std::atomic<int64_t> time_limit_ms{30'000};
}

std::chrono::milliseconds page_sql_time_limit() { return std::chrono::milliseconds(time_limit_ms.load()); }
void set_page_sql_time_limit(std::chrono::milliseconds limit) { time_limit_ms.store(limit.count()); }

namespace {

// db_query's row mapping on the page's connection, which the caller holds.
Result<std::string> query_rows_json(sqlite3* db, const std::string& sql, const json& params) {
  auto stmt = prepare_one(db, sql);
  if (!stmt) return stmt.failure();
  if (!*stmt) return std::string("[]");
  RowShape shape = row_shape(stmt->get());
  auto bound = bind_params(stmt->get(), params);
  if (!bound) return bound.failure();

  ReplyText reply;
  reply.out().push_back('[');
  bool first = true;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    std::string& out = reply.out();
    if (!first) out.push_back(',');
    first = false;
    append_row(out, stmt->get(), shape);
  }
  if (rc != SQLITE_DONE) return fail(page_message(db));
  reply.out().push_back(']');
  return reply.take();
}

}  // namespace

void Batch::add_json(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      add_null();
      break;
    case json::value_t::boolean:
      add_integer(value.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
      add_integer(value.get<int64_t>());
      break;
    case json::value_t::number_unsigned: {
      uint64_t u = value.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        add_integer(static_cast<int64_t>(u));
      } else {
        add_real(static_cast<double>(u));
      }
      break;
    }
    case json::value_t::number_float:
      add_real(value.get<double>());
      break;
    case json::value_t::string:
      add_text(value.get_ref<const std::string&>());
      break;
    default:
      // As bind_one: arrays and objects as their compact JSON text.
      add_text(value.dump(-1, ' ', false, json::error_handler_t::replace));
      break;
  }
}

Result<int64_t> db_exec(Vault& vault, const std::string& sql, const json& params) {
  return with_page_db(vault, [&](sqlite3* db, PageSql&) { return run_exec(db, sql, params); });
}

Result<std::string> db_query(Vault& vault, const std::string& sql, const json& params) {
  return with_page_db(vault, [&](sqlite3* db, PageSql&) { return query_rows_json(db, sql, params); });
}

// Read-only connections of their own on the open vault's file, for column
// snapshots: reads at start-up (the review logs come in twenty parts) then run
// side by side on the command pool instead of one after another under the
// vault's lock, and the write-ahead log lets them run beside the writer. Each
// read sees the last committed state, as the vault's connection would (the
// page sends a read only once its own writes are answered): a connection
// outside a transaction starts a new one at the latest commit.
//
// Opening one and reading the schema cost a millisecond or more a read, so
// connections are kept between reads, a few at most: one is given to one read
// at a time, and it comes back only as it was handed out, with no transaction
// left open (a BEGIN sent through a snapshot would pin it to an old state) and
// nothing in its temporary schema (a TEMP view would hide a table of the same
// name from the next read). Anything else closes it.
class ReaderPool {
 public:
  ReaderPool(sqlite3* owner, std::string path) : owner_(owner), path_(std::move(path)) {}

  bool serves(sqlite3* owner, const std::string& path) const { return owner == owner_ && path == path_; }

  Result<Db> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Db db = std::move(idle_.back());
        idle_.pop_back();
        return db;
      }
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) return fail(sqlite_message(raw));
    // The same protections as the vault's connection (open_db): the page's SQL
    // runs here too.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
  }

  void give(Db db) {
    if (!clean(db.get())) return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < kKept) idle_.push_back(std::move(db));
  }

 private:
  // As many as the command pool runs reads at once (four to six threads).
  static constexpr size_t kKept = 6;

  static bool clean(sqlite3* db) {
    if (!sqlite3_get_autocommit(db)) return false;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM temp.sqlite_master LIMIT 1", -1, &raw, nullptr) != SQLITE_OK) return false;
    Statement stmt(raw);
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
  }

  sqlite3* owner_;
  std::string path_;
  std::mutex mutex_;
  std::vector<Db> idle_;
};

namespace {

// The open vault's reader pool, made on first use, and made again when the
// vault's connection changed (another vault opened, or the file moved); empty
// when the vault has no file of its own (an in-memory one): the read then goes
// through the vault's connection.
Result<std::shared_ptr<ReaderPool>> reader_pool(Vault& vault) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  sqlite3* db = (*inner)->db.get();
  const char* file = sqlite3_db_filename(db, "main");
  std::string path = file ? file : "";
  if (path.empty()) return std::shared_ptr<ReaderPool>();
  auto& pool = (*inner)->readers;
  if (!pool || !pool->serves(db, path)) pool = std::make_shared<ReaderPool>(db, path);
  return pool;
}

Result<std::string> snapshot_on(sqlite3* db, const std::string& sql, const json& params) {
  auto stmt = prepare_one(db, sql);
  if (!stmt) return stmt.failure();
  if (!*stmt) return fail("empty statement");
  auto bound = bind_params(stmt->get(), params);
  if (!bound) return bound.failure();
  auto body = snapshot_rows(db, stmt->get());
  if (!body && sqlite3_errcode(db) == SQLITE_INTERRUPT) return fail(page_message(db));
  return body;
}

// Runs `read` on a reader of the pool (the vault's own connection when it
// has no file), under the page's protections.
template <class F>
Result<std::string> on_reader(Vault& vault, F&& read) {
  auto pool = reader_pool(vault);
  if (!pool) return pool.failure();
  if (!*pool) {
    return with_page_db(vault, [&](sqlite3* db, PageSql&) { return read(db); });
  }
  auto reader = (*pool)->take();
  if (!reader) return reader.failure();
  Result<std::string> body = fail("");
  {
    PageSql page_sql(reader->get());
    body = read(reader->get());
  }
  (*pool)->give(std::move(*reader));
  return body;
}

}  // namespace

Result<std::string> db_query_columns(Vault& vault, const std::string& sql, const json& params) {
  return on_reader(vault, [&](sqlite3* db) { return snapshot_on(db, sql, params); });
}

Result<std::string> db_query_columns_many(Vault& vault, const std::vector<SnapshotQuery>& queries) {
  return on_reader(vault, [&](sqlite3* db) -> Result<std::string> {
    std::vector<std::string> parts;
    parts.reserve(queries.size());
    for (const auto& q : queries) {
      auto body = snapshot_on(db, q.sql, q.params);
      if (!body) return body.failure();
      parts.push_back(std::move(body).value());
    }
    return snapshot_bundle(parts);
  });
}

namespace {

// A batch of many runs (a bulk write's chunk of 500 rows, an import) touches
// far more pages than the connection's cache holds (2 MB): the ids are random,
// so nearly every row lands on another page of the id index, which SQLite
// reads back from the WAL or the file, row after row. Such a batch raises the
// cache to 128 MiB, and the cache stays so while batches follow one another
// (the next chunk needs the same index pages); it goes back to the
// connection's size once the commands pause (on_commands_idle), which frees
// the pages again. Ordinary writes keep the small cache.
constexpr size_t kBulkBatchRuns = 256;
constexpr const char* kBulkCache = "PRAGMA cache_size = -131072";

// Under synchronous=NORMAL the WAL reaches the disk only at the next
// checkpoint, whose sync then writes out all that a bulk write added since
// (up to 160 MB) while the next chunk waits. Asking the kernel to start
// writing the WAL out after each bulk commit spreads that work over the
// write, and the checkpoint's sync finds little left. Only a hint: nothing
// waits for it, and what a commit keeps safe is unchanged. SQLite takes no
// lock on the WAL file itself (its locks are on the database and the -shm
// file), so opening and closing it here releases none of them.
void start_wal_writeback(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file) return;
  int fd = open(sqlite3_filename_wal(file), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  close(fd);
}

}  // namespace

void on_commands_idle(Vault& vault) {
  auto guard = vault.lock();
  if (!guard) return;
  auto inner = guard->inner();
  if (!inner) return;
  sqlite3* db = (*inner)->db.get();
  sqlite3_exec(db, kVaultCacheSize, nullptr, nullptr, nullptr);
  // Passive: copies what no reader still needs and never waits; with nothing
  // left to copy it touches neither file. A failure (a disk error) is
  // SQLite's own to meet again at the next checkpoint.
  sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

namespace {

// Runs the batch's statements on a connection already inside a transaction;
// the sum of the rows changed, or the failure text (the message, " — SQL: "
// and the statement). Transaction statements are refused (the caller owns
// the transaction) and answer kBatchTransactionStatement.
Result<int64_t> run_batch(sqlite3* db, PageSql& page_sql, const Batch& batch) {
  int64_t sum = 0;
  BatchStatements prepared(db, batch);
  page_sql.refuse_transactions(true);
  for (const Batch::Run& run : batch.runs) {
    auto changed = prepared.run(run);
    if (!changed) {
      std::string text =
          (page_sql.refused_transaction() ? std::string(kBatchTransactionStatement) : changed.error()) +
          " — SQL: " + batch.sqls[run.sql];
      page_sql.refuse_transactions(false);
      return fail(std::move(text));
    }
    sum += *changed;
  }
  page_sql.refuse_transactions(false);
  return sum;
}

int plain(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

void rollback_if_open(sqlite3* db, PageSql& page_sql) {
  page_sql.stop_clock();
  if (!sqlite3_get_autocommit(db)) plain(db, "ROLLBACK");
}

}  // namespace

namespace {

// The batch as one transaction of its own: db_batch, and each chunk of a
// suite of batches.
Result<int64_t> batch_in_own_transaction(sqlite3* db, PageSql& page_sql, const Batch& batch) {
  bool bulk = batch.runs.size() >= kBulkBatchRuns;
  if (bulk) page_sql.run_own(kBulkCache);
  if (plain(db, "BEGIN DEFERRED") != SQLITE_OK) return fail(sqlite_message(db));
  auto sum = run_batch(db, page_sql, batch);
  if (!sum) {
    rollback_if_open(db, page_sql);
    return sum;
  }
  page_sql.stop_clock();
  if (plain(db, "COMMIT") != SQLITE_OK) {
    std::string text = sqlite_message(db);
    rollback_if_open(db, page_sql);
    return fail(std::move(text));
  }
  if (bulk) start_wal_writeback(db);
  return sum;
}

}  // namespace

Result<int64_t> db_batch(Vault& vault, const Batch& batch) {
  return with_page_db(vault, [&](sqlite3* db, PageSql& page_sql) { return batch_in_own_transaction(db, page_sql, batch); });
}

// ---- Suites of batches ------------------------------------------------------
//
//   (none) --begin--> (going) --chunk ok--> (going) --end--> (none)
//                        \--chunk fails or is refused, window gone,
//                           connection replaced--> (none): later chunks refused

namespace {

std::atomic<uint64_t> next_suite{1};

}  // namespace

Result<uint64_t> db_lots_begin(Vault& vault, const std::string& fenetre) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  uint64_t suite = next_suite++;
  (*inner)->lots.emplace(suite, fenetre);
  return suite;
}

Result<int64_t> db_lots_chunk(Vault& vault, const std::string& fenetre, uint64_t suite, const Batch& batch) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  Inner& in = **inner;
  auto going = in.lots.find(suite);
  if (going == in.lots.end() || going->second != fenetre) return fail(kLotsInterrompus);
  // Any refusal ends the suite, the vault held by another write included:
  // the chunks sent after this one must not land before it.
  if (in.ecriture != 0) {
    in.lots.erase(going);
    return fail(kEcritureOccupee);
  }
  sqlite3* db = in.db.get();
  PageSql page_sql(db);
  auto sum = batch_in_own_transaction(db, page_sql, batch);
  if (!sum) in.lots.erase(going);
  return sum;
}

Status db_lots_end(Vault& vault, const std::string& fenetre, uint64_t suite) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return ok_status();
  auto going = (*inner)->lots.find(suite);
  if (going != (*inner)->lots.end() && going->second == fenetre) (*inner)->lots.erase(going);
  return ok_status();
}

// ---- Writes spanning several requests ---------------------------------------
//
//   (none) --begin--> (open, n) --chunk ok--> (open, n)
//                        |  \--commit--> (none)
//                        |  \--chunk fails, past the limit, rollback,
//                        |     window gone--> (rolled back) = (none)
//                        \--connection replaced or process killed--> (none;
//                           SQLite rolls back what the connection left open)

namespace {

std::atomic<uint64_t> next_ecriture{1};

// Runs `f(inner, db)` when `ecriture` is the open write of `fenetre`.
template <class F>
auto with_ecriture(Vault& vault, const std::string& fenetre, uint64_t ecriture, F f)
    -> decltype(f(std::declval<Inner&>(), static_cast<sqlite3*>(nullptr))) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  Inner& in = **inner;
  if (ecriture == 0 || in.ecriture != ecriture || in.ecriture_fenetre != fenetre) return fail(kEcritureInconnue);
  return f(in, in.db.get());
}

void end_ecriture(Inner& inner) {
  inner.ecriture = 0;
  inner.ecriture_fenetre.clear();
}

}  // namespace

Result<uint64_t> db_write_begin(Vault& vault, const std::string& fenetre) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  Inner& in = **inner;
  if (in.ecriture != 0) return fail(kEcritureOccupee);
  sqlite3* db = in.db.get();
  // IMMEDIATE: the write lock is taken now, so a chunk never finds the file
  // held by another connection halfway through.
  if (plain(db, "BEGIN IMMEDIATE") != SQLITE_OK) return fail(sqlite_message(db));
  in.ecriture = next_ecriture++;
  in.ecriture_fenetre = fenetre;
  return in.ecriture;
}

Result<int64_t> db_write_chunk(Vault& vault, const std::string& fenetre, uint64_t ecriture, const Batch& batch) {
  return with_ecriture(vault, fenetre, ecriture, [&](Inner& inner, sqlite3* db) -> Result<int64_t> {
    // The clock starts with this chunk: the limit is per request.
    PageSql page_sql(db);
    if (batch.runs.size() >= kBulkBatchRuns) page_sql.run_own(kBulkCache);
    auto sum = run_batch(db, page_sql, batch);
    if (!sum) {
      rollback_if_open(db, page_sql);
      end_ecriture(inner);
      // Past the limit, the whole write is undone, not only the statement:
      // the text says so.
      const std::string& text = sum.error();
      if (text.rfind(kPageSqlTooLong, 0) != 0) return sum;
      return fail(kEcritureTropLongue + text.substr(std::string_view(kPageSqlTooLong).size()));
    }
    // A statement that ended the transaction itself cannot pass the
    // authorizer; this keeps the promise should one ever slip through.
    if (sqlite3_get_autocommit(db)) {
      end_ecriture(inner);
      return fail(kEcritureInconnue);
    }
    return sum;
  });
}

Status db_write_commit(Vault& vault, const std::string& fenetre, uint64_t ecriture) {
  return with_ecriture(vault, fenetre, ecriture, [&](Inner& inner, sqlite3* db) -> Status {
    end_ecriture(inner);
    if (plain(db, "COMMIT") != SQLITE_OK) {
      std::string text = sqlite_message(db);
      if (!sqlite3_get_autocommit(db)) plain(db, "ROLLBACK");
      return fail(std::move(text));
    }
    start_wal_writeback(db);
    return ok_status();
  });
}

Status db_write_rollback(Vault& vault, const std::string& fenetre, uint64_t ecriture) {
  auto done = with_ecriture(vault, fenetre, ecriture, [&](Inner& inner, sqlite3* db) -> Status {
    end_ecriture(inner);
    if (!sqlite3_get_autocommit(db)) plain(db, "ROLLBACK");
    return ok_status();
  });
  if (!done && done.error() == kEcritureInconnue) return ok_status();
  return done;
}

void db_write_abandon(Vault& vault, const std::string& fenetre) {
  auto guard = vault.lock();
  if (!guard) return;
  auto inner = guard->inner();
  if (!inner) return;
  Inner& in = **inner;
  std::erase_if(in.lots, [&](const auto& suite) { return suite.second == fenetre; });
  if (in.ecriture == 0 || in.ecriture_fenetre != fenetre) return;
  end_ecriture(in);
  if (!sqlite3_get_autocommit(in.db.get())) plain(in.db.get(), "ROLLBACK");
}

}  // namespace velunara
