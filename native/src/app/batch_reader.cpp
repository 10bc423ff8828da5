#include "app/batch_reader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "common/utf8.h"

namespace velunara {
namespace {

// Bytes that end a run of plain string bytes: the closing quote, an escape,
// a control character (refused by JSON) and the first byte of a multi-byte
// sequence (checked one sequence at a time).
constexpr bool ends_plain_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The same test on eight bytes at once: true when one of them ends a plain
// run. The zero-byte tests borrow only past a byte that matches, so the
// answer is exact.
bool word_ends_plain_run(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  uint64_t quote = has_zero(w ^ (kOnes * '"'));
  uint64_t backslash = has_zero(w ^ (kOnes * '\\'));
  uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;
  return (quote | backslash | control | (w & kHigh)) != 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at raw[i..i+4), or -1.
long hex4(std::string_view raw, size_t i) {
  if (i + 4 > raw.size()) return -1;
  long v = 0;
  for (size_t k = 0; k < 4; ++k) {
    int d = hex_value(raw[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Appends the text of a string's content `raw` (between its quotes, already
// scanned whole) to `out`. False on an escape JSON does not have, or a
// surrogate escape without its pair, both of which the JSON parser refuses.
bool unescape(std::string_view raw, std::string& out) {
  size_t i = 0;
  while (i < raw.size()) {
    const void* found = std::memchr(raw.data() + i, '\\', raw.size() - i);
    if (!found) {
      out.append(raw.data() + i, raw.size() - i);
      return true;
    }
    size_t j = static_cast<size_t>(static_cast<const char*>(found) - raw.data());
    out.append(raw.data() + i, j - i);
    // The scan kept every backslash with the byte after it.
    char e = raw[j + 1];
    i = j + 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        long cp = hex4(raw, i);
        if (cp < 0) return false;
        i += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 2 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') return false;
          long low = hex4(raw, i + 2);
          if (low < 0xDC00 || low > 0xDFFF) return false;
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<uint32_t>(cp));
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

class Reader {
 public:
  Reader(std::string_view text, Batch& out) : p_(text.data()), end_(text.data() + text.size()), out_(out) {}

  // With `ecriture`, the arguments are {"ecriture": N, "stmts": [...]} in
  // that order (a chunk of db_write_chunk), N a plain unsigned integer.
  // With `number`, the text starts with `number_key` and its unsigned value.
  bool args(uint64_t* number = nullptr, std::string_view number_key = {}) {
    space();
    if (!eat('{')) return false;
    space();
    std::string_view key;
    if (number) {
      if (!plain_key(key) || key != number_key) return false;
      space();
      if (!eat(':')) return false;
      space();
      if (!unsigned_integer(*number)) return false;
      space();
      if (!eat(',')) return false;
      space();
    }
    if (!plain_key(key) || key != "stmts") return false;
    space();
    if (!eat(':')) return false;
    space();
    if (!statements()) return false;
    space();
    if (!eat('}')) return false;
    space();
    return p_ == end_;
  }

 private:
  static constexpr size_t kPending = static_cast<size_t>(-1);

  // Digits only, no sign, fraction or exponent, no leading zero, and within
  // 64 bits: what the general decoder reads as the same u64.
  bool unsigned_integer(uint64_t& out) {
    const char* start = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    size_t digits = static_cast<size_t>(p_ - start);
    if (digits == 0 || digits > 19 || (digits > 1 && *start == '0')) return false;
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = 0;
    for (const char* c = start; c < p_; ++c) out = out * 10 + static_cast<uint64_t>(*c - '0');
    return true;
  }

  void space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool eat(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // A key of plain ASCII letters, which is all this reader knows.
  bool plain_key(std::string_view& key) {
    if (!eat('"')) return false;
    const char* start = p_;
    while (p_ < end_ && ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z'))) ++p_;
    key = std::string_view(start, p_ - start);
    return eat('"');
  }

  // Finds the end of the string opening at p_ and checks its bytes; `raw`
  // is its content between the quotes, `escaped` whether it holds escapes
  // (checked when they are decoded).
  bool scan_string(std::string_view& raw, bool& escaped) {
    if (!eat('"')) return false;
    const char* q = p_;
    escaped = false;
    for (;;) {
      while (end_ - q >= 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        if (word_ends_plain_run(w)) break;
        q += 8;
      }
      if (q >= end_) return false;
      auto c = static_cast<unsigned char>(*q);
      if (!ends_plain_run(c)) {
        ++q;
        continue;
      }
      if (c == '"') break;
      if (c == '\\') {
        if (end_ - q < 2) return false;
        escaped = true;
        q += 2;
        continue;
      }
      if (c < 0x20) return false;
      size_t n = utf8_sequence(std::string_view(q, end_ - q), 0);
      if (n == 0) return false;
      q += n;
    }
    raw = std::string_view(p_, q - p_);
    p_ = q + 1;
    return true;
  }

  // A statement's text, as its index in the batch's texts. The same text
  // again (every row of a bulk write) is recognised by comparing its bytes
  // with the last one's, closing quote included, without scanning it.
  bool sql_text(size_t& index) {
    if (have_last_ && p_ < end_ && *p_ == '"') {
      size_t n = last_raw_.size();
      if (static_cast<size_t>(end_ - p_) > n + 1 && p_[n + 1] == '"' &&
          std::memcmp(p_ + 1, last_raw_.data(), n) == 0) {
        p_ += n + 2;
        index = last_index_;
        return true;
      }
    }
    std::string_view raw;
    bool escaped = false;
    if (!scan_string(raw, escaped)) return false;
    if (auto it = seen_.find(raw); it != seen_.end()) {
      index = it->second;
    } else {
      std::string text;
      if (escaped) {
        if (!unescape(raw, text)) return false;
      } else {
        text.assign(raw);
      }
      index = out_.sqls.size();
      out_.sqls.push_back(std::move(text));
      seen_.emplace(raw, index);
    }
    have_last_ = true;
    last_raw_ = raw;
    last_index_ = index;
    return true;
  }

  bool text_value() {
    std::string_view raw;
    bool escaped = false;
    if (!scan_string(raw, escaped)) return false;
    size_t offset = out_.texts.size();
    if (escaped) {
      if (!unescape(raw, out_.texts)) return false;
    } else {
      out_.texts.append(raw);
    }
    out_.add_text_from(offset);
    return true;
  }

  // A JSON number, read to the value the JSON parser gives it: an integer
  // when it has no fraction or exponent and fits (above the signed range an
  // unsigned one becomes the nearest double, as db_exec binds it), else a
  // double. A double out of range is left to the general path (it refuses
  // one too large and rounds one too small to zero).
  bool number() {
    const char* start = p_;
    const char* q = p_;
    bool negative = q < end_ && *q == '-';
    if (negative) ++q;
    if (q >= end_) return false;
    if (*q == '0') {
      ++q;
    } else if (*q >= '1' && *q <= '9') {
      while (q < end_ && is_digit(*q)) ++q;
    } else {
      return false;
    }
    bool integral = true;
    if (q < end_ && *q == '.') {
      integral = false;
      ++q;
      if (q >= end_ || !is_digit(*q)) return false;
      while (q < end_ && is_digit(*q)) ++q;
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      integral = false;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      if (q >= end_ || !is_digit(*q)) return false;
      while (q < end_ && is_digit(*q)) ++q;
    }
    p_ = q;
    if (integral) {
      if (negative) {
        int64_t v = 0;
        auto r = std::from_chars(start, q, v);
        if (r.ec == std::errc() && r.ptr == q) {
          out_.add_integer(v);
          return true;
        }
        if (r.ec != std::errc::result_out_of_range) return false;
      } else {
        uint64_t u = 0;
        auto r = std::from_chars(start, q, u);
        if (r.ec == std::errc() && r.ptr == q) {
          if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            out_.add_integer(static_cast<int64_t>(u));
          } else {
            out_.add_real(static_cast<double>(u));
          }
          return true;
        }
        if (r.ec != std::errc::result_out_of_range) return false;
      }
    }
    double d = 0;
    auto r = std::from_chars(start, q, d);
    if (r.ec != std::errc() || r.ptr != q) return false;
    out_.add_real(d);
    return true;
  }

  bool value() {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '"':
        return text_value();
      case 'n':
        if (!literal("null")) return false;
        out_.add_null();
        return true;
      case 't':
        if (!literal("true")) return false;
        out_.add_integer(1);
        return true;
      case 'f':
        if (!literal("false")) return false;
        out_.add_integer(0);
        return true;
      default:
        return number();
    }
  }

  // [value, ...] appended to the batch's values.
  bool params() {
    if (!eat('[')) return false;
    space();
    if (eat(']')) return true;
    for (;;) {
      if (!value()) return false;
      space();
      if (eat(',')) {
        space();
        continue;
      }
      return eat(']');
    }
  }

  // [[value, ...], ...]: one run per row, its text filled in by the caller.
  bool rows() {
    if (!eat('[')) return false;
    space();
    if (eat(']')) return true;
    for (;;) {
      size_t first = out_.values.size();
      if (!params()) return false;
      out_.runs.push_back(Batch::Run{kPending, first, out_.values.size() - first});
      space();
      if (eat(',')) {
        space();
        continue;
      }
      return eat(']');
    }
  }

  bool statement() {
    if (eat('[')) {
      space();
      size_t sql = 0;
      if (!sql_text(sql)) return false;
      space();
      size_t first = out_.values.size();
      if (eat(',')) {
        space();
        if (!params()) return false;
        space();
      }
      if (!eat(']')) return false;
      out_.add_run(sql, first);
      return true;
    }
    if (!eat('{')) return false;
    space();
    bool have_sql = false, have_params = false, have_rows = false;
    size_t sql = 0;
    size_t first = 0;
    size_t runs_begin = 0;
    for (;;) {
      std::string_view key;
      if (!plain_key(key)) return false;
      space();
      if (!eat(':')) return false;
      space();
      if (key == "sql" && !have_sql) {
        have_sql = true;
        if (!sql_text(sql)) return false;
      } else if (key == "params" && !have_params && !have_rows) {
        have_params = true;
        first = out_.values.size();
        if (!params()) return false;
      } else if (key == "rows" && !have_rows && !have_params) {
        have_rows = true;
        runs_begin = out_.runs.size();
        if (!rows()) return false;
      } else {
        return false;
      }
      space();
      if (eat(',')) {
        space();
        continue;
      }
      if (!eat('}')) return false;
      break;
    }
    if (!have_sql) return false;
    if (have_rows) {
      for (size_t r = runs_begin; r < out_.runs.size(); ++r) out_.runs[r].sql = sql;
    } else {
      out_.add_run(sql, have_params ? first : out_.values.size());
    }
    return true;
  }

  bool statements() {
    if (!eat('[')) return false;
    space();
    if (eat(']')) return true;
    for (;;) {
      if (!statement()) return false;
      space();
      if (eat(',')) {
        space();
        continue;
      }
      return eat(']');
    }
  }

  const char* p_;
  const char* end_;
  Batch& out_;
  // Statement texts met so far, by their bytes in the request.
  std::unordered_map<std::string_view, size_t> seen_;
  bool have_last_ = false;
  std::string_view last_raw_;
  size_t last_index_ = 0;
};

}  // namespace

std::optional<Batch> read_batch_args(std::string_view args) {
  Batch batch;
  // Room for the most a request can hold in the usual shapes (a value takes
  // at least a few bytes of text), so the arrays never move while they fill;
  // what stays unused is never touched, so it costs address space only.
  batch.values.reserve(args.size() / 8);
  batch.texts.reserve(args.size());
  if (!Reader(args, batch).args()) return std::nullopt;
  return batch;
}

std::optional<std::pair<uint64_t, Batch>> read_chunk_args(std::string_view args, std::string_view key) {
  std::pair<uint64_t, Batch> chunk;
  chunk.second.values.reserve(args.size() / 8);
  chunk.second.texts.reserve(args.size());
  if (!Reader(args, chunk.second).args(&chunk.first, key)) return std::nullopt;
  return chunk;
}

}  // namespace velunara
