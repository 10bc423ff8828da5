// The journal commands: each resolves the journal's root (the Vault lock is
// held only for that) and hands the file work to vault/journal. All run as
// tasks, off the main thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.h"
#include "vault/journal.h"

namespace velunara {
namespace {

// The JSON string of a journal's text, as `reply` would write it
// (ensure_ascii off, so UTF-8 passes as it is), written in one pass over the
// bytes: a first pull reads some 450 MB of journals, and the library's
// escaper, which decodes every character and appends it alone, cost more
// than decompressing them. The text was checked as UTF-8 when it was read.
std::string texte_json(std::string_view texte) {
  static constexpr char kHexa[] = "0123456789abcdef";
  std::string sortie;
  sortie.reserve(texte.size() + texte.size() / 8 + 2);
  sortie.push_back('"');
  size_t debut = 0;
  for (size_t i = 0; i < texte.size(); ++i) {
    const auto c = static_cast<unsigned char>(texte[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    sortie.append(texte, debut, i - debut);
    debut = i + 1;
    switch (c) {
      case '"': sortie += "\\\""; break;
      case '\\': sortie += "\\\\"; break;
      case '\b': sortie += "\\b"; break;
      case '\f': sortie += "\\f"; break;
      case '\n': sortie += "\\n"; break;
      case '\r': sortie += "\\r"; break;
      case '\t': sortie += "\\t"; break;
      default:
        sortie += "\\u00";
        sortie.push_back(kHexa[c >> 4]);
        sortie.push_back(kHexa[c & 0xf]);
    }
  }
  sortie.append(texte, debut, texte.size() - debut);
  sortie.push_back('"');
  return sortie;
}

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
  return RawJson{texte_json(*texte)};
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
