// Reads db_batch's arguments straight from the request text into a Batch.
//
// The general path parses the request into a JSON tree and then copies each
// statement out of it: for a batch of thousands of rows, that cost more than
// running the rows. This reader makes one pass over the text, keeps a
// repeated statement text once (a bulk write sends the same upsert for every
// row: after the first, it is recognised by one comparison of its bytes, not
// read again), and writes the values into the batch's arrays.
//
// It reads only what the page sends: {"stmts": [...]} whose statements are
// [sql], [sql, params], {sql, params} or {sql, rows}, with parameters that
// are null, booleans, numbers or strings. Anything else (another key, a
// nested parameter, a repeated key, a number out of range, and every error)
// answers nullopt, and the caller decodes the request the general way, which
// gives the same batch or the same failure text as always. So this reader
// must never accept a text the general path reads differently: strings are
// checked for well-formed UTF-8 and escapes as the JSON parser checks them,
// and numbers are read to the same values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "vault/database.h"

namespace velunara {

std::optional<Batch> read_batch_args(std::string_view args);
// The same for db_write_chunk's {"ecriture": N, "stmts": [...]}: the write's
// number and its batch; `key` names the number (db_lots_chunk's "suite").
std::optional<std::pair<uint64_t, Batch>> read_chunk_args(std::string_view args, std::string_view key = "ecriture");

// A batch the page wrote as bytes (web/src/lib/lot-binaire.ts) rather than as
// JSON text: a first pull sends a million rows, whose text the page spent
// seconds of its thread making and the shell copying. Little-endian, sizes
// as u32:
//
//   statements, then each: sql bytes (UTF-8), its rows, then each row: its
//   values, then each value: a tag byte and its payload,
//     0 null | 1 integer (f64 of an integral value in int64's range)
//     | 2 real (f64) | 3 text (bytes, UTF-8)
//
// The same batch as the JSON text of the same statements gives. The body
// comes from outside: nullopt for any body that is not exactly this (cut
// short, bytes left over, an unknown tag, malformed UTF-8, a count larger
// than the bytes left could hold).
std::optional<Batch> read_batch_body(std::string_view body);

// Standard base64 with its padding; nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velunara
