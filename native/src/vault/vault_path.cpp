// The path gate. The text of `rel` is checked first, as text only; then the
// joined path is followed through its links, with lstat and readlink alone,
// to see where the system would really land. std::filesystem::canonical is
// not used because it needs the whole path to exist, and weakly_canonical
// treats a dangling link as a plain name, while a link to a folder outside
// that does not exist yet is exactly what a write or mkdir would create.
#include "vault/vault_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace velunara {
namespace {

// The system gives up after 40 links (Linux's MAXSYMLINKS); so do we.
constexpr int kMaxLinkHops = 40;

std::optional<fs::path> read_link(const fs::path& link, size_t size_hint) {
  std::string buffer(size_hint + 1, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buffer.size()) return fs::path(buffer.substr(0, static_cast<size_t>(n)));
    buffer.resize(buffer.size() * 2);  // the link changed under us and grew
  }
  return std::nullopt;
}

std::string shown(std::string_view rel) {
  std::string out;
  for (char c : rel) {
    if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

}  // namespace

bool is_within(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (const auto& b : base) {
    if (b.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != b) return false;
    ++p;
  }
  return true;
}

std::optional<fs::path> resolve_links(const fs::path& path) {
  // Components still to walk, the next one at the back; a link's target is
  // pushed in front of what remains, as the system splices it.
  std::vector<std::string> todo;
  auto push = [&todo](const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p.relative_path()) parts.push_back(c.native());
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  fs::path done = "/";  // always free of links, so ".." is its lexical parent
  bool missing = false;
  int hops = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    if (!missing) {
      struct stat st;
      if (::lstat(next.c_str(), &st) != 0) {
        // Nothing below a missing entry can be a link: the rest is text.
        missing = true;
      } else if (S_ISLNK(st.st_mode)) {
        if (++hops > kMaxLinkHops) return std::nullopt;
        auto target = read_link(next, static_cast<size_t>(st.st_size));
        if (!target) return std::nullopt;
        if (target->is_absolute()) done = "/";
        push(*target);
        continue;
      }
    }
    done = std::move(next);
  }
  return done;
}

Result<JoinedPath> safe_join(const fs::path& root, std::string_view rel) {
  if (rel.find('\0') != std::string_view::npos) return fail(kNulRefused + shown(rel));
  if (!rel.empty() && rel.front() == '/') return fail(kAbsoluteRefused + std::string(rel));

  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= rel.size();) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(start, end - start);
    if (part == "..") return fail(kClimbRefused + std::string(rel));
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }

  // Only now look at the disk, and only to read links.
  JoinedPath out;
  out.path = root;
  std::error_code ec;
  fs::path absolute = root.is_absolute() ? root : fs::absolute(root, ec);
  auto base = resolve_links(absolute);
  for (auto part : parts) {
    out.path /= part;
    absolute /= part;
  }
  auto where = resolve_links(absolute);
  if (!base || !where || !is_within(*where, *base)) return fail(kLinkOutRefused + std::string(rel));
  out.is_root = parts.empty() || *where == *base;
  return out;
}

}  // namespace velunara
