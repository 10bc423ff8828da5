// The database commands: db_exec, db_query, db_batch. Bodies live in
// vault/database; this file decodes `stmts` and registers the three.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/command.h"
#include "vault/database.h"

namespace velunara {

// A batch statement comes as {sql, params?} or as [sql] / [sql, params].
// Unknown keys of the object form are ignored; `params` left out means none.
template <>
struct ArgDecoder<Stmt> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, Stmt& out, bool check_only = false) {
    const json* sql = nullptr;
    const json* params = nullptr;
    if (v.is_object()) {
      auto s = v.find("sql");
      if (s == v.end()) return invalid("missing field `sql`");
      sql = &*s;
      if (auto p = v.find("params"); p != v.end()) params = &*p;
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
    if (check_only) return std::nullopt;
    out.sql = sql->get<std::string>();
    out.params = params ? *params : json::array();
    return std::nullopt;
  }
  // The same, moving the text and the parameters out of `v`.
  static std::optional<DecodeError> decode_owned(json&& v, Stmt& out) {
    if (auto error = decode(v, out, /*check_only=*/true)) return error;
    json& sql = v.is_object() ? v["sql"] : v[0];
    out.sql = std::move(sql.get_ref<std::string&>());
    json* params = v.is_object() ? (v.contains("params") ? &v["params"] : nullptr) : (v.size() == 2 ? &v[1] : nullptr);
    out.params = params ? std::move(*params) : json::array();
    return std::nullopt;
  }

 private:
  static DecodeError invalid(std::string reason) { return DecodeError{DecodeError::kInvalid, std::move(reason)}; }
};

template <>
struct ArgDecoder<std::vector<Stmt>> {
  static constexpr bool is_bytes = false;
  static std::optional<DecodeError> decode(const json& v, std::vector<Stmt>& out) {
    if (!v.is_array()) return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected a sequence"};
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
      Stmt stmt;
      if (auto error = ArgDecoder<Stmt>::decode(e, stmt)) return error;
      out.push_back(std::move(stmt));
    }
    return std::nullopt;
  }
  static std::optional<DecodeError> decode_owned(json&& v, std::vector<Stmt>& out) {
    if (!v.is_array()) return DecodeError{DecodeError::kInvalid, "invalid type: " + describe(v) + ", expected a sequence"};
    out.clear();
    out.reserve(v.size());
    for (auto& e : v) {
      Stmt stmt;
      if (auto error = ArgDecoder<Stmt>::decode_owned(std::move(e), stmt)) return error;
      out.push_back(std::move(stmt));
    }
    return std::nullopt;
  }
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

// The rows as a column snapshot: a binary body (vault/table_snapshot.h).
Outcome cmd_db_query_columns(Context& ctx, std::string sql, JsonArray params) {
  auto body = db_query_columns(ctx.vault, sql, params.value);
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

Outcome cmd_db_batch(Context& ctx, std::vector<Stmt> stmts) {
  if (simulated_write_failure()) return fail("disk I/O error");
  auto changed = db_batch(ctx.vault, stmts);
  if (!changed) return changed.failure();
  return RawJson{std::to_string(*changed)};
}

}  // namespace

void register_db_commands(CommandTable& table) {
  table.add(command<std::string, JsonArray>("db_exec", Runs::kMain, {"sql", "params"}, &cmd_db_exec));
  table.add(command<std::string, JsonArray>("db_query", Runs::kMain, {"sql", "params"}, &cmd_db_query));
  table.add(command<std::string, JsonArray>("db_query_columns", Runs::kMain, {"sql", "params"}, &cmd_db_query_columns));
  table.add(command<std::vector<Stmt>>("db_batch", Runs::kMain, {"stmts"}, &cmd_db_batch));
}

}  // namespace velunara
