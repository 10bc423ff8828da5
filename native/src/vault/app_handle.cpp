/*
 * Finds the application's configuration and data folders and holds in memory what the page may
 * reach: asset roots, single granted files and capabilities. Setters change these lists under one
 * mutex, after any path resolution; getters return copies taken under it, so callers can walk them
 * without the lock.
 */
#include "vault/app_handle.h"

#include <cstdlib>

#include "vault/vault.h"

namespace velunara {
namespace {

Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  if (set && *set && std::filesystem::path(set).is_absolute()) {
    return std::filesystem::path(set) / kAppIdentifier;
  }
  auto home = dossier_personnel();
  if (!home) return fail("unknown path");
  return *home / fallback / kAppIdentifier;
}

}  // namespace

AppHandle::AppHandle() = default;

Result<std::filesystem::path> AppHandle::config_dir() const { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> AppHandle::local_data_dir() const { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Status AppHandle::widen_asset_scope(const std::filesystem::path& root) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(root, ec);
  if (ec) return fail(ec.message());
  std::lock_guard<std::mutex> lock(mutex_);
  // One vault is open at a time: the previous one's files are no longer the
  // page's to load.
  asset_roots_ = {real};
  return ok_status();
}

Status AppHandle::grant_asset_file(const std::filesystem::path& picked) {
  auto grant = grant_of(picked);
  if (!grant) return grant.failure();
  std::lock_guard<std::mutex> lock(mutex_);
  // Grants add up: opening another vault replaces the roots but leaves these in place.
  asset_grants_.push_back(std::move(*grant));
  return ok_status();
}

std::vector<GrantedFile> AppHandle::asset_grants() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asset_grants_;
}

std::vector<std::filesystem::path> AppHandle::asset_roots() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asset_roots_;
}

Status AppHandle::add_capability(nlohmann::json capability) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : capabilities_) {
    // A capability whose identifier is already present takes the old one's place, so adding it
    // again doesn't grow the list; those without an identifier all compare as "" and replace each
    // other.
    if (c.value("identifier", "") == capability.value("identifier", "")) {
      c = std::move(capability);
      return ok_status();
    }
  }
  capabilities_.push_back(std::move(capability));
  return ok_status();
}

std::vector<nlohmann::json> AppHandle::capabilities() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return capabilities_;
}

std::vector<std::filesystem::path> AppHandle::opener_roots() const {
  std::vector<std::filesystem::path> roots;
  if (auto home = dossier_personnel()) roots.push_back(*home);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& c : capabilities_) {
    for (const auto& p : c.value("permissions", nlohmann::json::array())) {
      if (p.value("identifier", "") != "opener:allow-open-path") continue;
      for (const auto& a : p.value("allow", nlohmann::json::array())) {
        std::string path = a.value("path", "");
        if (path.size() > 3 && path.compare(path.size() - 3, 3, "/**") == 0) path.resize(path.size() - 3);
        if (!path.empty()) roots.emplace_back(path);
      }
    }
  }
  return roots;
}

}  // namespace velunara
