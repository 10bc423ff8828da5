// Files from other programs, read without trusting them: a zstd stream
// decompressed under a size cap, and one read-only query on a SQLite file
// inside the vault (an Anki collection).
//
// What must stay true of `sqlite_query_file`:
//  1. The path passes the vault's one gate (no "..", no absolute path, no
//     link leading out), and the file is opened read-only, without URI
//     parsing and without following a link in its last component.
//  2. The file's own schema is not trusted: defensive mode, no functions
//     with side effects from views or triggers, no ATTACH, no extension.
//  3. Only reads and function calls are authorized; one statement only.
//  4. A query that runs away (a looping view, a recursive CTE) is stopped
//     after the page's SQL time limit with the same text as page SQL.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "vault/vault.h"

namespace velunara {

inline constexpr const char* kZstdEchec = "décompression zstd échouée : ";
inline constexpr const char* kZstdTropGrand = "taille maximale dépassée";
// What one decompression may produce at most.
inline constexpr size_t kZstdMaxSortie = size_t{1} << 30;

// Every frame of `entree`, decompressed and concatenated. Fails with
// kZstdEchec and the decoder's text, or kZstdTropGrand past `max_sortie`.
Result<std::string> zstd_decode(std::span<const uint8_t> entree, size_t max_sortie = kZstdMaxSortie);

// The rows of one query on the SQLite file `rel`, as db_query writes them.
Result<std::string> sqlite_query_file(Vault& vault, std::string_view rel, const std::string& sql,
                                      const nlohmann::json& params);

}  // namespace velunara
