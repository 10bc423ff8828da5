// Commands of the vault's life cycle: open and current. Finding, renaming,
// moving and migrating register here too as they are built.
#include "app/command.h"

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
  return reply(to_json(*info));
}

}  // namespace

void register_vault_commands(CommandTable& table) {
  table.add(command<>("vault_current", Runs::kMain, {}, &cmd_vault_current));
  table.add(command<std::string>("vault_open", Runs::kMain, {"root"}, &cmd_vault_open));
}

}  // namespace velunara
