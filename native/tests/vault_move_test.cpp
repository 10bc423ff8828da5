// Renaming, moving and migrating the open vault; adopting the former
// database. Each test runs on its own temporary HOME.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "test_support.h"
#include "vault/vault_move.h"

namespace velunara {
namespace {

// Drives the vault commands by name with JSON arguments and checks both the answer string and what
// is left on disk. A typical test opens a vault, which also puts one row in its database, runs a
// command, then asks for the current root and runs SQL on the live connection: after a refusal the
// old place must still answer, after a success the new one. Successful moves are also checked
// against the memo file. The fault hooks returned by migration_seams() outlive a single test, so
// teardown resets them.
class MoveTest : public testing::TempHome {
 protected:
  // The hooks are cleared first so that a fault installed by one test cannot reach the next. The
  // folders in cleanup_ lie outside the temporary home, so they are removed here by hand before
  // the base class finishes.
  void TearDown() override {
    migration_seams() = {};
    for (const auto& p : cleanup_) fs::remove_all(p);
    TempHome::TearDown();
  }

  // Opens a vault at `p` holding one row in a table `notes`.
  fs::path open_vault(const fs::path& p) {
    // IF NOT EXISTS lets this run again on a folder that already has the table; each call then
    // adds another 'n1' row.
    fs::create_directories(p);
    std::string opened = call("vault_open", json{{"root", p.native()}}.dump());
    EXPECT_EQ(opened.rfind("ok:", 0), 0u) << opened;
    EXPECT_EQ(exec("CREATE TABLE IF NOT EXISTS notes (id TEXT); INSERT INTO notes VALUES ('n1')"), "");
    return p;
  }
  // Runs SQL on the open connection, under the lock: "" or the failure.
  std::string exec(const std::string& sql) {
    // The guard lives until the function returns, so the connection is used and its message read
    // while the lock is held. A failed lock or a vault that is not open comes back as its error
    // text, which makes a comparison with "" fail with the reason shown.
    auto guard = vault_.lock();
    if (!guard) return guard.error();
    auto inner = guard->inner();
    if (!inner) return inner.error();
    char* message = nullptr;
    if (sqlite3_exec((*inner)->db.get(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
    // sqlite3_exec can fail without setting a message, hence the "?". The text is copied before
    // the buffer SQLite allocated is freed.
    std::string text = message ? message : "?";
    sqlite3_free(message);
    return text;
  }
  std::string current() { return call("vault_current"); }
  static std::string answer(const fs::path& p) { return "ok:" + json(p.native()).dump(); }
  std::string rename(const std::string& nom) { return call("vault_rename", json{{"nom", nom}}.dump()); }
  std::string move_to(const fs::path& parent) { return call("vault_move_to", json{{"parent", parent.native()}}.dump()); }
  std::string migrate(const fs::path& to) { return call("vault_migrate", json{{"to", to.native()}}.dump()); }
  // The file is read byte for byte, so a stray newline after the path would fail the comparisons.
  // A missing file reads as an empty string.
  std::string memo_text() {
    std::ifstream in(home_ / ".config" / kAppIdentifier / kMemoFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Uses its own read-only connection, so a true answer proves the row can be read from the files
  // at that path and not merely through the vault's connection. Read-only mode does not create a
  // missing database: prepare then fails, the statement stays null, finalizing null does nothing,
  // and the answer is false.
  static bool has_row(const fs::path& db_file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    bool found = sqlite3_prepare_v2(db, "SELECT id FROM notes", -1, &stmt, nullptr) == SQLITE_OK &&
                 sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
  }

  // Folders a test made outside home_; TearDown removes them even when an assertion ended the test
  // early.
  std::vector<fs::path> cleanup_;
};

TEST_F(MoveTest, RenameRefusals) {
  fs::path v = open_vault(home_ / "etudes" / "Coffre");
  fs::create_directories(home_ / "etudes" / "Pris");
  struct Case {
    // A std::string rather than a C string, because one case holds a zero character: built with an
    // explicit length of 3, "a\0b" keeps its three bytes instead of stopping at "a".
    std::string nom;
    std::string expected;
  } cases[] = {
      {"", "err:il faut un nom de dossier"},
      {" \t\n", "err:il faut un nom de dossier"},
      {"..", "err:« .. » n'est pas un nom de dossier valable"},
      {" . ", "err:« . » n'est pas un nom de dossier valable"},
      {"a/b", "err:« a/b » n'est pas un nom de dossier valable"},
      {"a\\b", "err:« a\\b » n'est pas un nom de dossier valable"},
      {std::string("a\0b", 3), "err:« " + std::string("a\0b", 3) + " » n'est pas un nom de dossier valable"},
      {"Coffre", "err:c'est déjà le nom et l'emplacement actuels"},
      {" Pris ", "err:« " + (home_ / "etudes" / "Pris").native() +
                     " » existe déjà. Choisis un autre nom : fusionner deux dossiers effacerait l'un des deux."},
  };
  // The cases share one open vault, so each refusal must leave it as it was for the next. The
  // expected texts also show that the name is trimmed before it is checked: " . " is reported as
  // "." and " Pris " collides with the existing folder Pris.
  for (const auto& c : cases) EXPECT_EQ(rename(c.nom), c.expected) << c.nom;
  EXPECT_EQ(current(), answer(v));
  EXPECT_EQ(exec("SELECT 1"), "");
}

TEST_F(MoveTest, RenameAndMoveFollowTheFolder) {
  fs::path v = open_vault(home_ / "etudes" / "Coffre");
  fs::path renamed = home_ / "etudes" / "Coffre L3";
  EXPECT_EQ(rename("  Coffre L3 "), answer(renamed));
  EXPECT_EQ(current(), answer(renamed));
  EXPECT_EQ(memo_text(), renamed.native());
  EXPECT_FALSE(fs::exists(v));
  // Writing, not just reading, shows that the connection is usable once the folder has changed its
  // name.
  EXPECT_EQ(exec("INSERT INTO notes VALUES ('n2')"), "");

  fs::create_directories(home_ / "archives");
  fs::path moved = home_ / "archives" / "Coffre L3";
  // The parent is given with a tilde, which has to resolve to the home folder; the vault keeps its
  // own name under the new parent.
  EXPECT_EQ(move_to("~/archives"), answer(moved));
  EXPECT_EQ(current(), answer(moved));
  EXPECT_EQ(memo_text(), moved.native());
  EXPECT_EQ(exec("INSERT INTO notes VALUES ('n3')"), "");
  EXPECT_TRUE(has_row(moved / kDbFile));
}

TEST_F(MoveTest, MoveRefusals) {
  fs::path v = open_vault(home_ / "Coffre");
  // The nested folder really exists, so the refusal below is about moving a folder into itself and
  // not about a missing destination.
  fs::create_directories(v / "Cours" / "L1");
  EXPECT_EQ(move_to(v / "Cours" / "L1"),
            "err:le nouvel emplacement ne peut pas être à l'intérieur du dossier déplacé");
  // The vault already sits directly in home_, so the resulting path equals the present one.
  EXPECT_EQ(move_to(home_), "err:c'est déjà le nom et l'emplacement actuels");
  EXPECT_EQ(move_to(home_ / "absent"), "err:dossier d'accueil introuvable : " + (home_ / "absent").native());
  EXPECT_EQ(call("vault_move_to", R"({"parent":"relatif"})"), "err:dossier d'accueil introuvable : relatif");
  // A folder in iCloud Drive is managed by the iCloud setting.
  fs::create_directories(home_ / "Mobile Documents");
  EXPECT_EQ(move_to(home_ / "Mobile Documents").rfind("err:ce dossier est dans iCloud Drive.", 0), 0u);
  EXPECT_EQ(current(), answer(v));
}

TEST_F(MoveTest, MoveAcrossDisksFailsAndTheVaultStillAnswers) {
  struct stat tmp_stat {}, shm_stat {};
  // A rename fails across disks only if the two folders are on different file systems, which
  // differing st_dev values establish. Where /dev/shm is missing or on the same device, the
  // failure cannot be provoked and the test is skipped.
  if (stat(home_.c_str(), &tmp_stat) != 0 || stat("/dev/shm", &shm_stat) != 0 || tmp_stat.st_dev == shm_stat.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another file system here";
  }
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/dev/shm/velunara-test-XXXXXX";
  fs::path other = mkdtemp(pattern);
  cleanup_.push_back(other);
  fs::path v = open_vault(home_ / "Coffre");
  std::string moved = move_to(other);
  EXPECT_EQ(moved,
            "err:déplacement impossible : Invalid cross-device link. Si le nouvel emplacement est sur un autre disque, "
            "passe par « Changer de dossier » : il copie tout au lieu de déplacer.");
  EXPECT_EQ(current(), answer(v));
  // The move failed at the file system, after the checks on the destination, so the vault must
  // still accept writes at its old place.
  EXPECT_EQ(exec("INSERT INTO notes VALUES ('n2')"), "");
  EXPECT_TRUE(fs::is_empty(other));
}

TEST_F(MoveTest, BusyDatabaseIsNotMoved) {
  fs::path v = open_vault(home_ / "Coffre");
  // A statement left unfinalized keeps its connection busy: sqlite3_close refuses with SQLITE_BUSY
  // while one exists.
  sqlite3_stmt* alive = nullptr;
  {
    // The guard is released at the end of this block, before rename() is called; only the
    // statement stays behind to cause the refusal.
    auto guard = vault_.lock();
    auto inner = guard->inner();
    ASSERT_EQ(sqlite3_prepare_v2((*inner)->db.get(), "SELECT 1", -1, &alive, nullptr), SQLITE_OK);
  }
  EXPECT_EQ(rename("Autre").rfind("err:la base est occupée, réessaie dans un instant : ", 0), 0u);
  sqlite3_finalize(alive);
  EXPECT_EQ(current(), answer(v));
  EXPECT_EQ(exec("SELECT 1"), "");
}

TEST_F(MoveTest, NothingOpen) {
  for (const auto& answer : {rename("x"), move_to(home_), migrate(home_ / "y")}) {
    EXPECT_EQ(answer, "err:vault non ouvert");
  }
  EXPECT_EQ(call("vault_adopter_reprise"), "err:la reprise d'un ancien dossier n'existe que sur Android");
  EXPECT_EQ(table_.find("vault_migrate")->runs, Runs::kTask);
}

// A vault with every kind of entry a student's data lives in, plus what a
// migration leaves behind: temporary imports and links.
class MigrateTest : public MoveTest {
 protected:
  void SetUp() override {
    // The base class comes first, since home_ is needed to place the vault.
    MoveTest::SetUp();
    v_ = open_vault(home_ / "Coffre");
    for (const auto& [rel, text] : std::vector<std::pair<std::string, std::string>>{
             {"Cours/L1/S1/Anatomie/chap1.pdf", "%PDF-1.4 cours"},
             {"Documents/vieux.docx", "docx"},
             {"Decks/Cardio/deck.json", "{}"},
             {"_Images/carte-1.png", "png!"},
             {"Exports/Cardio.velunara-deck", "zip"},
             {".velunara/journal/appareil/1.jz", "journal"},
             {"lisez-moi.txt", "mot"},
             {".import/collection.anki2", "temporaire"},
         }) {
      write_file(v_ / rel, text);
      // Files under .import are written but left out of the totals, because a migration must not
      // carry them. The other seven add up to 37 bytes.
      if (rel.rfind(".import", 0) != 0) copied_bytes_ += text.size(), ++copied_files_;
    }
    // The vault lies inside home_, so a copy that followed this link would come back to the vault
    // itself.
    fs::create_directory_symlink(home_, v_ / "Cours" / "maison");  // to the home folder
    fs::create_directory_symlink("..", v_ / "Decks" / "boucle");   // a loop
    fs::create_symlink(v_ / "lisez-moi.txt", v_ / "lien.txt");
  }
  fs::path v_;
  // Expected totals without the database, which the test adds itself: 7 files here become 8 in the
  // answer.
  uint64_t copied_files_ = 0;
  uint64_t copied_bytes_ = 0;
};

TEST_F(MigrateTest, IntoAnEmptyFolder) {
  fs::path to = home_ / "Disque" / "Nouveau";
  std::string answer_text = migrate(to);
  ASSERT_EQ(answer_text.rfind("ok:", 0), 0u) << answer_text;
  // Measured before the insert further down, which could change the size the answer is compared
  // with.
  auto db_size = fs::file_size(to / kDbFile);
  // Fields in the record's order; three links left out.
  EXPECT_EQ(answer_text, "ok:{\"root\":" + json(to.native()).dump() + ",\"dbPath\":" +
                             json((to / kDbFile).native()).dump() + ",\"files\":" + std::to_string(copied_files_ + 1) +
                             ",\"bytes\":" + std::to_string(copied_bytes_ + db_size) + ",\"ignores\":3}");

  // Every folder of the student's data came along; temporary imports and
  // links did not.
  EXPECT_EQ(read(to / "Cours/L1/S1/Anatomie/chap1.pdf"), "%PDF-1.4 cours");
  EXPECT_EQ(read(to / "_Images/carte-1.png"), "png!");
  EXPECT_EQ(read(to / ".velunara/journal/appareil/1.jz"), "journal");
  EXPECT_EQ(read(to / "lisez-moi.txt"), "mot");
  EXPECT_FALSE(fs::exists(to / ".import"));
  // exists() on a plain path follows links and would miss a dangling one; symlink_status looks at
  // the entry itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(to / "Cours" / "maison")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to / "Decks" / "boucle")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to / "lien.txt")));
  for (const auto& e : fs::directory_iterator(to)) {
    EXPECT_NE(e.path().filename().native().rfind(".velunara-migration-", 0), 0u) << e.path();
  }

  // The copy is the open vault now; the old folder is still a whole vault.
  EXPECT_EQ(current(), answer(to));
  EXPECT_EQ(memo_text(), to.native());
  EXPECT_EQ(exec("INSERT INTO notes VALUES ('n2')"), "");
  EXPECT_TRUE(has_row(to / kDbFile));
  // The row inserted when the vault was opened must be in both databases: migrating copies the old
  // folder and does not empty it.
  EXPECT_TRUE(has_row(v_ / kDbFile));
  EXPECT_EQ(read(v_ / ".import/collection.anki2"), "temporaire");
}

TEST_F(MigrateTest, RefusedBeforeAnyCopy) {
  fs::path other = home_ / "Autre";
  struct Case {
    std::function<void()> prepare;
    fs::path to;
    std::string expected;
  } cases[] = {
      {[] {}, v_, "err:c'est déjà le dossier utilisé"},
      {[] {}, v_ / "Cours" / "copie", "err:le nouveau dossier ne peut pas être à l'intérieur de l'actuel"},
      {[] {}, home_, "err:le nouveau dossier ne peut pas contenir l'actuel"},
      {[&] { write_file(other / kDbFile, ""); }, other,
       "err:ce dossier contient déjà un coffre Velunara. Choisis un dossier vide ou neuf : fusionner deux bases n'est "
       "pas possible sans risquer des doublons."},
      {[&] { write_file(other / kFormerDbFile, ""); }, other,
       "err:ce dossier contient déjà un coffre Velunara. Choisis un dossier vide ou neuf : fusionner deux bases n'est "
       "pas possible sans risquer des doublons."},
      {[&] { write_file(other / "Cours" / "a-moi.pdf", "x"); }, other,
       "err:« " + (other / "Cours").native() +
           " » existe déjà dans le dossier choisi. Choisis un dossier vide ou neuf : fusionner deux dossiers effacerait "
           "l'un des deux."},
      {[&] { fs::create_directories(home_ / "Mobile Documents"); }, home_ / "Mobile Documents" / "V",
       "err:ce dossier est dans iCloud Drive. Pour mettre tes cours dans iCloud, passe par le bouton « Mettre mes cours "
       "dans iCloud » : il garde la base de révision sur l'appareil, là où iCloud ne peut pas l'abîmer."},
  };
  for (auto& c : cases) {
    // Each setup runs just before its own case, so a folder made for one refusal does not
    // influence the cases ahead of it.
    c.prepare();
    EXPECT_EQ(migrate(c.to), c.expected) << c.to;
    // The vault's own folder does contain _Images, so it is exempt from this check that nothing
    // was copied.
    if (c.to != v_) EXPECT_FALSE(fs::exists(c.to / "_Images")) << c.to;
    EXPECT_EQ(current(), answer(v_));
    fs::remove_all(other);
  }
  // Through a link, the vault's own folder is still its own folder.
  fs::create_directory_symlink(v_ / "Cours", home_ / "raccourci");
  // Read as text, this path is outside the vault; it resolves to Cours/copie inside it. The
  // comparison therefore has to resolve links even though the last component does not exist yet.
  EXPECT_EQ(migrate(home_ / "raccourci" / "copie"),
            "err:le nouveau dossier ne peut pas être à l'intérieur de l'actuel");
  EXPECT_FALSE(fs::exists(v_ / "Cours" / "copie"));
}

TEST_F(MigrateTest, AnEmptyFolderOfTheSameNameIsReplaced) {
  fs::path to = home_ / "Nouveau";
  // Only an empty folder may be taken over: the same name with a file in it is refused in
  // RefusedBeforeAnyCopy.
  fs::create_directories(to / "Cours");
  ASSERT_EQ(migrate(to).rfind("ok:", 0), 0u);
  EXPECT_EQ(read(to / "Cours/L1/S1/Anatomie/chap1.pdf"), "%PDF-1.4 cours");
}

TEST_F(MigrateTest, AFailureLeavesTheOldVaultOpenAndTheTargetClean) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string expected_prefix;
  } cases[] = {
      {"damaged copy",
       [] {
         migration_seams().after_db_copy = [](const fs::path& db) {
           // Garbage over the header of the table's page: the check must catch it.
           std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
           // With 4096-byte pages, the first page covers bytes 0 to 4095, so this is the start of
           // the second. Opening for both input and output keeps the rest of the file, where
           // output alone would truncate it.
           f.seekp(4096);
           f << std::string(12, '\x7f');
         };
       },
       "err:copie de la base impossible : "},
      {"unreadable file",
       [] {
         migration_seams().before_file_copy = [](const fs::path& source) -> Status {
           // Fails for a single file and lets the others through, so the error comes from the file
           // copy and not from the database step.
           if (source.filename() == "carte-1.png") return fail("Input/output error");
           return ok_status();
         };
       },
       "err:copie de "},
  };
  for (const auto& c : cases) {
    migration_seams() = {};
    c.fault();
    fs::path to = home_ / "Nouveau";
    std::string answer_text = migrate(to);
    EXPECT_EQ(answer_text.rfind(c.expected_prefix, 0), 0u) << c.name << ": " << answer_text;
    // is_empty throws if the folder is missing, so this also requires the target folder itself to
    // remain, with nothing in it.
    EXPECT_TRUE(fs::is_empty(to)) << c.name;  // no staging folder, no half copy
    EXPECT_EQ(current(), answer(v_)) << c.name;
    EXPECT_EQ(exec("INSERT INTO notes VALUES ('encore')"), "") << c.name;
    fs::remove_all(to);
  }
}

TEST_F(MoveTest, CopyDirAllSkipsLinks) {
  fs::path source = home_ / "src";
  write_file(source / "a" / "b.txt", "bb");
  fs::create_directory_symlink(home_, source / "a" / "maison");
  fs::create_symlink(source / "a" / "b.txt", source / "lien");
  CopyCounters counters;
  ASSERT_TRUE(copy_dir_all(source, home_ / "dst", counters));
  // Only regular files count: folder "a" adds nothing, "b.txt" gives one file of 2 bytes, and the
  // two links go to ignores.
  EXPECT_EQ(counters.files, 1u);
  EXPECT_EQ(counters.bytes, 2u);
  EXPECT_EQ(counters.ignores, 2u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / "dst" / "lien")));
  // A source that is not a folder copies nothing.
  CopyCounters none;
  ASSERT_TRUE(copy_dir_all(home_ / "absent", home_ / "dst2", none));
  EXPECT_FALSE(fs::exists(home_ / "dst2"));
}

// Writes a database under the former file name, in WAL mode with a row.
void write_former_db(const fs::path& folder) {
  fs::create_directories(folder);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder / kFormerDbFile).c_str(), &db), SQLITE_OK);
  // WAL mode is recorded in the database file, so whoever opens it next finds it in that mode.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE notes (id TEXT); INSERT INTO notes VALUES ('n1')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closing the last connection folds the log back into the main file.
  sqlite3_close(db);
}

TEST_F(MoveTest, FormerDatabaseIsAdopted) {
  fs::path v = home_ / "Ancien";
  write_former_db(v);
  // substr(3) drops the "ok:" prefix to leave the JSON record.
  auto opened = json::parse(call("vault_open", json{{"root", v.native()}}.dump()).substr(3));
  EXPECT_EQ(opened["created"], false);
  EXPECT_EQ(opened["dbPath"], (v / kDbFile).native());
  EXPECT_FALSE(fs::exists(v / kFormerDbFile));
  EXPECT_TRUE(has_row(v / kDbFile));
}

TEST_F(MoveTest, FormerDatabaseInUseIsNotAdopted) {
  fs::path v = home_ / "Ancien";
  write_former_db(v);
  // Another program still has it open: switching it out of WAL mode fails.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((v / kFormerDbFile).c_str(), &other), SQLITE_OK);
  // sqlite3_open does not touch the file's contents until the first query. This read makes the
  // second connection really use the database, and in WAL mode it keeps a shared lock afterwards,
  // which blocks the change of journal mode.
  ASSERT_EQ(sqlite3_exec(other, "SELECT * FROM notes", nullptr, nullptr, nullptr), SQLITE_OK);
  std::string opened = call("vault_open", json{{"root", v.native()}}.dump());
  EXPECT_EQ(opened.rfind("err:conversion de corvith.db impossible (base occupée ?) : ", 0), 0u) << opened;
  // The conversion comes before the file takes its new name, so a failure leaves the former file
  // in place, no new one beside it, and no vault open.
  EXPECT_TRUE(fs::exists(v / kFormerDbFile));
  EXPECT_FALSE(fs::exists(v / kDbFile));
  EXPECT_EQ(current(), "ok:null");
  sqlite3_close(other);
}

}  // namespace
}  // namespace velunara
