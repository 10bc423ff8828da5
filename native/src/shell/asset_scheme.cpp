// velunara-asset://localhost/<percent-encoded absolute path>: a vault file,
// or a file the user picked to be shown.
//
// The main thread only reads the request. Resolving the path, opening the
// file and checking it (vault/asset_open.h: scope, links, regular files
// only) happen on a worker thread, so a slow disk cannot freeze the window;
// the answer is then a stream over the open descriptor, read by WebKit in
// chunks off the main thread, so a file of gigabytes costs a few buffers of
// memory, never its size. Range requests get 206 with their part only,
// which the PDF viewer needs to load large documents piece by piece.
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/shell.h"
#include "vault/asset_open.h"

namespace velunara {
namespace {

// ---- A stream over one range of an open file --------------------------------

// pread from a fixed offset, so nothing else sharing the descriptor moves it.
// GLib runs the reads of a stream that cannot be polled on its worker
// threads, so WebKit's asynchronous reads never touch the disk on the main
// thread.
struct RangeStream {
  GInputStream parent;
  int fd;
  guint64 offset;
  guint64 remaining;
};

struct RangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  gsize wanted = static_cast<gsize>(std::min<guint64>(count, self->remaining));
  if (wanted == 0) return 0;
  ssize_t n;
  do {
    n = ::pread(self->fd, buffer, wanted, static_cast<off_t>(self->offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int code = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
    return -1;
  }
  self->offset += static_cast<guint64>(n);
  self->remaining -= static_cast<guint64>(n);
  return n;
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

void range_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<RangeStream*>(object);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void range_stream_init(RangeStream* self) { self->fd = -1; }

// Takes the descriptor.
GInputStream* range_stream_new(Fd fd, guint64 offset, guint64 length) {
  auto* self = static_cast<RangeStream*>(g_object_new(range_stream_get_type(), nullptr));
  self->fd = fd.release();
  self->offset = offset;
  self->remaining = length;
  return G_INPUT_STREAM(self);
}

// ---- The request --------------------------------------------------------------

struct Range {
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive
  bool partial = false;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else, or a range that
// does not fit, answers the whole file.
Range parse_range(const char* header, uint64_t size) {
  Range whole{0, size > 0 ? size - 1 : 0, false};
  if (!header || std::strncmp(header, "bytes=", 6) != 0 || size == 0) return whole;
  std::string wanted(header + 6);
  auto dash = wanted.find('-');
  if (dash == std::string::npos || wanted.find(',') != std::string::npos) return whole;
  std::string a = wanted.substr(0, dash), b = wanted.substr(dash + 1);
  Range r = whole;
  if (a.empty() && !b.empty()) {  // the last n bytes
    uint64_t n = std::strtoull(b.c_str(), nullptr, 10);
    r.start = n >= size ? 0 : size - n;
  } else if (!a.empty()) {
    r.start = std::strtoull(a.c_str(), nullptr, 10);
    if (!b.empty()) r.end = std::min<uint64_t>(std::strtoull(b.c_str(), nullptr, 10), size - 1);
  }
  if (r.start <= r.end && r.start < size) {
    r.partial = true;
    return r;
  }
  return whole;
}

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// What the worker thread is given and hands back.
struct AssetJob {
  WebKitURISchemeRequest* request;  // a reference of ours
  std::string path;
  std::vector<std::filesystem::path> roots;
  std::vector<GrantedFile> grants;
  Result<AssetFile> opened = fail("");
};

void answer(AssetJob& job) {
  WebKitURISchemeRequest* request = job.request;
  if (!job.opened) {
    refuse(request, job.opened.error());
    return;
  }
  uint64_t size = job.opened->size;
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  Range range = parse_range(range_header, size);
  uint64_t length = size > 0 ? range.end - range.start + 1 : 0;

  GInputStream* stream = range_stream_new(std::move(job.opened->fd), range.start, length);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, range.partial ? 206 : 200, nullptr);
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
  if (range.partial) {
    std::string content_range =
        "bytes " + std::to_string(range.start) + "-" + std::to_string(range.end) + "/" + std::to_string(size);
    soup_message_headers_append(headers, "Content-Range", content_range.c_str());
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
  auto* job = new AssetJob{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), path, app.asset_roots(),
                           app.asset_grants()};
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
    job->opened = open_asset(job->path, job->roots, job->grants);
  });
  g_object_unref(task);
}

}  // namespace velunara
