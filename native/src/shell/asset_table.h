// The page's files embedded in the executable. Lookups are by exact path
// ("/index.html"); files are decompressed when served.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace velunara {

class AssetTable {
 public:
  // Reads the table linked into this executable.
  static Result<AssetTable> embedded();
  static Result<AssetTable> parse(std::string_view bytes);

  bool contains(std::string_view path) const { return files_.count(std::string(path)) > 0; }
  size_t size() const { return files_.size(); }
  // The file's bytes, or nullopt when the table has no such path.
  std::optional<std::string> read(std::string_view path) const;

 private:
  struct Entry {
    bool brotli;
    uint32_t size;
    std::string_view stored;
  };
  std::map<std::string, Entry, std::less<>> files_;
};

// Whether a path the table lacks is answered with index.html (the page's own
// routes, so that a reload starts the application) rather than 404. Engine
// files are never answered with a page: a missing one must fail as missing.
bool falls_back_to_index(std::string_view path);

// The media type served for a path, by its extension.
std::string media_type(std::string_view path);

}  // namespace velunara
