// Commands of the vault's life cycle: open and current, finding a vault
// again, renaming, moving and migrating it.
#include "app/command.h"
#include "vault/vault_move.h"

namespace velunara {
namespace {

Outcome cmd_vault_current(Context& ctx) {
  auto current = vault_current(ctx.vault);
  if (!current) return current.failure();
  return *current ? reply(**current) : reply_null();
}

Outcome cmd_vault_open(Context& ctx, std::string root) {
  auto info = vault_open(ctx.vault, ctx.app, root);
  if (!info) return info.failure();
  return reply_record(to_json(*info));
}

Outcome cmd_vault_default_root(Context&) {
  auto root = vault_default_root();
  if (!root) return root.failure();
  return reply(texte(*root));
}

Outcome cmd_vault_find_existing(Context& ctx, std::optional<std::string> precedent) {
  auto found = vault_find_existing(ctx.app, precedent);
  return found ? reply(texte(*found)) : reply_null();
}

Outcome cmd_vault_adopter_reprise(Context&) { return vault_adopter_reprise().failure(); }

Outcome cmd_vault_rename(Context& ctx, std::string nom) {
  auto root = vault_rename(ctx.vault, ctx.app, nom);
  if (!root) return root.failure();
  return reply(*root);
}

Outcome cmd_vault_move_to(Context& ctx, std::string parent) {
  auto root = vault_move_to(ctx.vault, ctx.app, parent);
  if (!root) return root.failure();
  return reply(*root);
}

Outcome cmd_vault_migrate(Context& ctx, std::string to) {
  auto report = vault_migrate(ctx.vault, ctx.app, to);
  if (!report) return report.failure();
  return RawJson{to_json_text(*report)};
}

}  // namespace

void register_vault_commands(CommandTable& table) {
  table.add(command<>("vault_current", Runs::kMain, {}, &cmd_vault_current));
  table.add(command<std::string>("vault_open", Runs::kMain, {"root"}, &cmd_vault_open));
  table.add(command<>("vault_default_root", Runs::kMain, {}, &cmd_vault_default_root));
  table.add(command<std::optional<std::string>>("vault_find_existing", Runs::kMain, {"precedent"},
                                                &cmd_vault_find_existing));
  table.add(command<>("vault_adopter_reprise", Runs::kMain, {}, &cmd_vault_adopter_reprise));
  table.add(command<std::string>("vault_rename", Runs::kMain, {"nom"}, &cmd_vault_rename));
  table.add(command<std::string>("vault_move_to", Runs::kMain, {"parent"}, &cmd_vault_move_to));
  // Copies the whole vault while holding its lock: a task, so the commands
  // waiting on the lock wait on their own threads.
  table.add(command<std::string>("vault_migrate", Runs::kTask, {"to"}, &cmd_vault_migrate));
}

}  // namespace velunara
