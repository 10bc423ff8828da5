// The stream of shell/flux_fichier.h.
//
// WebKit reads an answer a few kilobytes at a time. A stream that cannot be
// polled gets each read run on one of GLib's worker threads, and a thread
// hop per few kilobytes made a large file crawl. So the disk is read in
// chunks of kFluxChunk on a worker thread, and WebKit's reads are served
// from that chunk at once, on the main thread, without touching the disk.
// pread from our own offset, so nothing else sharing the descriptor moves it.
#include "shell/flux_fichier.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace velunara {
namespace {

struct FluxFichier {
  GInputStream parent;
  int fd;
  guint64 offset;     // of the next byte to read from the file
  guint64 remaining;  // bytes of the range not yet read from the file
  char* chunk;        // up to kFluxChunk bytes, read ahead
  gsize chunk_at;
  gsize chunk_len;
  guint lectures;            // chunks read from the disk
  AttenteFlux* attendre;     // owned; null when the stream never waits
};

struct FluxFichierClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(FluxFichier, flux_fichier, G_TYPE_INPUT_STREAM)

FluxFichier* flux(gpointer p) { return reinterpret_cast<FluxFichier*>(p); }

// Copies what the chunk still holds; 0 when it is empty.
gsize take_from_chunk(FluxFichier* self, void* buffer, gsize count) {
  gsize n = std::min(count, self->chunk_len - self->chunk_at);
  std::memcpy(buffer, self->chunk + self->chunk_at, n);
  self->chunk_at += n;
  return n;
}

// Reads the next chunk from the file. GInputStream allows one operation at
// a time on a stream, so the chunk is never read and filled at once.
gboolean fill_chunk(FluxFichier* self, GError** error) {
  gsize wanted = static_cast<gsize>(std::min<guint64>(kFluxChunk, self->remaining));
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
  self->lectures += 1;
  return TRUE;
}

gboolean needs_chunk(FluxFichier* self) { return self->chunk_at == self->chunk_len && self->remaining > 0; }

gssize flux_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = flux(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (needs_chunk(self) && !fill_chunk(self, error)) return -1;
  return static_cast<gssize>(take_from_chunk(self, buffer, count));
}

struct PendingRead {
  void* buffer;
  gsize count;
};

void read_in_thread(GTask* task) {
  g_task_run_in_thread(task, [](GTask* task, gpointer source, gpointer data, GCancellable* cancellable) {
    auto* read = static_cast<PendingRead*>(data);
    GError* error = nullptr;
    gssize n = flux_read(G_INPUT_STREAM(source), read->buffer, read->count, cancellable, &error);
    if (n < 0) g_task_return_error(task, error);
    else g_task_return_int(task, n);
  });
}

void flux_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                     GAsyncReadyCallback callback, gpointer user_data) {
  auto* self = flux(stream);
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  if (!needs_chunk(self)) {
    // GTask hands the result over from the main loop, never from here.
    g_task_return_int(task, static_cast<gssize>(take_from_chunk(self, buffer, count)));
    g_object_unref(task);
    return;
  }
  g_task_set_task_data(task, new PendingRead{buffer, count}, [](gpointer p) { delete static_cast<PendingRead*>(p); });
  if (!self->attendre || self->lectures == 0) {
    read_in_thread(task);
    g_object_unref(task);
    return;
  }
  // The task's reference goes with the continuation: the stream and the
  // read stay alive until it is called.
  (*self->attendre)([task] {
    read_in_thread(task);
    g_object_unref(task);
  });
}

gssize flux_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean flux_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = flux(stream);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

void flux_fichier_finalize(GObject* object) {
  auto* self = flux(object);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  g_free(self->chunk);
  delete self->attendre;
  G_OBJECT_CLASS(flux_fichier_parent_class)->finalize(object);
}

void flux_fichier_class_init(FluxFichierClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = flux_fichier_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = flux_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = flux_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = flux_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = flux_close;
}

void flux_fichier_init(FluxFichier* self) {
  self->fd = -1;
  self->chunk = nullptr;
  self->chunk_at = self->chunk_len = 0;
  self->lectures = 0;
  self->attendre = nullptr;
}

}  // namespace

GInputStream* flux_fichier_new(int fd, guint64 offset, guint64 length, AttenteFlux attendre) {
  auto* self = flux(g_object_new(flux_fichier_get_type(), nullptr));
  self->fd = fd;
  self->offset = offset;
  self->remaining = length;
  self->chunk = static_cast<char*>(g_malloc(std::min<guint64>(kFluxChunk, std::max<guint64>(length, 1))));
  if (attendre) self->attendre = new AttenteFlux(std::move(attendre));
  return G_INPUT_STREAM(self);
}

gboolean flux_fichier_lire_premier(GInputStream* stream, GError** error) { return fill_chunk(flux(stream), error); }

guint flux_fichier_lectures(GInputStream* stream) { return flux(stream)->lectures; }

}  // namespace velunara
