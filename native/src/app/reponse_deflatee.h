// Byte replies deflated before they cross to the page. A start-up's table
// snapshots are about a hundred megabytes; in the window each reply is made
// into base64 text and copied into fresh memory four to five times between
// the two processes (script string, the engine's serialisation, the message,
// the web process's copy and string), and on a paravirtualised machine every
// page of it faulted in costs more than deflating it. The notes' snapshot
// deflates to about a fifth, the cards' to about half; the review logs',
// mostly random UUIDs, to three quarters, which does not pay for the deflate.
//
// The form is a zlib stream (RFC 1950): its checksum lets the page refuse a
// damaged body instead of decoding wrong rows from it; the page inflates it
// with the web view's own DecompressionStream("deflate").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velunara {

// `octets` deflated at zlib's fastest level, when that saves at least a
// third of them; nullopt when it would not (then the bytes go as they are).
// A body is first judged by a few slices spread over it, so that one that
// does not shrink (a snapshot mostly of random ids) costs a few milliseconds
// rather than a whole deflate.
std::optional<std::string> deflater_si_utile(std::string_view octets);

}  // namespace velunara
