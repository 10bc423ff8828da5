// Packs the built page into one table for the executable:
//   "VLNA" u32:count, then per file:
//   u32:path length, path ("/index.html"), u8:method (0 stored, 1 brotli),
//   u32:size, u32:stored size, stored bytes.
// Files that are already compressed are stored as they are.
#include <brotli/encode.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

// Writes the low byte first by shifting, so the table is the same whatever the byte order of the
// building machine. For example, 300 becomes 2C 01 00 00.
static void put32(std::ofstream& out, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  out.write(reinterpret_cast<char*>(b), 4);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack_assets DIST OUT\n";
    return 2;
  }
  fs::path dist = argv[1];
  std::vector<std::pair<std::string, std::vector<char>>> files;
  std::error_code ec;
  // With the error code, a missing DIST gives false instead of throwing, and the placeholder page
  // below is packed.
  if (fs::is_directory(dist, ec)) {
    for (auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Paths become absolute with forward slashes: DIST/js/app.js is stored as /js/app.js.
      files.emplace_back("/" + fs::relative(entry.path(), dist).generic_string(), std::move(data));
    }
  }
  if (files.empty()) {
    std::string page =
        "<!doctype html><meta charset=utf-8><title>Velunara</title>"
        "<p>La page de Velunara n'a pas été construite (make build).</p>";
    files.emplace_back("/index.html", std::vector<char>(page.begin(), page.end()));
  }
  // Directory iteration has no set order. Sorting by path gives the same table for the same files.
  std::sort(files.begin(), files.end());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write("VLNA", 4);
  put32(out, static_cast<uint32_t>(files.size()));
  for (auto& [path, data] : files) {
    put32(out, static_cast<uint32_t>(path.size()));
    out.write(path.data(), static_cast<std::streamsize>(path.size()));
    std::string ext = fs::path(path).extension().string();
    bool precompressed = ext == ".gz" || ext == ".png" || ext == ".woff2" || ext == ".woff" || ext == ".jpg" ||
                         ext == ".zip" || ext == ".br";
    std::vector<uint8_t> packed;
    if (!precompressed && !data.empty()) {
      // size starts as the largest possible output and tells the encoder how much room it has. On
      // success the encoder overwrites it with the real length, and packed is cut to that.
      size_t size = BrotliEncoderMaxCompressedSize(data.size());
      packed.resize(size);
      if (BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                reinterpret_cast<const uint8_t*>(data.data()), &size, packed.data())) {
        packed.resize(size);
      } else {
        // An empty packed means "store as is", so a failed compression does not stop the build.
        packed.clear();
      }
    }
    // Brotli is kept only when it saves bytes: 100 bytes that pack into 104 are stored raw.
    bool brotli = !packed.empty() && packed.size() < data.size();
    out.put(brotli ? 1 : 0);
    put32(out, static_cast<uint32_t>(data.size()));
    if (brotli) {
      put32(out, static_cast<uint32_t>(packed.size()));
      out.write(reinterpret_cast<char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    } else {
      // A stored file repeats its size, so entries have the same layout for both methods.
      put32(out, static_cast<uint32_t>(data.size()));
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
  }
  // An earlier failed open or write leaves the stream in a failed state that nothing here clears,
  // so one test covers them.
  return out ? 0 : 1;
}
