// Replacing a file in the vault so that a reader, another device or a crash
// sees either the old content or the new one, never half of each.
//
// The one way to do it: write a sibling temporary file, flush it, rename it
// over the target. rename() within one folder is atomic, so the target is
// always a whole file. The temporary sibling lives in the same folder so the
// rename never crosses file systems.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/result.h"

namespace velunara {

// The sibling a vault file is written through: the target's extension
// followed by ".part" ("a.pdf" → "a.pdf.part"); a target without extension,
// or whose extension is not valid UTF-8, takes "tmp" ("notes" → "notes.tmp.part").
std::filesystem::path temp_name(const std::filesystem::path& target);

// Writes `bytes` to `temp`, flushes them to disk, then renames `temp` over
// `target`. The parent folder must exist. On any failure the target is left
// as it was, the temporary file is removed, and the failure is the system's
// message.
Status write_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                        std::span<const uint8_t> bytes);

// The same inside an open folder: `name` and `temp` are plain names in the
// folder `dir`, which no link swapped in along the path can redirect.
Status write_atomically_at(int dir, const std::string& name, const std::string& temp,
                           std::span<const uint8_t> bytes);

// The renames that the two writes go through. Tests replace them to make
// the last step fail; nothing else touches them.
struct AtomicWriteOps {
  int (*rename)(const char* from, const char* to);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
};
extern AtomicWriteOps atomic_write_ops;

}  // namespace velunara
