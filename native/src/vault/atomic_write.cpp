// Atomic replacement of a vault file: temporary sibling, fsync, rename.
#include "vault/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "common/utf8.h"

namespace velunara {

namespace fs = std::filesystem;

AtomicWriteOps atomic_write_ops = {&::rename, &::renameat, &::fsync, &::syncfs};

namespace {

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

// Owns a descriptor; close() is explicit because a failed close can mean
// the data never reached the disk.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Don't retry close on EINTR: on Linux the descriptor is already gone.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    done += static_cast<size_t>(n);
  }
  return ok_status();
}

// Creates `temp` in `dir` and writes `bytes` into it, unsynced; answers the
// open descriptor, or -1 with `error` set. A file left by an earlier failed
// write, or a link planted under the temporary name, is unlinked (a link
// itself, never what it points to); then O_EXCL|O_NOFOLLOW makes sure we
// create a new file of our own and never write through anything that
// appeared in between.
int create_temp(int dir, const char* temp, std::span<const uint8_t> bytes, std::string& error) {
  ::unlinkat(dir, temp, 0);
  int fd = ::openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = system_message(errno);
    return -1;
  }
  if (auto written = write_all(fd, bytes); !written) {
    error = written.error();
    ::close(fd);
    return -1;
  }
  return fd;
}

// `dir` is AT_FDCWD for a path, or an open folder for a plain name.
Status write_temp(int dir, const char* temp, std::span<const uint8_t> bytes) {
  std::string error;
  Descriptor fd(create_temp(dir, temp, bytes, error));
  if (fd.get() < 0) return fail(error);
  // The rename must not reach the disk before the data does, or a crash
  // could leave an empty file under the target's name.
  if (::fsync(fd.get()) != 0) return fail(system_message(errno));
  if (fd.close() != 0) return fail(system_message(errno));
  return ok_status();
}

}  // namespace

fs::path temp_name(const fs::path& target) {
  fs::path name = target.filename();
  std::string ext = name.extension().native();
  std::string stem = name.native();
  if (!ext.empty() && !utf8_valid(ext)) stem = name.stem().native();
  if (ext.empty() || !utf8_valid(ext)) return target.parent_path() / (stem + ".tmp.part");
  return target.parent_path() / (stem + ".part");
}

Status write_atomically(const fs::path& target, const fs::path& temp, std::span<const uint8_t> bytes) {
  if (auto written = write_temp(AT_FDCWD, temp.c_str(), bytes); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (atomic_write_ops.rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return fail(system_message(error));
  }
  // Make the rename itself durable. The file is already whole under its
  // name either way, so a folder that refuses fsync is not a failure.
  int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

Status write_atomically_at(int dir, const std::string& name, const std::string& temp,
                           std::span<const uint8_t> bytes) {
  if (auto written = write_temp(dir, temp.c_str(), bytes); !written) {
    ::unlinkat(dir, temp.c_str(), 0);
    return written;
  }
  if (atomic_write_ops.renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
    int error = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    return fail(system_message(error));
  }
  ::fsync(dir);  // the rename made durable; the file is whole either way
  return ok_status();
}

void write_atomically_many_at(std::span<AtomicBatchFile> files) {
  for (auto& file : files) {
    std::string error;
    int fd = create_temp(file.dir, file.temp.c_str(), file.bytes, error);
    if (fd >= 0 && ::close(fd) != 0) error = system_message(errno);
    if (!error.empty()) file.error = std::move(error);
  }
  // The folders of the batch, each once, and one of them per file system.
  struct Folder {
    int fd;
    struct stat st;
  };
  std::vector<Folder> folders;
  std::vector<Folder> systems;
  for (const auto& file : files) {
    struct stat st;
    if (::fstat(file.dir, &st) != 0) continue;
    auto same = [&](const Folder& f) { return f.st.st_dev == st.st_dev && f.st.st_ino == st.st_ino; };
    if (std::find_if(folders.begin(), folders.end(), same) != folders.end()) continue;
    folders.push_back({file.dir, st});
    auto same_system = [&](const Folder& f) { return f.st.st_dev == st.st_dev; };
    if (std::find_if(systems.begin(), systems.end(), same_system) == systems.end()) systems.push_back({file.dir, st});
  }
  // The sync pass: one sync of each file system flushes every temporary
  // file at once (one fsync per file costs a flush of the disk each). As
  // for one file, no rename before its data is on disk.
  for (const auto& system : systems) {
    if (atomic_write_ops.syncfs(system.fd) == 0) continue;
    std::string error = system_message(errno);
    for (auto& file : files) {
      struct stat st;
      if (file.error.empty() && ::fstat(file.dir, &st) == 0 && st.st_dev == system.st.st_dev) file.error = error;
    }
  }
  for (auto& file : files) {
    if (file.error.empty() &&
        atomic_write_ops.renameat(file.dir, file.temp.c_str(), file.dir, file.name.c_str()) != 0) {
      file.error = system_message(errno);
    }
    if (!file.error.empty()) ::unlinkat(file.dir, file.temp.c_str(), 0);
  }
  // The renames made durable, each folder once; the files are whole either way.
  for (const auto& folder : folders) atomic_write_ops.fsync(folder.fd);
}

}  // namespace velunara
