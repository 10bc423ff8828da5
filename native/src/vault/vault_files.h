// The vault's files as the page sees them: thirteen operations on
// vault-relative paths, and nothing else of the disk.
//
// Every operation takes the Vault lock for its whole run, follows a vault
// folder that was moved away (assurer_racine), and resolves each `rel`
// through safe_join before it touches anything. Beyond the gate:
//  - the root itself ("", "." or a link to it) is never written, removed or
//    moved (kRootRefused), nor are the open database and the files SQLite
//    keeps beside it, and no file or folder is made under one of their names
//    (kDatabaseFileRefused);
//  - what the gate let through is then opened step by step beneath the
//    root's descriptor without following links (open_beneath.h), and the
//    command works through that folder's descriptor: a folder swapped for a
//    link after the check is refused, never followed out of the vault;
//  - writes go through write_atomically_at, so a target is always whole;
//  - listings never follow links and never show hidden names, except iCloud
//    placeholders, which stand for the file iCloud Drive has not brought yet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "vault/vault.h"

namespace velunara {

inline constexpr const char* kICloudMarker = "ICLOUD_EN_TELECHARGEMENT";
inline constexpr const char* kFileNotFound = "fichier introuvable : ";
inline constexpr const char* kNoFreeName = "impossible de trouver un nom libre";
inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
inline constexpr const char* kDatabaseFileRefused = "fichier de la base ouverte refusé : ";

// One entry of vault_list.
struct DirEntry {
  std::string name;     // a placeholder is listed under the name it stands for
  bool is_dir = false;  // the entry itself; a link to a folder is false
};

// One file of vault_scan.
struct ScanEntry {
  std::string rel;  // the scanned rel, "/", then the path below it
  std::string name;
  uint64_t size = 0;
  uint64_t modified = 0;  // whole seconds since 1970; 0 when unknown or earlier
  bool nuage = false;     // an iCloud placeholder: size and time are 0
};

// JSON text of the replies, fields in the order the page reads them.
std::string dir_entries_json(const std::vector<DirEntry>& entries);
std::string scan_entries_json(const std::vector<ScanEntry>& entries);

Result<std::string> vault_path(Vault& vault, std::string_view rel);
Result<bool> vault_exists(Vault& vault, std::string_view rel);
Result<std::vector<uint8_t>> vault_read(Vault& vault, std::string_view rel);
Result<std::string> vault_read_text(Vault& vault, std::string_view rel);
// Replies with the absolute path written.
Result<std::string> vault_write(Vault& vault, std::string_view rel, std::span<const uint8_t> bytes);
// One file of vault_write_many, and the failure of one.
struct FileToWrite {
  std::string rel;
  std::span<const uint8_t> bytes;
};
struct FileFailure {
  std::string rel;
  std::string error;  // the text vault_write would have failed with
};
// Writes several files as vault_write writes each (same gate, refusals and
// atomic replacement), with one sync pass per group of files instead of two
// syncs per file. Every file that passes is written, in order (a rel given
// twice ends with its last bytes); the reply lists the ones that failed, in
// order, each with its own text. Fails as a whole only when the vault is not
// open.
Result<std::vector<FileFailure>> vault_write_many(Vault& vault, std::span<const FileToWrite> files);
std::string file_failures_json(const std::vector<FileFailure>& failures);
Status vault_mkdir(Vault& vault, std::string_view rel);
Result<std::vector<DirEntry>> vault_list(Vault& vault, std::string_view rel);
Result<std::vector<ScanEntry>> vault_scan(Vault& vault, std::string_view rel);
Result<bool> vault_remove(Vault& vault, std::string_view rel);
Result<bool> vault_retirer_si_vide(Vault& vault, std::string_view rel);
// Replies with the vault-relative path finally used.
Result<std::string> vault_move(Vault& vault, std::string_view from, std::string_view to);


}  // namespace velunara
