// What the page may load through the asset scheme, and how it is opened.
//
// The scope is the open vault's root, plus single files the user picked in
// a dialog (a screen that shows a file from elsewhere). Nothing else: not the
// home folder, not a previous vault. A request is resolved and opened in one
// go beneath the root's descriptor (open_beneath.h), so a folder swapped for
// a link between the check and the open is refused rather than followed; a
// picked file must still be the very file that was picked (same device and
// inode). Only regular files are answered: a fifo or a device named by a
// card's picture would block whoever reads it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "vault/open_beneath.h"

namespace velunara {

inline constexpr const char* kAssetOutOfScope = "fichier hors de la portée de la page refusé : ";
inline constexpr const char* kAssetUnreadable = "fichier illisible : ";
inline constexpr const char* kAssetNotRegular = "fichier spécial refusé : ";

// One file granted on its own, as it was when the user picked it.
struct GrantedFile {
  std::filesystem::path real;  // links resolved
  dev_t device = 0;
  ino_t inode = 0;
};

struct AssetFile {
  Fd fd;
  uint64_t size = 0;
};

// Opens `path` (absolute) when it lies under one of `roots` or is one of
// `grants`; the failure texts above, followed by `path`, otherwise.
Result<AssetFile> open_asset(const std::string& path, const std::vector<std::filesystem::path>& roots,
                             const std::vector<GrantedFile>& grants);

// The record of a file the user just picked; fails when it is not a
// regular file.
Result<GrantedFile> grant_of(const std::filesystem::path& picked);

}  // namespace velunara
