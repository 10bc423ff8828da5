// The one native state: a lock around the optional open vault.
//
// Invariants:
//  1. The SQLite connection is opened without SQLite's own mutex, so it is
//     only ever touched while the Vault lock is held.
//  2. An Inner is replaced whole: opening, renaming, moving or migrating
//     builds the new connection first and swaps it in under the lock, so a
//     failed open leaves the previous vault open and untouched.
//  3. A task that throws while holding the lock poisons it; every later
//     command then fails with the lock's text rather than running on a
//     state that may be half-changed.
//
// Life cycle:
//
//     (no vault) --vault_open--> (open) --vault_open--> (open, other root)
//                                  |  \--rename/move fails after the
//                                  |     folder moved--> (no vault)
//                                  \--assurer_racine finds it moved--> (open,
//                                     root rewritten, same connection)
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "vault/app_handle.h"
#include "vault/sqlite.h"
#include "vault/vault_find.h"

namespace velunara {

namespace fs = std::filesystem;

inline constexpr const char* kNoVault = "vault non ouvert";
inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
inline constexpr const char* kDbFile = "velunara.db";
inline constexpr const char* kFormerDbFile = "corvith.db";
inline constexpr const char* kMemoFile = "dernier-coffre.txt";
inline constexpr const char* kBaseBloquee =
    "la base ne s'ouvre pas, déplace ou renomme ce qui occupe la place de l'un de ses fichiers : ";

// Read-only connections on the vault's file for the page's column snapshots
// (vault/database.cpp), kept with the open vault so that they go with it.
class ReaderPool;

struct Inner {
  fs::path root;
  std::optional<fs::path> memo;
  Db db;
  std::shared_ptr<ReaderPool> readers;
  // The application that opened it, whose window access follows the root
  // when assurer_racine finds the folder moved; none in some tests.
  AppHandle* app = nullptr;
  // The page's write spanning several requests, open on `db` (db_write_begin
  // in vault/database.h): its number (0 when none) and the window that opened
  // it. A new Inner has none: the old connection closes and SQLite rolls back
  // what it left open.
  uint64_t ecriture = 0;
  std::string ecriture_fenetre;
  // The suites of batches still going (db_lots_begin), each with the window
  // that opened it. A suite whose chunk failed is no longer here.
  std::map<uint64_t, std::string> lots;
};

class Vault {
 public:
  class Guard {
   public:
    Guard(Vault& vault, std::unique_lock<std::mutex> lock)
        : vault_(&vault), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (vault_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) vault_->poisoned_ = true;
    }

    std::optional<Inner>& slot() { return vault_->inner_; }
    // The open vault, or the "vault non ouvert" failure.
    Result<Inner*> inner() {
      if (!vault_->inner_) return fail(kNoVault);
      return &*vault_->inner_;
    }
    void unlock() { lock_.unlock(); }

   private:
    Vault* vault_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Blocks until the lock is free. Fails only when the lock is poisoned.
  Result<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_) return fail(kPoisoned);
    return Guard(*this, std::move(l));
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<Inner> inner_;
};

// The record vault_open answers, fields in this order.
struct VaultInfo {
  std::string root;
  std::string db_path;
  bool created = false;
  bool renamed_docs_to_cours = false;
};
nlohmann::ordered_json to_json(const VaultInfo& info);

// A path as text for the page, invalid byte sequences replaced.
std::string texte(const fs::path& path);

std::string shellexpand_home(const std::string& path);
bool est_un_coffre(const fs::path& folder);
bool est_dans_icloud(const fs::path& path);
bool existe(const fs::path& path);
Result<fs::path> base_du_nuage(const AppHandle& app);
// The page cache of the vault's connection (SQLite's usual 2 MB), set when it
// opens and again after a bulk write has raised it (on_commands_idle).
inline constexpr const char* kVaultCacheSize = "PRAGMA cache_size=-2000";
// Refuses, naming it, a folder (or anything but a file) that sits where the
// database or one of SQLite's side files must be: SQLite would only say
// "disk I/O error".
Status place_de_la_base(const fs::path& db_file);
// Opens the vault's database with its settings; a place blocked as above is
// refused first.
Result<Db> open_db(const fs::path& path);
std::optional<fs::path> fichier_memo(const AppHandle& app);
void memoriser(AppHandle& app, const fs::path& root);
// Follows a vault folder moved behind the program's back: the root, the
// memo and the window's access (asset scope, opener) move with it, as when
// the vault is opened there.
void assurer_racine(Inner& inner);
Status adopter_ancienne_base(const fs::path& root);

Result<VaultInfo> vault_open(Vault& vault, AppHandle& app, const std::string& root);
// The open root as text, or nullopt when no vault is open.
Result<std::optional<std::string>> vault_current(Vault& vault);

}  // namespace velunara
