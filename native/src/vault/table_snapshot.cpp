// Column snapshots (layout in table_snapshot.h).
//
// One pass over the rows collects each column apart: its kinds of value, its
// numbers, its text bytes. The column's form is chosen at the end from what
// it held: numbers that all fit 32 bits go as i32, other numbers as f64, text
// repeated often enough (a card id in every review log) as a dictionary, the
// rare column that mixes kinds as JSON. Vectors are only grown for the kinds
// a column actually holds, so a million rows of 13 columns stay a few hundred
// megabytes at most.
//
// Start-up reads the large tables in parts of 50,000 rows, several at once,
// each on a thread of the command pool. Most of a part's time went to fresh
// memory (vectors grown by doubling, every page of them faulted in) rather
// than to the rows, so each thread keeps its column buffers for the next
// part, up to kScratchKept, and the body is reserved once at its largest size.
#include "vault/table_snapshot.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "vault/sqlite.h"

namespace velunara {
namespace {

enum Kind : uint32_t { kNull = 0, kF64 = 1, kI32 = 2, kText = 3, kDict = 4, kJson = 5, kInstant = 6, kUuid = 7 };
enum Cell : uint8_t { kCellNull, kCellInt, kCellReal, kCellText, kCellBlob };
constexpr uint32_t kAbsent = 0xFFFFFFFF;

// Length in UTF-16 units of valid UTF-8: one unit per sequence, two for the
// four-byte ones (outside the Basic Multilingual Plane).
uint32_t utf16_length(std::string_view s) {
  uint32_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;
  }
  return n;
}

// Whether `s` is valid UTF-8, with its length in UTF-16 units: one pass,
// runs of ASCII taken eight bytes at a time (text in French is mostly ASCII).
bool utf8_units(std::string_view s, uint32_t& units) {
  size_t i = 0;
  uint32_t n = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        n += 8;
        continue;
      }
    }
    size_t k = utf8_sequence(s, i);
    if (k == 0) return false;
    n += k == 4 ? 2 : 1;
    i += k;
  }
  units = n;
  return true;
}

struct Column {
  std::vector<uint8_t> cells;
  std::vector<double> numbers;    // per row, 0 where the cell is no number
  std::vector<uint32_t> units;    // per row, UTF-16 length of text cells
  std::vector<uint32_t> lengths;  // per row, byte length of text and blob cells
  std::string bytes;              // text and blob cells, in row order
  bool fits_i32 = true;
  bool has[5] = {};

  void add_number(size_t row, double v) {
    if (numbers.size() < row) numbers.resize(row, 0.0);
    numbers.push_back(v);
  }
  void add_bytes(size_t row, std::string_view b, uint32_t u16) {
    if (lengths.size() < row) {
      lengths.resize(row, 0);
      units.resize(row, 0);
    }
    lengths.push_back(static_cast<uint32_t>(b.size()));
    units.push_back(u16);
    bytes.append(b);
  }

  // The cell is looked up once and read through sqlite3_value_*, where each
  // sqlite3_column_* call would look it up and check the connection again.
  // The statement's connection is this thread's alone while it runs.
  void read(sqlite3_stmt* stmt, int index, bool present) {
    size_t row = cells.size();
    sqlite3_value* value = present ? sqlite3_column_value(stmt, index) : nullptr;
    int type = value ? sqlite3_value_type(value) : SQLITE_NULL;
    switch (type) {
      case SQLITE_INTEGER: {
        int64_t v = sqlite3_value_int64(value);
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) fits_i32 = false;
        // The double nearest the integer: what JSON.parse gives for its text.
        add_number(row, static_cast<double>(v));
        cells.push_back(kCellInt);
        break;
      }
      case SQLITE_FLOAT: {
        double v = sqlite3_value_double(value);
        if (!std::isfinite(v)) {
          cells.push_back(kCellNull);
          break;
        }
        add_number(row, v);
        cells.push_back(kCellReal);
        break;
      }
      case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(value)));
        uint32_t units;
        if (utf8_units(text, units)) {
          add_bytes(row, text, units);
        } else {
          std::string fixed = utf8_lossy(text);
          add_bytes(row, fixed, utf16_length(fixed));
        }
        cells.push_back(kCellText);
        break;
      }
      case SQLITE_BLOB: {
        auto p = static_cast<const char*>(sqlite3_value_blob(value));
        add_bytes(row, std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(value))), 0);
        cells.push_back(kCellBlob);
        break;
      }
      default:
        cells.push_back(kCellNull);
    }
    has[cells.back()] = true;
  }

  void finish() {
    numbers.resize(cells.size(), 0.0);
    lengths.resize(cells.size(), 0);
    units.resize(cells.size(), 0);
  }

  // Empty again, its memory kept.
  void clear() {
    cells.clear();
    numbers.clear();
    units.clear();
    lengths.clear();
    bytes.clear();
    fits_i32 = true;
    std::fill(std::begin(has), std::end(has), false);
  }

  size_t capacity() const {
    return cells.capacity() + numbers.capacity() * sizeof(double) + units.capacity() * sizeof(uint32_t) +
           lengths.capacity() * sizeof(uint32_t) + bytes.capacity();
  }

  // At least the bytes this column takes in the body, whatever its form (a
  // JSON column can take more; the body then grows as any string).
  size_t body_estimate() const {
    size_t rows = cells.size();
    if (has[kCellBlob] || ((has[kCellInt] || has[kCellReal]) && has[kCellText])) return 16 + 26 * rows + 6 * bytes.size();
    return 24 + 17 * rows + bytes.size();
  }
};

// Each thread's column buffers, kept between snapshots while they stay under
// kScratchKept (a part of 50,000 rows needs 15 to 30 MiB), until the thread
// has had no work for a while (release_snapshot_buffers).
constexpr size_t kScratchKept = size_t{48} << 20;
thread_local std::vector<Column> scratch;

class Writer {
 public:
  // Room for `size` bytes at once; a large body is advised as huge pages, as
  // the database's large replies are (fresh memory written once).
  void reserve(size_t size) {
    out_.reserve(size);
    constexpr uintptr_t page = uintptr_t{2} << 20;
    if (size < 2 * page) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(out_.data()) + page - 1) & ~(page - 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(out_.data()) + out_.capacity();
    if (end > begin + page) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  void u32(uint32_t v) { raw(&v, 4); }
  void raw(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
  void pad() { out_.append((8 - out_.size() % 8) % 8, '\0'); }
  template <class T>
  void array(const std::vector<T>& v) {
    raw(v.data(), v.size() * sizeof(T));
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

static_assert(std::endian::native == std::endian::little, "snapshots are written little-endian");

void write_nulls(Writer& w, const Column& c) {
  std::vector<uint8_t> nulls(c.cells.size());
  for (size_t i = 0; i < nulls.size(); ++i) nulls[i] = c.cells[i] == kCellNull;
  w.array(nulls);
}

void write_numbers(Writer& w, const Column& c) {
  bool nulls = c.has[kCellNull];
  if (c.fits_i32 && !c.has[kCellReal]) {
    w.u32(kI32);
    w.u32(nulls);
    std::vector<int32_t> v(c.numbers.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int32_t>(c.numbers[i]);
    w.array(v);
  } else {
    w.u32(kF64);
    w.u32(nulls);
    w.array(c.numbers);
  }
  if (nulls) write_nulls(w, c);
}

// Text as a dictionary when at most half the rows hold distinct values;
// false (nothing written) otherwise. A column whose first few thousand rows
// are nearly all distinct (ids, instants) is given up early: the form is
// only a matter of size, every form gives back the same values.
constexpr size_t kDictionaryTrial = 4096;
bool write_dictionary(Writer& w, const Column& c) {
  size_t rows = c.cells.size();
  if (rows < 4) return false;
  std::unordered_map<std::string_view, uint32_t> entries;
  std::vector<std::string_view> order;
  std::vector<uint32_t> order_units;
  std::vector<uint32_t> index(rows, kAbsent);
  size_t offset = 0;
  for (size_t i = 0; i < rows; ++i) {
    if (c.cells[i] != kCellText) continue;
    std::string_view s(c.bytes.data() + offset, c.lengths[i]);
    offset += c.lengths[i];
    auto [it, added] = entries.try_emplace(s, static_cast<uint32_t>(order.size()));
    if (added) {
      if (order.size() + 1 > rows / 2) return false;
      order.push_back(s);
      order_units.push_back(c.units[i]);
    }
    index[i] = it->second;
    if (i + 1 == kDictionaryTrial && order.size() > kDictionaryTrial * 3 / 4) return false;
  }
  w.u32(kDict);
  w.u32(c.has[kCellNull]);
  w.u32(static_cast<uint32_t>(order.size()));
  w.array(order_units);
  w.array(index);
  size_t total = 0;
  for (auto s : order) total += s.size();
  w.u32(static_cast<uint32_t>(total));
  for (auto s : order) w.raw(s.data(), s.size());
  return true;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1-12).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The instant of a canonical "YYYY-MM-DDTHH:MM:SS.sssZ" text, when it is one:
// every field in range and the day within its month, so that formatting the
// instant again gives back the very text.
bool canonical_instant(std::string_view s, double& ms) {
  if (s.size() != 24 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
      s[19] != '.' || s[23] != 'Z') {
    return false;
  }
  auto digits = [&](size_t from, size_t to, int& out) {
    out = 0;
    for (size_t i = from; i < to; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second, milli;
  if (!digits(0, 4, year) || !digits(5, 7, month) || !digits(8, 10, day) || !digits(11, 13, hour) ||
      !digits(14, 16, minute) || !digits(17, 19, second) || !digits(20, 23, milli)) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1) return false;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  ms = static_cast<double>(((days * 24 + hour) * 60 + minute) * 60 * 1000 + second * 1000 + milli);
  return true;
}

// The value of each lowercase hex digit, -1 for every other byte (upper case
// too: it would not come back as it was). A table: a million ids are 32
// million digits.
constexpr auto kHexValues = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<int8_t>(c - 'a' + 10);
  return t;
}();

int hex_value(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// The 16 bytes of a lowercase canonical UUID text, when it is one.
bool canonical_uuid(std::string_view s, uint8_t* out) {
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  size_t k = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      ++i;
      continue;
    }
    int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[k++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return true;
}

// Text that is all instants, or all UUIDs, in their compact form; false
// (nothing written) otherwise.
bool write_compact_text(Writer& w, const Column& c) {
  size_t rows = c.cells.size();
  if (rows == 0) return false;
  std::vector<double> instants;
  std::vector<uint8_t> uuids;
  bool instant = true, uuid = true;
  size_t offset = 0;
  for (size_t i = 0; i < rows && (instant || uuid); ++i) {
    if (c.cells[i] != kCellText) {
      if (instant) instants.push_back(0.0);
      if (uuid) uuids.resize(uuids.size() + 16, 0);
      continue;
    }
    std::string_view s(c.bytes.data() + offset, c.lengths[i]);
    offset += c.lengths[i];
    double ms;
    if (instant && canonical_instant(s, ms)) instants.push_back(ms);
    else instant = false;
    if (uuid) {
      size_t at = uuids.size();
      uuids.resize(at + 16);
      if (!canonical_uuid(s, uuids.data() + at)) uuid = false;
    }
  }
  if (!instant && !uuid) return false;
  w.u32(uuid ? kUuid : kInstant);
  w.u32(c.has[kCellNull]);
  if (uuid) w.array(uuids);
  else w.array(instants);
  if (c.has[kCellNull]) write_nulls(w, c);
  return true;
}

void write_text(Writer& w, const Column& c) {
  if (write_dictionary(w, c)) return;
  if (write_compact_text(w, c)) return;
  w.u32(kText);
  w.u32(c.has[kCellNull]);
  std::vector<uint32_t> units(c.cells.size());
  for (size_t i = 0; i < units.size(); ++i) units[i] = c.cells[i] == kCellText ? c.units[i] : kAbsent;
  w.array(units);
  w.u32(static_cast<uint32_t>(c.bytes.size()));
  w.raw(c.bytes.data(), c.bytes.size());
}

// A column mixing kinds of value (or holding BLOBs): its values as a JSON
// array, mapped as db_query maps them.
void write_json(Writer& w, const Column& c) {
  using json = nlohmann::json;
  json values = json::array();
  size_t offset = 0;
  for (size_t i = 0; i < c.cells.size(); ++i) {
    switch (c.cells[i]) {
      case kCellInt:
      case kCellReal:
        values.push_back(c.numbers[i]);
        break;
      case kCellText:
        values.push_back(std::string(c.bytes.data() + offset, c.lengths[i]));
        offset += c.lengths[i];
        break;
      case kCellBlob: {
        json bytes = json::array();
        for (size_t k = 0; k < c.lengths[i]; ++k) bytes.push_back(static_cast<unsigned char>(c.bytes[offset + k]));
        values.push_back(std::move(bytes));
        offset += c.lengths[i];
        break;
      }
      default:
        values.push_back(nullptr);
    }
  }
  std::string text = values.dump(-1, ' ', false, json::error_handler_t::replace);
  w.u32(kJson);
  w.u32(c.has[kCellNull]);
  w.u32(static_cast<uint32_t>(text.size()));
  w.raw(text.data(), text.size());
}

void write_column(Writer& w, const Column& c) {
  bool numbers = c.has[kCellInt] || c.has[kCellReal];
  bool text = c.has[kCellText];
  if (c.has[kCellBlob] || (numbers && text)) {
    write_json(w, c);
  } else if (numbers) {
    write_numbers(w, c);
  } else if (text) {
    write_text(w, c);
  } else {
    w.u32(kNull);
    w.u32(c.cells.empty() ? 0 : 1);
  }
  w.pad();
}

}  // namespace

std::vector<std::pair<std::string, int>> row_keys(sqlite3_stmt* stmt) {
  int count = sqlite3_column_count(stmt);
  std::vector<std::pair<std::string, int>> names;
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names.emplace_back(utf8_lossy(name ? name : ""), i);
  }
  // Stable: equal names keep their column order, so the last of a run is the
  // later column, whose value wins.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, int>> keys;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i + 1 < names.size() && names[i + 1].first == names[i].first) continue;
    keys.push_back(std::move(names[i]));
  }
  return keys;
}

Result<std::string> snapshot_rows(sqlite3* db, sqlite3_stmt* stmt) {
  const std::vector<std::pair<std::string, int>> keys = row_keys(stmt);

  std::vector<Column>& columns = scratch;
  columns.resize(keys.size());
  for (auto& c : columns) c.clear();
  size_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // A statement re-prepared after a schema change could answer fewer columns.
    int present = sqlite3_data_count(stmt);
    for (size_t k = 0; k < keys.size(); ++k) columns[k].read(stmt, keys[k].second, keys[k].second < present);
    ++rows;
  }
  if (rc != SQLITE_DONE) {
    std::string message = sqlite_message(db);
    size_t held = 0;
    for (const auto& c : columns) held += c.capacity();
    if (held > kScratchKept) columns.clear();
    return fail(std::move(message));
  }
  if (rows > std::numeric_limits<uint32_t>::max() - 1) return fail("too many rows for one snapshot");

  size_t estimate = 16 + 8;
  size_t held = 0;
  for (const auto& [name, index] : keys) estimate += 4 + name.size();
  for (const auto& c : columns) {
    estimate += c.body_estimate();
    held += c.capacity();
  }
  // Above the kept size, each column is freed once written, so that a whole
  // large table is not held twice.
  bool keep = held <= kScratchKept;
  Writer w;
  w.reserve(estimate);
  w.u32(kSnapshotMagic);
  w.u32(static_cast<uint32_t>(rows));
  w.u32(static_cast<uint32_t>(keys.size()));
  w.u32(0);
  for (const auto& [name, index] : keys) {
    w.u32(static_cast<uint32_t>(name.size()));
    w.raw(name.data(), name.size());
  }
  w.pad();
  for (auto& c : columns) {
    c.finish();
    write_column(w, c);
    if (keep) c.clear();
    else c = Column();
  }
  if (!keep) columns.clear();
  return w.take();
}

std::string snapshot_bundle(const std::vector<std::string>& parts) {
  size_t size = 8 + 4 * parts.size() + 4;
  for (const auto& p : parts) size += p.size();
  Writer w;
  w.reserve(size);
  w.u32(kSnapshotsMagic);
  w.u32(static_cast<uint32_t>(parts.size()));
  for (const auto& p : parts) w.u32(static_cast<uint32_t>(p.size()));
  w.pad();
  for (const auto& p : parts) w.raw(p.data(), p.size());
  return w.take();
}

void release_snapshot_buffers() { std::vector<Column>().swap(scratch); }

}  // namespace velunara
