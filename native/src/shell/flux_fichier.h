// A GInputStream over one range of an open file, read a chunk at a time,
// each chunk read only once the one before has been taken.
//
// WebKit reads an answer of our schemes as fast as the stream gives it and
// posts every piece to the web view's process at once: nothing in its
// interface tells when the page has taken them. A file of gigabytes read
// whole thus piled up in both processes (close to a gigabyte in ours, more
// in the web view's) while the page's frames waited seconds. So the stream
// asks `attendre` before reading the next chunk from the disk, and goes on
// only when it is told to: the shell answers once the web view has taken
// what was sent before (shell/asset_scheme.cpp). One chunk of memory per
// answer here, and about one in flight towards the page.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace velunara {

// How much of the file is read at once, and served from memory to WebKit's
// reads of a few kilobytes each.
inline constexpr gsize kFluxChunk = gsize{1} << 20;

// Called before each chunk after the first, on the main thread; the stream
// reads the chunk once `reprendre` is called (once, on the main thread). An
// empty one reads at once.
using AttenteFlux = std::function<void(std::function<void()> reprendre)>;

// Takes the descriptor; `length` bytes from `offset` on.
GInputStream* flux_fichier_new(int fd, guint64 offset, guint64 length, AttenteFlux attendre = {});

// Reads the first chunk now (on the calling thread): a part that fits in it
// is then served without waiting on the disk.
gboolean flux_fichier_lire_premier(GInputStream* stream, GError** error);

// How many chunks the stream has read from the disk so far.
guint flux_fichier_lectures(GInputStream* stream);

}  // namespace velunara
