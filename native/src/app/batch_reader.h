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
#include <utility>
#include <string_view>

#include "vault/database.h"

namespace velunara {

std::optional<Batch> read_batch_args(std::string_view args);
// The same for db_write_chunk's {"ecriture": N, "stmts": [...]}: the write's
// number and its batch; `key` names the number (db_lots_chunk's "suite").
std::optional<std::pair<uint64_t, Batch>> read_chunk_args(std::string_view args, std::string_view key = "ecriture");

}  // namespace velunara
