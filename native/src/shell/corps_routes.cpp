// The page scheme's routes for binary bodies (app/corps_binaires.h):
//
//   GET  velunara://app/__octets/<address>   a body a command answered
//   GET  velunara://app/__reponse/<address>  a large JSON reply of a command
//   POST velunara://app/__corps/<address>    a body the page sends ahead
//
// Both answer only the window that owns the address, and only while it shows
// our own page: the request's web view must be that window's, its page on our
// origin, and an Origin header, when the engine sends one, must be ours. Any
// other request is refused and spends the address, so that a replay or a
// stray fetch never reaches the bytes. Failures answer 400 with the reason as
// text, which the page shows.
#include <algorithm>
#include <cstring>
#include <memory>

#include "app/corps_binaires.h"
#include "shell/shell.h"

namespace velunara {
namespace {

void respond(WebKitURISchemeRequest* request, int status, GBytes* bytes, const char* type) {
  gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  respond(request, status, bytes, "text/plain; charset=utf-8");
  g_bytes_unref(bytes);
}

// The label of the window whose own page made `request`, or "" when the
// request comes from anywhere else.
std::string owner_of(WebKitURISchemeRequest* request, Shell& shell) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* window = view ? shell.window_of(view) : nullptr;
  if (!window) return {};
  const char* uri = webkit_web_view_get_uri(window->view);
  std::string page = std::string(kPageOrigin) + "/";
  if (!uri || std::strncmp(uri, page.c_str(), page.size()) != 0) return {};
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin && std::strcmp(origin, kPageOrigin) != 0) return {};
  return window->label;
}

std::string address_after(const char* path, const char* prefix) {
  return path ? std::string(path + std::strlen(prefix)) : std::string();
}

// An incoming body, read asynchronously straight into the vector the command
// takes, in pieces of up to kPiece: each piece is one read off the main
// loop (the stream's own reads run on a thread) and one return to it, so a
// body of 155 MiB costs a few returns, where pieces of 1 MiB each waited
// for a busy main loop (the window drawing) and were copied once more.
constexpr size_t kPiece = size_t{32} << 20;

struct Reception {
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  std::string address;
  std::string owner;
  uint64_t expected;
  std::vector<uint8_t> bytes;
  size_t filled = 0;  // bytes read into `bytes`; the rest of it is the piece being read

  ~Reception() {
    if (stream) g_object_unref(stream);
    g_object_unref(request);
  }
};

void settle(std::unique_ptr<Reception> r) {
  r->bytes.resize(r->filled);
  auto received = corps_binaires().receive(r->address, r->owner, std::move(r->bytes));
  if (received) respond_text(r->request, 200, "");
  else respond_text(r->request, 400, received.error());
}

void read_next(std::unique_ptr<Reception> r);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reception> r(static_cast<Reception*>(data));
  GError* error = nullptr;
  gsize n = 0;
  if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &n, &error)) {
    std::string text = std::string("corps illisible : ") + (error ? error->message : "");
    if (error) g_error_free(error);
    corps_binaires().forget(r->address);
    respond_text(r->request, 400, text);
    return;
  }
  size_t asked = r->bytes.size() - r->filled;
  r->filled += n;
  // The stream ended, or it is longer than announced: no need to read the
  // rest to refuse it.
  if (n < asked || r->filled > r->expected) {
    settle(std::move(r));
    return;
  }
  read_next(std::move(r));
}

// Reads the next piece: up to one byte past the announced size, so that a
// longer body shows.
void read_next(std::unique_ptr<Reception> r) {
  size_t piece = static_cast<size_t>(std::min<uint64_t>(r->expected - r->filled, kPiece - 1)) + 1;
  r->bytes.resize(r->filled + piece);
  GInputStream* stream = r->stream;
  uint8_t* buffer = r->bytes.data() + r->filled;
  g_input_stream_read_all_async(stream, buffer, piece, G_PRIORITY_DEFAULT, nullptr, on_read, r.release());
}

}  // namespace

namespace {

// Answers the bytes kept at the address after `prefix`, once, to their owner.
void serve_kept(WebKitURISchemeRequest* request, Shell& shell, const char* prefix, const char* type) {
  std::string owner = owner_of(request, shell);
  std::string address = address_after(webkit_uri_scheme_request_get_path(request), prefix);
  auto bytes = corps_binaires().take(address, owner.empty() ? std::string("\n") : owner);
  if (!bytes) {
    respond_text(request, 400, "adresse d'octets inconnue, expirée ou déjà utilisée");
    return;
  }
  // Handed over without a copy: the GBytes owns the string.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  respond(request, 200, body, type);
  g_bytes_unref(body);
}

}  // namespace

void serve_octets(WebKitURISchemeRequest* request, Shell& shell) {
  serve_kept(request, shell, "/__octets/", "application/octet-stream");
}

void serve_large_reply(WebKitURISchemeRequest* request, Shell& shell) {
  serve_kept(request, shell, "/__reponse/", "application/json");
}

void receive_corps(WebKitURISchemeRequest* request, Shell& shell) {
  std::string owner = owner_of(request, shell);
  std::string address = address_after(webkit_uri_scheme_request_get_path(request), "/__corps/");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto expected = corps_binaires().expected(address, owner.empty() ? std::string("\n") : owner);
  if (!expected || !method || std::strcmp(method, "POST") != 0) {
    corps_binaires().forget(address);
    respond_text(request, 400, "adresse de corps inconnue, expirée ou déjà utilisée");
    return;
  }
  auto r = std::make_unique<Reception>();
  r->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  r->stream = webkit_uri_scheme_request_get_http_body(request);
  r->address = address;
  r->owner = owner;
  r->expected = *expected;
  if (!r->stream) {
    settle(std::move(r));
    return;
  }
  r->bytes.reserve(static_cast<size_t>(std::min<uint64_t>(*expected, uint64_t{1} << 30)) + 1);
  read_next(std::move(r));
}

}  // namespace velunara
