// The application's configuration: identity, the one window, the page files
// and the policy its pages are served with. Compiled in; built once at
// start-up on a thread of its own.
#pragma once

#include <string>

#include "common/result.h"
#include "shell/asset_table.h"

namespace velunara {

struct WindowConfig {
  std::string label = "main";
  std::string page = "/";
  std::string title = "Velunara";
  int width = 1280;
  int height = 860;
  int min_width = 900;
  int min_height = 600;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string description;
  std::string identifier;
  WindowConfig window;
  AssetTable assets;
  // Sent with every page file. Scripts only from our scheme (and what
  // workers and WebAssembly need); no plugins; no frames.
  std::string content_security_policy;
};

Result<AppConfig> build_app_config();

// The page scheme and its origin: velunara://app/...
inline constexpr const char* kPageScheme = "velunara";
inline constexpr const char* kPageOrigin = "velunara://app";
inline constexpr const char* kAssetScheme = "velunara-asset";

}  // namespace velunara
