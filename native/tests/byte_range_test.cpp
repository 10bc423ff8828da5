// The Range header read into what the asset scheme answers: one range of
// bytes honoured, unsatisfiable ones refused with 416, everything else
// answered whole.
#include "common/byte_range.h"

#include <gtest/gtest.h>

namespace velunara {
namespace {

using Kind = ByteRange::Kind;

// Both ends are inclusive, so a whole answer for 1000 bytes runs from 0 to 999.
struct Case {
  const char* header;
  uint64_t size;
  Kind kind;
  uint64_t start;
  uint64_t end;
  const char* content_range;  // of a 206 or 416 answer; "" for a whole answer
};

// A suffix counts back from the end: -500 of 1000000 starts at 1000000 - 500 = 999500, and -5000
// of 1000 is held at 0. An end past the last byte is cut to size - 1, but a start at or past the
// size is unsatisfiable. Text that does not parse, several ranges, or a start too large for 64
// bits fall back to the whole body.
TEST(ByteRange, HeaderTable) {
  const Case cases[] = {
      {"bytes=0-65535", 1000000, Kind::partial, 0, 65535, "bytes 0-65535/1000000"},
      {"bytes=0-65535", 1000, Kind::partial, 0, 999, "bytes 0-999/1000"},
      {"bytes=-500", 1000000, Kind::partial, 999500, 999999, "bytes 999500-999999/1000000"},
      {"bytes=-5000", 1000, Kind::partial, 0, 999, "bytes 0-999/1000"},
      {"bytes=100-", 1000, Kind::partial, 100, 999, "bytes 100-999/1000"},
      {"bytes=999-999", 1000, Kind::partial, 999, 999, "bytes 999-999/1000"},
      {" bytes= 10 - 20 ", 1000, Kind::partial, 10, 20, "bytes 10-20/1000"},
      {"bytes=1000-", 1000, Kind::unsatisfiable, 0, 0, "bytes */1000"},
      {"bytes=5000-6000", 1000, Kind::unsatisfiable, 0, 0, "bytes */1000"},
      {"bytes=-0", 1000, Kind::unsatisfiable, 0, 0, "bytes */1000"},
      {"bytes=0-65535", 0, Kind::unsatisfiable, 0, 0, "bytes */0"},
      {"bytes=5-2", 1000, Kind::whole, 0, 999, ""},
      {"bytes=0-1,5-9", 1000, Kind::whole, 0, 999, ""},
      {"bytes=abc-def", 1000, Kind::whole, 0, 999, ""},
      {"bytes=+1-2", 1000, Kind::whole, 0, 999, ""},
      {"bytes=1", 1000, Kind::whole, 0, 999, ""},
      {"bytes=-", 1000, Kind::whole, 0, 999, ""},
      {"bytes=99999999999999999999-", 1000, Kind::whole, 0, 999, ""},
      {"items=0-5", 1000, Kind::whole, 0, 999, ""},
      {"", 1000, Kind::whole, 0, 999, ""},
      {nullptr, 1000, Kind::whole, 0, 999, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "(no header)");
    ByteRange r = parse_byte_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    // The zeros in the unsatisfiable rows are fillers: such an answer has no range to compare.
    if (r.kind != Kind::unsatisfiable) {
      EXPECT_EQ(r.start, c.start);
      EXPECT_EQ(r.end, c.end);
    }
    // A whole answer carries no Content-Range, so content_range is not called for it.
    if (r.kind != Kind::whole) {
      EXPECT_EQ(content_range(r, c.size), c.content_range);
    }
  }
}

}  // namespace
}  // namespace velunara
