// The application's configuration: identity, the one window, the page files
// and the policy its pages are served with. Compiled in; built once at
// start-up on a thread of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // workers and WebAssembly need); no plugins; no frames; requests only to
  // our schemes and the web service, so that a page gone wrong cannot send
  // a file anywhere else.
  std::string content_security_policy;
};

// The page's policy, its connect-src naming the origins of the web
// service's addresses set at build time (none when none is set).
std::string content_security_policy(const std::vector<std::string>& service_addresses);

// "https://host:port" of an http(s) address, or nullopt for anything else.
std::optional<std::string> web_origin(std::string_view address);

Result<AppConfig> build_app_config();

// What a page asks to use.
enum class PermissionAsked { Microphone, Camera, Other };

// Whether a permission request is granted: only the microphone (no camera,
// no screen, nothing else), and only to our own page (the view's address is
// on the page scheme's origin). Test setting VELUNARA_TEST_MICRO: the shell
// puts WebKit's mock capture devices in place of real ones; "refuse" also
// makes the microphone refused, as a user would.
bool permission_granted(PermissionAsked asked, std::string_view view_uri, std::string_view test_micro);

// The address a view reopens after its web process ended: the same page of
// ours with "rouverte=1" added to its query (once), which the page reads to
// say it was reopened; any other address reopens the home page.
std::string reopened_page_uri(std::string_view uri);

// The page scheme and its origin: velunara://app/...
inline constexpr const char* kPageScheme = "velunara";
inline constexpr const char* kPageOrigin = "velunara://app";
inline constexpr const char* kAssetScheme = "velunara-asset";

}  // namespace velunara
