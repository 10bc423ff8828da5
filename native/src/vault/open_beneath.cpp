// Walks beneath a folder descriptor with O_NOFOLLOW at every step.
//
// openat2() with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS would do one path in
// one call, but it cannot create the missing folders of a write, and not
// every kernel has it; the walk below works everywhere and does both, for a
// few system calls per path component.
#include "vault/open_beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velunara {

void (*between_check_and_use)() = nullptr;

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Whether `name` in `dir` is a link right now: a failed O_NOFOLLOW open says
// ELOOP for a link, but O_DIRECTORY may answer ENOTDIR first.
bool is_link(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

Opened open_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {Fd(), errno};
  return {Fd(fd), 0};
}

Opened open_in(int dir, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return {Fd(fd), 0};
  int error = errno;
  if ((error == ENOTDIR || error == ELOOP) && is_link(dir, name)) error = ELOOP;
  return {Fd(), error};
}

Opened walk_folders(int dir, std::span<const std::string> parts, Missing missing) {
  int first = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (first < 0) return {Fd(), errno};
  Fd current(first);
  for (const std::string& part : parts) {
    Opened next = open_in(current.get(), part, O_RDONLY | O_DIRECTORY);
    if (next.error == ENOENT && missing == Missing::kCreate) {
      // Someone else may create it at the same moment: EEXIST is fine, the
      // open below then decides whether what is there is a folder.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return {Fd(), errno};
      next = open_in(current.get(), part, O_RDONLY | O_DIRECTORY);
    }
    if (next.error != 0) return next;
    current = std::move(next.fd);
  }
  return {std::move(current), 0};
}

std::vector<std::string> parts_below(const std::filesystem::path& path, const std::filesystem::path& base) {
  std::vector<std::string> parts;
  auto p = path.begin();
  for (const auto& b : base) {
    if (b.empty()) continue;
    if (p != path.end()) ++p;
  }
  for (; p != path.end(); ++p) {
    if (!p->empty() && *p != ".") parts.push_back(p->native());
  }
  return parts;
}

}  // namespace velunara
