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

// One file of a batch: `name` and `temp` are plain names in the open folder
// `dir`; `error` is empty when the file was replaced, else the system's
// message of the step that failed (the target then is as it was).
struct AtomicBatchFile {
  int dir = -1;
  std::string name;
  std::string temp;
  std::span<const uint8_t> bytes;
  std::string error;
};

// Replaces several files as write_atomically_at does each, with one sync
// pass instead of two syncs per file: every temporary file is written, then
// each file system they are on is synced once (syncfs), then each file is
// renamed over its target, then each folder is synced once. A file that
// fails at any step is reported in its `error` and leaves its target alone;
// the others are written all the same. Callers give at most kAtomicBatchMax
// files in at most kAtomicBatchFolders folders at a time (each folder is an
// open descriptor meanwhile).
inline constexpr size_t kAtomicBatchMax = 4096;
inline constexpr size_t kAtomicBatchFolders = 64;
void write_atomically_many_at(std::span<AtomicBatchFile> files);

// The renames that the writes go through, and the syncs of the batch. Tests
// replace them to make the last step fail or to count the syncs; nothing
// else touches them.
struct AtomicWriteOps {
  int (*rename)(const char* from, const char* to);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  int (*fsync)(int fd);
  int (*syncfs)(int fd);
};
extern AtomicWriteOps atomic_write_ops;

}  // namespace velunara
