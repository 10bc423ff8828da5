// The journal commands: each resolves the journal's root (the Vault lock is
// held only for that) and hands the file work to vault/journal. All run as
// tasks, off the main thread.
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "vault/journal.h"

namespace velunara {
namespace {

Outcome cmd_journal_lister(Context& ctx, std::optional<bool> conteneur) {
  auto racine = racine_journal(ctx.vault, conteneur.value_or(false));
  if (!racine) return racine.failure();
  return RawJson{journal_lister_json(journal_lister(*racine))};
}

Outcome cmd_journal_lire(Context& ctx, std::string appareil, std::string nom, std::optional<bool> conteneur) {
  auto racine = racine_journal(ctx.vault, conteneur.value_or(false));
  if (!racine) return racine.failure();
  auto texte = journal_lire(*racine, appareil, nom);
  if (!texte) return texte.failure();
  // The text was checked as UTF-8 when it was read.
  return reply_texte(std::move(*texte));
}

Outcome cmd_journal_ecrire(Context& ctx, std::string appareil, std::string nom, std::string texte) {
  auto racine = racine_journal(ctx.vault, false);
  if (!racine) return racine.failure();
  if (auto ecrit = journal_ecrire(*racine, appareil, nom, texte); !ecrit) return ecrit.failure();
  return reply_null();
}

Outcome cmd_journal_supprimer(Context& ctx, std::string appareil, std::vector<std::string> noms) {
  auto racine = racine_journal(ctx.vault, false);
  if (!racine) return racine.failure();
  auto n = journal_supprimer(*racine, appareil, noms);
  if (!n) return n.failure();
  return reply(*n);
}

Outcome cmd_journal_empreinte(Context& ctx, std::optional<std::string> moi) {
  auto racine = racine_journal(ctx.vault, false);
  if (!racine) return racine.failure();
  return reply(journal_empreinte(*racine, moi));
}

}  // namespace

void register_journal_commands(CommandTable& table) {
  using S = std::string;
  using B = std::optional<bool>;
  table.add(command<B>("journal_lister", Runs::kTask, {"conteneur"}, &cmd_journal_lister));
  table.add(command<S, S, B>("journal_lire", Runs::kTask, {"appareil", "nom", "conteneur"}, &cmd_journal_lire));
  table.add(command<S, S, S>("journal_ecrire", Runs::kTask, {"appareil", "nom", "texte"}, &cmd_journal_ecrire));
  table.add(command<S, std::vector<S>>("journal_supprimer", Runs::kTask, {"appareil", "noms"}, &cmd_journal_supprimer));
  table.add(command<std::optional<S>>("journal_empreinte", Runs::kTask, {"moi"}, &cmd_journal_empreinte));
}

}  // namespace velunara
