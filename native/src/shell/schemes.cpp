// The page scheme.
//
// velunara://app/<path>: the page's files from the table in the executable.
// A path with no file answers index.html, so that a reload on one of the
// page's own routes ("/flashcards") still starts the application; a missing
// engine file under /tesseract/ answers 404.
//
// The asset scheme, for vault files, is asset_scheme.cpp.
#include <iostream>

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
  if (!body && !falls_back_to_index(path)) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
    finish(request, "introuvable : " + path, 404, "text/plain; charset=utf-8", headers);
    return;
  }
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

}  // namespace velunara
