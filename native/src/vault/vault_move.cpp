// Renaming, moving and migrating the open vault (see vault_move.h for what
// must stay true).
//
// Migration, drawn:
//
//   lock ─ checks ─ staging folder ─ VACUUM INTO ─ check copy ─ copy entries
//     │        │          │               │             │            │
//     │     refused    failed          failed        damaged      failed
//     │        └──────────┴───────┬───────┴─────────────┴────────────┘
//     │                           ▼
//     │              staging removed, old vault stays open
//     └─ rename entries into place, database last ─ open the copy ─ swap in
//
// Every file-system call takes an error code: a throw under the lock would
// poison it for every later command.
#include "vault/vault_move.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace velunara {

// Renames the open vault's folder to `nouveau` (same disk), under the lock.
static Result<std::string> deplacer_dossier(AppHandle& app, Vault& vault, const fs::path& nouveau);
static Status check_migration_target(const fs::path& current, const fs::path& target);
static Status refuser_si_icloud(const fs::path& current, const fs::path& target);
namespace {

const char* kNotAName = " » n'est pas un nom de dossier valable";
const char* kTakenTail = " » existe déjà. Choisis un autre nom : fusionner deux dossiers effacerait l'un des deux.";
const char* kTakenInTargetTail =
    " » existe déjà dans le dossier choisi. Choisis un dossier vide ou neuf : fusionner deux dossiers effacerait "
    "l'un des deux.";
const char* kMoveTail =
    ". Si le nouvel emplacement est sur un autre disque, passe par « Changer de dossier » : il copie tout au lieu de "
    "déplacer.";
const char* kAlreadyVault =
    "ce dossier contient déjà un coffre Velunara. Choisis un dossier vide ou neuf : fusionner deux bases n'est pas "
    "possible sans risquer des doublons.";
const char* kStagingPrefix = ".velunara-migration-";

// Entries of a vault that a migration does not carry: the database travels
// through VACUUM INTO, its side files and the former database are stale next
// to it, and `.import` only holds temporary Anki collections.
bool laisse_a_la_migration(const std::string& name) {
  for (const char* base : {kDbFile, kFormerDbFile}) {
    for (const char* side : {"", "-wal", "-shm", "-journal"}) {
      if (name == std::string(base) + side) return true;
    }
  }
  return name == ".import" || name.rfind(kStagingPrefix, 0) == 0;
}

std::vector<fs::path> composants(const fs::path& p) {
  std::vector<fs::path> parts;
  for (const auto& part : p) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

bool meme_chemin(const fs::path& a, const fs::path& b) { return composants(a) == composants(b); }

// Strictly inside, compared component by component: /a/vault-old is not
// inside /a/vault.
bool est_dedans(const fs::path& inner, const fs::path& outer) {
  auto i = composants(inner);
  auto o = composants(outer);
  return i.size() > o.size() && std::equal(o.begin(), o.end(), i.begin());
}

fs::path reel(const fs::path& p) {
  std::error_code ec;
  auto real = fs::weakly_canonical(p, ec);
  return ec ? p : real;
}

bool existe_sans_suivre(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool dossier_vide(const fs::path& p) {
  std::error_code ec;
  auto status = fs::symlink_status(p, ec);
  return !ec && fs::is_directory(status) && fs::is_empty(p, ec) && !ec;
}

Status copier_fichier(const fs::path& source, const fs::path& target, CopyCounters& counters) {
  auto& seams = migration_seams();
  if (seams.before_file_copy) {
    if (auto s = seams.before_file_copy(source); !s) return fail("copie de " + texte(source) + " : " + s.error());
  }
  std::error_code ec;
  fs::copy_file(source, target, fs::copy_options::none, ec);
  if (ec) return fail("copie de " + texte(source) + " : " + ec.message());
  auto size = fs::file_size(target, ec);
  counters.files += 1;
  counters.bytes += ec ? 0 : size;
  return ok_status();
}

// One entry of a folder being copied: folders recurse, regular files copy,
// links and special files (a FIFO would block the copy forever) are counted
// and left out.
Status copier_entree(const fs::path& source, const fs::path& target, CopyCounters& counters) {
  std::error_code ec;
  auto status = fs::symlink_status(source, ec);
  if (ec) return fail(ec.message());
  if (fs::is_symlink(status)) {
    counters.ignores += 1;
    return ok_status();
  }
  if (fs::is_directory(status)) return copy_dir_all(source, target, counters);
  if (fs::is_regular_file(status)) return copier_fichier(source, target, counters);
  counters.ignores += 1;
  return ok_status();
}

// The copy must be a sound database before the vault switches to it.
Status verifier_base(const fs::path& db_file) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(db_file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return fail("copie de la base impossible : " + sqlite_message(raw));
  sqlite3_stmt* raw_stmt = nullptr;
  rc = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &raw_stmt, nullptr);
  Statement stmt(raw_stmt);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW) return fail("copie de la base impossible : " + sqlite_message(db.get()));
  const unsigned char* first = sqlite3_column_text(stmt.get(), 0);
  std::string verdict = first ? reinterpret_cast<const char*>(first) : "";
  if (verdict != "ok") {
    return fail("copie de la base impossible : la copie ne passe pas la vérification (" + verdict + ")");
  }
  return ok_status();
}

Status vacuum_into(sqlite3* db, const fs::path& target) {
  sqlite3_stmt* raw_stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &raw_stmt, nullptr);
  Statement stmt(raw_stmt);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(stmt.get(), 1, target.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt.get());
  }
  if (rc != SQLITE_OK && rc != SQLITE_DONE) return fail("copie de la base impossible : " + sqlite_message(db));
  return ok_status();
}

// Removes the staging folder unless the migration got through.
class Staging {
 public:
  explicit Staging(fs::path path) : path_(std::move(path)) {}
  ~Staging() {
    if (keep_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);  // links inside are removed, never followed
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  const fs::path& path() const { return path_; }
  void done() {
    keep_ = true;
    std::error_code ec;
    fs::remove(path_, ec);  // empty once everything was moved out
  }

 private:
  fs::path path_;
  bool keep_ = false;
};

Result<fs::path> creer_staging(const fs::path& to) {
  std::string pattern = (to / (std::string(kStagingPrefix) + "XXXXXX")).native();
  if (!mkdtemp(pattern.data())) return fail(std::strerror(errno));
  return fs::path(pattern);
}

// Moves the copies from the staging folder into the target, the database
// last. A failed rename puts back what was moved, so the target is left as
// it was.
Status mettre_en_place(const fs::path& staging, const fs::path& to, const std::vector<std::string>& names) {
  std::vector<std::string> moved;
  std::vector<std::string> order = names;
  order.push_back(kDbFile);
  for (const auto& name : order) {
    std::error_code ec;
    fs::rename(staging / name, to / name, ec);
    if (ec) {
      for (const auto& back : moved) {
        std::error_code ignored;
        fs::rename(to / back, staging / back, ignored);
      }
      return fail("copie de " + texte(to / name) + " : " + ec.message());
    }
    moved.push_back(name);
  }
  return ok_status();
}

}  // namespace

MigrationSeams& migration_seams() {
  static MigrationSeams seams;
  return seams;
}

std::string to_json_text(const MigrateReport& report) {
  nlohmann::ordered_json j;
  j["root"] = report.root;
  j["dbPath"] = report.db_path;
  j["files"] = report.files;
  j["bytes"] = report.bytes;
  j["ignores"] = report.ignores;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status check_migration_target(const fs::path& current, const fs::path& target) {
  if (meme_chemin(current, target)) return fail("c'est déjà le dossier utilisé");
  if (est_dedans(target, current)) return fail("le nouveau dossier ne peut pas être à l'intérieur de l'actuel");
  if (est_dedans(current, target)) return fail("le nouveau dossier ne peut pas contenir l'actuel");
  return ok_status();
}

Status refuser_si_icloud(const fs::path& current, const fs::path& target) {
  if (est_dans_icloud(current)) return fail("tes cours sont dans iCloud : ce dossier se gère depuis le réglage iCloud");
  if (est_dans_icloud(target)) {
    return fail(
        "ce dossier est dans iCloud Drive. Pour mettre tes cours dans iCloud, passe par le bouton « Mettre mes cours "
        "dans iCloud » : il garde la base de révision sur l'appareil, là où iCloud ne peut pas l'abîmer.");
  }
  return ok_status();
}

Status copy_dir_all(const fs::path& source, const fs::path& target, CopyCounters& counters) {
  std::error_code ec;
  auto status = fs::symlink_status(source, ec);
  if (fs::is_symlink(status)) {
    counters.ignores += 1;
    return ok_status();
  }
  if (ec || !fs::is_directory(status)) return ok_status();
  fs::create_directories(target, ec);
  if (ec) return fail(ec.message());
  fs::directory_iterator it(source, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    if (auto s = copier_entree(it->path(), target / it->path().filename(), counters); !s) return s;
  }
  if (ec) return fail(ec.message());
  return ok_status();
}

Result<std::string> deplacer_dossier(AppHandle& app, Vault& vault, const fs::path& nouveau) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  const fs::path old = (*inner)->root;

  if (meme_chemin(nouveau, old)) return fail("c'est déjà le nom et l'emplacement actuels");
  if (est_dedans(nouveau, old)) return fail("le nouvel emplacement ne peut pas être à l'intérieur du dossier déplacé");
  if (existe(nouveau)) return fail("« " + texte(nouveau) + kTakenTail);
  if (auto s = refuser_si_icloud(old, nouveau); !s) return s.failure();

  // The connection must be closed before its folder moves. sqlite3_close
  // (not _v2) refuses while a statement is alive, so nothing is left
  // half-open on the old path.
  auto& slot = guard->slot();
  Inner taken = std::move(*slot);
  slot.reset();
  if (sqlite3_close(taken.db.get()) != SQLITE_OK) {
    std::string message = sqlite_message(taken.db.get());
    slot.emplace(std::move(taken));
    return fail("la base est occupée, réessaie dans un instant : " + message);
  }
  (void)taken.db.release();

  std::error_code ec;
  fs::rename(old, nouveau, ec);
  if (ec) {
    auto db = open_db(old / kDbFile);
    if (!db) return db.failure();
    slot.emplace(Inner{old, taken.memo, std::move(db).value(), {}, &app});
    return fail("déplacement impossible : " + ec.message() + kMoveTail);
  }
  if (auto adopted = adopter_ancienne_base(nouveau); !adopted) return adopted.failure();
  auto db = open_db(nouveau / kDbFile);
  if (!db) return db.failure();
  memoriser(app, nouveau);
  slot.emplace(Inner{nouveau, taken.memo, std::move(db).value(), {}, &app});
  return texte(nouveau);
}

Result<std::string> vault_rename(Vault& vault, AppHandle& app, const std::string& nom) {
  std::string name = sans_blancs(nom);
  if (name.empty()) return fail("il faut un nom de dossier");
  // A zero character would cut the name short at the system call.
  if (name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return fail("« " + name + kNotAName);
  }
  fs::path parent;
  {
    auto guard = vault.lock();
    if (!guard) return guard.failure();
    auto inner = guard->inner();
    if (!inner) return inner.failure();
    fs::path root = sans_separateur_final((*inner)->root);
    parent = root.parent_path();
    if (parent.empty() || parent == root) return fail("le coffre n'a pas de dossier parent");
  }
  return deplacer_dossier(app, vault, parent / name);
}

Result<std::string> vault_move_to(Vault& vault, AppHandle& app, const std::string& parent_text) {
  std::string expanded = shellexpand_home(parent_text);
  fs::path parent(expanded);
  std::error_code ec;
  // A relative folder would only mean something against our working folder.
  if (!parent.is_absolute() || !fs::is_directory(parent, ec)) return fail("dossier d'accueil introuvable : " + expanded);
  fs::path name;
  {
    auto guard = vault.lock();
    if (!guard) return guard.failure();
    auto inner = guard->inner();
    if (!inner) return inner.failure();
    name = sans_separateur_final((*inner)->root).filename();
    if (name.empty()) return fail("le coffre n'a pas de nom de dossier");
  }
  return deplacer_dossier(app, vault, parent / name);
}

Result<MigrateReport> vault_migrate(Vault& vault, AppHandle& app, const std::string& to_text) {
  std::string expanded = shellexpand_home(to_text);
  fs::path to = sans_separateur_final(fs::path(expanded));

  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  const fs::path root = (*inner)->root;

  if (!to.is_absolute()) return fail("emplacement de coffre incomplet : " + expanded);
  if (auto s = check_migration_target(root, to); !s) return s.failure();
  // The same checks on the real locations: through a link, a target can be
  // the vault or sit inside it under another spelling, and copying a folder
  // into itself never ends.
  if (auto s = check_migration_target(reel(root), reel(to)); !s) return s.failure();
  if (auto s = refuser_si_icloud(root, to); !s) return s.failure();

  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return fail(ec.message());
  if (est_un_coffre(to)) return fail(kAlreadyVault);

  // What the vault holds besides its database, in listing order: folders
  // and regular files; links and special files are counted and left out.
  CopyCounters counters;
  std::vector<std::string> names;
  fs::directory_iterator it(root, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    std::string name = it->path().filename().native();
    if (laisse_a_la_migration(name)) continue;
    std::error_code e2;
    auto status = it->symlink_status(e2);
    if (e2) return fail(e2.message());
    if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
      counters.ignores += 1;
      continue;
    }
    // Renaming into place must not overwrite anything the target holds; an
    // empty folder of the same name is simply replaced.
    if (existe_sans_suivre(to / name) && !(fs::is_directory(status) && dossier_vide(to / name))) {
      return fail("« " + texte(to / name) + kTakenInTargetTail);
    }
    names.push_back(name);
  }
  if (ec) return fail(ec.message());
  if (existe_sans_suivre(to / kDbFile)) return fail("« " + texte(to / kDbFile) + kTakenInTargetTail);

  auto made = creer_staging(to);
  if (!made) return made.failure();
  Staging staging(*made);

  fs::path copied_db = staging.path() / kDbFile;
  if (auto s = vacuum_into((*inner)->db.get(), copied_db); !s) return s.failure();
  counters.files = 1;
  auto size = fs::file_size(copied_db, ec);
  counters.bytes = ec ? 0 : size;
  if (auto& seam = migration_seams().after_db_copy) seam(copied_db);
  if (auto s = verifier_base(copied_db); !s) return s.failure();

  for (const auto& name : names) {
    if (auto s = copier_entree(root / name, staging.path() / name, counters); !s) return s.failure();
  }
  if (auto s = mettre_en_place(staging.path(), to, names); !s) return s.failure();
  staging.done();

  auto db = open_db(to / kDbFile);
  if (!db) return db.failure();
  memoriser(app, to);
  auto memo = fichier_memo(app);
  auto& slot = guard->slot();
  slot.reset();  // the old connection closes; the old folder stays as it was
  slot.emplace(Inner{to, memo, std::move(db).value(), {}, &app});

  MigrateReport report;
  report.root = texte(to);
  report.db_path = texte(to / kDbFile);
  report.files = counters.files;
  report.bytes = counters.bytes;
  report.ignores = counters.ignores;
  return report;
}

Status vault_adopter_reprise() { return fail("la reprise d'un ancien dossier n'existe que sur Android"); }

}  // namespace velunara
