// The five journal operations behind the page's journal commands.
#include "vault/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/utf8.h"
#include "vault/atomic_write.h"
#include "vault/open_beneath.h"
#include "vault/vault_files.h"

namespace velunara {
namespace {

namespace fs = std::filesystem;

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A folder opened without following a link. On failure errno tells why:
// ELOOP or ENOTDIR for a link (or a file) in its place.
Fd ouvrir_dossier(int parent, const char* nom) {
  return Fd(::openat(parent, nom, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool est_lien(int parent, const char* nom) {
  struct stat st;
  return ::fstatat(parent, nom, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::string rel_journal(std::string_view suite) { return std::string(kJournalDir) + "/" + std::string(suite); }

// Opens `.velunara/journal[/appareil]` below the root, one step at a time,
// creating missing folders when asked. A link on the way is refused.
Result<Fd> ouvrir_journal(const fs::path& racine, const std::string* appareil, bool creer) {
  Fd courant(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!courant) return fail(system_message(errno));
  std::vector<std::string> etapes = {".velunara", "journal"};
  if (appareil) etapes.push_back(*appareil);
  std::string chemin;
  for (const auto& etape : etapes) {
    chemin += (chemin.empty() ? "" : "/") + etape;
    Fd suivant = ouvrir_dossier(courant.get(), etape.c_str());
    if (!suivant && errno == ENOENT && creer) {
      if (::mkdirat(courant.get(), etape.c_str(), 0777) != 0 && errno != EEXIST) return fail(system_message(errno));
      suivant = ouvrir_dossier(courant.get(), etape.c_str());
    }
    if (!suivant) {
      int erreur = errno;
      if (est_lien(courant.get(), etape.c_str())) return fail(kLienJournalRefuse + chemin);
      return fail(system_message(erreur));
    }
    courant = std::move(suivant);
  }
  return courant;
}

Status verifier_noms(const std::string& appareil, const std::string* nom) {
  if (!nom_sur(appareil)) return fail(kNomRefuse + appareil);
  if (nom && !nom_sur(*nom)) return fail(kNomRefuse + *nom);
  return ok_status();
}

// Inflates the zstd stream read from `fd`, refusing to grow past the cap.
Result<std::string> decompresser(int fd, const std::string& nom) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return fail("zstd : mémoire insuffisante");
  std::vector<char> entree(ZSTD_DStreamInSize());
  std::vector<char> sortie(ZSTD_DStreamOutSize());
  std::string texte;
  size_t reste = 0;  // what the decoder still expects of the current frame
  bool lu = false;
  for (;;) {
    ssize_t n = ::read(fd, entree.data(), entree.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (n == 0) break;
    lu = true;
    ZSTD_inBuffer in{entree.data(), static_cast<size_t>(n), 0};
    while (in.pos < in.size) {
      ZSTD_outBuffer out{sortie.data(), sortie.size(), 0};
      reste = ZSTD_decompressStream(ctx.get(), &out, &in);
      if (ZSTD_isError(reste)) return fail(ZSTD_getErrorName(reste));
      if (texte.size() + out.pos > kJournalMaxTexte) return fail(kJournalTropGros + nom);
      texte.append(sortie.data(), out.pos);
    }
  }
  // The last frame may still hold output once all input is in.
  while (reste != 0 && lu) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    ZSTD_outBuffer out{sortie.data(), sortie.size(), 0};
    size_t avant = reste;
    reste = ZSTD_decompressStream(ctx.get(), &out, &in);
    if (ZSTD_isError(reste)) return fail(ZSTD_getErrorName(reste));
    if (texte.size() + out.pos > kJournalMaxTexte) return fail(kJournalTropGros + nom);
    texte.append(sortie.data(), out.pos);
    if (out.pos == 0 && reste == avant) break;  // waiting for input that will never come
  }
  if (!lu || reste != 0) return fail(kJournalTronque + nom);
  return texte;
}

}  // namespace

bool nom_sur(std::string_view nom) {
  if (nom.empty() || nom.size() > 120 || nom.front() == '.') return false;
  return std::all_of(nom.begin(), nom.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

std::string journal_lister_json(const std::vector<JournalAppareil>& appareils) {
  nlohmann::ordered_json liste = nlohmann::ordered_json::array();
  for (const auto& a : appareils) {
    nlohmann::ordered_json fichiers = nlohmann::ordered_json::array();
    for (const auto& f : a.fichiers) {
      nlohmann::ordered_json e;
      e["nom"] = f.nom;
      e["pret"] = f.pret;
      fichiers.push_back(std::move(e));
    }
    nlohmann::ordered_json e;
    e["appareil"] = a.appareil;
    e["fichiers"] = std::move(fichiers);
    liste.push_back(std::move(e));
  }
  return liste.dump();
}

Result<fs::path> racine_journal(Vault& vault, bool conteneur) {
  if (conteneur) {
    const char* essai = std::getenv("VELUNARA_ICLOUD_ESSAI");
    if (!essai || !*essai) return fail(kICloudIndisponible);
    return fs::path(essai);
  }
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  assurer_racine(**inner);
  return (*inner)->root;
}

std::vector<uint8_t> compresser_journal(std::string_view texte) {
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> ctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  if (!ctx) std::abort();
  ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, kJournalNiveauZstd);
  // The frame carries a checksum of its content: a file damaged in a way
  // that still decompresses is refused by the reader, not taken as read.
  ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_checksumFlag, 1);
  std::vector<uint8_t> sortie(ZSTD_compressBound(texte.size()));
  size_t n = ZSTD_compress2(ctx.get(), sortie.data(), sortie.size(), texte.data(), texte.size());
  // With a buffer of the bound's size, compression cannot fail.
  if (ZSTD_isError(n)) std::abort();
  sortie.resize(n);
  return sortie;
}

Status journal_ecrire(const fs::path& racine, const std::string& appareil, const std::string& nom,
                      std::string_view texte) {
  if (auto ok = verifier_noms(appareil, &nom); !ok) return ok;
  auto dossier = ouvrir_journal(racine, &appareil, true);
  if (!dossier) return dossier.failure();
  auto octets = compresser_journal(texte);
  return write_atomically_at(dossier->get(), nom, "." + nom + ".part", octets);
}

Result<std::string> journal_lire(const fs::path& racine, const std::string& appareil, const std::string& nom) {
  if (auto ok = verifier_noms(appareil, &nom); !ok) return ok.failure();
  fs::path chemin = racine / kJournalDir / appareil / nom;
  auto dossier = ouvrir_journal(racine, &appareil, false);
  if (!dossier) {
    // A device folder that has not arrived yet holds no placeholder either:
    // the system's own text for a missing file.
    return dossier.failure();
  }
  struct stat st;
  bool present = ::fstatat(dossier->get(), nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (est_dans_icloud(racine) && !(present && S_ISREG(st.st_mode))) {
    std::string attente = "." + nom + ".icloud";
    struct stat ph;
    if (present || ::fstatat(dossier->get(), attente.c_str(), &ph, AT_SYMLINK_NOFOLLOW) == 0) {
      if (present && S_ISLNK(st.st_mode)) return fail(kLienJournalRefuse + rel_journal(appareil + "/" + nom));
      return fail(std::string(kICloudMarker) + " : " + texte(chemin) + " arrive d'iCloud");
    }
  }
  // O_NONBLOCK: a fifo answers at once instead of hanging the pool.
  Fd fd(::openat(dossier->get(), nom.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return fail(kLienJournalRefuse + rel_journal(appareil + "/" + nom));
    return fail(system_message(errno));
  }
  if (::fstat(fd.get(), &st) != 0) return fail(system_message(errno));
  if (!S_ISREG(st.st_mode)) return fail(system_message(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  auto contenu = decompresser(fd.get(), nom);
  if (!contenu) return contenu;
  if (!utf8_valid(*contenu)) return fail("stream did not contain valid UTF-8");
  return contenu;
}

std::vector<JournalAppareil> journal_lister(const fs::path& racine) {
  std::vector<JournalAppareil> appareils;
  auto journal = ouvrir_journal(racine, nullptr, false);
  if (!journal) return appareils;
  Dir dir(::fdopendir(::dup(journal->get())));
  if (!dir) return appareils;
  while (dirent* e = ::readdir(dir.get())) {
    std::string nom = e->d_name;
    if (!nom_sur(nom)) continue;
    struct stat st;
    if (::fstatat(journal->get(), nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    JournalAppareil appareil{nom, {}};
    Fd dossier = ouvrir_dossier(journal->get(), nom.c_str());
    Dir fichiers(dossier ? ::fdopendir(::dup(dossier.get())) : nullptr);
    while (fichiers && (e = ::readdir(fichiers.get()))) {
      std::string f = e->d_name;
      if (f.size() > 8 && f.front() == '.' && f.ends_with(".icloud")) {
        std::string x = f.substr(1, f.size() - 8);
        if (nom_sur(x) && x.ends_with(".zst")) appareil.fichiers.push_back({x, false});
        continue;
      }
      if (!nom_sur(f) || !f.ends_with(".zst")) continue;
      if (::fstatat(dossier.get(), f.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
      appareil.fichiers.push_back({f, S_ISREG(st.st_mode)});
    }
    // A file and its placeholder side by side (the download just landed):
    // one entry, ready.
    auto& fs_ = appareil.fichiers;
    std::sort(fs_.begin(), fs_.end(), [](const FichierJournal& a, const FichierJournal& b) {
      return a.nom != b.nom ? a.nom < b.nom : a.pret > b.pret;
    });
    fs_.erase(std::unique(fs_.begin(), fs_.end(),
                          [](const FichierJournal& a, const FichierJournal& b) { return a.nom == b.nom; }),
              fs_.end());
    appareils.push_back(std::move(appareil));
  }
  std::sort(appareils.begin(), appareils.end(),
            [](const JournalAppareil& a, const JournalAppareil& b) { return a.appareil < b.appareil; });
  return appareils;
}

Result<int64_t> journal_supprimer(const fs::path& racine, const std::string& appareil,
                                  const std::vector<std::string>& noms) {
  if (auto ok = verifier_noms(appareil, nullptr); !ok) return ok.failure();
  for (const auto& nom : noms) {
    if (!nom_sur(nom)) return fail(kNomRefuse + nom);
  }
  auto dossier = ouvrir_journal(racine, &appareil, false);
  if (!dossier) {
    if (dossier.error().starts_with(kLienJournalRefuse)) return dossier.failure();
    return int64_t{0};  // nothing there to delete
  }
  int64_t supprimes = 0;
  for (const auto& nom : noms) {
    if (::unlinkat(dossier->get(), nom.c_str(), 0) == 0) ++supprimes;
  }
  return supprimes;
}

std::string journal_empreinte(const fs::path& racine, const std::optional<std::string>& moi) {
  auto journal = ouvrir_journal(racine, nullptr, false);
  if (!journal) return "";
  Dir dir(::fdopendir(::dup(journal->get())));
  if (!dir) return "";
  std::vector<std::string> parties;
  while (dirent* e = ::readdir(dir.get())) {
    std::string nom = e->d_name;
    if (nom == "." || nom == ".." || (moi && nom == *moi)) continue;
    struct stat st;
    uint64_t ns = 0;
    if (::fstatat(journal->get(), nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_mtim.tv_sec >= 0) {
      ns = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    }
    parties.push_back(nom + ":" + std::to_string(ns));
  }
  std::sort(parties.begin(), parties.end());
  std::string texte;
  for (size_t i = 0; i < parties.size(); ++i) texte += (i ? "|" : "") + parties[i];
  return texte;
}

}  // namespace velunara
