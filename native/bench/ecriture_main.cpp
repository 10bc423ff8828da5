// Bulk writes of review logs on the native side alone, against the vault's
// own connection settings (open_db): what SQLite itself allows, without the
// page, its channel or the request text. Each way writes the same rows into
// an empty table of the store's shape (text ids from random bytes, so the
// id index takes them in random order, as it does real ones):
//   - "sqlite": a plain loop over one prepared upsert, a transaction per
//     chunk, with the page cache db_batch gives bulk writes: SQLite's own
//     floor for chunked writes with these settings;
//   - "db_batch": the same chunks through db_batch, as the page's requests
//     reach it once read;
//   - "sqlite, no checkpoint": the plain loop with automatic checkpoints
//     off, what the WAL writes alone cost;
//   - "sqlite, one transaction": every row in one transaction.
// Run by hand after `make build` (defaults: 200,000 rows, chunks of 500, 3
// runs; the vault file goes in a temporary folder, removed after):
//   build/velunara-bench-ecriture [rows] [chunk] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "vault/database.h"
#include "vault/sqlite.h"
#include "vault/vault.h"

using namespace velunara;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kColumns[] = {"id",          "card_id",        "rating",      "state_before", "stability",
                                    "difficulty",  "elapsed_days",   "scheduled_days", "duration_ms", "reviewed_at",
                                    "updated_at",  "deleted_at",     "row_version"};
constexpr size_t kColumnCount = std::size(kColumns);

std::string create_sql() {
  std::string sql = "CREATE TABLE \"review_logs\" (\"id\" TEXT PRIMARY KEY";
  for (size_t i = 1; i < kColumnCount; ++i) sql += std::string(", \"") + kColumns[i] + "\"";
  return sql + ")";
}

// The store's upsert, byte for byte.
std::string upsert_sql() {
  std::string names, marks, sets;
  for (size_t i = 0; i < kColumnCount; ++i) {
    names += std::string(i ? ", " : "") + "\"" + kColumns[i] + "\"";
    marks += i ? ", ?" : "?";
    if (i) sets += std::string(i > 1 ? ", " : "") + "\"" + kColumns[i] + "\" = excluded.\"" + kColumns[i] + "\"";
  }
  return "INSERT INTO \"review_logs\" (" + names + ") VALUES (" + marks + ")\n            ON CONFLICT(\"id\") DO UPDATE SET " +
         sets;
}

struct Row {
  std::string id, card, at;
  int64_t rating, state, elapsed, scheduled, duration;
  double stability, difficulty;
};

std::vector<Row> make_rows(size_t count) {
  std::mt19937_64 random(42);
  std::vector<Row> rows(count);
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    Row& r = rows[i];
    uint64_t a = random(), b = random();
    r.id.resize(36);
    for (int k = 0, bit = 0; k < 36; ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        r.id[k] = '-';
        continue;
      }
      uint64_t& from = bit < 16 ? a : b;
      r.id[k] = kHex[(from >> ((bit % 16) * 4)) & 15];
      ++bit;
    }
    r.card = "card-" + std::to_string(i % 100000);
    time_t t = 1704067200 + static_cast<time_t>(i) * 60;
    struct tm tm;
    gmtime_r(&t, &tm);
    char at[32];
    std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    r.at = at;
    r.rating = 1 + static_cast<int64_t>(i % 4);
    r.state = static_cast<int64_t>(i % 3);
    r.stability = 1 + static_cast<double>(i % 997) / 10;
    r.difficulty = 1 + static_cast<double>(i % 89) / 10;
    r.elapsed = static_cast<int64_t>(i % 30);
    r.scheduled = static_cast<int64_t>(i % 60) + 1;
    r.duration = 1000 + static_cast<int64_t>(i % 50000);
  }
  return rows;
}

void bind_row(sqlite3_stmt* stmt, const Row& r) {
  sqlite3_bind_text(stmt, 1, r.id.data(), static_cast<int>(r.id.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, r.card.data(), static_cast<int>(r.card.size()), SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 3, r.rating);
  sqlite3_bind_int64(stmt, 4, r.state);
  sqlite3_bind_double(stmt, 5, r.stability);
  sqlite3_bind_double(stmt, 6, r.difficulty);
  sqlite3_bind_int64(stmt, 7, r.elapsed);
  sqlite3_bind_int64(stmt, 8, r.scheduled);
  sqlite3_bind_int64(stmt, 9, r.duration);
  sqlite3_bind_text(stmt, 10, r.at.data(), static_cast<int>(r.at.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 11, r.at.data(), static_cast<int>(r.at.size()), SQLITE_STATIC);
  sqlite3_bind_null(stmt, 12);
  sqlite3_bind_int64(stmt, 13, 1);
}

void must(bool ok, const char* what, sqlite3* db) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

// A fresh vault file with the empty table, opened as the program opens it.
Db fresh(const fs::path& folder) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(folder / (std::string("velunara.db") + suffix));
  auto db = open_db(folder / "velunara.db");
  must(static_cast<bool>(db), "open_db", nullptr);
  must(sqlite3_exec(db->get(), create_sql().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "create", db->get());
  return std::move(*db);
}

double plain_loop(const fs::path& folder, const std::vector<Row>& rows, size_t chunk, bool checkpoints) {
  Db db = fresh(folder);
  sqlite3_exec(db.get(), "PRAGMA cache_size = -131072", nullptr, nullptr, nullptr);
  if (!checkpoints) sqlite3_exec(db.get(), "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
  sqlite3_stmt* raw = nullptr;
  must(sqlite3_prepare_v2(db.get(), upsert_sql().c_str(), -1, &raw, nullptr) == SQLITE_OK, "prepare", db.get());
  Statement stmt(raw);
  auto start = Clock::now();
  for (size_t i = 0; i < rows.size(); i += chunk) {
    must(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin", db.get());
    for (size_t k = i; k < std::min(rows.size(), i + chunk); ++k) {
      bind_row(raw, rows[k]);
      must(sqlite3_step(raw) == SQLITE_DONE, "step", db.get());
      sqlite3_reset(raw);
    }
    must(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit", db.get());
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The chunks as db_batch receives them, made before the clock starts.
double through_db_batch(const fs::path& folder, const std::vector<Row>& rows, size_t chunk) {
  std::vector<Batch> batches;
  for (size_t i = 0; i < rows.size(); i += chunk) {
    Batch& b = batches.emplace_back();
    b.sqls.push_back(upsert_sql());
    for (size_t k = i; k < std::min(rows.size(), i + chunk); ++k) {
      const Row& r = rows[k];
      size_t first = b.values.size();
      b.add_text(r.id);
      b.add_text(r.card);
      b.add_integer(r.rating);
      b.add_integer(r.state);
      b.add_real(r.stability);
      b.add_real(r.difficulty);
      b.add_integer(r.elapsed);
      b.add_integer(r.scheduled);
      b.add_integer(r.duration);
      b.add_text(r.at);
      b.add_text(r.at);
      b.add_null();
      b.add_integer(1);
      b.add_run(0, first);
    }
  }
  Vault vault;
  {
    auto guard = vault.lock();
    guard->slot().emplace(Inner{folder, std::nullopt, fresh(folder), nullptr});
  }
  auto start = Clock::now();
  for (const Batch& b : batches) {
    auto changed = db_batch(vault, b);
    if (!changed) {
      std::fprintf(stderr, "db_batch: %s\n", changed.error().c_str());
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  configure_sqlite();
  size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
  size_t chunk = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 500;
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  if (count == 0 || chunk == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: %s [rows] [chunk] [runs]\n", argv[0]);
    return 2;
  }
  char templ[] = "/tmp/velunara-bench-ecriture-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  fs::path folder = templ;
  auto rows = make_rows(count);
  struct Way {
    const char* name;
    size_t chunk;
    std::vector<double> times;
  };
  Way ways[] = {{"sqlite", chunk}, {"db_batch", chunk}, {"sqlite, no checkpoint", chunk}, {"sqlite, one transaction", count}};
  for (int run = 0; run < runs; ++run) {
    ways[0].times.push_back(plain_loop(folder, rows, chunk, true));
    ways[1].times.push_back(through_db_batch(folder, rows, chunk));
    ways[2].times.push_back(plain_loop(folder, rows, chunk, false));
    ways[3].times.push_back(plain_loop(folder, rows, count, true));
  }
  for (auto& way : ways) {
    double ms = median(way.times);
    size_t chunks = (count + way.chunk - 1) / way.chunk;
    std::printf("%s: %zu rows, %zu transaction(s): median %.0f ms, %.0f rows/s, %.2f ms a transaction\n", way.name, count,
                chunks, ms, count / (ms / 1000), ms / chunks);
  }
  fs::remove_all(folder);
  return 0;
}
