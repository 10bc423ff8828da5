// Text that crosses to the page must be valid UTF-8: file names and database
// text can hold any bytes, and a reply must never fail because of them.
#pragma once

#include <string>
#include <string_view>

namespace velunara {

// Copies `bytes`, replacing each invalid sequence by U+FFFD the way
// String::from_utf8_lossy-style decoders do (one replacement per maximal
// invalid prefix).
std::string utf8_lossy(std::string_view bytes);

bool utf8_valid(std::string_view bytes);

// Length of the well-formed sequence starting at bytes[i], or 0 when it is
// not one (overlongs, surrogates and anything above U+10FFFF are not).
size_t utf8_sequence(std::string_view bytes, size_t i);

}  // namespace velunara
