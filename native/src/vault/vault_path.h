// The one gate between a vault-relative path from the page (or from a file)
// and the disk.
//
// What must stay true of every path `safe_join` lets through:
//  1. It is the root joined with `rel`'s own components: no ".." step, no
//     absolute path, no NUL byte (the system would cut the path there).
//  2. Followed the way the system would follow it, links included, it still
//     lies inside the vault root. A link inside the vault that points
//     elsewhere inside the vault is fine; one that leads out is refused.
//  3. Nothing on disk is changed by the check, and nothing is even read
//     before the whole text of `rel` has passed.
//  4. Containment is compared component by component: /a/vault-old is not
//     inside /a/vault.
//
// Whether the path names the root itself is reported, not refused: listing
// the root is normal, removing, writing or moving it never is, and each
// command decides.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace velunara {

namespace fs = std::filesystem;

inline constexpr const char* kAbsoluteRefused = "chemin absolu refusé : ";
inline constexpr const char* kClimbRefused = "remontée de dossier refusée : ";
inline constexpr const char* kNulRefused = "caractère nul refusé dans le chemin : ";
inline constexpr const char* kLinkOutRefused = "lien hors du coffre refusé : ";
inline constexpr const char* kRootRefused = "racine du coffre refusée : ";

struct JoinedPath {
  fs::path path;         // root / rel's components; links are not followed
  bool is_root = false;  // names the root itself, by "", "." or through a link
};

// Resolves `rel` beneath `root`, or fails with one of the refusal texts above
// followed by `rel` (a NUL shown as \0 so the text stays printable).
Result<JoinedPath> safe_join(const fs::path& root, std::string_view rel);

// Where the system would land on `path` (absolute), following every link on
// the way. A missing component stops the link following and the rest is
// taken as written. nullopt for a loop of links.
std::optional<fs::path> resolve_links(const fs::path& path);

// Component-wise: `path` is `base` or lies below it. Both absolute and free
// of "." and ".." steps.
bool is_within(const fs::path& path, const fs::path& base);

}  // namespace velunara
