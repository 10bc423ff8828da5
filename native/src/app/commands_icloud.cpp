// The iCloud commands. The move into the container holds the Vault lock for
// its whole run; the others read the root under it and work without it. All
// run as tasks, off the main thread.
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "vault/icloud.h"

namespace velunara {
namespace {

Outcome cmd_icloud_etat(Context& ctx) {
  auto etat = icloud_etat(ctx.vault);
  if (!etat) return etat.failure();
  return reply_record(to_json(*etat));
}

Outcome cmd_icloud_activer(Context& ctx, std::optional<std::vector<std::string>> exclure) {
  auto rapport = icloud_activer(ctx.vault, ctx.app, exclure.value_or(std::vector<std::string>{}));
  if (!rapport) return rapport.failure();
  return reply_record(to_json(*rapport));
}

Outcome cmd_icloud_attendre(Context& ctx, std::string rel, std::optional<uint64_t> secondes) {
  auto la = icloud_attendre(ctx.vault, rel, secondes);
  if (!la) return la.failure();
  return reply(*la);
}

Outcome cmd_icloud_envois(Context& ctx) {
  auto bilan = icloud_envois(ctx.vault);
  if (!bilan) return bilan.failure();
  return reply_record(to_json(*bilan));
}

Outcome cmd_icloud_tout_telecharger(Context& ctx) {
  auto n = icloud_tout_telecharger(ctx.vault);
  if (!n) return n.failure();
  return reply(*n);
}

Outcome cmd_icloud_progression(Context&) { return reply_record(to_json(icloud_progression())); }

Outcome cmd_vault_taille(Context& ctx) {
  auto taille = vault_taille(ctx.vault);
  if (!taille) return taille.failure();
  return reply_record(to_json(*taille));
}

}  // namespace

void register_icloud_commands(CommandTable& table) {
  table.add(command<>("icloud_etat", Runs::kTask, {}, &cmd_icloud_etat));
  table.add(command<std::optional<std::vector<std::string>>>("icloud_activer", Runs::kTask, {"exclure"},
                                                             &cmd_icloud_activer));
  table.add(command<std::string, std::optional<uint64_t>>("icloud_attendre", Runs::kTask, {"rel", "secondes"},
                                                          &cmd_icloud_attendre));
  table.add(command<>("icloud_envois", Runs::kTask, {}, &cmd_icloud_envois));
  table.add(command<>("icloud_tout_telecharger", Runs::kTask, {}, &cmd_icloud_tout_telecharger));
  table.add(command<>("icloud_progression", Runs::kTask, {}, &cmd_icloud_progression));
  table.add(command<>("vault_taille", Runs::kTask, {}, &cmd_vault_taille));
}

}  // namespace velunara
