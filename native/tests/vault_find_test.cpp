// Finding a vault again: the bounded walk, the memos, the former
// application's page storage, the home folder, and following a moved vault
// without ever swapping it for another one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "test_support.h"
#include "vault/asset_open.h"
#include "vault/vault_find.h"

namespace velunara {
namespace {

class FindTest : public testing::TempHome {
 protected:
  // A vault is a folder holding a regular file velunara.db (an empty file
  // is an empty SQLite database).
  fs::path make_vault(const fs::path& p, const char* db = kDbFile) {
    write_file(p / db, "");
    return p;
  }
  std::string find(const std::string& args = "{}") { return call("vault_find_existing", args); }
  static std::string answer(const fs::path& p) { return "ok:" + json(p.native()).dump(); }
  static std::string precedent(const fs::path& p) { return json{{"precedent", p.native()}}.dump(); }

  // A storage file of the former application, its value as a BLOB (or as
  // TEXT when `as_text`).
  static void write_storage(const fs::path& file, const std::string& value, bool as_text = false) {
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES ('corvith.vaultRoot', ?1)", -1, &stmt, nullptr),
              SQLITE_OK);
    if (as_text) sqlite3_bind_text(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    else sqlite3_bind_blob(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  static std::string utf16le(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return bytes;
  }
  fs::path memo() const { return home_ / ".config" / kAppIdentifier / kMemoFile; }
  fs::path former_memo() const { return home_ / ".config" / kFormerAppIdentifier / kMemoFile; }
};

TEST_F(FindTest, WalkReachesThreeLevelsAndNoFurther) {
  struct Case {
    const char* where;
    bool found;
  } cases[] = {
      {"V", true},
      {"a/b/V", true},             // three levels below the home folder
      {"a/b/c/V", false},          // four
      {".cache/V", false},         // hidden folders are not entered
      {"Music/V", false},          // nor the skipped names
      {"node_modules/a/V", false},
  };
  for (const auto& c : cases) {
    fs::path v = make_vault(home_ / c.where);
    auto walked = coffres_a_proximite();
    EXPECT_EQ(walked.size(), c.found ? 1u : 0u) << c.where;
    EXPECT_EQ(find(), c.found ? answer(v) : "ok:null") << c.where;
    fs::remove_all(home_ / fs::path(c.where).begin()->native());
  }
}

TEST_F(FindTest, WalkDoesNotFollowLinks) {
  fs::create_directories(home_ / "a");
  fs::create_directory_symlink(home_, home_ / "a" / "loop");
  fs::path outside = make_vault(home_.parent_path() / (home_.filename().native() + "-dehors") / "V");
  fs::create_directory_symlink(outside, home_ / "lien-vers-coffre");
  EXPECT_TRUE(coffres_a_proximite().empty());
  fs::remove_all(outside.parent_path());
}

TEST_F(FindTest, SixVaultsUnderHomeAreCollectedInListingOrder) {
  for (int i = 0; i < 6; ++i) make_vault(home_ / ("coffre-" + std::to_string(i)));
  // Listed along with them, so it costs budget, but never examined: the walk
  // stops once more than three vaults were found.
  make_vault(home_ / "zz" / "profond");
  auto walked = coffres_a_proximite();
  ASSERT_EQ(walked.size(), 6u);
  for (const auto& w : walked) EXPECT_EQ(w.parent_path(), home_);
  EXPECT_EQ(find(), answer(walked.front()));
}

TEST_F(FindTest, CandidatesComeInTheirOrder) {
  // Each source names its own vault; removing the winner uncovers the next.
  fs::path from_memo = make_vault(home_ / "m" / "a" / "b" / "c" / "memo");
  fs::path from_former = make_vault(home_ / "m" / "a" / "b" / "c" / "ancien");
  fs::path from_storage = make_vault(home_ / "m" / "a" / "b" / "c" / "stockage");
  fs::path fixed = make_vault(home_ / "Documents" / "Corvith", kFormerDbFile);
  fs::path walked = make_vault(home_ / "x" / "cours");

  write_file(memo(), "~/m/a/b/c/memo\n");
  write_file(former_memo(), "  " + from_former.native() + "  ");
  write_storage(home_ / ".local/share" / kFormerAppIdentifier / "localstorage" / "file__0.localstorage",
                utf16le(u"\"" + std::u16string(from_storage.native().begin(), from_storage.native().end()) + u"\""));

  EXPECT_EQ(find(), answer(from_memo));
  fs::remove(memo());
  EXPECT_EQ(find(), answer(from_former));
  fs::remove(former_memo());
  EXPECT_EQ(find(), answer(from_storage));
  fs::remove_all(home_ / ".local");
  EXPECT_EQ(find(), answer(fixed));
  fs::remove_all(home_ / "Documents");
  EXPECT_EQ(find(), answer(walked));
  // A memo naming a folder that is not a vault is passed over, never followed.
  write_file(memo(), (home_ / "m" / "a").native());
  EXPECT_EQ(find(), answer(walked));
}

TEST_F(FindTest, StoredValuesDecode) {
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {utf16le(u"\"/home/léa/Cours\""), "/home/léa/Cours"},
      {utf16le(u" /home/a \n"), "/home/a"},
      {"\"\"/home/b\"\"", "/home/b"},                              // UTF-8, every quote at either end removed
      {utf16le(u"/home/a").substr(1), std::nullopt},                // odd length
      {utf16le(std::u16string(u"/a") + char16_t(0xD800)), std::nullopt},  // lone surrogate
      {std::string("/a\xff", 3), std::nullopt},                    // invalid UTF-8
      {utf16le(std::u16string(u"/a") + char16_t(0) + u"b"), std::nullopt},  // a zero character inside
  };
  for (const auto& c : cases) EXPECT_EQ(decoder_valeur_stockee(c.bytes), c.text) << c.bytes;
}

TEST_F(FindTest, StorageFilesAreSearchedBoundedAndReadOnly) {
  fs::path v = make_vault(home_ / "a" / "b" / "c" / "d" / "loin");  // beyond the walk
  fs::path base = home_ / ".config" / kFormerAppIdentifier;
  // A value stored as TEXT is not the former application's and counts as nothing.
  write_storage(base / "a.localstorage", v.native(), /*as_text=*/true);
  EXPECT_EQ(find(), "ok:null");
  // Eight levels down is still searched, and the file is left as it was.
  fs::path deep = home_ / "Library/WebKit" / kFormerAppIdentifier / "1/2/3/4/5/6/7/8/localstorage.sqlite3";
  write_storage(deep, utf16le(std::u16string(v.native().begin(), v.native().end())));
  auto before = fs::last_write_time(deep);
  EXPECT_EQ(find(), answer(v));
  EXPECT_EQ(fs::last_write_time(deep), before);
  EXPECT_FALSE(fs::exists(deep.native() + "-journal"));
  // Nine levels down is not.
  fs::path deeper = home_ / "Library/WebKit" / kFormerAppIdentifier / "1/2/3/4/5/6/7/8/9/localstorage.sqlite3";
  fs::create_directories(deeper.parent_path());
  fs::rename(deep, deeper);
  EXPECT_EQ(find(), "ok:null");
}

TEST_F(FindTest, HomeFolderFromTheEnvironment) {
  setenv("HOME", "", 1);
  // HOMEDRIVE and HOMEPATH are joined as they are, with no separator added.
  fs::path drive = home_ / "lecteur";
  setenv("HOMEDRIVE", drive.c_str(), 1);
  setenv("HOMEPATH", "-perso", 1);
  EXPECT_EQ(call("vault_default_root"), answer(home_ / "lecteur-perso" / "VELUNARA"));
  fs::path v = make_vault(home_ / "lecteur-perso" / "Desktop" / "VELUNARA");
  EXPECT_EQ(find(), answer(v));
  EXPECT_EQ(shellexpand_home("~/x"), (home_ / "lecteur-perso" / "x").native());

  setenv("USERPROFILE", (home_ / "profil").c_str(), 1);
  EXPECT_EQ(call("vault_default_root"), answer(home_ / "profil" / "VELUNARA"));
  unsetenv("USERPROFILE");
  unsetenv("HOMEPATH");
  EXPECT_EQ(call("vault_default_root"), "err:dossier personnel introuvable");
  EXPECT_EQ(shellexpand_home("~/x"), "~/x");
}

TEST_F(FindTest, PrecedentIsFollowedOnlyWhenOneVaultQualifies) {
  fs::path elsewhere = home_.parent_path() / (home_.filename().native() + "-disque");
  fs::path old = elsewhere / "Cours";

  // Renamed in its parent, nothing else there: followed.
  fs::path renamed = make_vault(elsewhere / "Cours 2025");
  EXPECT_EQ(find(precedent(old)), answer(renamed));
  // Still where it was: itself.
  EXPECT_EQ(find(precedent(renamed)), answer(renamed));

  // Two vaults beside it: the precedent step stops; the search goes on and
  // finds one vault under the home folder, the only candidate.
  make_vault(elsewhere / "Cours 2024");
  fs::path at_home = make_vault(home_ / "Velunara");
  EXPECT_EQ(find(precedent(old)), answer(at_home));
  // A second candidate anywhere: nothing is answered, the page asks.
  make_vault(home_ / "autre" / "coffre");
  EXPECT_EQ(find(precedent(old)), "ok:null");
  write_file(memo(), at_home.native());
  EXPECT_EQ(find(precedent(old)), "ok:null");
  // Without a precedent nothing is being replaced: the memo's vault wins.
  EXPECT_EQ(find(), answer(at_home));
  EXPECT_EQ(find(R"({"precedent":"   "})"), answer(at_home));
  fs::remove_all(elsewhere);
}

TEST_F(FindTest, MovedVaultIsFollowedOnlyWhenUnambiguous) {
  fs::path gone = home_.parent_path() / (home_.filename().native() + "-debranche") / "Coffre";
  // The usual name and the walk agree on one folder: followed.
  fs::path fixed = make_vault(home_ / "VELUNARA");
  EXPECT_EQ(coffre_apres_deplacement(gone), fixed);
  // A usual name and another vault met by the walk: two candidates, none chosen.
  make_vault(home_ / "projets" / "coffre");
  EXPECT_EQ(coffre_apres_deplacement(gone), std::nullopt);
  // vault_open then refuses rather than opening the wrong vault.
  std::string opened = call("vault_open", json{{"root", gone.native()}}.dump());
  EXPECT_EQ(opened.rfind("err:dossier introuvable : " + gone.native() + ". Rien n'a été effacé.", 0), 0u) << opened;
}

TEST_F(FindTest, OpenFollowsAFolderRenamedBesideItsOldName) {
  fs::path v = make_vault(home_ / "etudes" / "Cours");
  ASSERT_EQ(call("vault_open", json{{"root", v.native()}}.dump()).rfind("ok:", 0), 0u);
  fs::rename(v, home_ / "etudes" / "Cours L3");
  auto opened = json::parse(call("vault_open", json{{"root", v.native() + "/"}}.dump()).substr(3));
  EXPECT_EQ(opened["root"], (home_ / "etudes" / "Cours L3").native());
}

// Moved while open: the first command that follows the folder widens the
// window's access to the new place and takes it from the old one, as opening
// the vault there would.
TEST_F(FindTest, AFollowedVaultTakesTheWindowsAccessAlong) {
  fs::path v = make_vault(home_ / "etudes" / "Cours");
  ASSERT_EQ(call("vault_open", json{{"root", v.native()}}.dump()).rfind("ok:", 0), 0u);
  write_file(v / "Cours" / "image.png", "png");
  fs::path moved = home_ / "etudes" / "Cours L3";
  fs::rename(v, moved);
  EXPECT_EQ(call("vault_exists", R"({"rel":"Cours/image.png"})"), "ok:true");

  EXPECT_EQ(app_->asset_roots(), std::vector<fs::path>{fs::canonical(moved)});
  EXPECT_TRUE(open_asset((moved / "Cours" / "image.png").native(), app_->asset_roots(), {}));
  write_file(v / "Cours" / "image.png", "autre");  // a folder made later at the old place
  EXPECT_FALSE(open_asset((v / "Cours" / "image.png").native(), app_->asset_roots(), {}));
  std::string opener = json(app_->capabilities()).dump();
  EXPECT_NE(opener.find(json(moved.native() + "/**").dump()), std::string::npos) << opener;
  std::ifstream in(memo());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), moved.native());
}

}  // namespace
}  // namespace velunara
