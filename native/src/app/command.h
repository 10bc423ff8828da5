// A named command: how its arguments decode, where it runs, what it answers.
//
// Handlers are plain functions `Outcome f(Context&, P...)`; `command()` turns
// one into a table entry that decodes the parameters in order from the keys
// given, then calls it. A handler answers raw JSON text, so large replies
// (a million rows, a file's bytes) are written once as text and never held
// as a JSON tree.
#pragma once

#include <array>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "app/args.h"
#include "common/result.h"
#include "vault/app_handle.h"
#include "vault/vault.h"

namespace velunara {

enum class Runs { kMain, kTask };

struct RawJson {
  std::string text;
  // True when `text` holds raw bytes rather than JSON. Their JSON form is an
  // array of numbers 0..255 (what the harness writes, and the window for a
  // small body); the window hands a large one to the page as a binary body
  // at a one-time address (app/corps_binaires.h).
  bool bytes = false;
  // True when `text` holds a text to be answered as a string (a journal's,
  // itself JSON of some megabytes). Its JSON form is that string literal
  // (what the harness writes); the window hands it to the page as it is, so
  // that the page does not parse a string only to parse its content again.
  bool texte = false;
};
using Outcome = Result<RawJson>;

// What the dispatcher injects: the managed state and the application handle.
struct Context {
  Vault& vault;
  AppHandle& app;
  // The window that sent the request (its label; empty in the harness and
  // in tests): what ties a write spanning several requests to its page.
  std::string fenetre = {};
};

// Serialises a reply; invalid UTF-8 in text is replaced, never thrown.
inline RawJson reply(const json& value) {
  return RawJson{value.dump(-1, ' ', false, json::error_handler_t::replace)};
}
// Records keep their fields in the order they were set.
inline RawJson reply_record(const nlohmann::ordered_json& value) {
  return RawJson{value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}
inline RawJson reply_null() { return RawJson{"null"}; }
inline RawJson reply_bytes(std::string bytes) { return RawJson{std::move(bytes), true}; }
inline RawJson reply_texte(std::string texte) { return RawJson{std::move(texte), false, true}; }
// The JSON form of a byte reply: an array of numbers.
std::string bytes_json_text(std::string_view bytes);
// The JSON string literal of a text, which must be valid UTF-8 (it is passed
// through as it is, ensure_ascii off).
std::string texte_json_text(std::string_view texte);
// The JSON form of any reply.
std::string json_text(const RawJson& reponse);

struct Command {
  std::string name;
  Runs runs = Runs::kMain;
  std::set<std::string, std::less<>> byte_keys;
  // Decodes `args` (JSON object text) and runs the handler. A decoding
  // failure is answered with the dispatcher's refusal text.
  std::function<Outcome(Context&, std::string_view args)> call;
};

std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string not_found_text(std::string_view command);

template <class... P>
Command command(std::string name, Runs runs, std::array<const char*, sizeof...(P)> keys,
                Outcome (*handler)(Context&, P...)) {
  Command c;
  c.name = name;
  c.runs = runs;
  {
    size_t i = 0;
    ((detail::param_is_bytes<P>() ? (void)c.byte_keys.insert(keys[i]) : (void)0, ++i), ...);
  }
  c.call = [name, keys, handler, byte_keys = c.byte_keys](Context& ctx, std::string_view text) -> Outcome {
    auto raw = parse_args(text, byte_keys);
    if (!raw) return fail(invalid_args_text(name, "args", raw.error()));
    std::tuple<std::decay_t<P>...> values;
    std::optional<Failure> failure;
    size_t i = 0;
    auto one = [&](auto& slot) {
      if (failure) return;
      const char* key = keys[i++];
      if (auto e = detail::decode_param(*raw, key, slot)) {
        failure = e->kind == DecodeError::kMissing ? fail(missing_key_text(name, key))
                                                   : fail(invalid_args_text(name, key, e->reason));
      }
    };
    std::apply([&](auto&... slots) { (one(slots), ...); }, values);
    if (failure) return *failure;
    return std::apply([&](auto&... v) { return handler(ctx, std::move(v)...); }, values);
  };
  return c;
}

class CommandTable {
 public:
  void add(Command command);
  // Exact, case-sensitive lookup; nullptr when no command has that name.
  const Command* find(std::string_view name) const;
  size_t size() const { return commands_.size(); }

 private:
  std::unordered_map<std::string, Command> commands_;
};

// Every command of the program. Each group lives in its own commands_*.cpp.
CommandTable build_command_table();

void register_vault_commands(CommandTable& table);
void register_db_commands(CommandTable& table);
void register_fichiers_commands(CommandTable& table);
void register_journal_commands(CommandTable& table);
void register_icloud_commands(CommandTable& table);
void register_etrangers_commands(CommandTable& table);
void register_pdf_commands(CommandTable& table);

}  // namespace velunara
