/*
 * Runs the vault_open command against real folders and SQLite files under a temporary home, then
 * checks both its text answer and what it leaves on disk. A test lays out a folder, sends JSON
 * arguments through call(), and reads the "ok:" or "err:" prefix of the reply. Several tests then
 * lock vault_, the state the command fills, and query the open connection directly to prove which
 * database is behind it. Sending vault_open again in the same test shows what a second opening, or
 * a refused one, does to the vault already open.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "vault/database.h"

namespace velunara {
namespace {

using testing::TempHome;

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function. A
// bare "ok:" carries no value and gives a null json, while "ok:0" gives the number 0.
json ok_json(const std::string& answer) {
  EXPECT_EQ(answer.substr(0, 3), "ok:") << answer;
  return answer.size() > 3 ? json::parse(answer.substr(3)) : json();
}

// Going through json escapes any quote or backslash in the path, which plain concatenation would
// not.
std::string open_args(const fs::path& root) { return json{{"root", root.native()}}.dump(); }

// Adds nothing of its own: home_, app_ and vault_ come from TempHome, and the subclass gives these
// tests their own suite name.
class VaultOpenTest : public TempHome {};

TEST_F(VaultOpenTest, NewFolderBecomesAVault) {
  fs::path root = home_ / "Coffre";
  fs::create_directories(root);
  json info = ok_json(call("vault_open", open_args(root)));
  // The whole record is compared as text, so an extra or missing field fails as well as a wrong
  // value.
  EXPECT_EQ(info.dump(), json::parse(R"({"root":")" + root.native() + R"(","dbPath":")" + (root / "velunara.db").native() +
                                     R"(","created":true,"renamedDocsToCours":false})")
                             .dump());
  // Field order is part of the record.
  EXPECT_EQ(call("vault_open", open_args(root)).substr(0, 12), "ok:{\"root\":\"");
  EXPECT_TRUE(fs::is_directory(root / "Cours"));
  EXPECT_TRUE(fs::is_directory(root / "Decks"));
  EXPECT_TRUE(fs::is_regular_file(root / "velunara.db"));
  // The answer is a JSON string, so the expected path goes through dump() to gain its quotes.
  EXPECT_EQ(call("vault_current"), "ok:" + json(root.native()).dump());
  // The memo names the vault, with no line end.
  std::ifstream memo(home_ / ".config" / kAppIdentifier / "dernier-coffre.txt");
  std::string text((std::istreambuf_iterator<char>(memo)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, root.native());
  // The asset scope now holds the vault.
  bool widened = false;
  // canonical() resolves symbolic links, so this matches only if the scope holds the resolved
  // path, even when the temporary home is reached through a link.
  for (const auto& r : app_->asset_roots()) widened = widened || r == fs::canonical(root);
  EXPECT_TRUE(widened);
}

// Something else made a folder where SQLite keeps a side file: the opening
// names it instead of SQLite's "disk I/O error", and the open vault stays.
TEST_F(VaultOpenTest, AFolderInTheDatabasesPlaceIsNamed) {
  // A vault is opened first so that each refusal below has something to preserve.
  fs::path before = home_ / "Avant";
  fs::create_directories(before);
  ok_json(call("vault_open", open_args(before)));
  for (const char* name : {"velunara.db-journal", "velunara.db-wal", "velunara.db"}) {
    fs::path root = home_ / (std::string("Coffre-") + name);
    // Creating root / name as a directory makes the root too, and puts a folder exactly where
    // SQLite needs a regular file.
    fs::create_directories(root / name);
    EXPECT_EQ(call("vault_open", open_args(root)), "err:" + std::string(kBaseBloquee) + (root / name).native()) << name;
    EXPECT_EQ(call("vault_current"), "ok:" + json(before.native()).dump());
  }
}

TEST_F(VaultOpenTest, ExistingVaultIsNotCreatedAgainAndKeepsItsData) {
  fs::path root = home_ / "Coffre";
  fs::create_directories(root);
  ok_json(call("vault_open", open_args(root)));
  {
    // The braces release the guard and the inner state before vault_open is called again, so the
    // second opening does not run while the test still holds the vault.
    auto g = vault_.lock();
    ASSERT_TRUE(g);
    auto inner = g->inner();
    ASSERT_TRUE(inner);
    // The value 42 is a marker: it can be read back after the second opening only if the same
    // database was kept.
    ASSERT_EQ(sqlite3_exec((*inner)->db.get(), "CREATE TABLE t(x); INSERT INTO t VALUES (42);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
  }
  json info = ok_json(call("vault_open", open_args(root)));
  EXPECT_FALSE(info["created"].get<bool>());
  auto g = vault_.lock();
  sqlite3_stmt* raw = nullptr;
  // raw is just a slot for prepare to fill. Each handle is passed to a Statement before the slot
  // is used again.
  sqlite3_prepare_v2((*g->inner())->db.get(), "SELECT x FROM t", -1, &raw, nullptr);
  Statement stmt(raw);
  ASSERT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt.get(), 0), 42);
  // WAL journaling and synchronous=NORMAL are on.
  sqlite3_prepare_v2((*g->inner())->db.get(), "PRAGMA journal_mode", -1, &raw, nullptr);
  Statement mode(raw);
  ASSERT_EQ(sqlite3_step(mode.get()), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)), "wal");
  // Checkpoints wait for a WAL of 40,000 pages, cut back to 64 MiB after.
  for (auto [pragma, expected] : {std::pair{"PRAGMA wal_autocheckpoint", 40000}, {"PRAGMA journal_size_limit", 67108864}}) {
    sqlite3_prepare_v2((*g->inner())->db.get(), pragma, -1, &raw, nullptr);
    Statement setting(raw);
    ASSERT_EQ(sqlite3_step(setting.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(setting.get(), 0), expected) << pragma;
  }
}

// Commits stay in the WAL until a checkpoint; once the commands pause, the
// rows reach the database file itself (and the WAL is synced).
TEST_F(VaultOpenTest, IdleCheckpointCopiesTheWalIntoTheFile) {
  on_commands_idle(vault_);  // no vault open: nothing to do
  fs::path root = home_ / "Coffre";
  fs::create_directories(root);
  ok_json(call("vault_open", open_args(root)));
  ASSERT_EQ(call("db_exec", R"j({"sql": "CREATE TABLE t (s)", "params": []})j"), "ok:0");
  std::string rows;
  // Builds one JSON array per row, with a comma before all but the first: ["aaa..."],["bbb..."]
  // and so on. 200 rows of 4,000 letters make 800,000 bytes, far too few to fill the 40,000 pages
  // that start an automatic checkpoint.
  for (int i = 0; i < 200; ++i) rows += (i ? ",[\"" : "[\"") + std::string(4000, 'a' + i % 26) + "\"]";
  ASSERT_EQ(call("db_batch", R"j({"stmts": [{"sql": "INSERT INTO t VALUES (?)", "rows": [)j" + rows + "]}]}"), "ok:200");
  auto file_size = [&] { return fs::file_size(root / "velunara.db"); };
  // Proves the rows are still outside the main file. Without this, the check after the idle call
  // could pass with no checkpoint made.
  ASSERT_LT(file_size(), 200u * 4000u);
  on_commands_idle(vault_);
  EXPECT_GE(file_size(), 200u * 4000u);
  // The rows must still be readable through the open connection once they have been copied.
  EXPECT_EQ(call("db_query", R"j({"sql": "SELECT count(*) AS n FROM t", "params": []})j"), R"(ok:[{"n":200}])");
}

TEST_F(VaultOpenTest, FormerDatabaseNameIsAdopted) {
  fs::path root = home_ / "Ancien";
  {
    sqlite3* raw = nullptr;
    fs::create_directories(root);
    sqlite3_open((root / "corvith.db").c_str(), &raw);
    // Db takes the handle, so the connection ends with this scope. Closing the last connection
    // makes SQLite fold the WAL into corvith.db, leaving a complete file under the former name
    // before the command runs.
    Db db(raw);
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (7);", nullptr, nullptr,
                 nullptr);
  }
  json info = ok_json(call("vault_open", open_args(root)));
  // A database found under the former name counts as an existing vault, so created stays false.
  EXPECT_FALSE(info["created"].get<bool>());
  EXPECT_FALSE(fs::exists(root / "corvith.db"));
  EXPECT_TRUE(fs::is_regular_file(root / "velunara.db"));
  auto g = vault_.lock();
  sqlite3_stmt* raw = nullptr;
  // Reading 7 shows the content came along, and that velunara.db is not a fresh file beside a
  // discarded one.
  sqlite3_prepare_v2((*g->inner())->db.get(), "SELECT x FROM t", -1, &raw, nullptr);
  Statement stmt(raw);
  ASSERT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt.get(), 0), 7);
}

TEST_F(VaultOpenTest, DocumentsIsRenamedOnlyInAFolderThatWasAVault) {
  // The home folder chosen as a vault: ~/Documents stays as it is.
  fs::create_directories(home_ / "Documents");
  // home_ holds no database at this point, so nothing marks its Documents folder as belonging to a
  // vault.
  json info = ok_json(call("vault_open", open_args(home_)));
  EXPECT_FALSE(info["renamedDocsToCours"].get<bool>());
  EXPECT_TRUE(fs::is_directory(home_ / "Documents"));

  fs::path old = home_ / "Vieux";
  write_file(old / "Documents" / "cours.pdf", "pdf");
  // An empty file is enough to mark a former vault, and SQLite accepts a zero-length file as an
  // empty database.
  write_file(old / "velunara.db", "");
  info = ok_json(call("vault_open", open_args(old)));
  EXPECT_TRUE(info["renamedDocsToCours"].get<bool>());
  EXPECT_TRUE(fs::is_regular_file(old / "Cours" / "cours.pdf"));

  // Both present: nothing renamed.
  fs::path both = home_ / "Deux";
  fs::create_directories(both / "Documents");
  // With Cours already there, renaming Documents would collide with it, so both folders must
  // survive.
  fs::create_directories(both / "Cours");
  write_file(both / "velunara.db", "");
  info = ok_json(call("vault_open", open_args(both)));
  EXPECT_FALSE(info["renamedDocsToCours"].get<bool>());
  EXPECT_TRUE(fs::is_directory(both / "Documents"));
}

TEST_F(VaultOpenTest, OldCopiesFromBeforeICloudComeBack) {
  fs::path root = home_ / "Local";
  write_file(root / "Cours (ancienne copie, avant iCloud)" / "a.pdf", "a");
  write_file(root / "Decks (ancienne copie, avant iCloud)" / "d.json", "{}");
  // Decks exists before the opening and Cours does not, so a single call covers both outcomes: the
  // Cours copy takes its name back, and the Decks copy finds its place taken.
  fs::create_directories(root / "Decks");
  write_file(root / "Ce dossier n'est plus utilisé par Velunara.txt", "note");
  ok_json(call("vault_open", open_args(root)));
  EXPECT_TRUE(fs::is_regular_file(root / "Cours" / "a.pdf"));
  // Decks existed: its old copy stays.
  EXPECT_TRUE(fs::is_directory(root / "Decks (ancienne copie, avant iCloud)"));
  EXPECT_FALSE(fs::exists(root / "Ce dossier n'est plus utilisé par Velunara.txt"));
}

TEST_F(VaultOpenTest, ICloudVaultUsesTheDeviceLocalDatabase) {
  fs::path icloud = home_ / "iCloud";
  fs::path root = icloud / "Velunara";
  fs::path local_db = home_ / "local" / "base.db";
  // Both variables must be set before the command runs. They make a plain folder stand for iCloud
  // Drive and put the device-local database under the temporary home.
  setenv("VELUNARA_ICLOUD_ESSAI", icloud.c_str(), 1);
  setenv("VELUNARA_BASE_ESSAI", local_db.c_str(), 1);
  {
    fs::create_directories(root);
    sqlite3* raw = nullptr;
    sqlite3_open((root / "velunara.db").c_str(), &raw);
    Db db(raw);
    sqlite3_exec(raw, "CREATE TABLE t(x); INSERT INTO t VALUES (9);", nullptr, nullptr, nullptr);
  }
  // The size is taken after the scope above has closed its connection, so a later difference would
  // come from the opening.
  auto size_before = fs::file_size(root / "velunara.db");
  json info = ok_json(call("vault_open", open_args(root)));
  EXPECT_EQ(info["dbPath"], local_db.native());
  // The local file is new, but its content was seeded from the database in the vault folder, so
  // the vault does not count as created.
  EXPECT_FALSE(info["created"].get<bool>());
  EXPECT_EQ(fs::file_size(root / "velunara.db"), size_before);
  auto g = vault_.lock();
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2((*g->inner())->db.get(), "SELECT x FROM t", -1, &raw, nullptr);
  Statement stmt(raw);
  ASSERT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt.get(), 0), 9);
}

// A device joining a vault already in iCloud Drive finds no database to seed
// there; its device-local database is made from nothing, folders included.
TEST_F(VaultOpenTest, EmptyICloudVaultOpensOnADeviceWithoutLocalDatabase) {
  fs::path icloud = home_ / "iCloud";
  setenv("VELUNARA_ICLOUD_ESSAI", icloud.c_str(), 1);
  // An empty base_essai means the variable is unset, and the database is then expected at the
  // default place under home_.
  struct Case {
    const char* name;
    std::optional<fs::path> base_essai;
    fs::path expected;
  };
  const Case cases[] = {
      {"set, its folder missing", home_ / "pas" / "encore" / "base.db", home_ / "pas" / "encore" / "base.db"},
      {"not set", std::nullopt, home_ / ".local" / "share" / "app.velunara.fr" / "nuage" / "velunara.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The environment outlives a loop turn, so the second case must remove what the first one set.
    if (c.base_essai) setenv("VELUNARA_BASE_ESSAI", c.base_essai->c_str(), 1);
    else unsetenv("VELUNARA_BASE_ESSAI");
    fs::path root = icloud / (std::string("Velunara ") + c.name);
    fs::create_directories(root);
    json info = ok_json(call("vault_open", open_args(root)));
    EXPECT_TRUE(info["created"].get<bool>());
    EXPECT_EQ(info["dbPath"], c.expected.native());
    EXPECT_TRUE(fs::is_regular_file(c.expected));
    EXPECT_FALSE(fs::exists(root / "velunara.db"));
    // Creating a table shows that the new database can be written to, not just that its file
    // exists.
    EXPECT_EQ(ok_json(call("db_exec", json{{"sql", "CREATE TABLE t(x)"}, {"params", json::array()}}.dump())), 0);
  }
}

TEST_F(VaultOpenTest, RefusalsLeaveThePreviousVaultOpen) {
  // Four levels down, so that the search for a moved vault does not find it.
  fs::path root = home_ / "a" / "b" / "c" / "Coffre";
  fs::create_directories(root);
  ok_json(call("vault_open", open_args(root)));
  // The first two roots are refused for their form, a lone tilde and a relative path. The third is
  // well formed but absent from the disk, and its message must repeat the full path.
  struct Case {
    std::string root;
    std::string expected;
  } cases[] = {
      {"~", "err:emplacement de coffre incomplet : ~"},
      {"relatif", "err:emplacement de coffre incomplet : relatif"},
      {(home_ / "absent" / "x").native(),
       "err:dossier introuvable : " + (home_ / "absent" / "x").native() +
           ". Rien n'a été effacé. Si le dossier a été déplacé, renommé, ou vit sur un disque débranché, "
           "rebranche-le ou indique son nouvel emplacement."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("vault_open", json{{"root", c.root}}.dump()), c.expected);
    EXPECT_EQ(call("vault_current"), "ok:" + json(root.native()).dump());
  }
  // A null root is refused while the arguments are decoded, so the message speaks of types and not
  // of folders.
  EXPECT_EQ(call("vault_open", R"({"root":null})"),
            "err:invalid args `root` for command `vault_open`: invalid type: null, expected a string");
}

TEST_F(VaultOpenTest, TildeExpandsToTheHomeFolder) {
  fs::create_directories(home_ / "Etudes");
  // The tilde is sent as written, and the answer must hold the full path. Unlike the lone "~"
  // refused above, it is followed by a folder name.
  json info = ok_json(call("vault_open", R"({"root":"~/Etudes"})"));
  EXPECT_EQ(info["root"], (home_ / "Etudes").native());
}

TEST_F(VaultOpenTest, MovedVaultIsFollowedWhenItsParentHoldsExactlyOne) {
  fs::path renamed = home_ / "Cours 2026";
  write_file(renamed / "velunara.db", "");
  // "Cours 2025" is never created. Its parent holds one folder with a database, "Cours 2026", so
  // the answer names that folder instead of the one asked for.
  json info = ok_json(call("vault_open", open_args(home_ / "Cours 2025")));
  EXPECT_EQ(info["root"], renamed.native());
}

}  // namespace
}  // namespace velunara
