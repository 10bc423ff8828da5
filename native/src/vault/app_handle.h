// What the vault code needs from the application around it: where the
// configuration and local-data folders are, and the two run-time widenings
// of the window's access (asset scope, opener capability). The window shell
// and the stdin/stdout harness share this one implementation; the shell reads
// the scope and the capabilities back when it serves a request.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "vault/asset_open.h"

namespace velunara {

inline constexpr const char* kProductName = "Velunara";
inline constexpr const char* kVersion = "1.0.6";
inline constexpr const char* kDescription =
    "Velunara — cours, flashcards, QCM et planning, sur ton ordinateur";
// Keys the web view's own storage; must differ from the former application's.
inline constexpr const char* kAppIdentifier = "app.velunara.fr";
// Where the former application kept its memo and page storage.
inline constexpr const char* kFormerAppIdentifier = "app.corvith.fr";

class AppHandle {
 public:
  // Folders follow the XDG rules, read from the environment given at start.
  AppHandle();

  Result<std::filesystem::path> config_dir() const;
  Result<std::filesystem::path> local_data_dir() const;

  // The folder under which the asset scheme may serve files: the open
  // vault's root, replaced by each vault opened; none before the first.
  Status widen_asset_scope(const std::filesystem::path& root);
  std::vector<std::filesystem::path> asset_roots() const;
  // Single files the asset scheme may also serve: each one the user picked
  // in a dialog to be shown. The dialog that picks files calls this.
  Status grant_asset_file(const std::filesystem::path& picked);
  std::vector<GrantedFile> asset_grants() const;

  // Capabilities added at run time (the vault's opener permission).
  Status add_capability(nlohmann::json capability);
  std::vector<nlohmann::json> capabilities() const;

  // Paths the opener may open: the home folder and every path allowed by a
  // capability added at run time.
  std::vector<std::filesystem::path> opener_roots() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> asset_roots_;
  std::vector<GrantedFile> asset_grants_;
  std::vector<nlohmann::json> capabilities_;
};

}  // namespace velunara
