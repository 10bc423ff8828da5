/*
 * Builds the application's configuration and holds the address rules the shell applies to its
 * pages. build_app_config joins the embedded page files with a policy whose connect-src is widened
 * only by origins that web_origin accepts. permission_granted and reopened_page_uri both decide
 * whether an address is the program's own page by the same test: the page origin followed directly
 * by a slash. Apart from loading the embedded files, the functions work on their arguments and
 * constants and share no changing state.
 */
#include "shell/app_config.h"

#include <cctype>

#include "vault/app_handle.h"

// The web service's addresses, given to the page's build as well (see the
// README); empty when none is set.
#ifndef VELUNARA_API
#define VELUNARA_API ""
#endif
#ifndef VELUNARA_API_SECOURS
#define VELUNARA_API_SECOURS ""
#endif

namespace velunara {

std::optional<std::string> web_origin(std::string_view address) {
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.front()))) address.remove_prefix(1);
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back()))) address.remove_suffix(1);
  std::string_view scheme;
  for (std::string_view s : {"https://", "http://"}) {
    if (address.substr(0, s.size()) == s) scheme = s;
  }
  if (scheme.empty()) return std::nullopt;
  std::string_view rest = address.substr(scheme.size());
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  // Only what a host and port are made of: anything else (a ";", a space,
  // a quote) would add to the policy instead of naming a source.
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') {
      return std::nullopt;
    }
  }
  return std::string(scheme) + std::string(host);
}

std::string content_security_policy(const std::vector<std::string>& service_addresses) {
  std::string connect = "connect-src 'self' velunara: velunara-asset: blob: data:";
  for (const auto& address : service_addresses) {
    // An address that web_origin refuses is left out and the rest of the policy stands.
    if (auto origin = web_origin(address)) connect += " " + *origin;
  }
  return "default-src 'self' velunara:; "
         "script-src 'self' velunara: 'wasm-unsafe-eval' blob:; "
         "worker-src 'self' velunara: blob:; "
         "style-src 'self' velunara: 'unsafe-inline'; "
         "img-src 'self' velunara: velunara-asset: data: blob:; "
         "font-src 'self' velunara: data:; "
         "media-src 'self' velunara-asset: blob: data:; " +
         connect +
         "; "
         "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

Result<AppConfig> build_app_config() {
  auto assets = AssetTable::embedded();
  // The only failure here: the table's own error is passed on and no configuration is built.
  if (!assets) return assets.failure();
  AppConfig config{
      .product_name = kProductName,
      .version = kVersion,
      .description = kDescription,
      .identifier = kAppIdentifier,
      .window = {},
      .assets = std::move(assets).value(),
      .content_security_policy = content_security_policy({VELUNARA_API, VELUNARA_API_SECOURS}),
  };
  return config;
}

bool permission_granted(PermissionAsked asked, std::string_view view_uri, std::string_view test_micro) {
  // Any test value other than "refuse" leaves the decision to the address check below.
  if (asked != PermissionAsked::Microphone || test_micro == "refuse") return false;
  std::string_view origin = kPageOrigin;
  // "velunara://app/..." exactly: "velunara://app.other/" or "velunara://apple/" are not our page.
  return view_uri.starts_with(origin) && view_uri.size() > origin.size() && view_uri[origin.size()] == '/';
}

std::string reopened_page_uri(std::string_view uri) {
  constexpr std::string_view kMark = "rouverte=1";
  std::string_view origin = kPageOrigin;
  // The size test comes before the index, so an address equal to the bare origin is never read
  // past its end; it counts as foreign and reopens the home page.
  bool ours = uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/';
  if (!ours) return std::string(origin) + "/?" + std::string(kMark);
  // The fragment, if any, stays after the query.
  std::string_view fragment;
  // Cut off before the search for "?", so that a question mark inside the fragment is not taken
  // for the start of the query.
  if (auto hash = uri.find('#'); hash != std::string_view::npos) {
    fragment = uri.substr(hash);
    uri = uri.substr(0, hash);
  }
  std::string path(uri.substr(0, uri.find('?')));
  std::string query;
  if (auto mark = uri.find('?'); mark != std::string_view::npos) {
    // Every parameter but an earlier mark, in its order.
    std::string_view rest = uri.substr(mark + 1);
    while (!rest.empty()) {
      auto amp = rest.find('&');
      std::string_view part = rest.substr(0, amp);
      // The comparison is with the whole parameter, so "rouverte=10" is kept. Each kept part ends
      // with "&", ready for the mark to follow.
      if (!part.empty() && part != kMark) query += std::string(part) + "&";
      // Without the npos case, amp + 1 would wrap to 0 and the loop would read the last parameter
      // forever.
      rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    }
  }
  // "/notes?a=1&rouverte=1#s" on our origin comes back unchanged, and "/notes" gains
  // "?rouverte=1", so repeated reopening does not pile up marks.
  return path + "?" + query + std::string(kMark) + std::string(fragment);
}

}  // namespace velunara
