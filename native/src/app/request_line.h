// Splits one request line `{"cmd": NAME, "args": {...}, "id": ...}` into its
// parts without parsing the arguments, which may hold a large byte array that
// the command's own decoder reads as a stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velunara {

struct RequestLine {
  std::string cmd;
  std::string_view args;  // raw JSON text of the arguments, empty if absent
  std::string_view id;    // raw JSON text of the id, empty if absent
  // The sending window as a JSON string, empty if absent. Only the harness
  // reads it (its tests stand for several windows); the window shell knows
  // the sender itself and never takes a page's word for it.
  std::string_view fenetre;
};

std::optional<RequestLine> split_request_line(std::string_view line);

// The arguments' text, cut out of `line` in place: a request can carry a
// hundred megabytes of bytes, which must not be copied again.
std::string take_args(std::string&& line, std::string_view args);

}  // namespace velunara
