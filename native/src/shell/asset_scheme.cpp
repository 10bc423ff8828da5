// velunara-asset://localhost/<percent-encoded absolute path>: a vault file,
// or a file the user picked to be shown.
//
// The main thread only reads the request. Resolving the path, opening the
// file and checking it (vault/asset_open.h: scope, links, regular files
// only) happen on a worker thread, so a slow disk cannot freeze the window;
// the answer is then a stream over the open descriptor whose disk reads run
// off the main thread a chunk at a time, so a file of gigabytes costs one
// chunk of memory here, never its size; a part that fits in one chunk (a
// picture, a Range of the PDF viewer) is read with the open and served at
// once. Range requests get 206 with their part only, which the PDF viewer
// needs to load large documents piece by piece (common/byte_range.h says
// which ranges are honoured; one past the end gets 416).
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byte_range.h"
#include "shell/shell.h"
#include "vault/asset_open.h"

namespace velunara {
namespace {

// ---- A stream over one range of an open file --------------------------------

// WebKit reads an answer a few kilobytes at a time. A stream that cannot be
// polled gets each read run on one of GLib's worker threads, and a thread
// hop per few kilobytes made a large file crawl. So the disk is read in
// chunks of kChunk on a worker thread, and WebKit's reads are served from
// that chunk at once, on the main thread, without touching the disk: one
// chunk of memory per answer, whatever the file's size. pread from our own
// offset, so nothing else sharing the descriptor moves it.
constexpr gsize kChunk = gsize{1} << 20;

struct RangeStream {
  GInputStream parent;
  int fd;
  guint64 offset;     // of the next byte to read from the file
  guint64 remaining;  // bytes of the range not yet read from the file
  char* chunk;        // kChunk bytes, read ahead
  gsize chunk_at;
  gsize chunk_len;
};

struct RangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

// Copies what the chunk still holds; 0 when it is empty.
gsize take_from_chunk(RangeStream* self, void* buffer, gsize count) {
  gsize n = std::min(count, self->chunk_len - self->chunk_at);
  std::memcpy(buffer, self->chunk + self->chunk_at, n);
  self->chunk_at += n;
  return n;
}

// Reads the next chunk from the file. GInputStream allows one operation at
// a time on a stream, so the chunk is never read and filled at once.
gboolean fill_chunk(RangeStream* self, GError** error) {
  gsize wanted = static_cast<gsize>(std::min<guint64>(kChunk, self->remaining));
  gsize got = 0;
  while (got < wanted) {
    ssize_t n = ::pread(self->fd, self->chunk + got, wanted - got, static_cast<off_t>(self->offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
      return FALSE;
    }
    if (n == 0) break;  // the file became shorter: the answer ends early
    got += static_cast<gsize>(n);
  }
  self->offset += got;
  self->remaining = got < wanted ? 0 : self->remaining - got;
  self->chunk_at = 0;
  self->chunk_len = got;
  return TRUE;
}

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (self->chunk_at == self->chunk_len && self->remaining > 0 && !fill_chunk(self, error)) return -1;
  return static_cast<gssize>(take_from_chunk(self, buffer, count));
}

struct PendingRead {
  void* buffer;
  gsize count;
};

void range_stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                             GAsyncReadyCallback callback, gpointer user_data) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  if (self->chunk_at < self->chunk_len || self->remaining == 0) {
    // GTask hands the result over from the main loop, never from here.
    g_task_return_int(task, static_cast<gssize>(take_from_chunk(self, buffer, count)));
  } else {
    g_task_set_task_data(task, new PendingRead{buffer, count}, [](gpointer p) { delete static_cast<PendingRead*>(p); });
    g_task_run_in_thread(task, [](GTask* task, gpointer source, gpointer data, GCancellable* cancellable) {
      auto* self = static_cast<RangeStream*>(source);
      auto* read = static_cast<PendingRead*>(data);
      GError* error = nullptr;
      gssize n = range_stream_read(G_INPUT_STREAM(self), read->buffer, read->count, cancellable, &error);
      if (n < 0) g_task_return_error(task, error);
      else g_task_return_int(task, n);
    });
  }
  g_object_unref(task);
}

gssize range_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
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
  g_free(self->chunk);
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = range_stream_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = range_stream_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void range_stream_init(RangeStream* self) {
  self->fd = -1;
  self->chunk = nullptr;
  self->chunk_at = self->chunk_len = 0;
}

// Takes the descriptor.
GInputStream* range_stream_new(Fd fd, guint64 offset, guint64 length) {
  auto* self = static_cast<RangeStream*>(g_object_new(range_stream_get_type(), nullptr));
  self->fd = fd.release();
  self->offset = offset;
  self->remaining = length;
  self->chunk = static_cast<char*>(g_malloc(std::min<guint64>(kChunk, std::max<guint64>(length, 1))));
  return G_INPUT_STREAM(self);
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
  job.stream = range_stream_new(std::move(opened->fd), job.range.start, job.length);
  if (job.length <= kChunk) {
    auto* self = reinterpret_cast<RangeStream*>(job.stream);
    GError* error = nullptr;
    if (!fill_chunk(self, &error)) {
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
                           app.asset_roots(), app.asset_grants()};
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
