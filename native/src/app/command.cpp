/*
 * Writes refusal texts and the JSON form of replies, and keeps the commands by name. json_text
 * picks the writer from a reply's flags, and the writers hold no state. CommandTable is filled
 * through add and read through find, which hands out pointers into its map.
 */
#include "app/command.h"

#include <stdexcept>

namespace velunara {

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string bytes_json_text(std::string_view bytes) {
  std::string out;
  // Worst case per byte is three digits and a comma, plus the two brackets, so the string never
  // has to grow while it is filled.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    unsigned v = static_cast<unsigned char>(bytes[i]);
    int n = 0;
    // Leading zeros are skipped, as JSON forbids them: 7 gives "7", while 105 gives "1", "0", "5".
    if (v >= 100) buf[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) buf[n++] = static_cast<char>('0' + v / 10 % 10);
    buf[n++] = static_cast<char>('0' + v % 10);
    out.append(buf, n);
  }
  out.push_back(']');
  return out;
}

// A text's JSON string as `reply` would write it (ensure_ascii off, so UTF-8
// passes as it is), written in one pass over the
// bytes: a first pull reads some 450 MB of journals, and the library's
// escaper, which decodes every character and appends it alone, cost more
// than decompressing them.
std::string texte_json_text(std::string_view texte) {
  static constexpr char kHexa[] = "0123456789abcdef";
  std::string sortie;
  sortie.reserve(texte.size() + texte.size() / 8 + 2);
  sortie.push_back('"');
  size_t debut = 0;
  for (size_t i = 0; i < texte.size(); ++i) {
    const auto c = static_cast<unsigned char>(texte[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the run of plain bytes before this one in a single append; debut then moves past the
    // byte being escaped.
    sortie.append(texte, debut, i - debut);
    debut = i + 1;
    switch (c) {
      case '"': sortie += "\\\""; break;
      case '\\': sortie += "\\\\"; break;
      case '\b': sortie += "\\b"; break;
      case '\f': sortie += "\\f"; break;
      case '\n': sortie += "\\n"; break;
      case '\r': sortie += "\\r"; break;
      case '\t': sortie += "\\t"; break;
      default:
        sortie += "\\u00";
        sortie.push_back(kHexa[c >> 4]);
        sortie.push_back(kHexa[c & 0xf]);
    }
  }
  sortie.append(texte, debut, texte.size() - debut);
  sortie.push_back('"');
  return sortie;
}

std::string json_text(const RawJson& reponse) {
  if (reponse.bytes) return bytes_json_text(reponse.text);
  if (reponse.texte) return texte_json_text(reponse.text);
  return reponse.text;
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

void CommandTable::add(Command command) {
  // Copied first, because the command is moved from in the call below and the name serves as both
  // key and error text.
  std::string name = command.name;
  if (!commands_.emplace(name, std::move(command)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace velunara
