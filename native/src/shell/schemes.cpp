// The two URI schemes.
//
// velunara://app/<path>: the page's files from the table in the executable.
// A path with no file answers index.html, so that a reload on one of the
// page's own routes ("/flashcards") still starts the application.
//
// velunara-asset://localhost/<percent-encoded absolute path>: a vault file.
// Checked on every request: the file's real path (links resolved) must lie
// under the home folder or a root the vault code added, compared component
// by component so that /a/vault-old is not inside /a/vault. Range requests
// get 206, which the PDF viewer needs to load large documents by parts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "shell/portee.h"
#include "shell/shell.h"

namespace velunara {
namespace {

void finish(WebKitURISchemeRequest* request, std::string body, int status, const std::string& type,
            SoupMessageHeaders* headers) {
  gsize size = body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // Setting the headers replaces the content type set apart, so it goes in
  // with them too; without it, "nosniff" makes WebKit refuse classic scripts.
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void serve_page_request(WebKitURISchemeRequest* request, const AppConfig& config) {
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  if (path.empty() || path == "/") path = "/index.html";
  auto body = config.assets.read(path);
  if (!body) {
    std::cerr << "Asset `" << path << "` not found; fallback to index.html\n";
    path = "/index.html";
    body = config.assets.read(path);
  }
  if (!body) {
    refuse(request, "page illisible : " + path);
    return;
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", config.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  finish(request, std::move(*body), 200, media_type(path), headers);
}

void serve_large_reply(WebKitURISchemeRequest* request, std::optional<std::string> text) {
  if (!text) {
    refuse(request, "réponse introuvable");
    return;
  }
  // Hand the text over without copying it: the bytes own the string.
  auto* owned = new std::string(std::move(*text));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve_asset_request(WebKitURISchemeRequest* request, const AppHandle& app) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string encoded = raw_path ? raw_path : "";
  if (!encoded.empty() && encoded[0] == '/') encoded.erase(0, 1);
  char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
    refuse(request, "adresse de fichier refusée : " + path);
    return;
  }
  std::string real = real_path_within(path, app.asset_roots());
  if (real.empty()) {
    refuse(request, "fichier hors de la portée de la page refusé : " + path);
    return;
  }
  int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    refuse(request, "fichier illisible : " + path);
    return;
  }
  off_t size = st.st_size, start = 0, end = size > 0 ? size - 1 : 0;
  int status = 200;
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  if (range && std::strncmp(range, "bytes=", 6) == 0 && size > 0) {
    std::string wanted(range + 6);
    auto dash = wanted.find('-');
    if (dash != std::string::npos && wanted.find(',') == std::string::npos) {
      std::string a = wanted.substr(0, dash), b = wanted.substr(dash + 1);
      if (a.empty() && !b.empty()) {  // the last N bytes
        off_t n = std::strtoll(b.c_str(), nullptr, 10);
        start = n >= size ? 0 : size - n;
      } else if (!a.empty()) {
        start = std::strtoll(a.c_str(), nullptr, 10);
        if (!b.empty()) end = std::min<off_t>(std::strtoll(b.c_str(), nullptr, 10), size - 1);
      }
      if (start <= end && start < size) status = 206;
      else start = 0, end = size - 1;
    }
  }
  std::string body(size > 0 ? static_cast<size_t>(end - start + 1) : 0, '\0');
  size_t got = 0;
  while (got < body.size()) {
    ssize_t n = pread(fd, body.data() + got, body.size() - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  body.resize(got);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  // The page reads these across origins (its PDF loader checks them).
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // A vault file is data, never a page of ours.
  soup_message_headers_append(headers, "Content-Security-Policy", "default-src 'none'; sandbox");
  if (status == 206) {
    std::string content_range = "bytes " + std::to_string(start) + "-" + std::to_string(start + got - 1) + "/" +
                                std::to_string(size);
    soup_message_headers_append(headers, "Content-Range", content_range.c_str());
  }
  finish(request, std::move(body), status, media_type(path), headers);
}

}  // namespace velunara
