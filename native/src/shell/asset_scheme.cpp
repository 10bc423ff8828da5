// velunara-asset://localhost/<percent-encoded absolute path>: a vault file,
// or a file the user picked to be shown.
//
// The main thread only reads the request. Resolving the path, opening the
// file and checking it (vault/asset_open.h: scope, links, regular files
// only) happen on a worker thread, so a slow disk cannot freeze the window;
// the answer is then a stream over the open descriptor whose disk reads run
// off the main thread a chunk at a time, each once the web view has taken the
// one before (shell/flux_fichier.h), so a file of gigabytes costs about one
// chunk of memory here and in the web view, never its size; a part that fits
// in one chunk (a picture, a Range of the PDF viewer) is read with the open
// and served at once. Range requests get 206 with their part only, which the PDF viewer
// needs to load large documents piece by piece (common/byte_range.h says
// which ranges are honoured; one past the end gets 416).
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "common/byte_range.h"
#include "shell/flux_fichier.h"
#include "shell/shell.h"
#include "vault/asset_open.h"

namespace velunara {
namespace {

// ---- Pacing the stream to the web view ----------------------------------------

// The web view's process handles what it is sent in order, on its main
// thread: a script evaluated there answers only once everything posted before
// it has been taken. So before the stream reads its next chunk, one empty
// script goes there (in a world of its own, out of the page's sight), and
// the chunk is read when it answers, whatever it answers.
AttenteFlux attente_de(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view) return {};
  std::shared_ptr<WebKitWebView> held(WEBKIT_WEB_VIEW(g_object_ref(view)), [](WebKitWebView* v) { g_object_unref(v); });
  return [held](std::function<void()> reprendre) {
    auto* suite = new std::function<void()>(std::move(reprendre));
    webkit_web_view_evaluate_javascript(
        held.get(), "0", -1, "velunara-flux", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> suite(static_cast<std::function<void()>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          g_clear_error(&error);
          (*suite)();
        },
        suite);
  };
}

// ---- The request --------------------------------------------------------------

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// What the worker thread is given and hands back.
struct AssetJob {
  WebKitURISchemeRequest* request;  // a reference of ours
  std::string path;
  std::string range_header;
  std::vector<std::filesystem::path> roots;
  std::vector<GrantedFile> grants;
  AttenteFlux attendre;  // made on the main thread, used by the stream there
  // Set by the worker: the failure, or the file's size, the part answered
  // and the stream over it. A part that fits in one chunk is read there
  // already, so the main thread serves it without waiting on the disk.
  std::string refusal;
  uint64_t size = 0;
  ByteRange range;
  uint64_t length = 0;
  GInputStream* stream = nullptr;
};

// On the worker thread.
void open_job(AssetJob& job) {
  auto opened = open_asset(job.path, job.roots, job.grants);
  if (!opened) {
    job.refusal = opened.error();
    return;
  }
  job.size = opened->size;
  job.range = parse_byte_range(job.range_header.empty() ? nullptr : job.range_header.c_str(), job.size);
  if (job.range.kind == ByteRange::Kind::unsatisfiable) {
    job.stream = g_memory_input_stream_new();
    return;
  }
  job.length = job.size > 0 ? job.range.end - job.range.start + 1 : 0;
  job.stream = flux_fichier_new(opened->fd.release(), job.range.start, job.length, std::move(job.attendre));
  if (job.length <= kFluxChunk) {
    GError* error = nullptr;
    if (!flux_fichier_lire_premier(job.stream, &error)) {
      job.refusal = kAssetUnreadable + job.path;
      g_clear_error(&error);
      g_clear_object(&job.stream);
    }
  }
}

// Test setting: VELUNARA_TEST_ASSET_LOG names a file to which each answer
// appends one line, its status, the bytes served ("a-b", or "-" for none)
// and the path; end-to-end tests read it to see what a screen loaded.
void note_answer(int status, const ByteRange& range, uint64_t length, const std::string& path) {
  static const char* log = g_getenv("VELUNARA_TEST_ASSET_LOG");
  if (!log || !*log) return;
  std::string bytes = length > 0 ? std::to_string(range.start) + "-" + std::to_string(range.end) : "-";
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%d %s %s\n", status, bytes.c_str(), path.c_str());
    std::fclose(f);
  }
}

// Back on the main thread.
void answer(AssetJob& job) {
  WebKitURISchemeRequest* request = job.request;
  if (!job.stream) {
    refuse(request, job.refusal);
    return;
  }
  const ByteRange& range = job.range;
  const int status = range.kind == ByteRange::Kind::partial         ? 206
                     : range.kind == ByteRange::Kind::unsatisfiable ? 416
                                                                    : 200;
  note_answer(status, range, job.length, job.path);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(job.stream, static_cast<gint64>(job.length));
  g_clear_object(&job.stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  std::string type = media_type(job.path);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting the headers replaces the content type set apart, so it goes in
  // with them too.
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  // The page reads these across origins (its PDF loader checks them).
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // A vault file is data, never a page of ours.
  soup_message_headers_append(headers, "Content-Security-Policy", "default-src 'none'; sandbox");
  if (range.kind != ByteRange::Kind::whole) {
    soup_message_headers_append(headers, "Content-Range", content_range(range, job.size).c_str());
  }
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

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
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  auto* job = new AssetJob{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), path, range ? range : "",
                           app.asset_roots(), app.asset_grants(), attente_de(request)};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        std::unique_ptr<AssetJob> done(static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result))));
        g_task_set_task_data(G_TASK(result), nullptr, nullptr);
        answer(*done);
        g_object_unref(done->request);
      },
      nullptr);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<AssetJob*>(data);
    open_job(*job);
  });
  g_object_unref(task);
}

}  // namespace velunara
