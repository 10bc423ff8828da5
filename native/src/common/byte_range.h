// The Range header of a request for a file, read once into what to answer.
//
// Only what the page's PDF viewer and media elements send is honoured: one
// range in bytes ("bytes=a-b", "bytes=a-", "bytes=-n"). Several ranges, a
// reversed range, another unit or text that does not parse are ignored and
// the whole file is answered (200), as HTTP allows. A range that starts at
// or past the end of the file, or asks for the last 0 bytes, cannot be
// satisfied: 416 with "bytes */size", and no body.
#pragma once

#include <cstdint>
#include <string>

namespace velunara {

struct ByteRange {
  enum class Kind { whole, partial, unsatisfiable };
  Kind kind = Kind::whole;
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive; meaningless for an empty whole file
};

// `header` may be null (no Range header).
ByteRange parse_byte_range(const char* header, uint64_t size);

// The Content-Range of a 206 or 416 answer.
std::string content_range(const ByteRange& range, uint64_t size);

}  // namespace velunara
