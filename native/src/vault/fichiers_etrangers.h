// Files from other programs, read without trusting them: a zstd stream
// decompressed under a size cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace velunara {

inline constexpr const char* kZstdEchec = "décompression zstd échouée : ";
inline constexpr const char* kZstdTropGrand = "taille maximale dépassée";
// What one decompression may produce at most.
inline constexpr size_t kZstdMaxSortie = size_t{1} << 30;

// Every frame of `entree`, decompressed and concatenated. Fails with
// kZstdEchec and the decoder's text, or kZstdTropGrand past `max_sortie`.
Result<std::string> zstd_decode(std::span<const uint8_t> entree, size_t max_sortie = kZstdMaxSortie);

}  // namespace velunara
