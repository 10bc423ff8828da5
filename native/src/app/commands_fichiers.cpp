// The vault file commands: the page's only way to the vault's files. Each
// handler hands its arguments to vault/vault_files and writes the reply;
// all run on the main thread, one at a time, but the batch read and write, which
// run as tasks so that the window keeps drawing (the Vault lock orders it with
// the others).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.h"
#include "vault/vault_files.h"

namespace velunara {
namespace {

Outcome cmd_vault_path(Context& ctx, std::string rel) {
  auto path = vault_path(ctx.vault, rel);
  if (!path) return path.failure();
  return reply(*path);
}

Outcome cmd_vault_exists(Context& ctx, std::string rel) {
  auto found = vault_exists(ctx.vault, rel);
  if (!found) return found.failure();
  return reply(*found);
}

Outcome cmd_vault_read(Context& ctx, std::string rel) {
  auto bytes = vault_read(ctx.vault, rel);
  if (!bytes) return bytes.failure();
  return reply_bytes(std::string(bytes->begin(), bytes->end()));
}

// Several files read in one call, in order, until about `kLectureParEnvoi`
// bytes are read (always at least one file): each as its size (8 bytes,
// little-endian) and its bytes, or kAbsent and no bytes when it cannot be
// read. The reply covers a prefix of `rels`; the window asks again for the rest.
// Replies of 2 MiB: the page's thread takes a reply in one task (the engine
// copies it in, then it is decoded from base64), 1.2–1.5 s for 32 MiB, a
// frozen window, where twenty replies of 2 MiB each hold it some 80 ms.
constexpr uint64_t kAbsent = ~uint64_t{0};
constexpr size_t kLectureParEnvoi = 2u << 20;

Outcome cmd_vault_read_many(Context& ctx, std::vector<std::string> rels) {
  std::string body;
  auto put_size = [&](uint64_t n) {
    for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  };
  for (const auto& rel : rels) {
    if (!body.empty() && body.size() >= kLectureParEnvoi) break;
    auto bytes = vault_read(ctx.vault, rel);
    if (!bytes) {
      put_size(kAbsent);
      continue;
    }
    put_size(bytes->size());
    body.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  return reply_bytes(std::move(body));
}

Outcome cmd_vault_read_text(Context& ctx, std::string rel) {
  auto text = vault_read_text(ctx.vault, rel);
  if (!text) return text.failure();
  return reply(*text);
}

Outcome cmd_vault_write(Context& ctx, std::string rel, Bytes bytes) {
  auto written = vault_write(ctx.vault, rel, bytes);
  if (!written) return written.failure();
  return reply(*written);
}

// Several files in one call: `rels[i]` takes the next `tailles[i]` bytes of
// `bytes` (one body for all, so that the window sends one binary body).
// Replies {"ecrits": n, "echecs": [{"rel", "erreur"}, ...]}.
Outcome cmd_vault_write_many(Context& ctx, std::vector<std::string> rels, std::vector<uint64_t> tailles, Bytes bytes) {
  if (rels.size() != tailles.size()) return fail("rels et tailles de longueurs différentes");
  std::vector<FileToWrite> files;
  files.reserve(rels.size());
  uint64_t start = 0;
  for (size_t i = 0; i < rels.size(); ++i) {
    if (tailles[i] > bytes.size() - start) return fail("tailles au-delà des octets reçus");
    files.push_back({std::move(rels[i]), std::span<const uint8_t>(bytes.data() + start, tailles[i])});
    start += tailles[i];
  }
  if (start != bytes.size()) return fail("octets reçus au-delà des tailles");
  auto failures = vault_write_many(ctx.vault, files);
  if (!failures) return failures.failure();
  return RawJson{"{\"ecrits\":" + std::to_string(files.size() - failures->size()) +
                 ",\"echecs\":" + file_failures_json(*failures) + "}"};
}

Outcome cmd_vault_write_text(Context& ctx, std::string rel, std::string text) {
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  auto written = vault_write(ctx.vault, rel, bytes);
  if (!written) return written.failure();
  return reply(*written);
}

Outcome cmd_vault_mkdir(Context& ctx, std::string rel) {
  if (auto made = vault_mkdir(ctx.vault, rel); !made) return made.failure();
  return reply_null();
}

Outcome cmd_vault_list(Context& ctx, std::string rel) {
  auto entries = vault_list(ctx.vault, rel);
  if (!entries) return entries.failure();
  return RawJson{dir_entries_json(*entries)};
}

Outcome cmd_vault_scan(Context& ctx, std::string rel) {
  auto entries = vault_scan(ctx.vault, rel);
  if (!entries) return entries.failure();
  return RawJson{scan_entries_json(*entries)};
}

Outcome cmd_vault_remove(Context& ctx, std::string rel) {
  auto removed = vault_remove(ctx.vault, rel);
  if (!removed) return removed.failure();
  return reply(*removed);
}

Outcome cmd_vault_retirer_si_vide(Context& ctx, std::string rel) {
  auto removed = vault_retirer_si_vide(ctx.vault, rel);
  if (!removed) return removed.failure();
  return reply(*removed);
}

Outcome cmd_vault_move(Context& ctx, std::string from, std::string to) {
  auto used = vault_move(ctx.vault, from, to);
  if (!used) return used.failure();
  return reply(*used);
}

}  // namespace

void register_fichiers_commands(CommandTable& table) {
  using S = std::string;
  table.add(command<S>("vault_path", Runs::kMain, {"rel"}, &cmd_vault_path));
  table.add(command<S>("vault_exists", Runs::kMain, {"rel"}, &cmd_vault_exists));
  table.add(command<S>("vault_read", Runs::kMain, {"rel"}, &cmd_vault_read));
  table.add(command<std::vector<S>>("vault_read_many", Runs::kTask, {"rels"}, &cmd_vault_read_many));
  table.add(command<S>("vault_read_text", Runs::kMain, {"rel"}, &cmd_vault_read_text));
  table.add(command<S, Bytes>("vault_write", Runs::kMain, {"rel", "bytes"}, &cmd_vault_write));
  table.add(command<std::vector<S>, std::vector<uint64_t>, Bytes>("vault_write_many", Runs::kTask,
                                                                   {"rels", "tailles", "bytes"}, &cmd_vault_write_many));
  table.add(command<S, S>("vault_write_text", Runs::kMain, {"rel", "text"}, &cmd_vault_write_text));
  table.add(command<S>("vault_mkdir", Runs::kMain, {"rel"}, &cmd_vault_mkdir));
  table.add(command<S>("vault_list", Runs::kMain, {"rel"}, &cmd_vault_list));
  table.add(command<S>("vault_scan", Runs::kMain, {"rel"}, &cmd_vault_scan));
  table.add(command<S>("vault_remove", Runs::kMain, {"rel"}, &cmd_vault_remove));
  table.add(command<S>("vault_retirer_si_vide", Runs::kMain, {"rel"}, &cmd_vault_retirer_si_vide));
  table.add(command<S, S>("vault_move", Runs::kMain, {"from", "to"}, &cmd_vault_move));
}

}  // namespace velunara
