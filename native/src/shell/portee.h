// The scope checks of the asset scheme and the opener: a path is allowed when
// its real location (links resolved) lies under the real location of one of
// the allowed roots, compared component by component, so that /a/vault-old
// is not inside /a/vault.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velunara {

// The real location of `path`, or empty when it cannot be resolved.
std::string real_path(const std::string& path);

// `path`'s real location when it lies under one of `roots`, else empty.
std::string real_path_within(const std::string& path, const std::vector<std::filesystem::path>& roots);

}  // namespace velunara
