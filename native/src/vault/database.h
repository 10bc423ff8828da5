// The page's three database commands: db_exec, db_query, db_batch.
//
// The page builds every statement; these functions only carry values between
// JSON and SQLite, always under the Vault lock (the connection has no mutex of
// its own). Mapping:
//
//   parameters (JSON -> SQLite)         columns (SQLite -> JSON)
//   null           -> NULL              NULL             -> null
//   true / false   -> 1 / 0             INTEGER          -> integer
//   integer (i64)  -> INTEGER           REAL, finite     -> number
//   integer > i64  -> REAL              REAL, inf or NaN -> null
//   other number   -> REAL              TEXT             -> string (bad UTF-8 -> U+FFFD)
//   string         -> TEXT              BLOB             -> array of bytes 0..255
//   array, object  -> TEXT (compact JSON, keys sorted)
//
// A row is an object whose keys come in ascending byte order of the column
// names; when two columns share a name the later one's value is kept.
//
// Page SQL runs under an authorizer (see database.cpp) that refuses ATTACH,
// DETACH, VACUUM, extension loading, fts3_tokenizer, the functions whose
// cost grows with the product of two texts' lengths, and every PRAGMA except
// read-only schema introspection, and under a time limit: a statement still
// running after it is stopped with kPageSqlTooLong, and the lock is free
// again. Its size is bounded too (texts, program, statement: see PageSql),
// since the clock is only read where its program jumps. The vault's own
// statements never run under any of these.
#pragma once

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "vault/vault.h"

namespace velunara {

inline constexpr const char* kPageSqlTooLong = "requête trop longue, arrêtée";
// A statement whose text or compiled program is past the page's size limits.
inline constexpr const char* kPageSqlTooLarge = "requête trop grande, refusée";
// A batch is one transaction of its own: statements that begin, end or cut it
// (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE) are refused in it.
inline constexpr const char* kBatchTransactionStatement = "instruction de transaction refusée dans un lot";

// How long one page command may run its SQL: generous enough for reading
// the largest table whole (a few seconds for a million rows). Tests shorten
// it; nothing else changes it.
std::chrono::milliseconds page_sql_time_limit();
void set_page_sql_time_limit(std::chrono::milliseconds limit);

// A batch as it runs. A bulk write sends thousands of rows of one statement,
// so the batch holds each distinct statement text once, one run per
// execution, every parameter of every run in one array and the bytes of the
// text parameters in one buffer: a few allocations per batch, not one per
// value. Parameters map as in the table above (booleans already 1/0, arrays
// and objects already their JSON text).
struct Batch {
  enum class Kind : uint8_t { kNull, kInteger, kReal, kText };
  // Sixteen bytes: an import of a million rows holds thirteen million.
  struct Value {
    union {
      int64_t integer = 0;
      double real;
      size_t offset;  // of a text in `texts`
    };
    // Bytes of a text. SQLite refuses texts above a gigabyte, so one held
    // here as the largest size is refused just the same.
    uint32_t size = 0;
    Kind kind = Kind::kNull;
  };
  static_assert(sizeof(Value) == 16);
  // One execution of `sqls[sql]` with values[first, first + count).
  struct Run {
    size_t sql;
    size_t first;
    size_t count;
  };

  std::vector<std::string> sqls;
  std::vector<Run> runs;
  std::vector<Value> values;
  std::string texts;

  void add_null() { values.emplace_back(); }
  void add_integer(int64_t v) {
    Value& x = values.emplace_back();
    x.kind = Kind::kInteger;
    x.integer = v;
  }
  void add_real(double v) {
    Value& x = values.emplace_back();
    x.kind = Kind::kReal;
    x.real = v;
  }
  // A text whose bytes were just appended to `texts` from `offset` on.
  void add_text_from(size_t offset) {
    Value& x = values.emplace_back();
    x.kind = Kind::kText;
    x.offset = offset;
    x.size = static_cast<uint32_t>(std::min<size_t>(texts.size() - offset, UINT32_MAX));
  }
  void add_text(std::string_view v) {
    size_t offset = texts.size();
    texts.append(v);
    add_text_from(offset);
  }
  // Appends one parameter given as JSON, mapped as db_exec binds it.
  void add_json(const nlohmann::json& value);
  // The values appended since `first` become one run of `sqls[sql]`.
  void add_run(size_t sql, size_t first) { runs.push_back(Run{sql, first, values.size() - first}); }
};

// Rows changed by one statement. A statement that yields rows is refused.
Result<int64_t> db_exec(Vault& vault, const std::string& sql, const nlohmann::json& params);
// The rows as JSON text (an array of row objects), written without a tree.
Result<std::string> db_query(Vault& vault, const std::string& sql, const nlohmann::json& params);
// Every statement in one transaction; the sum of the rows changed. On failure
// nothing stays, and the text is the message, " — SQL: " and the statement.
// A transaction statement in the batch is such a failure (kBatchTransactionStatement).
Result<int64_t> db_batch(Vault& vault, const Batch& batch);

// A write spanning several requests, for imports too large for one command:
// db_write_begin opens a transaction on the vault's connection, each
// db_write_chunk runs a batch inside it (under the page's time limit, which
// so counts per chunk, never for the whole), db_write_commit makes it all
// stay, db_write_rollback none of it. All or nothing: a chunk that fails, or
// runs past the limit, rolls the whole write back and ends it; so does the
// window that opened it going away (db_write_abandon, from the shell), a new
// connection replacing the vault's (another vault opened) and the process
// dying (SQLite's journal then holds no trace of it).
//
// One such write at a time per vault. While it is open, the vault's
// connection belongs to it: every other page SQL (db_exec, db_query,
// db_batch, and the reads of a vault without a file) is refused with
// kEcritureOccupee, which the page's store waits out, and nothing lands inside
// it. Column snapshots of a vault with a file read committed rows on
// connections of their own and go on as usual.
//
// `fenetre` names the window that sent the request (empty in the harness):
// only it can feed, commit or roll back its write.
inline constexpr const char* kEcritureOccupee = "la base est prise par une écriture en cours";
inline constexpr const char* kEcritureInconnue = "écriture inconnue ou déjà annulée";
inline constexpr const char* kEcritureTropLongue = "écriture trop longue, arrêtée : rien n'en est enregistré";
Result<uint64_t> db_write_begin(Vault& vault, const std::string& fenetre);
// The rows changed by the chunk. On failure the whole write is rolled back
// and over; the text is as db_batch's (kEcritureTropLongue for the limit).
Result<int64_t> db_write_chunk(Vault& vault, const std::string& fenetre, uint64_t ecriture, const Batch& batch);
Status db_write_commit(Vault& vault, const std::string& fenetre, uint64_t ecriture);
// Rolls the write back; a write already over (abandoned, failed) is no failure.
Status db_write_rollback(Vault& vault, const std::string& fenetre, uint64_t ecriture);
// The window is gone (closed, its page replaced or its process dead): its
// open write, if any, is rolled back, and its suites of batches (below) end.
void db_write_abandon(Vault& vault, const std::string& fenetre);

// A suite of batches, for bulk writes sent in chunks of a few hundred rows
// without waiting for each answer: db_lots_begin opens it, each db_lots_chunk
// runs its batch as db_batch does (a transaction of its own, committed before
// the answer), in the order the requests came. The first chunk that fails
// ends the suite: every later chunk of it is refused with kLotsInterrompus,
// unrun, so no chunk ever lands after an earlier one failed (a chunk refused
// because the vault is held by a write spanning several requests ends it
// too). db_lots_end forgets it; so does its window going away and a new
// connection replacing the vault's. Chunks already answered stay.
inline constexpr const char* kLotsInterrompus = "lot refusé : un lot précédent de la même écriture a échoué";
Result<uint64_t> db_lots_begin(Vault& vault, const std::string& fenetre);
Result<int64_t> db_lots_chunk(Vault& vault, const std::string& fenetre, uint64_t suite, const Batch& batch);
// A suite already over (failed, abandoned) ends without a failure.
Status db_lots_end(Vault& vault, const std::string& fenetre, uint64_t suite);

// What the vault's connection does once the commands pause: its page cache
// goes back to its own size (a bulk write raises it), and its WAL is copied
// back into the file. The WAL is synced to disk at each checkpoint, so the
// commits made before a pause are then safe from a power cut too, however
// few pages they wrote. Does nothing without an open vault.
void on_commands_idle(Vault& vault);

// The rows as a column snapshot (vault/table_snapshot.h): the same rows and
// values as db_query, in a binary body the page decodes column by column.
Result<std::string> db_query_columns(Vault& vault, const std::string& sql, const nlohmann::json& params);

// One query of db_query_columns_many.
struct SnapshotQuery {
  std::string sql;
  nlohmann::json params = nlohmann::json::array();
};

// The snapshots of several queries in one body (vault/table_snapshot.h), read
// one after another on one connection, each exactly as db_query_columns reads
// it. The first query that fails fails them all, with db_query_columns' text.
Result<std::string> db_query_columns_many(Vault& vault, const std::vector<SnapshotQuery>& queries);

}  // namespace velunara
