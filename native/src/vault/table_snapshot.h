// Column snapshots: the rows of a query written column by column in one
// binary body, for the page to load whole tables at start-up without one JSON
// object per row (a million review logs are ~300 MB of row-object JSON, which
// the web view takes tens of seconds to receive and parse).
//
// The values are exactly those of db_query's row mapping (database.h): same
// rows, same order, same keys (column names sorted by bytes, a repeated name
// keeping its later column), integers as the numbers JSON would give, REAL
// inf/NaN as null, invalid UTF-8 replaced, BLOB as an array of bytes.
//
// Layout (little-endian; every section starts on an 8-byte boundary, so the
// page views numbers in place as typed arrays):
//
//   header    u32 magic "VLC1", u32 rows, u32 columns, u32 0
//   names     per column: u32 byte length, UTF-8 name; pad
//   columns   per column: u32 kind, u32 has_nulls, then by kind:
//     0 null    nothing (every value is null)
//     1 f64     f64[rows]; if has_nulls, u8[rows] (1 = null); pad
//     2 i32     i32[rows]; if has_nulls, u8[rows]; pad
//     3 text    u32[rows] UTF-16 lengths (0xFFFFFFFF = null),
//               u32 byte count, UTF-8 bytes of every value in row order; pad
//     4 dict    u32 entries, u32[entries] UTF-16 lengths, u32[rows] entry
//               index (0xFFFFFFFF = null), u32 byte count, UTF-8 bytes of the
//               entries; pad
//     5 json    u32 byte count, a JSON array of the column's values; pad
//               (columns mixing kinds of value, and BLOBs)
//     6 instant f64[rows] milliseconds since 1970 (0 for null); if has_nulls,
//               u8[rows]; pad. A text column whose every value is a canonical
//               UTC instant "YYYY-MM-DDTHH:MM:SS.sssZ" (year 0000 to 9999, a
//               real date): the page writes each back as Date#toISOString does,
//               which gives exactly that text.
//     7 uuid    u8[16 * rows] (zeros for null); if has_nulls, u8[rows]; pad.
//               A text column whose every value is a lowercase canonical UUID
//               "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", written back in that form.
//
// A column of text is written as a dictionary when at most half its rows hold
// distinct values, else as uuids or instants when they all have that form,
// else as text: the two forms take 16 and 8 bytes where the text takes 40 and 28.
//
// Text lengths are given in UTF-16 units so that the page decodes each
// column's bytes once and cuts its strings out of the result.
//
// Several snapshots in one body (db_query_columns_many), so that the many
// small tables of a start-up come over in one reply:
//
//   header    u32 magic "VLCN", u32 count, u32[count] byte length of each
//             snapshot; pad
//   then each snapshot above, in order (each a multiple of 8 bytes long, so
//   every one starts on an 8-byte boundary)
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace velunara {

constexpr uint32_t kSnapshotMagic = 0x31434c56;  // "VLC1"
constexpr uint32_t kSnapshotsMagic = 0x4e434c56;  // "VLCN"

// The keys of a query's rows, shared by db_query's row objects and the
// snapshots: each distinct column name with the column that gives its value,
// names sorted by bytes, a repeated name keeping its later column.
std::vector<std::pair<std::string, int>> row_keys(sqlite3_stmt* stmt);

// Steps a prepared, bound statement to its end and answers the snapshot.
// Each thread keeps its column buffers from one snapshot to the next (the
// parts of a large table come one after another).
Result<std::string> snapshot_rows(sqlite3* db, sqlite3_stmt* stmt);

// The snapshots of `parts` in one body, in order.
std::string snapshot_bundle(const std::vector<std::string>& parts);

// Frees the calling thread's kept buffers; the command pool calls it on a
// thread left without work for a while.
void release_snapshot_buffers();

}  // namespace velunara
