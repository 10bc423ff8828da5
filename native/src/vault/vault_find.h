// Finding a vault again: after a reinstall, after the folder was moved or
// renamed by hand, or when a disk comes back. The search looks, in order, at
// the folder the page remembered (followed if it moved), our memo of the last
// vault, the former application's memo and page storage, the usual folder
// names under the home folder, and a short bounded walk of the home folder.
//
// What must stay true:
//  - The search never fails and never writes: every unreadable memo, folder
//    or storage file counts as nothing, and the former application's storage
//    files are opened read-only.
//  - It stays short, since a command waits on it: the walk is bounded by
//    depth 3, 3000 folders and four finds; the storage search by 8 levels
//    and 8 files.
//  - A vault the student was using is never silently swapped for another one
//    found elsewhere: where a known vault is followed, the answer is given
//    only when exactly one distinct vault qualifies; otherwise nothing is
//    answered and the page asks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "vault/app_handle.h"

namespace velunara {

// HOME, else USERPROFILE, else HOMEDRIVE immediately followed by HOMEPATH
// (no separator added); each only when set and not empty.
std::optional<std::filesystem::path> dossier_personnel();

// Where did the vault at `old` go? `old` itself when it still is a vault;
// else the one vault beside it in its parent (two or more: nothing, the
// search stops); else the one vault among the usual names and the walk.
std::optional<std::filesystem::path> coffre_apres_deplacement(const std::filesystem::path& old);

// The vault folders met by the bounded walk of the home folder, in the order
// found (depth first, entries in listing order). Links are not entered.
std::vector<std::filesystem::path> coffres_a_proximite();


// Decodes a stored page-storage value: UTF-16 little-endian when it holds a
// zero byte, else UTF-8; trimmed and unquoted. Nothing when it cannot be read.
std::optional<std::string> decoder_valeur_stockee(std::string_view bytes);

// "/a/b/" names the folder b, as "/a/b" does: trailing separators dropped,
// so that parent_path() answers "/a" and filename() "b" for both.
std::filesystem::path sans_separateur_final(std::filesystem::path p);

// `text` without the Unicode white space at both ends.
std::string sans_blancs(std::string_view text);

// The search of the start-up: a vault root, or nothing.
std::optional<std::filesystem::path> vault_find_existing(const AppHandle& app,
                                                         const std::optional<std::string>& precedent);

// `<home>/VELUNARA`, or "dossier personnel introuvable".
Result<std::filesystem::path> vault_default_root();

}  // namespace velunara
