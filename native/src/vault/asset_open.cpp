/*
 * Turns a requested path into an open descriptor and its size, or a failure text. The path is
 * resolved, then matched against the roots, then against the single grants; what gets opened is
 * checked through its descriptor, so the verdict concerns the very file that will be read.
 */
#include "vault/asset_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "vault/vault_path.h"

namespace velunara {
namespace {

Result<AssetFile> checked(Opened file, const std::string& path, const GrantedFile* grant) {
  if (file.error == ELOOP) return fail(kAssetOutOfScope + path);
  if (file.error != 0) return fail(kAssetUnreadable + path);
  struct stat st;
  if (::fstat(file.fd.get(), &st) != 0) return fail(kAssetUnreadable + path);
  if (!S_ISREG(st.st_mode)) return fail(kAssetNotRegular + path);
  // The same name may now hold another file; device and inode tell it from the one picked.
  if (grant && (st.st_dev != grant->device || st.st_ino != grant->inode)) return fail(kAssetOutOfScope + path);
  return AssetFile{std::move(file.fd), static_cast<uint64_t>(st.st_size)};
}

}  // namespace

Result<AssetFile> open_asset(const std::string& path, const std::vector<std::filesystem::path>& roots,
                             const std::vector<GrantedFile>& grants) {
  // C calls stop at a NUL, so "/a\0b" would be opened as "/a".
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return fail(kAssetOutOfScope + path);
  }
  auto where = resolve_links(path);
  if (!where) return fail(kAssetOutOfScope + path);
  for (const auto& root : roots) {
    auto base = resolve_links(root);
    // The first root that contains the path decides: a failure below it is final, and neither
    // later roots nor the grants are tried.
    if (!base || !is_within(*where, *base)) continue;
    std::vector<std::string> parts = parts_below(*where, *base);
    if (parts.empty()) return fail(kAssetNotRegular + path);  // the root folder itself
    std::string name = parts.back();
    parts.pop_back();
    if (between_check_and_use) between_check_and_use();
    Opened top = open_folder(*base);
    if (top.error != 0) return fail(kAssetUnreadable + path);
    Opened folder = walk_folders(top.fd.get(), parts, Missing::kFail);
    if (folder.error != 0) return checked(std::move(folder), path, nullptr);
    // O_NONBLOCK lets the open of a fifo return at once, so that checked() can refuse it by its
    // type.
    return checked(open_in(folder.fd.get(), name, O_RDONLY | O_NONBLOCK), path, nullptr);
  }
  for (const auto& grant : grants) {
    if (*where != grant.real) continue;
    Opened folder = open_folder(grant.real.parent_path());
    if (folder.error != 0) return fail(kAssetUnreadable + path);
    return checked(open_in(folder.fd.get(), grant.real.filename().native(), O_RDONLY | O_NONBLOCK), path, &grant);
  }
  return fail(kAssetOutOfScope + path);
}

Result<GrantedFile> grant_of(const std::filesystem::path& picked) {
  auto real = resolve_links(picked.is_absolute() ? picked : std::filesystem::absolute(picked));
  struct stat st;
  if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(kAssetUnreadable + picked.native());
  }
  return GrantedFile{*real, st.st_dev, st.st_ino};
}

}  // namespace velunara
