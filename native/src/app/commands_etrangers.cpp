// zstd_decode and sqlite_query_file: reading the parts of another program's
// files (vault/fichiers_etrangers.h).
#include "app/command.h"
#include "vault/fichiers_etrangers.h"

namespace velunara {
namespace {

Outcome cmd_zstd_decode(Context&, Bytes bytes) {
  auto sortie = zstd_decode(bytes);
  if (!sortie) return sortie.failure();
  return reply_bytes(std::move(sortie).value());
}

Outcome cmd_sqlite_query_file(Context& ctx, std::string rel, std::string sql, JsonArray params) {
  auto lignes = sqlite_query_file(ctx.vault, rel, sql, params.value);
  if (!lignes) return lignes.failure();
  return RawJson{std::move(lignes).value()};
}

}  // namespace

void register_etrangers_commands(CommandTable& table) {
  table.add(command<Bytes>("zstd_decode", Runs::kMain, {"bytes"}, &cmd_zstd_decode));
  table.add(command<std::string, std::string, JsonArray>("sqlite_query_file", Runs::kMain, {"rel", "sql", "params"},
                                                         &cmd_sqlite_query_file));
}

}  // namespace velunara
