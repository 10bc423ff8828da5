#include "shell/app_config.h"

#include "vault/app_handle.h"

namespace velunara {

Result<AppConfig> build_app_config() {
  auto assets = AssetTable::embedded();
  if (!assets) return assets.failure();
  AppConfig config{
      .product_name = kProductName,
      .version = kVersion,
      .description = kDescription,
      .identifier = kAppIdentifier,
      .window = {},
      .assets = std::move(assets).value(),
      .content_security_policy =
          "default-src 'self' velunara:; "
          "script-src 'self' velunara: 'wasm-unsafe-eval' blob:; "
          "worker-src 'self' velunara: blob:; "
          "style-src 'self' velunara: 'unsafe-inline'; "
          "img-src 'self' velunara: velunara-asset: data: blob:; "
          "font-src 'self' velunara: data:; "
          "media-src 'self' velunara-asset: blob: data:; "
          "connect-src 'self' velunara: velunara-asset: blob: data: https:; "
          "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'",
  };
  return config;
}

}  // namespace velunara
