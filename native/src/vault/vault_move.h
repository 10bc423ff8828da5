// Renaming, moving and migrating the open vault.
//
// Renaming and moving are one file-system rename of the whole folder on the
// same disk: fast, nothing copied, and refused across disks. Migrating copies
// the vault to a new folder and continues there; it is how a vault changes
// disks. A vault that lives in iCloud Drive is managed by the iCloud setting
// and refused here.
//
// What must stay true:
//  1. A failure before the folder was renamed leaves the vault open where it
//     was. A rename that succeeded but whose reopening fails leaves no vault
//     open ("vault non ouvert" until the page opens one).
//  2. Migration never touches the old folder and never changes the open
//     vault until the new copy is complete and its database checked: every
//     copy goes into a hidden staging folder inside the target, is renamed
//     into place afterwards (the database last, so the target only becomes
//     a vault once everything else is there), and a failure removes the
//     staging folder and leaves the old vault open.
//  3. Copies never follow links: a link (to the home folder, to a parent,
//     anywhere) is skipped and counted in `ignores`, so a loop cannot fill
//     the disk and nothing outside the vault is pulled in.
//  4. Migration holds the Vault lock from start to end; every other command
//     waits on it on its own thread, so the window stays responsive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vault/vault.h"

namespace velunara {

// The reply of vault_migrate, fields in this order.
struct MigrateReport {
  std::string root;
  std::string db_path;
  uint64_t files = 0;    // files copied, the database counted as one
  uint64_t bytes = 0;    // the new database's size plus every copied file's
  uint64_t ignores = 0;  // links and special files left out of the copy
};
// The record as JSON text, keys in the record's order.
std::string to_json_text(const MigrateReport& report);

struct CopyCounters {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t ignores = 0;
};

Result<std::string> vault_rename(Vault& vault, AppHandle& app, const std::string& nom);
Result<std::string> vault_move_to(Vault& vault, AppHandle& app, const std::string& parent);
Result<MigrateReport> vault_migrate(Vault& vault, AppHandle& app, const std::string& to);
// Taking over an old folder exists only on Android: always fails here.
Status vault_adopter_reprise();

// Copies the folder `source` into `target`, recursively, links skipped.
Status copy_dir_all(const fs::path& source, const fs::path& target, CopyCounters& counters);

// Test seams: a test damages the copied database or fails one file's copy
// to check that the old vault stays open and whole. Empty in the program.
struct MigrationSeams {
  std::function<void(const fs::path& copied_db)> after_db_copy;
  std::function<Status(const fs::path& source)> before_file_copy;
};
MigrationSeams& migration_seams();

}  // namespace velunara
