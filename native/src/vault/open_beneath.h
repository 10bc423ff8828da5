// Opening files and folders beneath a folder descriptor, never through a link.
//
// A path that was checked and then used as text can change in between: a
// folder swapped for a link to elsewhere makes the use land outside, however
// careful the check. So the use itself is made safe instead. From a
// descriptor of a trusted folder (the vault's real root), every step is one
// openat() of a plain name with O_NOFOLLOW: a step that is, or has just
// become, a link fails (ELOOP) rather than being followed, and no step is
// ever "..". Whatever is swapped meanwhile, what we open lies beneath the
// folder we started from.
//
// Callers that want a link inside the vault followed resolve it first (as
// text, with resolve_links) and walk the resolved, link-free path: should
// the disk change under them, the walk refuses instead of following.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velunara {

// Owns a descriptor; an empty Fd owns nothing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What a walk does with a folder that is not there.
enum class Missing { kFail, kCreate };

// The outcome of a walk: a descriptor, or the errno that stopped it. A step
// that is a link gives ELOOP, whatever the system said.
struct Opened {
  Fd fd;
  int error = 0;
};

// Opens `folder` itself, following links: the starting point is trusted.
Opened open_folder(const std::filesystem::path& folder);

// Walks the folders `parts` (plain names) down from `dir` and answers the
// last one's descriptor (a duplicate of `dir` when `parts` is empty).
Opened walk_folders(int dir, std::span<const std::string> parts, Missing missing);

// Opens `name` inside `dir` with `flags` (O_NOFOLLOW and O_CLOEXEC added).
Opened open_in(int dir, const std::string& name, int flags, mode_t mode = 0);

// The components of `path` below `base` (both absolute, free of "." and
// ".."); `path` must lie within `base`.
std::vector<std::string> parts_below(const std::filesystem::path& path, const std::filesystem::path& base);

// The test hook: called between resolving a path as text and walking it, so
// a test can swap a folder for a link exactly there. Nothing else sets it.
extern void (*between_check_and_use)();

}  // namespace velunara
