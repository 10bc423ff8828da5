// Times the column snapshots of start-up on a copy of a vault's database, as
// the window runs them: every query through db_query_columns on a fresh pool
// of the window's threads (command_pool_threads: new threads, new
// connections, a start-up), several times;
// prints each query's median time and the median time until all are done,
// next to SQLite alone stepping the same rows on one thread.
// Run by bench/instantanes_natifs.mjs.
//
//   velunara-bench-instantanes <velunara.db> <repetitions> [<sql>...]
//
// Without queries, every table of the file is read as the page reads it at
// start-up: whole, or in ranges of 50,000 rowids when larger.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "vault/database.h"
#include "vault/vault.h"

using namespace velunara;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// SQLite alone: every row stepped and every value read as the snapshot reads it.
double step_only(sqlite3* db, const std::string& sql) {
  auto start = Clock::now();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
  int columns = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < columns; ++i) {
      sqlite3_value* v = sqlite3_column_value(stmt, i);
      if (sqlite3_value_type(v) == SQLITE_TEXT) sqlite3_value_text(v);
    }
  }
  sqlite3_finalize(stmt);
  return ms(Clock::now() - start);
}

// The page's reads at start-up, table by table.
std::vector<std::string> start_up_reads(const std::string& path) {
  constexpr int64_t kPart = 50'000;
  std::vector<std::string> reads;
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Db db(raw);
  std::vector<std::string> tables;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db.get(),
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                     "AND name <> '_meta' ORDER BY name",
                     -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  for (const auto& table : tables) {
    std::string from = "SELECT * FROM \"" + table + "\"";
    std::string bounds = "SELECT (SELECT min(rowid) FROM \"" + table + "\"), (SELECT max(rowid) FROM \"" + table + "\")";
    int64_t a = 0, b = 0;
    sqlite3_prepare_v2(db.get(), bounds.c_str(), -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      a = sqlite3_column_int64(stmt, 0);
      b = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
    if (b - a + 1 <= kPart) {
      reads.push_back(from);
      continue;
    }
    for (int64_t first = a; first <= b; first += kPart) {
      reads.push_back(first + kPart > b ? from + " WHERE rowid >= " + std::to_string(first)
                                        : from + " WHERE rowid BETWEEN " + std::to_string(first) + " AND " +
                                              std::to_string(first + kPart - 1));
    }
  }
  return reads;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <velunara.db> <repetitions> [<sql>...]\n", argv[0]);
    return 2;
  }
  configure_sqlite();  // as the program does
  std::string path = argv[1];
  int repetitions = std::max(1, std::atoi(argv[2]));
  std::vector<std::string> queries(argv + 3, argv + argc);
  if (queries.empty()) queries = start_up_reads(path);
  std::vector<std::vector<double>> each(queries.size()), alone(queries.size());
  std::vector<size_t> bytes(queries.size());
  std::vector<double> total;
  for (int r = 0; r < repetitions; ++r) {
    // A new start: a vault opened again, new threads.
    Vault vault;
    {
      auto db = open_db(path);
      if (!db) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return 1;
      }
      auto guard = vault.lock();
      guard->slot() = Inner{fs::path(path).parent_path(), std::nullopt, std::move(*db)};
    }
    std::mutex mutex;
    bool failed = false;
    auto start = Clock::now();
    {
      ThreadExecutor pool(command_pool_threads());
      for (size_t q = 0; q < queries.size(); ++q) {
        pool.post([&, q] {
          auto begin = Clock::now();
          auto body = db_query_columns(vault, queries[q], nlohmann::json::array());
          double took = ms(Clock::now() - begin);
          std::lock_guard lock(mutex);
          if (!body) {
            std::fprintf(stderr, "%s: %s\n", queries[q].c_str(), body.error().c_str());
            failed = true;
            return;
          }
          each[q].push_back(took);
          bytes[q] = body->size();
        });
      }
    }
    total.push_back(ms(Clock::now() - start));
    if (failed) return 1;
  }
  Db plain;
  {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    plain.reset(raw);
  }
  for (int r = 0; r < repetitions; ++r) {
    for (size_t q = 0; q < queries.size(); ++q) alone[q].push_back(step_only(plain.get(), queries[q]));
  }
  std::printf("%-64s %9s %10s %10s\n", "query (medians, ms)", "bytes", "snapshot", "sqlite");
  for (size_t q = 0; q < queries.size(); ++q) {
    std::printf("%-64s %9zu %10.1f %10.1f\n", queries[q].substr(0, 64).c_str(), bytes[q], median(each[q]),
                median(alone[q]));
  }
  std::printf("all done, %u threads: %.1f ms\n", command_pool_threads(), median(total));
  return 0;
}
