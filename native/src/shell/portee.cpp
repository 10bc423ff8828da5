/*
 * Resolves paths with realpath and tests them against the allowed roots; a path or root that does
 * not resolve yields an empty string and admits nothing.
 */
#include "shell/portee.h"

#include <climits>
#include <cstdlib>

#include "vault/vault_path.h"

namespace velunara {

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string real_path_within(const std::string& path, const std::vector<std::filesystem::path>& roots) {
  std::string real = real_path(path);
  if (real.empty()) return {};
  for (const auto& root : roots) {
    // Roots are resolved too, since a root reached through a link would otherwise never match.
    std::string real_root = real_path(root.native());
    if (!real_root.empty() && is_within(real, real_root)) return real;
  }
  return {};
}

}  // namespace velunara
