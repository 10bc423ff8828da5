// The database commands: db_exec, db_query, db_batch, the write spanning
// several requests (db_write_begin, db_write_chunk, db_write_commit,
// db_write_rollback), the suite of batches (db_lots_begin, db_lots_chunk,
// db_lots_end), and the column snapshots db_query_columns and
// db_query_columns_many. Bodies live in
// vault/database; this file decodes `stmts` and registers them.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/batch_reader.h"
#include "app/command.h"
#include "vault/database.h"

namespace velunara {

// A batch statement comes as {sql, params?}, {sql, rows} or as [sql] /
// [sql, params]. Unknown keys of the object form are ignored; `params` left
// out means none; `rows`, an array of parameter arrays, runs the statement
// once per row (the compact form of a bulk write: the text is sent once).
// This is the general decoder, from the argument tree; app/batch_reader.h
// reads the usual requests straight from their text into the same batch.
template <>
struct ArgDecoder<Batch> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, Batch& out) {
    if (!v.is_array()) return invalid("invalid type: " + describe(v) + ", expected a sequence");
    out = Batch{};
    for (const auto& e : v) {
      if (auto error = add_statement(e, out)) return error;
    }
    return std::nullopt;
  }

 private:
  static std::optional<DecodeError> add_statement(const json& v, Batch& out) {
    const json* sql = nullptr;
    const json* params = nullptr;
    const json* rows = nullptr;
    if (v.is_object()) {
      auto s = v.find("sql");
      if (s == v.end()) return invalid("missing field `sql`");
      sql = &*s;
      if (auto p = v.find("params"); p != v.end()) params = &*p;
      if (auto r = v.find("rows"); r != v.end()) rows = &*r;
    } else if (v.is_array()) {
      if (v.empty() || v.size() > 2) {
        return invalid("invalid length " + std::to_string(v.size()) + ", expected [sql] or [sql, params]");
      }
      sql = &v[0];
      if (v.size() == 2) params = &v[1];
    } else {
      return invalid("invalid type: " + describe(v) + ", expected a statement {sql, params} or [sql, params]");
    }
    if (!sql->is_string()) return invalid("invalid type: " + describe(*sql) + ", expected a string");
    if (params && !params->is_array()) return invalid("invalid type: " + describe(*params) + ", expected a sequence");
    if (rows) {
      if (params) return invalid("`params` and `rows` both given, expected one of them");
      if (!rows->is_array()) return invalid("invalid type: " + describe(*rows) + ", expected a sequence");
      for (const auto& row : *rows) {
        if (!row.is_array()) return invalid("invalid type: " + describe(row) + ", expected a sequence");
      }
    }
    const auto& text = sql->get_ref<const std::string&>();
    if (out.sqls.empty() || out.sqls.back() != text) out.sqls.push_back(text);
    size_t index = out.sqls.size() - 1;
    auto add_run = [&](const json& values) {
      size_t first = out.values.size();
      for (const auto& value : values) out.add_json(value);
      out.add_run(index, first);
    };
    if (rows) {
      for (const auto& row : *rows) add_run(row);
    } else {
      add_run(params ? *params : json::array());
    }
    return std::nullopt;
  }
  static DecodeError invalid(std::string reason) { return DecodeError{DecodeError::kInvalid, std::move(reason)}; }
};

// The queries of db_query_columns_many: each {sql, params?}, `params` left
// out meaning none.
template <>
struct ArgDecoder<std::vector<SnapshotQuery>> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, std::vector<SnapshotQuery>& out) {
    if (!v.is_array()) return invalid("invalid type: " + describe(v) + ", expected a sequence");
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
      if (!e.is_object()) return invalid("invalid type: " + describe(e) + ", expected a query {sql, params}");
      auto sql = e.find("sql");
      if (sql == e.end()) return invalid("missing field `sql`");
      if (!sql->is_string()) return invalid("invalid type: " + describe(*sql) + ", expected a string");
      SnapshotQuery& q = out.emplace_back();
      q.sql = sql->get<std::string>();
      if (auto p = e.find("params"); p != e.end()) {
        if (!p->is_array()) return invalid("invalid type: " + describe(*p) + ", expected a sequence");
        q.params = *p;
      }
    }
    return std::nullopt;
  }

 private:
  static DecodeError invalid(std::string reason) { return DecodeError{DecodeError::kInvalid, std::move(reason)}; }
};

namespace {

Outcome cmd_db_exec(Context& ctx, std::string sql, JsonArray params) {
  auto changed = db_exec(ctx.vault, sql, params.value);
  if (!changed) return changed.failure();
  return RawJson{std::to_string(*changed)};
}

Outcome cmd_db_query(Context& ctx, std::string sql, JsonArray params) {
  auto rows = db_query(ctx.vault, sql, params.value);
  if (!rows) return rows.failure();
  return RawJson{std::move(rows).value()};
}

// The rows as a column snapshot: a binary body (vault/table_snapshot.h). A
// task: snapshots are read on connections of their own, several side by side
// (vault/database.h).
Outcome cmd_db_query_columns(Context& ctx, std::string sql, JsonArray params) {
  auto body = db_query_columns(ctx.vault, sql, params.value);
  if (!body) return body.failure();
  return reply_bytes(std::move(body).value());
}

// Several queries' snapshots in one body: the small tables of a start-up in
// one reply rather than one each.
Outcome cmd_db_query_columns_many(Context& ctx, std::vector<SnapshotQuery> queries) {
  auto body = db_query_columns_many(ctx.vault, queries);
  if (!body) return body.failure();
  return reply_bytes(std::move(body).value());
}

// A test setting, read only when set: while the file named by
// VELUNARA_TEST_ECHEC_ECRITURE exists, db_batch refuses as a failing disk
// would, before touching the database (the page's write-error path).
bool simulated_write_failure() {
  const char* marker = std::getenv("VELUNARA_TEST_ECHEC_ECRITURE");
  if (!marker || !*marker) return false;
  std::error_code ec;
  return std::filesystem::exists(marker, ec);
}

Outcome cmd_db_batch(Context& ctx, Batch batch) {
  if (simulated_write_failure()) return fail("disk I/O error");
  auto changed = db_batch(ctx.vault, batch);
  if (!changed) return changed.failure();
  return RawJson{std::to_string(*changed)};
}

// db_batch reads its request straight from the text when it can (a batch of
// thousands of rows spent most of its time building and taking apart an
// argument tree); anything that reader leaves, from an unusual shape to an
// error, goes through the general decoder, which answers as it always has.
Command batch_command() {
  Command general = command<Batch>("db_batch", Runs::kMain, {"stmts"}, &cmd_db_batch);
  Command fast = general;
  fast.call = [general = std::move(general.call)](Context& ctx, std::string_view args) -> Outcome {
    if (auto batch = read_batch_args(args)) return cmd_db_batch(ctx, std::move(*batch));
    return general(ctx, args);
  };
  return fast;
}

// A write spanning several requests (vault/database.h): the window that
// sends the request is the write's owner.
Outcome cmd_db_write_begin(Context& ctx) {
  auto ecriture = db_write_begin(ctx.vault, ctx.fenetre);
  if (!ecriture) return ecriture.failure();
  return RawJson{std::to_string(*ecriture)};
}

Outcome cmd_db_write_chunk(Context& ctx, uint64_t ecriture, Batch batch) {
  if (simulated_write_failure()) {
    // As a failing disk would: the write is over, none of it stays.
    (void)db_write_rollback(ctx.vault, ctx.fenetre, ecriture);
    return fail("disk I/O error");
  }
  auto changed = db_write_chunk(ctx.vault, ctx.fenetre, ecriture, batch);
  if (!changed) return changed.failure();
  return RawJson{std::to_string(*changed)};
}

Outcome cmd_db_write_commit(Context& ctx, uint64_t ecriture) {
  auto done = db_write_commit(ctx.vault, ctx.fenetre, ecriture);
  if (!done) return done.failure();
  return reply_null();
}

Outcome cmd_db_write_rollback(Context& ctx, uint64_t ecriture) {
  auto done = db_write_rollback(ctx.vault, ctx.fenetre, ecriture);
  if (!done) return done.failure();
  return reply_null();
}

// A chunk is read straight from its text as db_batch is.
Command chunk_command() {
  Command general =
      command<uint64_t, Batch>("db_write_chunk", Runs::kMain, {"ecriture", "stmts"}, &cmd_db_write_chunk);
  Command fast = general;
  fast.call = [general = std::move(general.call)](Context& ctx, std::string_view args) -> Outcome {
    if (auto chunk = read_chunk_args(args)) return cmd_db_write_chunk(ctx, chunk->first, std::move(chunk->second));
    return general(ctx, args);
  };
  return fast;
}

// A suite of batches (vault/database.h): chunks sent one behind the other
// without waiting, none landing after one that failed.
Outcome cmd_db_lots_begin(Context& ctx) {
  auto suite = db_lots_begin(ctx.vault, ctx.fenetre);
  if (!suite) return suite.failure();
  return RawJson{std::to_string(*suite)};
}

Outcome cmd_db_lots_chunk(Context& ctx, uint64_t suite, Batch batch) {
  if (simulated_write_failure()) {
    // As a failing disk would, and the suite is over.
    (void)db_lots_end(ctx.vault, ctx.fenetre, suite);
    return fail("disk I/O error");
  }
  auto changed = db_lots_chunk(ctx.vault, ctx.fenetre, suite, batch);
  if (!changed) return changed.failure();
  return RawJson{std::to_string(*changed)};
}

Outcome cmd_db_lots_end(Context& ctx, uint64_t suite) {
  auto done = db_lots_end(ctx.vault, ctx.fenetre, suite);
  if (!done) return done.failure();
  return reply_null();
}

Command lots_chunk_command() {
  Command general = command<uint64_t, Batch>("db_lots_chunk", Runs::kMain, {"suite", "stmts"}, &cmd_db_lots_chunk);
  Command fast = general;
  fast.call = [general = std::move(general.call)](Context& ctx, std::string_view args) -> Outcome {
    if (auto chunk = read_chunk_args(args, "suite")) return cmd_db_lots_chunk(ctx, chunk->first, std::move(chunk->second));
    return general(ctx, args);
  };
  return fast;
}

}  // namespace

void register_db_commands(CommandTable& table) {
  table.add(command<>("db_lots_begin", Runs::kMain, {}, &cmd_db_lots_begin));
  table.add(lots_chunk_command());
  table.add(command<uint64_t>("db_lots_end", Runs::kMain, {"suite"}, &cmd_db_lots_end));
  table.add(command<>("db_write_begin", Runs::kMain, {}, &cmd_db_write_begin));
  table.add(chunk_command());
  table.add(command<uint64_t>("db_write_commit", Runs::kMain, {"ecriture"}, &cmd_db_write_commit));
  table.add(command<uint64_t>("db_write_rollback", Runs::kMain, {"ecriture"}, &cmd_db_write_rollback));
  table.add(command<std::string, JsonArray>("db_exec", Runs::kMain, {"sql", "params"}, &cmd_db_exec));
  table.add(command<std::string, JsonArray>("db_query", Runs::kMain, {"sql", "params"}, &cmd_db_query));
  table.add(command<std::string, JsonArray>("db_query_columns", Runs::kTask, {"sql", "params"}, &cmd_db_query_columns));
  table.add(command<std::vector<SnapshotQuery>>("db_query_columns_many", Runs::kTask, {"queries"},
                                                 &cmd_db_query_columns_many));
  table.add(batch_command());
}

}  // namespace velunara
