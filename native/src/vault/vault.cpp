// Opening a vault: home expansion, the vault test, the iCloud tests, the
// device-local database of an iCloud vault, the database settings, the memo
// of the last vault and the widening of the window's file access.
#include "vault/vault.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>

#include "common/utf8.h"

namespace velunara {

static void ecrire_memo(const std::optional<fs::path>& memo, const fs::path& root);

namespace {

const char* kOldCopySuffix = " (ancienne copie, avant iCloud)";
const char* kNoticeFile = "Ce dossier n'est plus utilisé par Velunara.txt";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

nlohmann::ordered_json to_json(const VaultInfo& info) {
  nlohmann::ordered_json j;
  j["root"] = info.root;
  j["dbPath"] = info.db_path;
  j["created"] = info.created;
  j["renamedDocsToCours"] = info.renamed_docs_to_cours;
  return j;
}

std::string texte(const fs::path& path) { return utf8_lossy(path.native()); }

std::string shellexpand_home(const std::string& path) {
  if (path.size() > 1 && path.rfind("~/", 0) == 0) {
    if (auto home = dossier_personnel()) return (*home / path.substr(2)).native();
  }
  return path;
}

bool est_un_coffre(const fs::path& folder) {
  return is_regular(folder / kDbFile) || is_regular(folder / kFormerDbFile);
}

bool est_dans_icloud(const fs::path& path) {
  std::string essai = env("VELUNARA_ICLOUD_ESSAI");
  if (!essai.empty()) {
    // Component-wise prefix: /a/icloud-old is not inside /a/icloud.
    fs::path base(essai);
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end() && p != path.end(); ++b, ++p) {
      if (b->empty()) continue;  // trailing separator
      if (*b != *p) break;
    }
    while (b != base.end() && b->empty()) ++b;
    if (b == base.end()) return true;
  }
  for (const auto& part : path) {
    if (part == "Mobile Documents") return true;
  }
  return false;
}

bool existe(const fs::path& path) {
  if (exists_no_follow(path)) return true;
  if (!path.has_filename()) return false;
  fs::path placeholder = path.parent_path() / ("." + path.filename().native() + ".icloud");
  return exists_no_follow(placeholder);
}

Result<fs::path> base_du_nuage(const AppHandle& app) {
  if (auto essai = env("VELUNARA_BASE_ESSAI"); !essai.empty()) return fs::path(essai);
  auto data = app.local_data_dir();
  if (!data) return data.failure();
  return *data / "nuage" / kDbFile;
}

Status place_de_la_base(const fs::path& db_file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path file = db_file.native() + suffix;
    std::error_code ec;
    auto type = fs::status(file, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::regular && type != fs::file_type::none) {
      return fail(kBaseBloquee + texte(file));
    }
  }
  return ok_status();
}

Result<Db> open_db(const fs::path& path) {
  if (auto free = place_de_la_base(path); !free) return free.failure();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return fail(sqlite_message(raw));
  // The page sends its own SQL over this connection: defensive mode keeps
  // that SQL from corrupting the file on purpose (writable_schema, ...),
  // extensions stay impossible to load, and no function takes a pointer.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // fts3_tokenizer('name', pointer) registers a raw pointer that the next
  // fts3 table calls into; some builds of SQLite leave it on.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  // The WAL is copied back into the file (a checkpoint, with two syncs to
  // disk) once it holds this many pages. A bulk write of a large table
  // touches hundreds of index pages in each commit of 500 rows (the ids are
  // random), so SQLite's 1,000 pages checkpointed after nearly every commit
  // and 10,000 every twentieth, each copy and sync stalling the write; at
  // 40,000 (160 MB with 4 KiB pages) a bulk write of 200,000 rows stalls 4
  // times instead of 18. Ordinary writes do not wait that long: the vault
  // is checkpointed once commands pause (on_commands_idle). After a
  // checkpoint the WAL is cut back to 64 MiB, so a bulk write does not leave
  // its largest size on disk. What a commit keeps safe is unchanged.
  char* message = nullptr;
  std::string settings =
      "PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;PRAGMA foreign_keys=OFF;"
      "PRAGMA wal_autocheckpoint=40000;PRAGMA journal_size_limit=67108864;" +
      std::string(kVaultCacheSize);
  rc = sqlite3_exec(db.get(), settings.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite_message(db.get());
    sqlite3_free(message);
    return fail("réglages SQLite refusés : " + text);
  }
  return db;
}

std::optional<fs::path> fichier_memo(const AppHandle& app) {
  auto dir = app.config_dir();
  if (!dir) return std::nullopt;
  return *dir / kMemoFile;
}

void ecrire_memo(const std::optional<fs::path>& memo, const fs::path& root) {
  if (!memo) return;
  std::error_code ec;
  fs::create_directories(memo->parent_path(), ec);
  std::ofstream out(*memo, std::ios::binary | std::ios::trunc);
  out << root.native();
}

void memoriser(AppHandle& app, const fs::path& root) {
  ecrire_memo(fichier_memo(app), root);
  if (auto widened = app.widen_asset_scope(root); !widened) {
    std::cerr << "[vault] portée asset:// non étendue au coffre : " << widened.error() << "\n";
  }
  // A stable 64-bit hash of the root names the capability, so opening the
  // same root again replaces rather than piles up.
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : root.native()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  nlohmann::json capability = {
      {"identifier", std::string("coffre-") + hex},
      {"windows", {"main", "fenetre-*"}},
      {"permissions",
       {{{"identifier", "opener:allow-open-path"}, {"allow", {{{"path", texte(root) + "/**"}}}}}}},
  };
  (void)app.add_capability(std::move(capability));
}

void assurer_racine(Inner& inner) {
  if (is_dir(inner.root)) return;
  if (auto moved = coffre_apres_deplacement(inner.root)) {
    if (inner.app) memoriser(*inner.app, *moved);
    else ecrire_memo(inner.memo, *moved);
    inner.root = *moved;
  }
}

Status adopter_ancienne_base(const fs::path& root) {
  fs::path former = root / kFormerDbFile;
  if (!is_regular(former) || exists_no_follow(root / kDbFile)) return ok_status();
  {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(former.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) return fail(sqlite_message(raw));
    char* message = nullptr;
    rc = sqlite3_exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;", nullptr, nullptr,
                      &message);
    if (rc != SQLITE_OK) {
      std::string text = message ? message : sqlite_message(db.get());
      sqlite3_free(message);
      return fail("conversion de corvith.db impossible (base occupée ?) : " + text);
    }
    // Close explicitly: the rename below must not race a live connection.
    if (sqlite3_close(db.get()) != SQLITE_OK) return fail(sqlite_message(db.get()));
    db.release();
  }
  for (const char* side : {"-wal", "-shm"}) {
    if (exists_no_follow(root / (std::string(kFormerDbFile) + side))) {
      return fail(std::string("conversion de corvith.db interrompue : corvith.db") + side + " n'a pas été vidé");
    }
  }
  std::error_code ec;
  fs::rename(former, root / kDbFile, ec);
  if (ec) return fail("renommage de corvith.db impossible : " + ec.message());
  return ok_status();
}

Result<VaultInfo> vault_open(Vault& vault, AppHandle& app, const std::string& requested) {
  std::string expanded = shellexpand_home(requested);
  fs::path root(expanded);
  if (!root.is_absolute()) return fail("emplacement de coffre incomplet : " + expanded);

  std::error_code ec;
  auto status = fs::status(root, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    auto moved = coffre_apres_deplacement(root);
    if (!moved) {
      return fail("dossier introuvable : " + expanded +
                  ". Rien n'a été effacé. Si le dossier a été déplacé, renommé, ou vit sur un disque débranché, "
                  "rebranche-le ou indique son nouvel emplacement.");
    }
    root = *moved;
  }
  fs::create_directories(root, ec);
  if (ec) return fail(ec.message());

  bool icloud = est_dans_icloud(root);
  auto nuage = base_du_nuage(app);
  if (!nuage) return nuage.failure();

  VaultInfo info;
  if (!icloud) {
    bool was_vault = est_un_coffre(root);
    for (const char* name : {"Cours", "Documents", "Decks"}) {
      fs::path old_copy = root / (std::string(name) + kOldCopySuffix);
      if (is_dir(old_copy) && !exists_no_follow(root / name)) {
        std::error_code ignored;
        fs::rename(old_copy, root / name, ignored);
      }
    }
    std::error_code ignored;
    fs::remove(root / kNoticeFile, ignored);
    if (auto adopted = adopter_ancienne_base(root); !adopted) return adopted.failure();
    info.created = !was_vault;
  } else {
    bool seeded = is_regular(*nuage);
    info.created = !seeded && !est_un_coffre(root);
    if (!seeded) {
      std::optional<fs::path> source;
      for (const char* name : {kDbFile, kFormerDbFile}) {
        if (is_regular(root / name)) {
          source = root / name;
          break;
        }
      }
      if (source) {
        fs::create_directories(nuage->parent_path(), ec);
        if (ec) return fail(ec.message());
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(source->c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        Db src(raw);
        if (rc != SQLITE_OK) return fail(sqlite_message(raw));
        sqlite3_stmt* raw_stmt = nullptr;
        rc = sqlite3_prepare_v2(src.get(), "VACUUM INTO ?1", -1, &raw_stmt, nullptr);
        Statement stmt(raw_stmt);
        if (rc == SQLITE_OK) {
          sqlite3_bind_text(stmt.get(), 1, nuage->c_str(), -1, SQLITE_TRANSIENT);
          rc = sqlite3_step(stmt.get());
        }
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
          return fail("reprise de la base posée dans iCloud impossible : " + sqlite_message(src.get()));
        }
      }
    }
  }

  // Only a folder that already was a vault has a legacy Documents/ to
  // rename: choosing the home folder must never rename ~/Documents.
  bool was_vault = !info.created;
  if (was_vault && is_dir(root / "Documents") && !exists_no_follow(root / "Cours")) {
    fs::rename(root / "Documents", root / "Cours", ec);
    if (ec) return fail("renommage de Documents/ en Cours/ impossible : " + ec.message());
    info.renamed_docs_to_cours = true;
  }
  for (const char* name : {"Decks", "Cours"}) {
    fs::create_directories(root / name, ec);
    if (ec) return fail(ec.message());
  }

  fs::path db_file = icloud ? *nuage : root / kDbFile;
  if (icloud) {
    // A device joining a vault already in iCloud Drive has nothing to seed
    // (the database never travels there), yet its local folder must exist.
    fs::create_directories(db_file.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  auto db = open_db(db_file);
  if (!db) return db.failure();

  info.root = texte(root);
  info.db_path = texte(db_file);
  memoriser(app, root);
  auto memo = fichier_memo(app);

  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto& slot = guard->slot();
  // Every window opens the vault as it starts. A window opening the vault
  // already open while a write spanning several requests holds its
  // connection leaves that connection in place: replacing it would roll
  // back another window's import. Another vault replaces it, write and all.
  if (slot && slot->ecriture != 0 && slot->root == root) {
    slot->memo = memo;
    slot->app = &app;
    return info;
  }
  slot.reset();
  slot.emplace(Inner{root, memo, std::move(db).value(), {}, &app});
  return info;
}

Result<std::optional<std::string>> vault_current(Vault& vault) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto& slot = guard->slot();
  if (!slot) return std::optional<std::string>();
  return std::optional<std::string>(texte(slot->root));
}

}  // namespace velunara
