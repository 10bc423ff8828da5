// A protected PDF made readable by the page's PDF writer: the encryption
// taken off, nothing else changed.
//
// What must stay true:
//  1. Streams are copied as they are stored, never decoded: a few kilobytes
//     of deflate nested in deflate can stand for gigabytes, and decoding
//     them is what the writer would otherwise spend minutes on.
//  2. The work is bounded in time and in the size of what it writes; past
//     either it stops and the file is refused as unreadable.
//  3. A PDF that needs a password to be read is refused, never guessed at.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace velunara {

inline constexpr const char* kPdfIllisible = "PDF illisible : ";
inline constexpr const char* kPdfProtege = "PDF protégé par un mot de passe";
inline constexpr const char* kPdfTropLong = "trop long à déchiffrer";
inline constexpr const char* kPdfTropGros = "trop gros une fois déchiffré";

struct BudgetPdf {
  // A course PDF of a hundred megabytes takes about a second.
  std::chrono::milliseconds temps{15'000};
  // What may be written, as a multiple of the input and a margin: with the
  // streams copied, the output is about the input's size (object streams
  // are written out uncompressed, hence the multiple).
  size_t facteur = 4;
  size_t marge = size_t{16} << 20;
};

// The bytes without their encryption; an unprotected PDF as it is. Fails
// with kPdfProtege, or kPdfIllisible and the reason.
Result<std::string> pdf_dechiffrer(std::span<const uint8_t> octets, const BudgetPdf& budget = {});

}  // namespace velunara
