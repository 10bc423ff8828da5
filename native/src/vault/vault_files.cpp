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
#include "vault/open_beneath.h"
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

// Runs `body(inner)` under the Vault lock, after following a moved root.
template <class F>
auto with_vault(Vault& vault, F&& body) -> decltype(body(std::declval<Inner&>())) {
  auto guard = vault.lock();
  if (!guard) return guard.failure();
  auto inner = guard->inner();
  if (!inner) return inner.failure();
  assurer_racine(**inner);
  return body(**inner);
}

std::string icloud_text(const fs::path& path) {
  return std::string(kICloudMarker) + " : " + texte(path) + " arrive d'iCloud";
}

// Where a rel lands: a descriptor of the folder that holds it, reached
// beneath the vault's real root without following any link, and the name
// inside that folder. The name is empty when the place is the root itself.
struct Place {
  Fd folder;
  std::string name;
  fs::path path;         // the joined path, for texts
  bool is_root = false;  // as safe_join judged it
  std::vector<std::string> folder_parts;  // the folder, below the real root
};

// How the last step of a rel is taken.
enum class Last {
  kFollow,  // a link inside the vault is followed to where it leads
  kItself,  // the entry itself (a link is removed, renamed or replaced)
};

// A walk that met a link where the text said a folder: something was
// swapped since the check, or a link leads out. Refused either way.
Failure walk_failure(int error, std::string_view rel) {
  if (error == ELOOP) return fail(kLinkOutRefused + std::string(rel));
  return fail(system_message(error));
}

// Whether `name` inside the folder `dir` is the open database or one of the
// files SQLite keeps beside it. Any of these names, made into a folder or a
// file of ours, stops the database from opening ("disk I/O error") or
// corrupts it under its live connection.
bool is_database_name(const Inner& inner, int dir, std::string_view name) {
  if (name.empty()) return false;
  const char* file = sqlite3_db_filename(inner.db.get(), "main");
  if (!file || !*file) return false;
  fs::path db(file);
  std::string base = db.filename().native();
  if (name != base && name != base + "-wal" && name != base + "-shm" && name != base + "-journal") return false;
  struct stat here, there;
  return ::fstat(dir, &here) == 0 && ::stat(db.parent_path().c_str(), &there) == 0 && here.st_dev == there.st_dev &&
         here.st_ino == there.st_ino;
}

// The gate, then the walk. safe_join checks the text and judges links as
// the system would follow them; the walk then opens, step by step with
// O_NOFOLLOW, the link-free path that judgement found. Should the disk change
// in between, the walk refuses: it can only ever reach what lies beneath the
// root's descriptor. A walk that creates folders never creates one under a
// database file's name (`inner` given): the database lives in the root or
// outside the vault, so only the first folder below the root can be one.
Result<Place> place_of(const fs::path& root, std::string_view rel, Last last, Missing missing,
                       const Inner* inner = nullptr) {
  auto joined = safe_join(root, rel);
  if (!joined) return joined.failure();
  std::error_code ec;
  fs::path absolute = root.is_absolute() ? root : fs::absolute(root, ec);
  auto base = resolve_links(absolute);
  std::vector<std::string> written = parts_below(joined->path, root);
  fs::path lead = absolute;
  std::string name;
  if (written.empty()) {
    lead = absolute;
  } else if (last == Last::kFollow) {
    for (const auto& part : written) lead /= part;
  } else {
    for (size_t i = 0; i + 1 < written.size(); ++i) lead /= written[i];
    name = written.back();
  }
  auto where = resolve_links(lead);
  if (!base || !where || !is_within(*where, *base)) return fail(kLinkOutRefused + std::string(rel));
  std::vector<std::string> parts = parts_below(*where, *base);
  if (last == Last::kFollow && !parts.empty()) {
    name = parts.back();
    parts.pop_back();
  }
  if (between_check_and_use) between_check_and_use();
  Opened top = open_folder(*base);
  if (top.error != 0) return fail(system_message(top.error));
  if (missing == Missing::kCreate && inner && !parts.empty() && is_database_name(*inner, top.fd.get(), parts[0])) {
    return fail(kDatabaseFileRefused + std::string(rel));
  }
  Opened folder = walk_folders(top.fd.get(), parts, missing);
  if (folder.error != 0) return walk_failure(folder.error, rel);
  return Place{std::move(folder.fd), std::move(name), joined->path, joined->is_root, std::move(parts)};
}

// The open database and the files SQLite keeps beside it: replacing,
// removing or moving any of them under a live connection corrupts it.
bool is_database_file(const Inner& inner, const Place& place) {
  return is_database_name(inner, place.folder.get(), place.name);
}

Status refuse_database_file(const Inner& inner, const Place& place, std::string_view rel) {
  if (is_database_file(inner, place)) return fail(kDatabaseFileRefused + std::string(rel));
  return ok_status();
}

// fstatat of `name` in `dir`, links not followed; nullopt when nothing is there.
std::optional<struct stat> entry_at(int dir, const std::string& name, int flags = AT_SYMLINK_NOFOLLOW) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, flags) != 0) return std::nullopt;
  return st;
}

Result<std::vector<uint8_t>> read_file(const fs::path& root, const Place& place, std::string_view rel) {
  // O_NONBLOCK: a fifo in the vault answers at once instead of hanging the
  // main thread; it changes nothing for a regular file.
  Opened file = place.name.empty() ? Opened{Fd(::fcntl(place.folder.get(), F_DUPFD_CLOEXEC, 0)), 0}
                                   : open_in(place.folder.get(), place.name, O_RDONLY | O_NONBLOCK);
  if (file.error != 0) {
    // In iCloud Drive a file may be there only as its placeholder.
    if (file.error == ENOENT && est_dans_icloud(root) &&
        entry_at(place.folder.get(), "." + place.name + ".icloud")) {
      return fail(icloud_text(place.path));
    }
    return walk_failure(file.error, rel);
  }
  int fd = file.fd.get();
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
      if (errno == EAGAIN) break;  // a fifo with nothing written yet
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
  int folder_fd;  // for fstatat and openat relative to the folder
};

// Calls `each(entry)` for every entry but "." and ".." of the folder `dir`
// (a descriptor, left open) until it answers false. Failing to read the
// folder is the system's message. The scan of a whole course tree goes
// through here, so it costs one readdir per folder and no stat at all where
// the file system gives the type.
template <class F>
Status read_folder(int dir, F&& each) {
  int own = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail(system_message(errno));
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(own), &::closedir);
  if (!stream) {
    int error = errno;
    ::close(own);
    return fail(system_message(error));
  }
  // The duplicate shares its position with `dir`: start from the top
  // whatever read it before.
  ::rewinddir(stream.get());
  const int fd = ::dirfd(stream.get());
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(stream.get());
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

// Collects every regular file below the folder `dir`. `prefix` is the rel
// of that folder as the page will read it, ending in "/".
Status walk(int dir, const std::string& prefix, std::vector<ScanEntry>& out) {
  std::optional<Failure> failure;
  auto read = read_folder(dir, [&](const FolderEntry& e) {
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
      Opened sub = open_in(e.folder_fd, std::string(e.name), O_RDONLY | O_DIRECTORY);
      // A folder swapped for a link since readdir is skipped like any link.
      if (sub.error == ELOOP) return true;
      if (sub.error != 0) {
        failure = fail(system_message(sub.error));
        return false;
      }
      if (auto walked = walk(sub.fd.get(), prefix + shown + "/", out); !walked) {
        failure = walked.failure();
        return false;
      }
    }
    // Links, sockets, devices: skipped, and links are never followed.
    return true;
  });
  if (failure) return *failure;
  return read;
}

// Removes everything inside the folder `dir`, then nothing else: links are
// removed as links, folders entered only through O_NOFOLLOW.
Status empty_folder(int dir) {
  std::vector<std::pair<std::string, bool>> entries;
  auto read = read_folder(dir, [&](const FolderEntry& e) {
    entries.emplace_back(std::string(e.name), e.type == DT_DIR);
    return true;
  });
  if (!read) return read;
  for (const auto& [name, is_dir] : entries) {
    if (is_dir) {
      Opened sub = open_in(dir, name, O_RDONLY | O_DIRECTORY);
      if (sub.error == 0) {
        if (auto emptied = empty_folder(sub.fd.get()); !emptied) return emptied;
        if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(system_message(errno));
        continue;
      }
      if (sub.error != ELOOP && sub.error != ENOTDIR) return fail(system_message(sub.error));
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return fail(system_message(errno));
  }
  return ok_status();
}

// Removes `name` inside the folder `dir` when it holds nothing but junk
// (".DS_Store", "Icon\r", "._*") and folders that are themselves removable;
// answers whether it went.
bool retirer_si_vide_at(int dir, const std::string& name) {
  Opened folder = open_in(dir, name, O_RDONLY | O_DIRECTORY);
  if (folder.error != 0) return false;
  std::vector<std::string> junk;
  bool removable = true;
  auto read = read_folder(folder.fd.get(), [&](const FolderEntry& e) {
    if (e.type == DT_DIR) {
      // Subfolders already removed stay removed even if a later entry
      // keeps this folder.
      removable = retirer_si_vide_at(e.folder_fd, std::string(e.name));
    } else if (e.type == DT_REG && is_junk(e.name)) {
      junk.emplace_back(e.name);
    } else {
      removable = false;  // a real file, a hidden one, a placeholder, a link, or unreadable
    }
    return removable;
  });
  if (!read || !removable) return false;
  for (const auto& file : junk) ::unlinkat(folder.fd.get(), file.c_str(), 0);
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0;
}

// After a file left the folder `parts` (below the real root), removes the
// folders it emptied, walking up, but never the root nor a direct child of
// it (such as "Cours").
void prune_from(int top, std::vector<std::string> parts) {
  while (parts.size() >= 2) {
    std::string name = parts.back();
    parts.pop_back();
    Opened parent = walk_folders(top, parts, Missing::kFail);
    if (parent.error != 0 || !retirer_si_vide_at(parent.fd.get(), name)) return;
  }
}

// A free name for a move onto a taken `to`: "a.pdf" → "a-2.pdf" … "a-499.pdf".
// The candidates differ from `to` only in their last step, so they are
// looked up in the target's folder. Answers the candidate's rel and name, or
// the source's own when the source already is the first candidate not taken
// by another file.
Result<std::pair<std::string, std::string>> free_name(const fs::path& root, std::string_view to, const Place& target,
                                                      const Place& source, bool same_folder) {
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
    std::string name = joined->path.filename().native();
    // Two documents of the same title: the one already at "a-2.pdf" stays
    // there, instead of moving to "a-3.pdf" on every pass.
    if (same_folder && name == source.name) return std::pair{candidate, name};
    if (!entry_at(target.folder.get(), name)) return std::pair{candidate, name};
  }
  return fail(kNoFreeName);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool same_folder(const Place& a, const Place& b) {
  struct stat sa, sb;
  return ::fstat(a.folder.get(), &sa) == 0 && ::fstat(b.folder.get(), &sb) == 0 && same_file(sa, sb);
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

Result<std::string> vault_path(Vault& vault, std::string_view rel) {
  return with_vault(vault, [&](Inner& inner) -> Result<std::string> {
    auto joined = safe_join(inner.root, rel);
    if (!joined) return joined.failure();
    return texte(joined->path);
  });
}

Result<bool> vault_exists(Vault& vault, std::string_view rel) {
  return with_vault(vault, [&](Inner& inner) -> Result<bool> {
    auto joined = safe_join(inner.root, rel);
    if (!joined) return joined.failure();
    auto place = place_of(inner.root, rel, Last::kFollow, Missing::kFail);
    bool icloud = est_dans_icloud(inner.root);
    if (!place) {
      // A folder on the way that is missing, or not a folder: nothing there.
      if (place.error().rfind(kLinkOutRefused, 0) == 0) return place.failure();
      return false;
    }
    if (place->name.empty()) return icloud;  // the root: a folder
    auto st = entry_at(place->folder.get(), place->name);
    if (st && S_ISREG(st->st_mode)) return true;
    // In iCloud Drive a file may be there only as its placeholder.
    return icloud && (st || entry_at(place->folder.get(), "." + place->name + ".icloud"));
  });
}

Result<std::vector<uint8_t>> vault_read(Vault& vault, std::string_view rel) {
  return with_vault(vault, [&](Inner& inner) -> Result<std::vector<uint8_t>> {
    auto place = place_of(inner.root, rel, Last::kFollow, Missing::kFail);
    if (!place) return place.failure();
    return read_file(inner.root, *place, rel);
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
  return with_vault(vault, [&](Inner& inner) -> Result<std::string> {
    auto joined = safe_join(inner.root, rel);
    if (!joined) return joined.failure();
    if (joined->is_root) return fail(kRootRefused + std::string(rel));
    auto place = place_of(inner.root, rel, Last::kItself, Missing::kCreate, &inner);
    if (!place) return place.failure();
    if (auto allowed = refuse_database_file(inner, *place, rel); !allowed) return allowed.failure();
    std::string temp = temp_name(fs::path(place->name)).filename().native();
    if (auto written = write_atomically_at(place->folder.get(), place->name, temp, bytes); !written) {
      return written.failure();
    }
    return texte(place->path);
  });
}

std::string file_failures_json(const std::vector<FileFailure>& failures) {
  std::string out = "[";
  for (size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"rel\":";
    append_json_string(out, failures[i].rel);
    out += ",\"erreur\":";
    append_json_string(out, failures[i].error);
    out += '}';
  }
  return out + "]";
}

Result<std::vector<FileFailure>> vault_write_many(Vault& vault, std::span<const FileToWrite> files) {
  return with_vault(vault, [&](Inner& inner) -> Result<std::vector<FileFailure>> {
    std::vector<std::pair<size_t, std::string>> failures;  // file index, text
    // A group's folders stay open until it is written, each once.
    struct Folder {
      Fd fd;
      dev_t dev;
      ino_t ino;
    };
    std::vector<Folder> folders;
    std::vector<AtomicBatchFile> batch;
    std::vector<size_t> index;
    auto write_group = [&] {
      write_atomically_many_at(batch);
      for (size_t i = 0; i < batch.size(); ++i) {
        if (!batch[i].error.empty()) failures.emplace_back(index[i], std::move(batch[i].error));
      }
      batch.clear();
      index.clear();
      folders.clear();
    };
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& rel = files[i].rel;
      auto joined = safe_join(inner.root, rel);
      if (!joined) {
        failures.emplace_back(i, joined.error());
        continue;
      }
      if (joined->is_root) {
        failures.emplace_back(i, kRootRefused + rel);
        continue;
      }
      auto place = place_of(inner.root, rel, Last::kItself, Missing::kCreate, &inner);
      if (!place) {
        failures.emplace_back(i, place.error());
        continue;
      }
      if (auto allowed = refuse_database_file(inner, *place, rel); !allowed) {
        failures.emplace_back(i, allowed.error());
        continue;
      }
      struct stat st;
      if (::fstat(place->folder.get(), &st) != 0) {
        failures.emplace_back(i, system_message(errno));
        continue;
      }
      auto in_folder = [&](const Folder& f) { return f.dev == st.st_dev && f.ino == st.st_ino; };
      auto known = std::find_if(folders.begin(), folders.end(), in_folder);
      int dir = known == folders.end() ? place->folder.get() : known->fd.get();
      // A target given twice: the earlier bytes land first, as two calls would.
      bool twice = known != folders.end() && std::any_of(batch.begin(), batch.end(), [&](const AtomicBatchFile& f) {
                     return f.dir == dir && f.name == place->name;
                   });
      bool full = batch.size() == kAtomicBatchMax || (known == folders.end() && folders.size() == kAtomicBatchFolders);
      if (twice || full) {
        write_group();
        known = folders.end();
        dir = place->folder.get();
      }
      if (known == folders.end()) folders.push_back({std::move(place->folder), st.st_dev, st.st_ino});
      std::string temp = temp_name(fs::path(place->name)).filename().native();
      batch.push_back({dir, std::move(place->name), std::move(temp), files[i].bytes, {}});
      index.push_back(i);
    }
    write_group();
    std::stable_sort(failures.begin(), failures.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FileFailure> out;
    out.reserve(failures.size());
    for (auto& [i, error] : failures) out.push_back({files[i].rel, std::move(error)});
    return out;
  });
}

Status vault_mkdir(Vault& vault, std::string_view rel) {
  return with_vault(vault, [&](Inner& inner) -> Status {
    auto place = place_of(inner.root, rel, Last::kFollow, Missing::kCreate, &inner);
    if (!place) return place.failure();
    if (place->name.empty()) return ok_status();
    if (auto allowed = refuse_database_file(inner, *place, rel); !allowed) return allowed.failure();
    std::string name = place->name;
    Opened made = walk_folders(place->folder.get(), std::span<const std::string>(&name, 1), Missing::kCreate);
    if (made.error != 0) return walk_failure(made.error, rel);
    return ok_status();
  });
}

// The folder that `rel` names, opened; nullopt when it is missing or not a folder.
Result<std::optional<Fd>> open_listed_folder(const Inner& inner, std::string_view rel) {
  auto place = place_of(inner.root, rel, Last::kFollow, Missing::kFail);
  if (!place) {
    const std::string& text = place.error();
    if (text == system_message(ENOENT) || text == system_message(ENOTDIR)) return std::optional<Fd>();
    return place.failure();
  }
  if (place->name.empty()) return std::optional<Fd>(std::move(place->folder));
  Opened folder = open_in(place->folder.get(), place->name, O_RDONLY | O_DIRECTORY);
  if (folder.error == ENOENT || folder.error == ENOTDIR) return std::optional<Fd>();
  if (folder.error != 0) return walk_failure(folder.error, rel);
  return std::optional<Fd>(std::move(folder.fd));
}

Result<std::vector<DirEntry>> vault_list(Vault& vault, std::string_view rel) {
  return with_vault(vault, [&](Inner& inner) -> Result<std::vector<DirEntry>> {
    auto folder = open_listed_folder(inner, rel);
    if (!folder) return folder.failure();
    std::vector<DirEntry> entries;
    if (!*folder) return entries;
    auto read = read_folder((*folder)->get(), [&](const FolderEntry& e) {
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
  return with_vault(vault, [&](Inner& inner) -> Result<std::vector<ScanEntry>> {
    auto folder = open_listed_folder(inner, rel);
    if (!folder) return folder.failure();
    std::vector<ScanEntry> entries;
    if (!*folder) return entries;
    if (auto walked = walk((*folder)->get(), std::string(rel) + "/", entries); !walked) return walked.failure();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ScanEntry& a, const ScanEntry& b) { return a.rel < b.rel; });
    return entries;
  });
}

Result<bool> vault_remove(Vault& vault, std::string_view rel) {
  return with_vault(vault, [&](Inner& inner) -> Result<bool> {
    auto joined = safe_join(inner.root, rel);
    if (!joined) return joined.failure();
    if (joined->is_root) return fail(kRootRefused + std::string(rel));
    auto place = place_of(inner.root, rel, Last::kItself, Missing::kFail);
    if (!place) {
      if (place.error() == system_message(ENOENT) || place.error() == system_message(ENOTDIR)) return false;
      return place.failure();
    }
    if (auto allowed = refuse_database_file(inner, *place, rel); !allowed) return allowed.failure();
    int dir = place->folder.get();
    auto st = entry_at(dir, place->name);
    if (!st) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return fail(system_message(errno));
    }
    // Only what lies in the vault goes: a link is removed as a link, and
    // the folder's own links likewise, never what they point to.
    if (S_ISDIR(st->st_mode)) {
      Opened folder = open_in(dir, place->name, O_RDONLY | O_DIRECTORY);
      if (folder.error != 0) return walk_failure(folder.error, rel);
      if (auto emptied = empty_folder(folder.fd.get()); !emptied) return emptied.failure();
      if (::unlinkat(dir, place->name.c_str(), AT_REMOVEDIR) != 0) return fail(system_message(errno));
    } else if (::unlinkat(dir, place->name.c_str(), 0) != 0) {
      return fail(system_message(errno));
    }
    return true;
  });
}

Result<bool> vault_retirer_si_vide(Vault& vault, std::string_view rel) {
  return with_vault(vault, [&](Inner& inner) -> Result<bool> {
    auto joined = safe_join(inner.root, rel);
    if (!joined) return joined.failure();
    if (joined->is_root) return false;
    auto place = place_of(inner.root, rel, Last::kItself, Missing::kFail);
    if (!place) {
      if (place.error().rfind(kLinkOutRefused, 0) == 0) return place.failure();
      return false;
    }
    return retirer_si_vide_at(place->folder.get(), place->name);
  });
}

Result<std::string> vault_move(Vault& vault, std::string_view from, std::string_view to) {
  return with_vault(vault, [&](Inner& inner) -> Result<std::string> {
    const fs::path& root = inner.root;
    auto source = place_of(root, from, Last::kItself, Missing::kFail);
    if (!source) {
      if (source.error() == system_message(ENOENT) || source.error() == system_message(ENOTDIR)) {
        return fail(kFileNotFound + std::string(from));
      }
      return source.failure();
    }
    // A regular file, or a link inside the vault to one (the link moves).
    auto source_st = entry_at(source->folder.get(), source->name, 0);
    if (source->name.empty() || !source_st || !S_ISREG(source_st->st_mode)) {
      return fail(kFileNotFound + std::string(from));
    }
    auto target_joined = safe_join(root, to);
    if (!target_joined) return target_joined.failure();
    if (target_joined->is_root) return fail(kRootRefused + std::string(to));
    if (auto allowed = refuse_database_file(inner, *source, from); !allowed) return allowed.failure();

    std::string used(to);
    if (target_joined->path == source->path) return used;
    auto target = place_of(root, to, Last::kItself, Missing::kCreate, &inner);
    if (!target) return target.failure();
    if (auto allowed = refuse_database_file(inner, *target, to); !allowed) return allowed.failure();
    bool one_folder = same_folder(*source, *target);
    std::string name = target->name;
    if (one_folder && name == source->name) return used;
    // A target that is the source under another spelling (a change of
    // letter case on a case-insensitive disk) is not taken.
    auto taken = entry_at(target->folder.get(), name);
    auto taken_followed = entry_at(target->folder.get(), name, 0);
    if (taken && !(taken_followed && same_file(*taken_followed, *source_st))) {
      auto free = free_name(root, to, *target, *source, one_folder);
      if (!free) return free.failure();
      std::tie(used, name) = std::move(*free);
      if (one_folder && name == source->name) return used;
    }
    if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(), name.c_str()) != 0) {
      return fail("déplacement de " + std::string(from) + " : " + system_message(errno));
    }
    if (auto base = resolve_links(root.is_absolute() ? root : fs::absolute(root))) {
      Opened top = open_folder(*base);
      if (top.error == 0) prune_from(top.fd.get(), source->folder_parts);
    }
    return used;
  });
}

}  // namespace velunara
