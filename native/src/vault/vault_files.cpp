// The twelve vault file operations behind the page's file commands.
//
// Each public function is one command: lock, follow a moved root, pass the
// gate, then do one thing. Failures of our own checks are the French texts
// of vault_path.h and vault_files.h; anything the system refuses is passed
// on as the system's message, unchanged.
#include "vault/vault_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/utf8.h"
#include "vault/atomic_write.h"
#include "vault/vault_path.h"

namespace velunara {
namespace {

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

// ".b.pdf.icloud" stands for "b.pdf"; at least 9 bytes so the name it
// stands for is never empty, and never itself hidden ("..x.icloud").
bool is_placeholder(std::string_view name) {
  return name.size() >= 9 && name.front() == '.' && name[1] != '.' && name.ends_with(".icloud");
}
std::string_view placeholder_of(std::string_view name) { return name.substr(1, name.size() - 8); }

// What the Finder and friends leave behind; a folder holding only these is empty.
bool is_junk(std::string_view name) {
  return name == ".DS_Store" || name == "Icon\r" || name.starts_with("._");
}

bool exists_no_follow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The same folder, whatever trailing separators either carries.
bool same_place(const fs::path& a, const fs::path& b) { return is_within(a, b) && is_within(b, a); }

// Runs `body(root)` under the Vault lock, after following a moved root.
template <class F>
auto with_root(Vault& vault, F&& body) -> decltype(body(std::declval<const fs::path&>())) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  assurer_racine(**inner);
  return body((*inner)->root);
}

std::string icloud_text(const fs::path& path) {
  return std::string(kICloudMarker) + " : " + texte(path) + " arrive d'iCloud";
}

Result<std::vector<uint8_t>> read_file(const fs::path& root, const fs::path& path) {
  if (est_dans_icloud(root) && !is_regular(path) && existe(path)) return fail(icloud_text(path));
  // O_NONBLOCK: a fifo in the vault answers at once instead of hanging the
  // main thread; it changes nothing for a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(system_message(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(system_message(errno));
  if (S_ISDIR(st.st_mode)) return fail(system_message(EISDIR));
  std::vector<uint8_t> bytes;
  bytes.reserve(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0);
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// One entry of a folder as readdir gives it. `type` is a DT_* value taken
// from the directory itself (no link is followed); when the file system does
// not say, it is read with fstatat, and `type_error` is its errno if that
// fails too.
struct FolderEntry {
  std::string_view name;
  unsigned char type;
  int type_error;
  int folder_fd;  // for fstatat relative to the folder
};

// Calls `each(entry)` for every entry but "." and ".." until it answers
// false. Failing to open or read the folder is the system's message. The
// scan of a whole course tree goes through here, so it costs one readdir per
// folder and no stat at all where the file system gives the type.
template <class F>
Status read_folder(const fs::path& folder, F&& each) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return fail(system_message(errno));
  const int fd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) return fail(system_message(errno));
      return ok_status();
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry{name, e->d_type, 0, fd};
    if (entry.type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.type = IFTODT(st.st_mode);
      else entry.type_error = errno;
    }
    if (!each(entry)) return ok_status();
  }
}

// Collects every regular file below `folder`. `prefix` is the rel of
// `folder` as the page will read it, ending in "/".
Status walk(const fs::path& folder, const std::string& prefix, std::vector<ScanEntry>& out) {
  std::optional<Failure> failure;
  auto read = read_folder(folder, [&](const FolderEntry& e) {
    if (is_placeholder(e.name)) {
      std::string real = utf8_lossy(placeholder_of(e.name));
      out.push_back({prefix + real, real, 0, 0, true});
      return true;
    }
    if (e.name.front() == '.') return true;  // hidden, and hidden folders are not entered
    if (e.type_error != 0) {
      failure = fail(system_message(e.type_error));
      return false;
    }
    std::string shown = utf8_lossy(e.name);
    if (e.type == DT_REG) {
      ScanEntry entry{prefix + shown, shown, 0, 0, false};
      struct stat meta;
      if (::fstatat(e.folder_fd, std::string(e.name).c_str(), &meta, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.size = static_cast<uint64_t>(meta.st_size);
        entry.modified = meta.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(meta.st_mtim.tv_sec) : 0;
      }
      out.push_back(std::move(entry));
    } else if (e.type == DT_DIR) {
      if (auto sub = walk(folder / e.name, prefix + shown + "/", out); !sub) {
        failure = sub.failure();
        return false;
      }
    }
    // Links, sockets, devices: skipped, and links are never followed.
    return true;
  });
  if (failure) return *failure;
  return read;
}

// A free name for a move onto a taken `to`: "a.pdf" → "a-2.pdf" … "a-499.pdf".
// Answers the candidate and its path, or the source's own rel when the
// source already is the first candidate not taken by another file.
Result<std::pair<std::string, fs::path>> free_name(const fs::path& root, std::string_view to, const fs::path& source) {
  size_t name_start = to.rfind('/');
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  size_t dot = to.rfind('.');
  std::string_view stem = to, ext;
  if (dot != std::string_view::npos && dot >= name_start) {
    stem = to.substr(0, dot);
    ext = to.substr(dot);
  }
  for (int i = 2; i <= 499; ++i) {
    std::string candidate = std::string(stem) + "-" + std::to_string(i) + std::string(ext);
    auto joined = safe_join(root, candidate);
    if (!joined) return joined.failure();
    // Two documents of the same title: the one already at "a-2.pdf" stays
    // there, instead of moving to "a-3.pdf" on every pass.
    if (joined->path == source) return std::pair{candidate, joined->path};
    if (!exists_no_follow(joined->path)) return std::pair{candidate, joined->path};
  }
  return fail(kNoFreeName);
}

void append_json_string(std::string& out, const std::string& text) {
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string dir_entries_json(const std::vector<DirEntry>& entries) {
  std::string out = "[";
  for (const auto& e : entries) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    append_json_string(out, e.name);
    out += e.is_dir ? ",\"isDir\":true}" : ",\"isDir\":false}";
  }
  return out + "]";
}

std::string scan_entries_json(const std::vector<ScanEntry>& entries) {
  std::string out = "[";
  for (const auto& e : entries) {
    if (out.size() > 1) out += ',';
    out += "{\"rel\":";
    append_json_string(out, e.rel);
    out += ",\"name\":";
    append_json_string(out, e.name);
    out += ",\"size\":" + std::to_string(e.size) + ",\"modified\":" + std::to_string(e.modified);
    out += e.nuage ? ",\"nuage\":true}" : "}";
  }
  return out + "]";
}

bool retirer_si_vide(const fs::path& folder) {
  std::vector<fs::path> junk;
  bool removable = true;
  auto read = read_folder(folder, [&](const FolderEntry& e) {
    if (e.type == DT_DIR) {
      // Subfolders already removed stay removed even if a later entry
      // keeps this folder.
      removable = retirer_si_vide(folder / e.name);
    } else if (e.type == DT_REG && is_junk(e.name)) {
      junk.push_back(folder / e.name);
    } else {
      removable = false;  // a real file, a hidden one, a placeholder, a link, or unreadable
    }
    return removable;
  });
  if (!read || !removable) return false;
  std::error_code ec;
  for (const auto& file : junk) fs::remove(file, ec);
  return fs::remove(folder, ec) && !ec;
}

void prune_empty_dirs(const fs::path& root, const fs::path& start) {
  for (fs::path folder = start;; folder = folder.parent_path()) {
    if (same_place(folder, root) || same_place(folder.parent_path(), root)) return;
    if (!is_within(folder, root) || !retirer_si_vide(folder)) return;
  }
}

Result<std::string> vault_path(Vault& vault, std::string_view rel) {
  return with_root(vault, [&](const fs::path& root) -> Result<std::string> {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    return texte(joined->path);
  });
}

Result<bool> vault_exists(Vault& vault, std::string_view rel) {
  return with_root(vault, [&](const fs::path& root) -> Result<bool> {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    if (is_regular(joined->path)) return true;
    // In iCloud Drive a file may be there only as its placeholder.
    return est_dans_icloud(root) && existe(joined->path);
  });
}

Result<std::vector<uint8_t>> vault_read(Vault& vault, std::string_view rel) {
  return with_root(vault, [&](const fs::path& root) -> Result<std::vector<uint8_t>> {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    return read_file(root, joined->path);
  });
}

Result<std::string> vault_read_text(Vault& vault, std::string_view rel) {
  auto bytes = vault_read(vault, rel);
  if (!bytes) return bytes.failure();
  std::string text(bytes->begin(), bytes->end());
  if (!utf8_valid(text)) return fail(kNotUtf8);
  return text;
}

Result<std::string> vault_write(Vault& vault, std::string_view rel, std::span<const uint8_t> bytes) {
  return with_root(vault, [&](const fs::path& root) -> Result<std::string> {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    if (joined->is_root) return fail(kRootRefused + std::string(rel));
    std::error_code ec;
    fs::create_directories(joined->path.parent_path(), ec);
    if (ec) return fail(ec.message());
    if (auto written = write_atomically(joined->path, temp_name(joined->path), bytes); !written) {
      return written.failure();
    }
    return texte(joined->path);
  });
}

Status vault_mkdir(Vault& vault, std::string_view rel) {
  return with_root(vault, [&](const fs::path& root) -> Status {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    std::error_code ec;
    fs::create_directories(joined->path, ec);
    if (ec) return fail(ec.message());
    return ok_status();
  });
}

Result<std::vector<DirEntry>> vault_list(Vault& vault, std::string_view rel) {
  return with_root(vault, [&](const fs::path& root) -> Result<std::vector<DirEntry>> {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    std::vector<DirEntry> entries;
    std::error_code ec;
    if (!fs::is_directory(joined->path, ec)) return entries;
    auto read = read_folder(joined->path, [&](const FolderEntry& e) {
      if (is_placeholder(e.name)) entries.push_back({utf8_lossy(placeholder_of(e.name)), false});
      else if (e.name.front() != '.') entries.push_back({utf8_lossy(e.name), e.type == DT_DIR});
      return true;
    });
    if (!read) return read.failure();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
  });
}

Result<std::vector<ScanEntry>> vault_scan(Vault& vault, std::string_view rel) {
  return with_root(vault, [&](const fs::path& root) -> Result<std::vector<ScanEntry>> {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    std::vector<ScanEntry> entries;
    std::error_code ec;
    if (!fs::is_directory(joined->path, ec)) return entries;
    if (auto walked = walk(joined->path, std::string(rel) + "/", entries); !walked) return walked.failure();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ScanEntry& a, const ScanEntry& b) { return a.rel < b.rel; });
    return entries;
  });
}

Result<bool> vault_remove(Vault& vault, std::string_view rel) {
  return with_root(vault, [&](const fs::path& root) -> Result<bool> {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    if (joined->is_root) return fail(kRootRefused + std::string(rel));
    struct stat st;
    if (::lstat(joined->path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return fail(system_message(errno));
    }
    // remove_all does not follow links, neither the path's own nor those
    // inside the folder: only what lies in the vault goes.
    std::error_code ec;
    if (S_ISDIR(st.st_mode)) fs::remove_all(joined->path, ec);
    else fs::remove(joined->path, ec);
    if (ec) return fail(ec.message());
    return true;
  });
}

Result<bool> vault_retirer_si_vide(Vault& vault, std::string_view rel) {
  return with_root(vault, [&](const fs::path& root) -> Result<bool> {
    auto joined = safe_join(root, rel);
    if (!joined) return joined.failure();
    struct stat st;
    if (joined->is_root || ::lstat(joined->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return retirer_si_vide(joined->path);
  });
}

Result<std::string> vault_move(Vault& vault, std::string_view from, std::string_view to) {
  return with_root(vault, [&](const fs::path& root) -> Result<std::string> {
    auto source = safe_join(root, from);
    if (!source) return source.failure();
    if (!is_regular(source->path)) return fail(kFileNotFound + std::string(from));
    auto target = safe_join(root, to);
    if (!target) return target.failure();
    if (target->is_root) return fail(kRootRefused + std::string(to));

    std::string used(to);
    fs::path destination = target->path;
    if (destination == source->path) return used;
    std::error_code ec;
    // A target that is the source under another spelling (a change of
    // letter case on a case-insensitive disk) is not taken.
    if (exists_no_follow(destination) && !fs::equivalent(source->path, destination, ec)) {
      auto free = free_name(root, to, source->path);
      if (!free) return free.failure();
      std::tie(used, destination) = std::move(*free);
      if (destination == source->path) return used;
    }
    ec.clear();
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return fail(ec.message());
    fs::rename(source->path, destination, ec);
    if (ec) return fail("déplacement de " + std::string(from) + " : " + ec.message());
    prune_empty_dirs(root, source->path.parent_path());
    return used;
  });
}

}  // namespace velunara
