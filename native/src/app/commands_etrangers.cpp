// zstd_decode: reading the parts of another program's files
// (vault/fichiers_etrangers.h).
#include "app/command.h"
#include "vault/fichiers_etrangers.h"

namespace velunara {
namespace {

Outcome cmd_zstd_decode(Context&, Bytes bytes) {
  auto sortie = zstd_decode(bytes);
  if (!sortie) return sortie.failure();
  return reply_bytes(std::move(sortie).value());
}

}  // namespace

void register_etrangers_commands(CommandTable& table) {
  table.add(command<Bytes>("zstd_decode", Runs::kMain, {"bytes"}, &cmd_zstd_decode));
}

}  // namespace velunara
