/*
 * Turns a Range header into the inclusive span of bytes to send, and that span into Content-Range
 * text. parse_byte_range falls back to the whole file for a header it does not honour, and keeps
 * unsatisfiable for a readable range that selects no byte. A partial result has start <= end <
 * size, so its length is end - start + 1.
 */
#include "common/byte_range.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace velunara {
namespace {

// Digits only (no sign, no blanks), and no overflow.
std::optional<uint64_t> number(std::string_view s) {
  // Nineteen nines are still below 2^64, so n cannot wrap; longer text is refused even when it is
  // only leading zeros.
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

ByteRange parse_byte_range(const char* header, uint64_t size) {
  ByteRange whole{ByteRange::Kind::whole, 0, size > 0 ? size - 1 : 0};
  if (!header) return whole;
  std::string_view value = trimmed(header);
  constexpr std::string_view unit = "bytes=";
  if (value.substr(0, unit.size()) != unit) return whole;
  value = trimmed(value.substr(unit.size()));
  if (value.find(',') != std::string_view::npos) return whole;
  auto dash = value.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = trimmed(value.substr(0, dash)), b = trimmed(value.substr(dash + 1));
  ByteRange unsatisfiable{ByteRange::Kind::unsatisfiable, 0, 0};
  if (a.empty()) {  // the last n bytes
    auto n = number(b);
    if (!n) return whole;
    if (*n == 0 || size == 0) return unsatisfiable;
    // With a size of 1000, "-200" gives 800-999 and "-5000" gives 0-999.
    return {ByteRange::Kind::partial, *n >= size ? 0 : size - *n, size - 1};
  }
  auto first = number(a);
  if (!first) return whole;
  std::optional<uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    // Tested before the size, so "5000-10" on 1000 bytes is ignored rather than unsatisfiable.
    if (!last || *last < *first) return whole;
  }
  // Also catches a size of 0, so that size - 1 below cannot wrap.
  if (*first >= size) return unsatisfiable;
  return {ByteRange::Kind::partial, *first, last ? std::min(*last, size - 1) : size - 1};
}

std::string content_range(const ByteRange& range, uint64_t size) {
  if (range.kind == ByteRange::Kind::unsatisfiable) return "bytes */" + std::to_string(size);
  return "bytes " + std::to_string(range.start) + "-" + std::to_string(range.end) + "/" + std::to_string(size);
}

}  // namespace velunara
