/*
 * Turns one packed byte block into a map from path to file and answers lookups from it. Parsing
 * walks the block front to back, each step cutting what it has read off the view, and gives an
 * error instead of a partial table. The entries keep views into that block, not copies, so the
 * block must outlive the table. Decompression waits until a file is read, and its result is not
 * kept.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

extern "C" const char velunara_assets_start[];
extern "C" const char velunara_assets_end[];

namespace velunara {
namespace {

// Reads a little-endian number and moves the view past it: bytes 01 02 00 00 give 513. With fewer
// than four bytes left, both arguments stay unchanged.
bool take32(std::string_view& s, uint32_t& v) {
  if (s.size() < 4) return false;
  auto b = reinterpret_cast<const unsigned char*>(s.data());
  v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  s.remove_prefix(4);
  return true;
}

}  // namespace

Result<AssetTable> AssetTable::embedded() {
  return parse(std::string_view(velunara_assets_start, velunara_assets_end - velunara_assets_start));
}

Result<AssetTable> AssetTable::parse(std::string_view s) {
  AssetTable table;
  if (s.substr(0, 4) != "VLNA") return fail("table des fichiers de la page illisible");
  s.remove_prefix(4);
  uint32_t count = 0;
  if (!take32(s, count)) return fail("table des fichiers de la page tronquée");
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t path_size = 0, size = 0, stored = 0;
    if (!take32(s, path_size) || s.size() < path_size + 1) return fail("table des fichiers de la page tronquée");
    std::string path(s.substr(0, path_size));
    s.remove_prefix(path_size);
    // Only 1 marks a Brotli entry; with other values the bytes are served as stored.
    bool brotli = s[0] == 1;
    s.remove_prefix(1);
    if (!take32(s, size) || !take32(s, stored) || s.size() < stored) {
      return fail("table des fichiers de la page tronquée");
    }
    // If a path comes twice, emplace keeps the first entry.
    table.files_.emplace(std::move(path), Entry{brotli, size, s.substr(0, stored)});
    s.remove_prefix(stored);
  }
  if (!table.contains("/index.html")) return fail("la page n'a pas de /index.html");
  return table;
}

std::optional<std::string> AssetTable::read(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  const Entry& e = it->second;
  if (!e.brotli) return std::string(e.stored);
  std::string out(e.size, '\0');
  // In: the room in the buffer; out: the bytes written. A longer result fails in the decoder, a
  // shorter one at the comparison below.
  size_t decoded = e.size;
  if (BrotliDecoderDecompress(e.stored.size(), reinterpret_cast<const uint8_t*>(e.stored.data()), &decoded,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != e.size) {
    return std::nullopt;
  }
  return out;
}

bool falls_back_to_index(std::string_view path) {
  return !path.starts_with("/tesseract/");
}

std::string media_type(std::string_view path) {
  // Only the text after the last dot counts, and case matters: "/a.min.js" gives "js", while
  // "/A.JS" gets the default type.
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  static const std::map<std::string_view, std::string_view> types = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"wasm", "application/wasm"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"pdf", "application/pdf"},
      {"gz", "application/gzip"},
      {"txt", "text/plain; charset=utf-8"},
      {"map", "application/json"},
  };
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : std::string(it->second);
}

}  // namespace velunara
