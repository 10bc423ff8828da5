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
};

std::optional<RequestLine> split_request_line(std::string_view line);

}  // namespace velunara
