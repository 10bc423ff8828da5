// Finding a vault again (see vault_find.h for the order and the invariants).
//
// Every file-system call here takes an error code: the search must never
// throw, since a throw under the Vault lock would poison it for good
// (assurer_racine runs this search while holding the lock).
#include "vault/vault_find.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/utf8.h"
#include "vault/sqlite.h"
#include "vault/vault.h"

namespace velunara {

// The vault roots the former application left in its page storage (its
// `ItemTable`, key "corvith.vaultRoot"), in the order its files are found.
static std::vector<std::string> racines_stockage_ancien();
namespace {

// The product's usual folder names under the home folder, in the order they
// are tried. The desktop folders have no mixed-case variants.
constexpr const char* kFixedNames[] = {
    "VELUNARA",           "Velunara",          "CORVITH",          "Corvith",
    "Documents/VELUNARA", "Documents/Velunara", "Documents/CORVITH", "Documents/Corvith",
    "Desktop/VELUNARA",   "Desktop/CORVITH",   "Bureau/VELUNARA",  "Bureau/CORVITH"};

// Folders the walk never enters: system, media and package trees are large
// and never hold a vault.
constexpr const char* kSkippedNames[] = {"Library", "AppData", "Applications", "node_modules",
                                         "Pictures", "Music",  "Movies",       "Photos"};

constexpr int kWalkDepth = 3;
constexpr int kWalkBudget = 3000;
constexpr size_t kWalkMaxFinds = 4;  // the walk stops once more than three were found
constexpr int kStorageDepth = 8;
constexpr size_t kStorageMaxFiles = 8;
constexpr const char* kStorageKey = "corvith.vaultRoot";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool meme_dossier(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return a == b || fs::equivalent(a, b, ec);
}

// Collects vaults, counting one folder reached by two names only once.
void ajouter_distinct(std::vector<fs::path>& found, const fs::path& candidate) {
  for (const auto& f : found) {
    if (meme_dossier(f, candidate)) return;
  }
  found.push_back(candidate);
}

// The usual names and the walk together: when exactly one distinct vault
// shows up, it is the one that moved; with several, guessing could open
// another student's or another year's vault in place of this one.
std::optional<fs::path> seul_coffre_sous_le_dossier_personnel() {
  std::vector<fs::path> found;
  if (auto home = dossier_personnel()) {
    for (const char* name : kFixedNames) {
      if (est_un_coffre(*home / name)) ajouter_distinct(found, *home / name);
    }
  }
  if (found.size() > 1) return std::nullopt;
  for (const auto& walked : coffres_a_proximite()) ajouter_distinct(found, walked);
  if (found.size() == 1) return found.front();
  return std::nullopt;
}

bool lire_texte(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  out = buffer.str();
  return utf8_valid(out);
}

// Storage files under one folder, depth first in listing order. Links are
// not entered, so a link back up the tree cannot loop.
void chercher_fichiers_stockage(const fs::path& dir, int level, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec || out.size() >= kStorageMaxFiles) return;
    std::error_code e2;
    auto status = it->symlink_status(e2);
    if (e2) continue;
    std::string name = it->path().filename().native();
    if (fs::is_directory(status)) {
      if (level < kStorageDepth) chercher_fichiers_stockage(it->path(), level + 1, out);
    } else if (fs::is_regular_file(status)) {
      const std::string suffix = ".localstorage";
      bool ends = name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (name == "localstorage.sqlite3" || ends) out.push_back(it->path());
    }
  }
}

// The stored value of the vault root in one storage file, as bytes. The
// file belongs to another program: opened read-only, queried once.
std::optional<std::string> valeur_stockee(const fs::path& file) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT value FROM ItemTable WHERE key = ?1", -1, &raw_stmt, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  Statement stmt(raw_stmt);
  sqlite3_bind_text(stmt.get(), 1, kStorageKey, -1, SQLITE_STATIC);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  // Page storage keeps values as BLOBs; any other type is not ours to read.
  if (sqlite3_column_type(stmt.get(), 0) != SQLITE_BLOB) return std::nullopt;
  const void* data = sqlite3_column_blob(stmt.get(), 0);
  int size = sqlite3_column_bytes(stmt.get(), 0);
  if (size == 0) return std::string();
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

void ajouter_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Strict UTF-16LE: an odd length or a lone surrogate is not text.
std::optional<std::string> utf16le_vers_utf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  auto unit = [&](size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      ajouter_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      ajouter_utf8(out, u);
    }
  }
  return out;
}

bool est_blanc(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 character starting at `i`; its length goes to `len`.
// Answers 0xFFFFFFFF for a byte that starts no valid character.
char32_t caractere_a(std::string_view s, size_t i, size_t& len) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0xFFFFFFFF;
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace

fs::path sans_separateur_final(fs::path p) {
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

std::string sans_blancs(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = 0;
    if (!est_blanc(caractere_a(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t len = 0;
    if (!est_blanc(caractere_a(text, start, len)) || start + len != end) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::optional<fs::path> dossier_personnel() {
  if (auto home = env("HOME"); !home.empty()) return fs::path(home);
  if (auto profile = env("USERPROFILE"); !profile.empty()) return fs::path(profile);
  auto drive = env("HOMEDRIVE");
  auto path = env("HOMEPATH");
  if (!drive.empty() && !path.empty()) return fs::path(drive + path);
  return std::nullopt;
}

std::optional<fs::path> coffre_apres_deplacement(const fs::path& old) {
  if (est_un_coffre(old)) return old;
  fs::path base = sans_separateur_final(old);
  fs::path parent = base.parent_path();
  if (!parent.empty() && parent != base) {
    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    if (!ec) {
      std::vector<fs::path> found;
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        if (it->is_directory(e2) && est_un_coffre(it->path())) found.push_back(it->path());
      }
      if (found.size() == 1) return found.front();
      // Two vaults beside the old name: which one is ours is the student's
      // call, so the search stops here.
      if (found.size() >= 2) return std::nullopt;
    }
  }
  return seul_coffre_sous_le_dossier_personnel();
}

std::vector<fs::path> coffres_a_proximite() {
  std::vector<fs::path> result;
  auto home = dossier_personnel();
  if (!home) return result;
  std::vector<std::pair<fs::path, int>> stack{{*home, kWalkDepth}};
  int budget = kWalkBudget;
  // Checked before each folder is taken, not between the entries of one:
  // six vaults directly under the home folder are all collected.
  while (!stack.empty() && budget > 0 && result.size() < kWalkMaxFinds) {
    auto [folder, depth] = stack.back();
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec || budget == 0) break;
      std::error_code e2;
      // Links are not followed: a link back to the home folder would loop.
      if (it->is_symlink(e2) || !it->is_directory(e2)) continue;
      --budget;
      std::string name = it->path().filename().native();
      if (name.empty() || name[0] == '.') continue;
      bool skip = false;
      for (const char* s : kSkippedNames) skip = skip || name == s;
      if (skip) continue;
      if (est_un_coffre(it->path())) {
        result.push_back(it->path());
      } else if (depth > 1) {
        stack.emplace_back(it->path(), depth - 1);
      }
    }
  }
  return result;
}

std::optional<std::string> decoder_valeur_stockee(std::string_view bytes) {
  std::optional<std::string> text;
  if (bytes.find('\0') != std::string_view::npos) {
    text = utf16le_vers_utf8(bytes);
  } else if (utf8_valid(bytes)) {
    text = std::string(bytes);
  }
  if (!text) return std::nullopt;
  std::string trimmed = sans_blancs(*text);
  size_t begin = trimmed.find_first_not_of('"');
  if (begin == std::string::npos) return std::string();
  size_t end = trimmed.find_last_not_of('"');
  std::string unquoted = trimmed.substr(begin, end - begin + 1);
  if (unquoted.find('\0') != std::string::npos) return std::nullopt;
  return unquoted;
}

std::vector<std::string> racines_stockage_ancien() {
  std::vector<std::string> roots;
  auto home = dossier_personnel();
  if (!home) return roots;
  std::vector<fs::path> files;
  const fs::path dirs[] = {*home / "Library" / "WebKit" / kFormerAppIdentifier,
                           *home / ".local" / "share" / kFormerAppIdentifier,
                           *home / ".config" / kFormerAppIdentifier};
  for (const auto& dir : dirs) {
    if (files.size() >= kStorageMaxFiles) break;
    chercher_fichiers_stockage(dir, 0, files);
  }
  for (const auto& file : files) {
    auto bytes = valeur_stockee(file);
    if (!bytes) continue;
    if (auto text = decoder_valeur_stockee(*bytes)) roots.push_back(*text);
  }
  return roots;
}

std::optional<fs::path> vault_find_existing(const AppHandle& app, const std::optional<std::string>& precedent) {
  bool following = false;
  if (precedent) {
    std::string wanted = sans_blancs(*precedent);
    if (!wanted.empty()) {
      following = true;
      fs::path known(shellexpand_home(wanted));
      if (known.is_absolute()) {
        if (auto moved = coffre_apres_deplacement(known)) return moved;
      }
    }
  }

  // Without a precedent the first vault found is the answer. When the page
  // asked after a vault it knew, any other vault would replace that one, so
  // the answer is given only when every candidate names the same folder.
  std::vector<fs::path> found;
  auto consider = [&](const fs::path& candidate) {
    // A relative path could only be opened against our working folder;
    // opening refuses it, so it is not an answer.
    if (candidate.is_absolute() && est_un_coffre(candidate)) ajouter_distinct(found, candidate);
  };
  // Stored texts may carry a line end or spaces; folder names found on disk
  // are taken as they are.
  auto consider_text = [&](const std::string& text) {
    std::string trimmed = sans_blancs(text);
    if (!trimmed.empty()) consider(fs::path(shellexpand_home(trimmed)));
  };
  auto settled = [&] { return following ? found.size() > 1 : !found.empty(); };

  std::string memo_text;
  if (auto memo = fichier_memo(app); memo && lire_texte(*memo, memo_text)) consider_text(memo_text);
  if (!settled()) {
    if (auto config = app.config_dir()) {
      fs::path former = config->parent_path() / kFormerAppIdentifier / kMemoFile;
      if (std::string text; lire_texte(former, text)) consider_text(text);
    }
  }
  if (!settled()) {
    for (const auto& stored : racines_stockage_ancien()) consider_text(stored);
  }
  if (!settled()) {
    if (auto home = dossier_personnel()) {
      for (const char* name : kFixedNames) consider(*home / name);
    }
  }
  if (!settled()) {
    for (const auto& walked : coffres_a_proximite()) consider(walked);
  }

  if (following && found.size() != 1) return std::nullopt;
  if (found.empty()) return std::nullopt;
  return found.front();
}

Result<fs::path> vault_default_root() {
  auto home = dossier_personnel();
  if (!home) return fail("dossier personnel introuvable");
  return *home / "VELUNARA";
}

}  // namespace velunara
