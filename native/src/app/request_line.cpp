/*
 * Cuts one JSON object into the raw text of its members, decoding only the keys and the command
 * name. split_request_line walks the members and relies on skip_value and skip_string to find
 * where each value ends without building it. The args, id and fenetre it returns are views into
 * the caller's line, so that line must stay alive and unchanged while they are read. take_args
 * then reuses the line's own buffer for the arguments, after which those views must not be used.
 */
#include "app/request_line.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace velunara {
namespace {

// Index just past the JSON string starting at s[i] (a quote), or npos. A
// request carries megabytes of strings: quotes are found with memchr, and a
// quote is the closing one when an even number of backslashes precede it.
size_t skip_string(std::string_view s, size_t i) {
  size_t from = i + 1;
  while (from < s.size()) {
    const void* found = std::memchr(s.data() + from, '"', s.size() - from);
    if (!found) return std::string_view::npos;
    size_t q = static_cast<size_t>(static_cast<const char*>(found) - s.data());
    size_t backslashes = 0;
    while (q - backslashes > i + 1 && s[q - backslashes - 1] == '\\') ++backslashes;
    // In "a\"b" the inner quote follows one backslash and is skipped; in "a\\" the last quote
    // follows two, which escape each other, so it closes the string.
    if (backslashes % 2 == 0) return q + 1;
    from = q + 1;
  }
  return std::string_view::npos;
}

// Index just past the JSON value starting at s[i].
size_t skip_value(std::string_view s, size_t i) {
  int depth = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      i = skip_string(s, i);
      if (i == std::string_view::npos) return i;
      // Back onto the closing quote, because the loop's own ++i steps past it.
      --i;
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket at depth 0 belongs to the enclosing object: in {"id":12} the number ends
      // just before it.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',')) {
      return i;
    }
  }
  return depth == 0 ? i : std::string_view::npos;
}

size_t skip_space(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return i;
}

}  // namespace

std::optional<RequestLine> split_request_line(std::string_view s) {
  RequestLine out;
  size_t i = skip_space(s, 0);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  i = skip_space(s, i + 1);
  bool have_cmd = false;
  while (i < s.size() && s[i] != '}') {
    if (s[i] != '"') return std::nullopt;
    size_t key_end = skip_string(s, i);
    if (key_end == std::string_view::npos) return std::nullopt;
    std::string key;
    try {
      key = nlohmann::json::parse(s.substr(i, key_end - i)).get<std::string>();
    } catch (...) {
      return std::nullopt;
    }
    i = skip_space(s, key_end);
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    i = skip_space(s, i + 1);
    size_t end = skip_value(s, i);
    // When end == i, nothing stands between the colon and the next comma or bracket.
    if (end == std::string_view::npos || end == i) return std::nullopt;
    std::string_view value = s.substr(i, end - i);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (key == "cmd") {
      try {
        auto j = nlohmann::json::parse(value);
        if (!j.is_string()) return std::nullopt;
        out.cmd = j.get<std::string>();
        have_cmd = true;
      } catch (...) {
        return std::nullopt;
      }
    } else if (key == "args") {
      out.args = value;
    } else if (key == "id") {
      out.id = value;
    } else if (key == "fenetre") {
      out.fenetre = value;
    }
    i = skip_space(s, end);
    if (i < s.size() && s[i] == ',') i = skip_space(s, i + 1);
  }
  if (!have_cmd) return std::nullopt;
  return out;
}

std::string take_args(std::string&& line, std::string_view args) {
  if (args.empty()) return {};
  // Pointer subtraction, so `args` must be a view into `line`'s own buffer.
  size_t offset = static_cast<size_t>(args.data() - line.data());
  size_t size = args.size();
  // The tail is dropped first, so that the erase shifts only the argument bytes.
  line.resize(offset + size);
  line.erase(0, offset);
  return std::move(line);
}

}  // namespace velunara
