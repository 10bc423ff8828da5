// Move-only owners of SQLite handles. A connection closes with
// sqlite3_close_v2 so that a statement we forgot cannot keep it half-open;
// statements finalize on destruction.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace velunara {

struct SqliteCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};

using Db = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Process-wide settings, made once at the start of main, before any
// connection opens. SQLite's memory statistics, which nothing here reads,
// count every allocation under one global mutex (this SQLite allocates
// without lookaside): the snapshot threads, each reading on a connection of
// its own, queued on it.
inline void configure_sqlite() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

inline std::string sqlite_message(sqlite3* db) {
  return db ? sqlite3_errmsg(db) : "out of memory";
}

}  // namespace velunara
