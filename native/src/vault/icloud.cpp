// The iCloud commands: state, the move into the container, waiting for a
// file, upload report, download request, progress, and the vault's size.
#include "vault/icloud.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <set>
#include <system_error>
#include <thread>

#include "common/utf8.h"
#include "vault/atomic_write.h"
#include "vault/vault_path.h"

namespace velunara {

// Moves an open vault into an iCloud container folder and answers questions about it there:
// whether it is in use, what is waiting, what is uploaded, how big it is. The container path comes
// from the environment, and the platform object supplies uploads, downloads and progress. The move
// holds the vault lock from the copy of the database to the switch of connection and root, so that
// no command writes to the old database in between. The other commands take the lock just long
// enough to read the root, then walk the disk without it. The tree walks here do not follow links,
// and a file not yet downloaded is recognised by its hidden placeholder name.
static PlateformeICloud& plateforme_icloud();
// The container from the environment, if any.
static std::optional<std::filesystem::path> conteneur_icloud();

// Written into the old root by marquer_ancien, and only when at least one folder there was
// renamed.
const char* const kTexteAvis =
    "Tes cours ont été mis dans iCloud : Velunara travaille maintenant dans\n"
    "« iCloud Drive > Velunara », qui reste disponible hors connexion.\n"
    "\n"
    "Ce dossier-ci est une sauvegarde de ce que tu avais avant. Il ne reçoit\n"
    "plus aucune modification, et ce que tu y ajoutes n'apparaîtra pas dans\n"
    "l'application. Pour ajouter un cours, dépose-le dans « iCloud Drive >\n"
    "Velunara », ou importe-le depuis l'application.\n";

// Replaceable system calls. An empty `write` or `dormir` falls back to the real one at the point
// of use; `maintenant` is called without such a test, so it must hold a callable before
// icloud_attendre runs.
ICloudOps icloud_ops;

namespace {

namespace fs = std::filesystem;

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

// Answers with default-constructed reports and starts no download, so the commands need no special
// case for a machine without an iCloud service.
class PlateformeNeutre final : public PlateformeICloud {
 public:
  BilanEnvois envois(const std::vector<std::string>&) override { return {}; }
  void telecharger(const std::vector<fs::path>&) override {}
  ProgressionICloud progression() override { return {}; }
};

// Reports a link as a link, whatever it points to, which is what keeps the walks and the copy
// inside the vault. The error code is dropped: a missing path simply comes back as not_found.
fs::file_type type_sans_lien(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

bool est_attente(const std::string& nom) {
  // ".icloud" is 7 characters and the leading dot 1, so more than 8 leaves room for a real name:
  // ".a.icloud" (9) passes, "..icloud" (8) does not.
  return nom.size() > 8 && nom.front() == '.' && nom.ends_with(".icloud");
}

// Holds at least one entry that is not Finder litter.
bool a_du_contenu(const fs::path& dossier) {
  std::error_code ec;
  // A folder that is missing or cannot be read sets `ec` and counts as empty.
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (!it->path().filename().native().starts_with(".DS_")) return true;
  }
  return false;
}

// Returns a copy of the root, and the lock is released on return. Callers can therefore walk or
// wait for minutes without blocking other commands, but the vault may change root meanwhile.
Result<fs::path> racine_ouverte(Vault& vault) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  assurer_racine(**inner);
  return (*inner)->root;
}

// Walks a tree without following links, calling `f(path, rel, status)` for
// each entry; `cacher` decides whether hidden names are walked.
template <class F>
void parcourir(const fs::path& dossier, const std::string& rel, bool cacher, F&& f) {
  // `f` receives everything except directories, which are entered instead. A directory that cannot
  // be read is skipped silently, and its siblings are still walked because each level has its own
  // `ec`.
  std::error_code ec;
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::string nom = it->path().filename().native();
    // With `cacher` true a dot name is left out, and for a directory its whole subtree too.
    if (cacher && nom.front() == '.') continue;
    std::string sous = rel.empty() ? nom : rel + "/" + nom;
    auto type = type_sans_lien(it->path());
    if (type == fs::file_type::directory) parcourir(it->path(), sous, cacher, f);
    else f(it->path(), sous, type);
  }
}

// ---- Copying ----

struct Copie {
  // Full paths compared exactly with those the copy meets; an excluded directory drops everything
  // under it.
  std::set<fs::path> exclus;
  // Owned by the caller and shared by all levels of the recursion, which add to its counts.
  RapportICloud* rapport;
  fs::path ancienne_racine;
  bool renommer_si_different;  // course files; decks and card images keep the old rule
};

bool memes_octets(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Different sizes settle the question without reading anything. If neither size can be read both
  // calls return the same error value, hence the test of `ec`.
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool egaux = fa && fb;
  char ba[65536], bb[65536];
  // Both files are read in step, 64 KiB at a time, until a read returns nothing. Two empty files
  // give 0 and 0 at once and are equal.
  while (egaux) {
    size_t na = std::fread(ba, 1, sizeof ba, fa);
    size_t nb = std::fread(bb, 1, sizeof bb, fb);
    if (na != nb || std::memcmp(ba, bb, na) != 0) egaux = false;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return egaux;
}

// A name is also taken when only its placeholder exists: "x.pdf" counts as present if
// ".x.pdf.icloud" is there, since the real file would later arrive under that name.
bool present(const fs::path& cible) {
  return type_sans_lien(cible) != fs::file_type::not_found ||
         type_sans_lien(cible.parent_path() / ("." + cible.filename().native() + ".icloud")) !=
             fs::file_type::not_found;
}

// Copies one regular file to a hidden sibling of `cible`, then renames it
// into place without replacing anything.
Status copier_fichier(const fs::path& source, const fs::path& cible, uint64_t& octets) {
  std::string erreur_copie = "copie de " + texte(source) + " : ";
  int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return fail(erreur_copie + system_message(errno));
  // For "x.pdf" this is ".x.pdf.part". Being in the same folder keeps the rename within one
  // filesystem. The unlink clears what an interrupted copy left, which O_EXCL would otherwise
  // refuse.
  fs::path temp = cible.parent_path() / ("." + cible.filename().native() + ".part");
  ::unlink(temp.c_str());
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    // Saved first, because close may change errno.
    int e = errno;
    ::close(in);
    return fail(erreur_copie + system_message(e));
  }
  auto ecrire = icloud_ops.write ? icloud_ops.write : &::write;
  char tampon[1 << 16];
  uint64_t total = 0;
  int erreur = 0;
  for (;;) {
    ssize_t n = ::read(in, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      erreur = errno;
      break;
    }
    if (n == 0) break;
    // A write may take less than asked: if 40000 of 65536 bytes go out, the next call starts at
    // offset 40000 with the remaining 25536.
    for (ssize_t fait = 0; fait < n;) {
      ssize_t w = ecrire(out, tampon + fait, static_cast<size_t>(n - fait));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        erreur = errno;
        break;
      }
      fait += w;
    }
    // The break above only leaves the inner loop; this one stops the reading.
    if (erreur) break;
    total += static_cast<uint64_t>(n);
  }
  ::close(in);
  // No fsync per file: the rename below already keeps a half-written file
  // from ever bearing the target's name, and the whole copy is flushed once
  // (syncfs) before the vault switches to it. Ten thousand fsyncs made the
  // move fifty times slower than cp.
  if (::close(out) != 0 && !erreur) erreur = errno;
  // RENAME_NOREPLACE makes the kernel refuse if a file took the name after the caller's check, so
  // a file synced in meanwhile is not overwritten; the copy then fails instead.
  if (!erreur && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, cible.c_str(), RENAME_NOREPLACE) != 0) erreur = errno;
  if (erreur) {
    ::unlink(temp.c_str());
    return fail(erreur_copie + system_message(erreur));
  }
  // Counted once the file bears its final name, so failed copies add nothing.
  octets += total;
  return ok_status();
}

std::string rel_de(const fs::path& racine, const fs::path& p) { return texte(p.lexically_relative(racine)); }

// A free name beside `cible` ("x-2.pdf" … "x-499.pdf").
std::optional<fs::path> nom_libre(const fs::path& cible) {
  // Only the last extension is split off: "notes.tar.gz" gives "notes.tar-2.gz".
  std::string stem = cible.stem().native(), ext = cible.extension().native();
  for (int n = 2; n < 500; ++n) {
    fs::path essai = cible.parent_path() / (stem + "-" + std::to_string(n) + ext);
    if (!present(essai)) return essai;
  }
  return std::nullopt;
}

// Copies a tree, merging it into whatever `cible` already holds. A source that is absent, a link
// or excluded is a success with nothing done, so a vault lacking one of the folders can still
// move. The first file that fails stops everything, and what was copied before it stays.
Status copier_sauf(const Copie& c, const fs::path& source, const fs::path& cible, const fs::path& racine_cible) {
  if (type_sans_lien(source) != fs::file_type::directory || c.exclus.count(source)) return ok_status();
  std::error_code ec;
  fs::create_directories(cible, ec);
  if (ec) return fail(ec.message());
  fs::directory_iterator it(source, ec), fin;
  if (ec) return fail(ec.message());
  for (; it != fin; it.increment(ec)) {
    if (ec) return fail(ec.message());
    const fs::path& p = it->path();
    std::string nom = p.filename().native();
    // Dot names are left behind: placeholders, ".part" leftovers, Finder files.
    if (nom.front() == '.' || c.exclus.count(p)) continue;
    auto type = type_sans_lien(p);
    if (type == fs::file_type::directory) {
      if (auto ok = copier_sauf(c, p, cible / nom, racine_cible); !ok) return ok;
      continue;
    }
    if (type != fs::file_type::regular) continue;  // links, sockets, fifos: never followed
    fs::path vers = cible / nom;
    if (present(vers)) {
      // present() said yes but the file itself is missing, so only the placeholder exists. Its
      // bytes cannot be compared, and the file is taken as already there.
      bool attente = type_sans_lien(vers) == fs::file_type::not_found;
      // With `renommer_si_different` false the target's version wins even if the bytes differ;
      // with it true, only an identical file is skipped and a different one is copied under a free
      // name.
      if (attente || !c.renommer_si_different || memes_octets(p, vers)) {
        c.rapport->deja_la += 1;
        continue;
      }
      auto libre = nom_libre(vers);
      if (!libre) return fail("copie de " + texte(p) + " : impossible de trouver un nom libre");
      if (auto ok = copier_fichier(p, *libre, c.rapport->octets); !ok) return ok;
      c.rapport->fichiers += 1;
      // Both paths are relative, each to its own root, so the caller can match the old location to
      // the new one.
      c.rapport->renommes.push_back({rel_de(c.ancienne_racine, p), rel_de(racine_cible, *libre)});
      continue;
    }
    if (auto ok = copier_fichier(p, vers, c.rapport->octets); !ok) return ok;
    c.rapport->fichiers += 1;
  }
  return ok_status();
}

// Renames the old course and deck folders so they are not mistaken for the live ones. A folder
// whose renamed copy already exists is left alone, and a failed rename is only logged: by then the
// copy is complete and the move goes on.
void marquer_ancien(const fs::path& ancienne) {
  bool renomme = false;
  for (const char* nom : {"Cours", "Documents", "Decks"}) {
    fs::path dossier = ancienne / nom;
    fs::path copie = ancienne / (std::string(nom) + kAncienneCopie);
    if (type_sans_lien(dossier) != fs::file_type::directory || type_sans_lien(copie) != fs::file_type::not_found) continue;
    std::error_code ec;
    fs::rename(dossier, copie, ec);
    if (ec) {
      std::cerr << "[icloud] ancien dossier " << texte(dossier) << " non renommé : " << ec.message() << "\n";
      continue;
    }
    renomme = true;
  }
  if (renomme) {
    std::string avis = kTexteAvis;
    (void)write_atomically(ancienne / kFichierAvis, temp_name(ancienne / kFichierAvis),
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(avis.data()), avis.size()));
  }
}

}  // namespace

PlateformeICloud& plateforme_icloud() {
  static PlateformeNeutre neutre;
  return neutre;
}

// An empty variable counts as unset. It is read again at each call, so nothing here caches whether
// iCloud is available.
std::optional<fs::path> conteneur_icloud() {
  const char* v = std::getenv("VELUNARA_ICLOUD_ESSAI");
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

// ordered_json writes the keys in the order they are set here. An absent container is an explicit
// null, so the key is present either way.
nlohmann::ordered_json to_json(const EtatICloud& e) {
  nlohmann::ordered_json j;
  j["disponible"] = e.disponible;
  j["conteneur"] = e.conteneur ? nlohmann::ordered_json(*e.conteneur) : nlohmann::ordered_json(nullptr);
  j["actif"] = e.actif;
  j["donneesPresentes"] = e.donnees_presentes;
  j["nomAppareil"] = e.nom_appareil;
  return j;
}

nlohmann::ordered_json to_json(const RapportICloud& r) {
  nlohmann::ordered_json j;
  j["root"] = r.root;
  j["fichiers"] = r.fichiers;
  j["octets"] = r.octets;
  j["dejaLa"] = r.deja_la;
  j["renommes"] = nlohmann::ordered_json::array();
  // nlohmann turns a braced list of pairs that each begin with a string into an object, so each
  // entry becomes {"de": ..., "vers": ...} and not an array.
  for (const auto& x : r.renommes) j["renommes"].push_back({{"de", x.de}, {"vers", x.vers}});
  return j;
}

nlohmann::ordered_json to_json(const BilanEnvois& b) {
  nlohmann::ordered_json j;
  j["envoyes"] = b.envoyes;
  j["enCours"] = b.en_cours;
  j["bloques"] = b.bloques;
  j["octetsBloques"] = b.octets_bloques;
  j["quotaPlein"] = b.quota_plein;
  j["journalBloque"] = b.journal_bloque;
  j["message"] = b.message ? nlohmann::ordered_json(*b.message) : nlohmann::ordered_json(nullptr);
  j["exemples"] = b.exemples;
  return j;
}

nlohmann::ordered_json to_json(const ProgressionICloud& p) {
  nlohmann::ordered_json j;
  j["envoi"] = {{"fait", p.envoi.fait}, {"total", p.envoi.total}};
  j["reception"] = {{"fait", p.reception.fait}, {"total", p.reception.total}};
  j["mesure"] = p.mesure;
  return j;
}

nlohmann::ordered_json to_json(const TailleCoffre& t) {
  nlohmann::ordered_json j;
  j["fichiers"] = t.fichiers;
  j["octets"] = t.octets;
  return j;
}

Result<EtatICloud> icloud_etat(Vault& vault) {
  EtatICloud etat;
  char hote[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends the name even if it was
  // cut.
  if (::gethostname(hote, sizeof hote - 1) == 0 && hote[0] != '\0') etat.nom_appareil = utf8_lossy(hote);
  auto conteneur = conteneur_icloud();
  {
    auto guard = vault.lock();
    if (!guard) return guard.failure();
    // Looks at the slot itself, which may be empty, so the state can be asked with no vault open.
    auto& slot = guard->slot();
    etat.actif = slot && est_dans_icloud(slot->root);
  }
  if (conteneur) {
    etat.disponible = true;
    etat.conteneur = texte(*conteneur);
    // Either a journal or courses suffices: data may have been put there by another device before
    // this one joins.
    etat.donnees_presentes = a_du_contenu(*conteneur / ".velunara" / "journal") || a_du_contenu(*conteneur / "Cours");
  }
  return etat;
}

Result<RapportICloud> icloud_activer(Vault& vault, AppHandle& app, const std::vector<std::string>& exclure) {
  auto conteneur = conteneur_icloud();
  if (!conteneur) return fail(kICloudIndisponibleLong);
  std::error_code ec;
  fs::create_directories(*conteneur, ec);
  if (ec) return fail(ec.message());
  auto nuage = base_du_nuage(app);
  if (!nuage) return nuage.failure();

  // Held to the end of the function: page commands need this lock, so none can change the old
  // database after it has been copied.
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner_r = guard->inner();
  if (!inner_r) return inner_r.failure();
  Inner& inner = **inner_r;
  assurer_racine(inner);
  RapportICloud rapport;
  // Calling again after a successful move copies nothing and returns a report with only the root
  // filled in.
  if (est_dans_icloud(inner.root)) {
    rapport.root = texte(inner.root);
    return rapport;
  }

  fs::create_directories(nuage->parent_path(), ec);
  if (ec) return fail(ec.message());
  // VACUUM INTO refuses a target that already holds data. An existing database is kept beside the
  // new one under a name with the time in seconds, such as "velunara-avant-1700000000.db"; if that
  // rename fails, the move stops before any course is copied.
  if (type_sans_lien(*nuage) != fs::file_type::not_found) {
    fs::path cote = nuage->parent_path() / ("velunara-avant-" + std::to_string(std::time(nullptr)) + ".db");
    fs::rename(*nuage, cote, ec);
    if (ec) return fail("mise de côté de l'ancienne base impossible : " + ec.message());
    for (const char* suffixe : {"-wal", "-shm"}) fs::remove(nuage->native() + suffixe, ec);
  }
  {
    // Going through the connection includes commits still in the write-ahead log, which copying
    // the main file alone would miss. SQLite refuses VACUUM inside a transaction, so the move
    // fails here while a db_write_begin write is open on this connection.
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(inner.db.get(), "VACUUM INTO ?1", -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(stmt.get(), 1, nuage->c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(stmt.get());
    }
    if (rc != SQLITE_DONE && rc != SQLITE_OK) return fail("copie de la base impossible : " + sqlite_message(inner.db.get()));
  }

  Copie copie{{}, &rapport, inner.root, true};
  for (const auto& rel : exclure) {
    if (auto chemin = safe_join(inner.root, rel)) copie.exclus.insert(chemin->path);
  }
  struct Etape {
    const char* de;
    const char* vers;
    bool renommer;
  };
  // "Cours" goes before "Documents" and both land in "Cours". If each holds a different "x.pdf",
  // the first keeps its name and the one from "Documents" becomes "x-2.pdf".
  for (const Etape& e : {Etape{"Cours", "Cours", true}, Etape{"Documents", "Cours", true}, Etape{"Decks", "Decks", false},
                         Etape{"_Images", "_Images", false}}) {
    copie.renommer_si_different = e.renommer;
    // On failure the vault still runs on its old root and database. Files already copied stay, and
    // a later attempt counts the identical ones in `deja_la`.
    if (auto ok = copier_sauf(copie, inner.root / e.de, *conteneur / e.vers, *conteneur); !ok) return ok.failure();
  }
  // Made even when the old vault had none of them.
  for (const char* dossier : {"Cours", "Decks", ".velunara/journal"}) {
    fs::create_directories(*conteneur / dossier, ec);
    if (ec) return fail(ec.message());
  }
  if (int fd = ::open(conteneur->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  // Opened before the old vault is touched: if this fails, its folders keep their names and the
  // running vault is unchanged.
  auto db = open_db(*nuage);
  if (!db) return db.failure();
  // Needs the old root, so it must run before `inner.root` is replaced below.
  marquer_ancien(inner.root);
  memoriser(app, *conteneur);
  // The snapshot readers of the old file close before its connection does,
  // so that closing it still folds its write-ahead log back into the file.
  inner.readers.reset();
  inner.db = std::move(db).value();
  inner.root = *conteneur;
  inner.memo = fichier_memo(app);
  rapport.root = texte(*conteneur);
  return rapport;
}

Result<bool> icloud_attendre(Vault& vault, const std::string& rel, std::optional<uint64_t> secondes) {
  auto racine = racine_ouverte(vault);
  if (!racine) return racine.failure();
  auto chemin = safe_join(*racine, rel);
  if (!chemin) return chemin.failure();
  // 90 seconds by default, 600 at most. With 0 the loop does not run and the file is checked once,
  // at the end.
  auto limite = std::chrono::seconds(secondes ? std::min<uint64_t>(*secondes, 600) : 90);
  auto dormir = icloud_ops.dormir ? icloud_ops.dormir : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  auto fin = icloud_ops.maintenant() + limite;
  auto arrive = [&] {
    std::error_code ec;
    return fs::is_regular_file(chemin->path, ec);
  };
  while (icloud_ops.maintenant() < fin) {
    if (arrive()) return true;
    dormir(std::chrono::milliseconds(300));
  }
  // A last look, for a file that arrived during the final sleep.
  return arrive();
}

Result<BilanEnvois> icloud_envois(Vault& vault) {
  auto racine = racine_ouverte(vault);
  if (!racine) return racine.failure();
  if (!est_dans_icloud(*racine)) return BilanEnvois{};
  std::vector<std::string> fichiers;
  // Hidden names are walked too, so the journal under ".velunara" is part of the report.
  parcourir(*racine, "", false, [&](const fs::path&, const std::string& rel, fs::file_type) {
    // For a file at the root rfind gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    std::string nom = rel.substr(rel.rfind('/') + 1);
    if (est_attente(nom) || nom.ends_with(".part") || nom == ".DS_Store") return;
    fichiers.push_back(rel);
  });
  return plateforme_icloud().envois(fichiers);
}

Result<uint64_t> icloud_tout_telecharger(Vault& vault) {
  auto racine = racine_ouverte(vault);
  if (!racine) return racine.failure();
  if (!est_dans_icloud(*racine)) return uint64_t{0};
  std::vector<fs::path> attentes;
  // Placeholders begin with a dot, so the walk has to include hidden names. The result is the
  // number of placeholders found, not of files that have arrived.
  parcourir(*racine, "", false, [&](const fs::path& p, const std::string&, fs::file_type) {
    if (est_attente(p.filename().native())) attentes.push_back(p);
  });
  plateforme_icloud().telecharger(attentes);
  return static_cast<uint64_t>(attentes.size());
}

ProgressionICloud icloud_progression() { return plateforme_icloud().progression(); }

Result<TailleCoffre> vault_taille(Vault& vault) {
  auto racine = racine_ouverte(vault);
  if (!racine) return racine.failure();
  TailleCoffre taille;
  for (const char* dossier : {"Cours", "Documents", "Decks", "_Images"}) {
    if (type_sans_lien(*racine / dossier) != fs::file_type::directory) continue;
    // Hidden names are skipped, so files still waiting as placeholders are not in the total.
    parcourir(*racine / dossier, "", true, [&](const fs::path& p, const std::string&, fs::file_type type) {
      if (type == fs::file_type::symlink) return;  // never followed, never counted
      taille.fichiers += 1;
      std::error_code ec;
      if (type == fs::file_type::regular) {
        auto n = fs::file_size(p, ec);
        // A file whose size cannot be read still counts as a file but adds no bytes.
        if (!ec) taille.octets += n;
      }
    });
  }
  return taille;
}

}  // namespace velunara
