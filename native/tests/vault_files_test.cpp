// The vault file commands on a temporary vault: the path gate with its
// hostile inputs, links out of the vault, the root that is never written,
// removed or moved, atomic writes with a failing rename, listings with iCloud
// placeholders, and moves to free names with pruning.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>

#include "test_support.h"
#include "vault/atomic_write.h"
#include "vault/vault_files.h"
#include "vault/vault_path.h"

namespace velunara {
namespace {

// The text goes through the JSON writer, which escapes quotes, backslashes and NUL bytes, so a
// hostile rel reaches the command byte for byte. The writer throws on text that is not UTF-8, so
// rel must be valid UTF-8.
std::string rel_args(const std::string& rel) { return json{{"rel", rel}}.dump(); }

// A file that cannot be opened reads as empty text, just like an empty one, so an expected "" does
// not by itself show that the file exists.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in a folder, hidden ones included, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The directory iterator gives no fixed order, so the names are sorted to compare with a written
  // list. The order is by bytes: "a-2.pdf" comes before "a.pdf" because '-' is lower than '.'.
  std::sort(names.begin(), names.end());
  return names;
}

// Fixture with an open vault and a folder beside it that no command may reach. Both lie under the
// temporary home, so TempHome removes them. Tests plant files directly on disk, run commands
// through call(), then look at the disk again, so that a wrong reply and a wrong effect are both
// caught.
class VaultFilesTest : public testing::TempHome {
 protected:
  // The order matters: TempHome makes home_ and the dispatcher first, the root must exist before
  // it is opened, and the links come after the opening because they go into Cours, which nothing
  // here creates by hand. A failed ASSERT in SetUp makes gtest skip the test body.
  void SetUp() override {
    TempHome::SetUp();
    root_ = home_ / "coffre";
    outside_ = home_ / "dehors";
    fs::create_directories(root_);
    write_file(outside_ / "secret.txt", "secret");
    ASSERT_EQ(open(root_).substr(0, 3), "ok:");
    // Links planted in the vault: out of it, inside it, and to the root.
    fs::create_directory_symlink(outside_, root_ / "Cours" / "dehors");
    // A relative link target is resolved from the folder that holds the link: from coffre/Cours,
    // "../.." is the home, so this leads to home/dehors. The link before it reaches the same place
    // by an absolute path.
    fs::create_directory_symlink("../../dehors", root_ / "Cours" / "rel-dehors");
    fs::create_directory_symlink("../Decks", root_ / "Cours" / "vers-decks");
    // From Cours, ".." is the vault root itself, so Cours/haut is a second name for the root.
    // Tests use it to check that the root and its files are recognised through a link and not only
    // by spelling.
    fs::create_directory_symlink("..", root_ / "Cours" / "haut");
    // The target does not exist, so a check that only resolves existing files would see nothing
    // there, while a write through the link would create a file outside.
    fs::create_symlink(outside_ / "pas-encore", root_ / "pendant");
    fs::create_directories(home_ / "coffre-old");
    // The folder coffre-old lies beside coffre and its name begins with the same letters, so
    // comparing paths as plain text would take it for a place inside the vault.
    fs::create_directory_symlink("../coffre-old", root_ / "voisin");
    // Two links that point at each other: following them never reaches a file, so the gate has to
    // give up and refuse instead of looping.
    fs::create_symlink("boucle-b", root_ / "boucle-a");
    fs::create_symlink("boucle-a", root_ / "boucle-b");
    // Spliced: haut → root, then Cours/haut → root again, then ".." → home.
    fs::create_symlink("haut/Cours/haut/..", root_ / "Cours" / "chaine");
  }

  // Opens a vault through the command, in the same dispatcher, so later calls work on the folder
  // opened last. Inside the fixture this name hides the system's open, which is why the fifo test
  // writes ::open.
  std::string open(const fs::path& root) { return call("vault_open", json{{"root", root.string()}}.dump()); }

  fs::path root_, outside_;
};

// Calls safe_join directly, so that both parts of its result can be checked: the joined path and
// the is_root flag. Each refusal repeats the rel as it was given, with a NUL byte shown as the two
// characters \0.
TEST_F(VaultFilesTest, GateTableOfHostileInputs) {
  const std::string link_out = kLinkOutRefused;
  struct Case {
    std::string rel;
    std::string refusal;  // empty: accepted
    std::string joined;   // accepted: the path below the root
    // True when the place reached is the root, even by a link: "Cours/haut" keeps its own spelling
    // in the joined path, yet is flagged as the root. "Cours/haut/Cours" passes through the root
    // and ends below it, so it is not.
    bool is_root = false;
  } cases[] = {
      {"", "", "", true},
      {".", "", "", true},
      {"./", "", "", true},
      {"./Cours/a.pdf", "", "Cours/a.pdf"},
      {"Cours//a.pdf/", "", "Cours/a.pdf"},
      {"Cours/..hidden/...", "", "Cours/..hidden/..."},
      {"Cours\\..\\x", "", "Cours\\..\\x"},  // a backslash is part of a name here
      {"Cours/vers-decks/d.json", "", "Cours/vers-decks/d.json"},
      {"Cours/haut", "", "Cours/haut", true},
      {"Cours/haut/Cours", "", "Cours/haut/Cours"},
      {"Cours/../x", std::string(kClimbRefused) + "Cours/../x"},
      {"..", std::string(kClimbRefused) + ".."},
      {"a/b/..", std::string(kClimbRefused) + "a/b/.."},
      {"/etc/passwd", std::string(kAbsoluteRefused) + "/etc/passwd"},
      {"//x", std::string(kAbsoluteRefused) + "//x"},
      {std::string("Cours/a\0b.pdf", 13), std::string(kNulRefused) + "Cours/a\\0b.pdf"},
      {std::string("/\0", 2), std::string(kNulRefused) + "/\\0"},
      {"Cours/dehors", link_out + "Cours/dehors"},
      {"Cours/dehors/secret.txt", link_out + "Cours/dehors/secret.txt"},
      {"Cours/rel-dehors/secret.txt", link_out + "Cours/rel-dehors/secret.txt"},
      {"pendant", link_out + "pendant"},  // dangling, but it leads out
      {"pendant/sous/x", link_out + "pendant/sous/x"},
      {"voisin/x", link_out + "voisin/x"},  // coffre-old is not inside coffre
      {"boucle-a", link_out + "boucle-a"},
      {"Cours/chaine", link_out + "Cours/chaine"},
      {"Cours/haut/Cours/dehors/x", link_out + "Cours/haut/Cours/dehors/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto joined = safe_join(root_, c.rel);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(joined) << joined.error();
    // The root is compared without joining, because root_ / "" would add a trailing separator and
    // the two paths would no longer be equal.
    EXPECT_EQ(joined->path, c.joined.empty() ? root_ : root_ / c.joined);
    EXPECT_EQ(joined->is_root, c.is_root);
  }
}

// The first path must equal the second or continue it after a separator. "/a/vault-old" starts
// with "/a/vault", but the next character is '-', so it is outside. A trailing slash on the
// container changes nothing, and a folder counts as within itself.
TEST_F(VaultFilesTest, ContainmentIsComparedBySeparator) {
  EXPECT_FALSE(is_within("/a/vault-old", "/a/vault"));
  EXPECT_FALSE(is_within("/a/vaul", "/a/vault"));
  EXPECT_FALSE(is_within("/a", "/a/vault"));
  EXPECT_TRUE(is_within("/a/vault", "/a/vault/"));
  EXPECT_TRUE(is_within("/a/vault/x/y", "/a/vault"));
}

TEST_F(VaultFilesTest, EveryCommandRefusesBeforeTouchingTheDisk) {
  // The NUL case is built with an explicit length, since a string made from the bare literal would
  // stop at the NUL and hold just "x".
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"../dehors/secret.txt", std::string(kClimbRefused) + "../dehors/secret.txt"},
      {outside_.string() + "/secret.txt", std::string(kAbsoluteRefused) + outside_.string() + "/secret.txt"},
      {std::string("x\0y", 3), std::string(kNulRefused) + "x\\0y"},
      {"Cours/dehors", std::string(kLinkOutRefused) + "Cours/dehors"},
      {"Cours/dehors/secret.txt", std::string(kLinkOutRefused) + "Cours/dehors/secret.txt"},
      {"Cours/rel-dehors/neuf/x.txt", std::string(kLinkOutRefused) + "Cours/rel-dehors/neuf/x.txt"},
  };
  write_file(root_ / "Cours" / "ok.txt", "ok");
  for (const auto& [rel, refusal] : hostile) {
    SCOPED_TRACE(rel);
    json r = rel;
    // Each command gets the same hostile rel and must give the same refusal as the others.
    // vault_move is tried in both directions: the hostile path as source with a free target, then
    // as target with Cours/ok.txt as source. That file exists, so the refusal can only come from
    // the target.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"vault_path", rel_args(rel)},
        {"vault_exists", rel_args(rel)},
        {"vault_read", rel_args(rel)},
        {"vault_read_text", rel_args(rel)},
        {"vault_write", json{{"rel", rel}, {"bytes", {1, 2}}}.dump()},
        {"vault_write_text", json{{"rel", rel}, {"text", "x"}}.dump()},
        {"vault_mkdir", rel_args(rel)},
        {"vault_list", rel_args(rel)},
        {"vault_scan", rel_args(rel)},
        {"vault_remove", rel_args(rel)},
        {"vault_retirer_si_vide", rel_args(rel)},
        {"vault_move", json{{"from", rel}, {"to", "Cours/pris.txt"}}.dump()},
        {"vault_move", json{{"from", "Cours/ok.txt"}, {"to", rel}}.dump()},
    };
    for (const auto& [name, args] : calls) {
      EXPECT_EQ(call(name, args), "err:" + refusal) << name;
    }
  }
  // Nothing outside changed, and the file that was to be moved out is home.
  EXPECT_EQ(names_in(outside_), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read_all(outside_ / "secret.txt"), "secret");
  EXPECT_EQ(read_all(root_ / "Cours" / "ok.txt"), "ok");
  EXPECT_FALSE(fs::exists(root_ / "Cours" / "pris.txt"));
  // A null rel is stopped earlier, while the arguments are decoded: the message names the field
  // and the command, and the path gate plays no part.
  EXPECT_EQ(call("vault_read", R"({"rel":null})"),
            "err:invalid args `rel` for command `vault_read`: invalid type: null, expected a string");
}

// The link Cours/vers-decks stays inside the vault, so reading and listing through it give the
// content of Decks, while removal acts on the link itself.
TEST_F(VaultFilesTest, LinksInsideTheVaultAreFollowedForReadingOnly) {
  write_file(root_ / "Decks" / "d.json", "{}");
  EXPECT_EQ(call("vault_read_text", rel_args("Cours/vers-decks/d.json")), "ok:\"{}\"");
  EXPECT_EQ(call("vault_list", rel_args("Cours/vers-decks")), R"(ok:[{"name":"d.json","isDir":false}])");
  // Removing the link removes the link, never what it points to.
  EXPECT_EQ(call("vault_remove", rel_args("Cours/vers-decks")), "ok:true");
  // symlink_status looks at the entry itself without following it, so a link left behind would be
  // noticed even if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "Cours" / "vers-decks")));
  EXPECT_TRUE(fs::exists(root_ / "Decks" / "d.json"));
}

// Four spellings of the root, the last one through a link. Cours/haut is a link like
// Cours/vers-decks, but because it leads to the root its removal is refused, where the other link
// can be removed.
TEST_F(VaultFilesTest, TheRootIsNeverWrittenRemovedOrMoved) {
  write_file(root_ / "Cours" / "a.txt", "a");
  for (const std::string rel : {"", ".", "./", "Cours/haut"}) {
    SCOPED_TRACE(rel);
    std::string refused = "err:" + std::string(kRootRefused) + rel;
    EXPECT_EQ(call("vault_remove", rel_args(rel)), refused);
    EXPECT_EQ(call("vault_write_text", json{{"rel", rel}, {"text", "x"}}.dump()), refused);
    EXPECT_EQ(call("vault_move", json{{"from", "Cours/a.txt"}, {"to", rel}}.dump()), refused);
    // As the source of a move the root gets the "file not found" answer that another folder gets
    // too, because a move takes files only. Asking to remove it if empty is no error either: the
    // answer is just false.
    EXPECT_EQ(call("vault_move", json{{"from", rel}, {"to", "Cours/b.txt"}}.dump()),
              "err:" + std::string(kFileNotFound) + rel);
    EXPECT_EQ(call("vault_retirer_si_vide", rel_args(rel)), "ok:false");
  }
  EXPECT_TRUE(fs::is_regular_file(root_ / "velunara.db"));
  EXPECT_EQ(read_all(root_ / "Cours" / "a.txt"), "a");
  // Listing and naming the root are fine.
  EXPECT_EQ(call("vault_path", rel_args("")), "ok:" + json(root_.string()).dump());
}

TEST_F(VaultFilesTest, TheOpenDatabaseAndItsSideFilesAreNeverWrittenRemovedOrMoved) {
  write_file(root_ / "Cours/a.txt", "a");
  // The table gives the query at the end something to count, which shows that the database still
  // works after the refused calls. The raw strings use the delimiter j because the SQL contains a
  // parenthesis followed by a quote, which would end a plain raw string.
  ASSERT_EQ(call("db_exec", R"j({"sql":"CREATE TABLE t (x)","params":[]})j"), "ok:0");
  // Puts a real file under the journal's name, so that its refused removal below concerns a file
  // that is there.
  write_file(root_ / "velunara.db-journal", "");
  const std::string refused = "err:" + std::string(kDatabaseFileRefused);
  struct Call {
    const char* name;
    const char* args;
    const char* refused_rel;
  } calls[] = {
      {"vault_write_text", R"({"rel":"velunara.db","text":"texte"})", "velunara.db"},
      {"vault_write", R"({"rel":"./velunara.db-wal","bytes":[1]})", "./velunara.db-wal"},
      {"vault_write_text", R"({"rel":"Cours/haut/velunara.db-shm","text":"x"})", "Cours/haut/velunara.db-shm"},
      {"vault_remove", R"({"rel":"velunara.db"})", "velunara.db"},
      {"vault_remove", R"({"rel":"velunara.db-wal"})", "velunara.db-wal"},
      {"vault_remove", R"({"rel":"velunara.db-shm"})", "velunara.db-shm"},
      {"vault_remove", R"({"rel":"velunara.db-journal"})", "velunara.db-journal"},
      {"vault_move", R"({"from":"velunara.db","to":"Cours/copie.db"})", "velunara.db"},
      {"vault_move", R"({"from":"Cours/a.txt","to":"velunara.db-wal"})", "velunara.db-wal"},
  };
  // The refusal repeats the rel as written, "./" included. The name is judged by the place it
  // leads to: Cours/haut/velunara.db-shm passes through the link back to the root and is refused
  // like velunara.db-shm.
  for (const auto& c : calls) EXPECT_EQ(call(c.name, c.args), refused + c.refused_rel) << c.name << " " << c.args;
  // The database is whole and answers; its neighbours of other names are
  // ordinary files.
  EXPECT_EQ(call("db_query", R"j({"sql":"SELECT count(*) AS n FROM t","params":[]})j"), R"(ok:[{"n":0}])");
  EXPECT_EQ(read_all(root_ / "Cours/a.txt"), "a");
  // Only the exact names directly in the root are reserved. velunara.db.txt has a longer name and
  // Cours/velunara.db lies in a subfolder, so both can be written, and the second one removed.
  EXPECT_EQ(call("vault_write_text", R"({"rel":"velunara.db.txt","text":"x"})").substr(0, 3), "ok:");
  EXPECT_EQ(call("vault_write_text", R"({"rel":"Cours/velunara.db","text":"x"})").substr(0, 3), "ok:");
  EXPECT_EQ(call("vault_remove", R"({"rel":"Cours/velunara.db"})"), "ok:true");
}

// A folder or file made under a database file's name, anywhere on the way
// to what a command creates, would stop the vault from ever opening again.
TEST_F(VaultFilesTest, NoNameIsMadeWhereTheDatabaseKeepsItsFiles) {
  write_file(root_ / "Cours/a.txt", "a");
  const std::string refused = "err:" + std::string(kDatabaseFileRefused);
  // Some of these paths use a reserved name as a folder on the way, such as
  // velunara.db-journal/x.txt. Creating the missing parents of that file would make a folder where
  // SQLite wants its journal, so the check has to cover each part of the path and come before any
  // folder is made.
  struct Call {
    const char* name;
    const char* args;
    const char* refused_rel;
  } calls[] = {
      {"vault_mkdir", R"({"rel":"velunara.db-journal"})", "velunara.db-journal"},
      {"vault_mkdir", R"({"rel":"./velunara.db-wal/sous"})", "./velunara.db-wal/sous"},
      {"vault_mkdir", R"({"rel":"Cours/haut/velunara.db-shm"})", "Cours/haut/velunara.db-shm"},
      {"vault_mkdir", R"({"rel":"velunara.db"})", "velunara.db"},
      {"vault_write_text", R"({"rel":"velunara.db-journal/x.txt","text":"x"})", "velunara.db-journal/x.txt"},
      {"vault_write_text", R"({"rel":"velunara.db-journal","text":"x"})", "velunara.db-journal"},
      {"vault_move", R"({"from":"Cours/a.txt","to":"velunara.db-shm/a.txt"})", "velunara.db-shm/a.txt"},
  };
  for (const auto& c : calls) EXPECT_EQ(call(c.name, c.args), refused + c.refused_rel) << c.name << " " << c.args;
  // The group command does not fail as a whole for a refused path: it answers ok, with zero files
  // written and the refusal listed beside its rel.
  EXPECT_EQ(call("vault_write_many", R"({"rels":["velunara.db-journal/x"],"tailles":[1],"bytes":[1]})"),
            R"(ok:{"ecrits":0,"echecs":[{"rel":"velunara.db-journal/x","erreur":")" + std::string(kDatabaseFileRefused) +
                R"(velunara.db-journal/x"}]})");
  // Checks that the refusals came before the parents were created: a folder made first and an
  // error given afterwards would still show here.
  for (const char* side : {"velunara.db-journal", "velunara.db-wal", "velunara.db-shm"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / side))) << side;
  }
  EXPECT_EQ(read_all(root_ / "Cours/a.txt"), "a");
  // Names that only look alike are ordinary folders.
  EXPECT_EQ(call("vault_mkdir", R"({"rel":"velunara.db-journal2"})"), "ok:null");
  EXPECT_EQ(call("vault_mkdir", R"({"rel":"Cours/velunara.db-journal"})"), "ok:null");
  // The vault still opens.
  EXPECT_EQ(open(root_).substr(0, 3), "ok:");
}

// SetUp has already opened the fixture's vault, so the functions are called directly on a new
// Vault that was never opened.
TEST_F(VaultFilesTest, NoVaultOpen) {
  Vault empty;
  EXPECT_EQ(vault_read(empty, "Cours/a.pdf").error(), "vault non ouvert");
  EXPECT_EQ(vault_move(empty, "a", "b").error(), "vault non ouvert");
}

// A write makes the missing parent folders and answers with the full path of the file, without any
// "./" from the rel. Bytes travel as a JSON array of numbers from 0 to 255, and an empty array is
// a valid content that replaces the previous three bytes.
TEST_F(VaultFilesTest, WriteReadExistsMkdir) {
  std::string b = (root_ / "Cours" / "A" / "b").string();
  EXPECT_EQ(call("vault_write", R"({"rel":"Cours/A/b","bytes":[0,1,255]})"), "ok:" + json(b).dump());
  EXPECT_EQ(call("vault_read", rel_args("./Cours/A/b")), "ok:[0,1,255]");
  EXPECT_EQ(call("vault_write", R"({"rel":"Cours/A/b","bytes":[]})"), "ok:" + json(b).dump());
  EXPECT_EQ(call("vault_read", rel_args("Cours/A/b")), "ok:[]");
  EXPECT_EQ(call("vault_write_text", R"({"rel":"Cours/A/n.txt","text":"héllo"})").substr(0, 3), "ok:");
  EXPECT_EQ(call("vault_read_text", rel_args("Cours/A/n.txt")), "ok:\"héllo\"");
  EXPECT_EQ(names_in(root_ / "Cours" / "A"), (std::vector<std::string>{"b", "n.txt"}));  // no .part left

  // The bytes 0xff 0xfe cannot begin any UTF-8 text, so reading as text must refuse them instead
  // of returning altered characters.
  write_file(root_ / "Cours" / "bad.txt", "\xff\xfe");
  EXPECT_EQ(call("vault_read_text", rel_args("Cours/bad.txt")), "err:" + std::string(kNotUtf8));
  // Failures of the system come back as its own error texts, here for a missing file and for a
  // folder read as a file.
  EXPECT_EQ(call("vault_read", rel_args("Cours/none")), "err:No such file or directory");
  EXPECT_EQ(call("vault_read", rel_args("Cours")), "err:Is a directory");

  EXPECT_EQ(call("vault_exists", rel_args("Cours/A/n.txt")), "ok:true");
  EXPECT_EQ(call("vault_exists", rel_args("Cours/A")), "ok:false");  // a folder, outside iCloud Drive
  EXPECT_EQ(call("vault_exists", rel_args("Cours/none")), "ok:false");
  // Naming a path needs no file there: the answer is the joined path, with the leading "./"
  // dropped.
  EXPECT_EQ(call("vault_path", rel_args("./Cours/none.pdf")), "ok:" + json((root_ / "Cours/none.pdf").string()).dump());

  EXPECT_EQ(call("vault_mkdir", rel_args("X/Y/Z")), "ok:null");
  // Making a folder that already exists succeeds, so a caller can ask without checking first.
  EXPECT_EQ(call("vault_mkdir", rel_args("X/Y/Z")), "ok:null");
  EXPECT_TRUE(fs::is_directory(root_ / "X" / "Y" / "Z"));
  // Cours/A/b is a regular file from the writes above, so nothing can be made below it, neither a
  // folder nor the parent of a file.
  EXPECT_EQ(call("vault_mkdir", rel_args("Cours/A/b/c")), "err:Not a directory");
  EXPECT_EQ(call("vault_write_text", R"({"rel":"Cours/A/b/c","text":"x"})"), "err:Not a directory");
}

// Swaps the rename under write_atomically_at for the life of the object.
struct RenameSwap {
  using Fn = int (*)(int, const char*, int, const char*);
  // Fn is a plain function pointer, so only lambdas that capture nothing can be passed. The table
  // of operations is global, so the swap touches all atomic writes in the process; the destructor
  // puts the old function back even when an ASSERT leaves the test early.
  explicit RenameSwap(Fn fn) : saved(atomic_write_ops.renameat) { atomic_write_ops.renameat = fn; }
  ~RenameSwap() { atomic_write_ops.renameat = saved; }
  Fn saved;
};

// Source names seen by the rename spy. It is global because the spy cannot capture a local, so the
// test clears it before use.
std::vector<std::string> renamed_from;

TEST_F(VaultFilesTest, AtomicWriteThroughTemporarySibling) {
  // The temporary name adds .part to the extension, or .tmp.part when there is no usable one. Only
  // the last component counts: in C/S1.2/notes the dot belongs to the folder. An extension that is
  // not UTF-8 is replaced by tmp, and the leading dot of .carnet does not start an extension.
  EXPECT_EQ(temp_name("C/a.pdf"), "C/a.pdf.part");
  EXPECT_EQ(temp_name("C/S1.2/notes"), "C/S1.2/notes.tmp.part");
  EXPECT_EQ(temp_name("C/a.\xff"), "C/a.tmp.part");
  EXPECT_EQ(temp_name("C/.carnet"), "C/.carnet.tmp.part");

  renamed_from.clear();
  {
    RenameSwap spy([](int from_dir, const char* from, int to_dir, const char* to) {
      renamed_from.push_back(from);
      return ::renameat(from_dir, from, to_dir, to);
    });
    ASSERT_EQ(call("vault_write_text", R"({"rel":"Cours/A/b","text":"ancien"})").substr(0, 3), "ok:");
  }
  // One rename, from a bare name and not a path: the call works relative to an open folder. The
  // temporary lies beside its target, hence on the same file system, which a rename needs in order
  // to replace the file in one step.
  EXPECT_EQ(renamed_from, std::vector<std::string>{"b.tmp.part"});

  // A failed rename leaves the old file whole and no temporary behind.
  {
    // Fails without touching the disk and sets errno as the real call would, because the error
    // text of the reply comes from errno.
    RenameSwap broken([](int, const char*, int, const char*) {
      errno = EIO;
      return -1;
    });
    EXPECT_EQ(call("vault_write_text", R"({"rel":"Cours/A/b","text":"nouveau"})"), "err:Input/output error");
  }
  EXPECT_EQ(read_all(root_ / "Cours/A/b"), "ancien");
  EXPECT_EQ(names_in(root_ / "Cours" / "A"), std::vector<std::string>{"b"});

  // A link planted under the temporary name is replaced, never written through.
  fs::create_symlink(outside_ / "secret.txt", root_ / "Cours/A/c.txt.part");
  // The target of this second link does not exist. Writing through the first link would overwrite
  // secret.txt, and through this one would create piege.txt, so the test checks both the content
  // and the list of names outside.
  fs::create_symlink(outside_ / "piege.txt", root_ / "Cours/A/d.txt.part");
  EXPECT_EQ(call("vault_write_text", R"({"rel":"Cours/A/c.txt","text":"c"})").substr(0, 3), "ok:");
  EXPECT_EQ(call("vault_write_text", R"({"rel":"Cours/A/d.txt","text":"d"})").substr(0, 3), "ok:");
  EXPECT_EQ(read_all(outside_ / "secret.txt"), "secret");
  EXPECT_EQ(names_in(outside_), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read_all(root_ / "Cours/A/c.txt"), "c");
  EXPECT_EQ(names_in(root_ / "Cours" / "A"), (std::vector<std::string>{"b", "c.txt", "d.txt"}));
}

// Builds the three parallel parts of a group write: names, sizes in bytes, and all contents joined
// end to end. The files x = "un" and y = "" give tailles [2,0] and bytes [117,110]. Going through
// unsigned char keeps bytes above 127 positive, as the "é" in "écrasé" needs.
std::string many_args(const std::vector<std::pair<std::string, std::string>>& files) {
  json rels = json::array(), sizes = json::array(), bytes = json::array();
  for (const auto& [rel, content] : files) {
    rels.push_back(rel);
    sizes.push_back(content.size());
    for (unsigned char c : content) bytes.push_back(c);
  }
  return json{{"rels", rels}, {"tailles", sizes}, {"bytes", bytes}}.dump();
}

// Good and refused paths are mixed, so that a refusal in the middle is seen not to stop the files
// after it.
TEST_F(VaultFilesTest, WriteManyWritesWhatPassesAndReportsEachRefusal) {
  write_file(root_ / "Cours/A/x.bin", "ancien");
  const std::string db = "velunara.db";
  auto reply = call("vault_write_many", many_args({
                                            {"Cours/A/x.bin", "un"},
                                            {"../dehors/y", "y"},
                                            {"_Images/p.png", "png"},
                                            {"Cours/dehors/secret.txt", "écrasé"},
                                            {"", "racine"},
                                            {db, "base"},
                                            {"Cours/A/x.bin", "deux"},
                                            {"Cours/neuf/vide.txt", ""},
                                        }));
  ASSERT_EQ(reply.substr(0, 3), "ok:") << reply;
  json r = json::parse(reply.substr(3));
  // Counts writes, not distinct files: x.bin twice, p.png and the empty vide.txt make 4. The other
  // four of the eight entries are refused and listed in the order they were given.
  EXPECT_EQ(r["ecrits"], 4);
  EXPECT_EQ(r["echecs"], json::parse(json::array({
                                                     {{"rel", "../dehors/y"}, {"erreur", std::string(kClimbRefused) + "../dehors/y"}},
                                                     {{"rel", "Cours/dehors/secret.txt"}, {"erreur", std::string(kLinkOutRefused) + "Cours/dehors/secret.txt"}},
                                                     {{"rel", ""}, {"erreur", std::string(kRootRefused)}},
                                                     {{"rel", db}, {"erreur", std::string(kDatabaseFileRefused) + db}},
                                                 })
                                          .dump()));
  EXPECT_EQ(read_all(root_ / "Cours/A/x.bin"), "deux");  // given twice: the last bytes
  EXPECT_EQ(read_all(root_ / "_Images/p.png"), "png");
  EXPECT_EQ(read_all(root_ / "Cours/neuf/vide.txt"), "");
  EXPECT_EQ(read_all(outside_ / "secret.txt"), "secret");
  EXPECT_EQ(names_in(root_ / "Cours" / "A"), std::vector<std::string>{"x.bin"});  // no .part left
  EXPECT_EQ(names_in(root_ / "_Images"), std::vector<std::string>{"p.png"});

  // Sizes that do not match the bytes: nothing is written.
  for (const auto& bad : {R"({"rels":["Cours/m.txt"],"tailles":[3],"bytes":[1,2]})",
                          R"({"rels":["Cours/m.txt"],"tailles":[1],"bytes":[1,2]})",
                          R"({"rels":["Cours/m.txt","Cours/n.txt"],"tailles":[2],"bytes":[1,2]})"}) {
    // In turn: a size larger than the bytes sent, a byte left over, and fewer sizes than names.
    // The borders between files are then unknown, so the whole request is an error and not an
    // entry in echecs.
    EXPECT_EQ(call("vault_write_many", bad).substr(0, 4), "err:") << bad;
  }
  EXPECT_FALSE(fs::exists(root_ / "Cours/m.txt"));
}

// One word for each sync call, in order: "file", "folder" or "system". It is global for the same
// reason as renamed_from.
std::vector<std::string> synced;

// The frames of a vault_read_many reply: each file's bytes, or nullopt for one it could not read.
std::vector<std::optional<std::string>> read_many_frames(const std::string& body) {
  std::vector<std::optional<std::string>> files;
  size_t at = 0;
  // Each frame is an 8-byte length, lowest byte first, followed by that many bytes. The loop stops
  // when fewer than 8 bytes are left, and the final comparison with the body's size then reports a
  // tail that belongs to no frame.
  while (at + 8 <= body.size()) {
    uint64_t n = 0;
    // The cast to unsigned char comes before the widening: a byte such as 0xff would otherwise
    // become a negative number and set all the higher bits.
    for (int i = 0; i < 8; ++i) n |= uint64_t(static_cast<unsigned char>(body[at + i])) << (8 * i);
    at += 8;
    // A length with all bits set marks a file that could not be read, and no bytes follow it. This
    // keeps an absent file apart from an empty one, whose length is 0.
    if (n == ~uint64_t{0}) {
      files.emplace_back(std::nullopt);
      continue;
    }
    EXPECT_LE(n, body.size() - at);
    files.emplace_back(body.substr(at, n));
    at += n;
  }
  EXPECT_EQ(at, body.size());
  return files;
}

TEST_F(VaultFilesTest, ReadManyGivesEachFileOrItsAbsenceAndCutsLargeRepliesIntoPrefixes) {
  write_file(root_ / "_Images/a.png", std::string("a\0\xff", 3));
  write_file(root_ / "_Images/vide.png", "");
  write_file(root_ / "Decks/lien.png", "par le lien");
  fs::create_symlink("../Decks/lien.png", root_ / "_Images/lien.png");
  // Goes to the dispatcher directly because call() would turn the byte reply into JSON. A text
  // reply or an error becomes a string starting with "err:", so it cannot pass for the expected
  // frames.
  auto raw = [&](const std::vector<std::string>& rels) {
    std::string body = "unanswered";
    dispatcher_->dispatch("vault_read_many", json{{"rels", rels}}.dump(),
                          [&](Outcome o) { body = o && o->bytes ? o->text : "err:" + (o ? o->text : o.error()); });
    return body;
  };
  // Missing files, climbs, links out and folders are absences, never an error nor the bytes outside.
  auto files = read_many_frames(raw({"_Images/a.png", "_Images/nulle.png", "../dehors/secret.txt", "Cours/dehors/secret.txt",
                                     "_Images/vide.png", "_Images", "_Images/lien.png", "_Images/a.png"}));
  using F = std::optional<std::string>;
  // One frame per requested name, in the order asked, which is how the caller matches them. a.png
  // is asked twice and given twice; vide.png is present with no bytes, while the folder _Images is
  // an absence.
  EXPECT_EQ(files, (std::vector<F>{std::string("a\0\xff", 3), std::nullopt, std::nullopt, std::nullopt, std::string(), std::nullopt,
                                   std::string("par le lien"), std::string("a\0\xff", 3)}));
  EXPECT_EQ(read_many_frames(raw({})), std::vector<F>{});

  // Past 2 MiB a reply stops after the file that crossed it: the caller asks again for the rest.
  const std::string gros(1536u << 10, 'g');
  write_file(root_ / "_Images/g1.bin", gros);
  write_file(root_ / "_Images/g2.bin", gros);
  // Each large file is 1.5 MiB. After g1 the total is below 2 MiB, so g2 is added whole and brings
  // it to 3 MiB; the reply ends there and a.png gets no frame, not even one marking an absence.
  files = read_many_frames(raw({"_Images/g1.bin", "_Images/g2.bin", "_Images/a.png"}));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1], gros);
  // Here 1.5 MiB and two files of 3 bytes stay under the limit, so all three come back in one
  // reply.
  files = read_many_frames(raw({"_Images/g2.bin", "_Images/a.png", "_Images/a.png"}));
  EXPECT_EQ(files.size(), 3u);
  files = read_many_frames(raw({"_Images/a.png"}));
  EXPECT_EQ(files.size(), 1u);
}

TEST_F(VaultFilesTest, WriteManySyncsOncePerGroupAndReportsAFailedRename) {
  struct SyncSpy {
    // Keeps the whole table of operations. This initialiser runs before the constructor's body, so
    // it copies the real functions before they are replaced.
    decltype(atomic_write_ops) saved = atomic_write_ops;
    SyncSpy() {
      atomic_write_ops.fsync = [](int fd) {
        struct stat st;
        // Tells a folder from a file by its open descriptor, then does the real sync, so the
        // writes behave as usual while being recorded.
        synced.push_back(::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "folder" : "file");
        return ::fsync(fd);
      };
      atomic_write_ops.syncfs = [](int fd) {
        synced.push_back("system");
        return ::syncfs(fd);
      };
      atomic_write_ops.renameat = [](int from_dir, const char* from, int to_dir, const char* to) {
        // Only b.png fails, compared by bare name since the target is relative to its folder. The
        // other renames go through, which lets the test see that one failure leaves its neighbours
        // in the same folder written.
        if (std::string(to) == "b.png") {
          errno = EIO;
          return -1;
        }
        return ::renameat(from_dir, from, to_dir, to);
      };
    }
    ~SyncSpy() { atomic_write_ops = saved; }
  };
  write_file(root_ / "_Images/b.png", "ancien");
  std::vector<std::pair<std::string, std::string>> files;
  // One folder more than a group holds.
  for (size_t i = 0; i <= kAtomicBatchFolders; ++i) files.emplace_back("Cours/d" + std::to_string(i) + "/p.png", std::to_string(i));
  // Ten more in one folder: synced once with it.
  for (int i = 0; i < 10; ++i) files.emplace_back("_Images/a" + std::to_string(i) + ".png", "a");
  files.emplace_back("_Images/b.png", "nouveau");
  synced.clear();
  std::string reply;
  {
    SyncSpy spy;
    reply = call("vault_write_many", many_args(files));
  }
  ASSERT_EQ(reply.substr(0, 3), "ok:") << reply;
  // The folders d0 to d(kAtomicBatchFolders) give kAtomicBatchFolders + 1 files and _Images adds
  // ten, hence + 11. b.png is counted only among the failures.
  EXPECT_EQ(json::parse(reply.substr(3)),
            json::parse(R"({"ecrits":)" + std::to_string(kAtomicBatchFolders + 11) +
                        R"(,"echecs":[{"rel":"_Images/b.png","erreur":"Input/output error"}]})"));
  // Two groups: one sync of the file system each and one per folder, never one per file.
  std::vector<std::string> expected{"system"};
  // The first group holds folders d0 up to one less than the limit. The last d folder and _Images,
  // with its eleven files, form the second, which ends with two folder syncs. A word "file"
  // anywhere would break the comparison.
  expected.insert(expected.end(), kAtomicBatchFolders, "folder");
  expected.insert(expected.end(), {"system", "folder", "folder"});
  EXPECT_EQ(synced, expected);
  EXPECT_EQ(read_all(root_ / "_Images/b.png"), "ancien");
  EXPECT_EQ(read_all(root_ / "Cours/d7/p.png"), "7");
  EXPECT_EQ(read_all(root_ / ("Cours/d" + std::to_string(kAtomicBatchFolders) + "/p.png")), std::to_string(kAtomicBatchFolders));
  EXPECT_EQ(read_all(root_ / "_Images/a9.png"), "a");
  EXPECT_EQ(names_in(root_ / "_Images").size(), 11u);  // no .part left
}

TEST_F(VaultFilesTest, ScanFixtureWithPlaceholder) {
  write_file(root_ / "Cours/A/a.pdf", "12345");
  // Stands for a file not yet downloaded: the scan reports it as b.pdf, without the leading dot
  // and the .icloud ending, with size and date 0 and the mark nuage. The content "plist" is not
  // measured.
  write_file(root_ / "Cours/A/.b.pdf.icloud", "plist");
  write_file(root_ / "Cours/.cache/x", "x");
  write_file(root_ / "Cours/B/c.txt", "");
  // A link to a file is left out of the scan even though its target is in the same folder, so
  // a.pdf appears once.
  fs::create_symlink("a.pdf", root_ / "Cours/A/lien");
  struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes((root_ / "Cours/A/a.pdf").c_str(), times), 0);
  // A date five seconds before 1970 would be negative; the scan gives 0 instead.
  struct timeval before_1970[2] = {{-5, 0}, {-5, 0}};
  ASSERT_EQ(::utimes((root_ / "Cours/B/c.txt").c_str(), before_1970), 0);
  EXPECT_EQ(call("vault_scan", rel_args("Cours")),
            "ok:["
            R"({"rel":"Cours/A/a.pdf","name":"a.pdf","size":5,"modified":1700000000},)"
            R"({"rel":"Cours/A/b.pdf","name":"b.pdf","size":0,"modified":0,"nuage":true},)"
            R"({"rel":"Cours/B/c.txt","name":"c.txt","size":0,"modified":0}])");

  // An empty rel gives rel texts that begin with "/"; the links to folders
  // planted in SetUp are never entered.
  auto all = json::parse(call("vault_scan", rel_args("")).substr(3));
  std::vector<std::string> rels;
  for (const auto& e : all) {
    std::string rel = e["rel"];
    EXPECT_EQ(rel.front(), '/') << rel;
    // Keeps only what lies under /Cours, because the root also holds entries made by opening the
    // vault, which this test does not describe.
    if (rel.starts_with("/Cours")) rels.push_back(rel);
  }
  EXPECT_EQ(rels, (std::vector<std::string>{"/Cours/A/a.pdf", "/Cours/A/b.pdf", "/Cours/B/c.txt"}));

  // A missing folder and a path that is a file both scan as an empty list, not as an error.
  EXPECT_EQ(call("vault_scan", rel_args("Cours/none")), "ok:[]");
  EXPECT_EQ(call("vault_scan", rel_args("Cours/A/a.pdf")), "ok:[]");
}

TEST_F(VaultFilesTest, ListShowsPlaceholdersAndHidesHiddenNames) {
  fs::path l = root_ / "L";
  // Only .x.icloud gives a visible name, "x". For ..y.icloud the name inside is ".y", itself
  // hidden; .icloud has no name inside; .z.icl lacks the full ending. The byte 0xff is not UTF-8
  // and is shown as the replacement character.
  for (const char* name : {".x.icloud", "..y.icloud", ".icloud", ".z.icl", ".cache", "b.txt", "\xff.txt"}) {
    write_file(l / name, "");
  }
  fs::create_directories(l / "A");
  fs::create_directory_symlink("A", l / "lienA");
  // The names come sorted by bytes, so "A" is before "b.txt" and the replaced name is last. The
  // link lienA counts as a file although it points to a folder, so a caller will not descend
  // through it.
  EXPECT_EQ(call("vault_list", rel_args("L")),
            "ok:["
            R"({"name":"A","isDir":true},{"name":"b.txt","isDir":false},)"
            R"({"name":"lienA","isDir":false},{"name":"x","isDir":false},)"
            R"({"name":"�.txt","isDir":false}])");
  EXPECT_EQ(call("vault_list", rel_args("L/none")), "ok:[]");
  EXPECT_EQ(call("vault_list", rel_args("L/b.txt")), "ok:[]");
}

TEST_F(VaultFilesTest, RemoveFilesAndFolders) {
  write_file(root_ / "Cours/A/a.pdf", "a");
  write_file(root_ / "Cours/A/sous/b.pdf", "b");
  EXPECT_EQ(call("vault_remove", rel_args("Cours/A/a.pdf")), "ok:true");
  // Removing something that is not there answers false instead of failing, also when the missing
  // part is in the middle of the path, as in the next call.
  EXPECT_EQ(call("vault_remove", rel_args("Cours/A/a.pdf")), "ok:false");
  EXPECT_EQ(call("vault_remove", rel_args("Cours/A/a.pdf/x")), "ok:false");
  // A link inside the removed folder goes, what it points to stays.
  fs::create_directory_symlink(outside_, root_ / "Cours/A/sous/vers-dehors");
  EXPECT_EQ(call("vault_remove", rel_args("Cours/A")), "ok:true");
  EXPECT_FALSE(fs::exists(root_ / "Cours/A"));
  EXPECT_TRUE(fs::is_directory(root_ / "Cours"));
  EXPECT_EQ(read_all(outside_ / "secret.txt"), "secret");
}

TEST_F(VaultFilesTest, ReadingAFifoDoesNotHang) {
  fs::path fifo = root_ / "Cours" / "tube";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a fifo for reading normally waits for a writer, and here there is none. The call runs
  // on another thread so that a blocked read becomes a failure after five seconds and not a test
  // run that never ends.
  auto reply = std::async(std::launch::async, [&] { return call("vault_read", rel_args("Cours/tube")); });
  if (reply.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "vault_read blocked on a fifo";
    // Opening for writing without waiting succeeds only if a reader is there; closing it again
    // gives that reader an end of file. Without this, the get() below would wait forever on the
    // blocked thread.
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked reader go
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(reply.get(), "ok:[]");
}

TEST_F(VaultFilesTest, RetirerSiVideKeepsRealFiles) {
  // Fills a folder with what still counts as empty: the small files macOS leaves behind and
  // folders that hold nothing, at two levels.
  auto fill = [&](const fs::path& folder) {
    write_file(folder / "._a", "");
    write_file(folder / "Icon\r", "");
    write_file(folder / ".DS_Store", "");
    fs::create_directories(folder / "vide" / "plus-vide");
  };
  fill(root_ / "J");
  EXPECT_EQ(call("vault_retirer_si_vide", rel_args("J")), "ok:true");
  EXPECT_FALSE(fs::exists(root_ / "J"));

  // Each keeper adds a single thing to an otherwise removable folder, so a wrong "true" points to
  // the kind that was overlooked. The placeholder matters most: it looks like a hidden leftover
  // but stands for a real document.
  struct Keeper {
    const char* name;
    std::function<void(const fs::path&)> add;
  } keepers[] = {
      {"a real file", [&](const fs::path& p) { write_file(p / "notes.txt", "n"); }},
      {"a hidden file", [&](const fs::path& p) { write_file(p / ".cache", ""); }},
      {"a placeholder", [&](const fs::path& p) { write_file(p / ".b.pdf.icloud", ""); }},
      {"a link", [&](const fs::path& p) { fs::create_symlink("vide", p / "lien"); }},
      {"a real file deep down", [&](const fs::path& p) { write_file(p / "vide/plus-vide/x", ""); }},
  };
  for (const auto& k : keepers) {
    SCOPED_TRACE(k.name);
    fs::path k_dir = root_ / "K";
    fill(k_dir);
    k.add(k_dir);
    EXPECT_EQ(call("vault_retirer_si_vide", rel_args("K")), "ok:false");
    EXPECT_TRUE(fs::is_directory(k_dir));
    // Clears the folder, so that the next case starts with the filler and its own keeper only.
    fs::remove_all(k_dir);
  }
  write_file(root_ / "f.txt", "");
  EXPECT_EQ(call("vault_retirer_si_vide", rel_args("f.txt")), "ok:false");
  EXPECT_EQ(call("vault_retirer_si_vide", rel_args("none")), "ok:false");
  EXPECT_EQ(call("vault_retirer_si_vide", rel_args("Cours/vers-decks")), "ok:false");  // a link, not a folder
  EXPECT_TRUE(fs::is_directory(root_ / "Decks"));
}

TEST_F(VaultFilesTest, MoveToFreeNameThenPrune) {
  write_file(root_ / "Cours/A/a.pdf", "A");
  write_file(root_ / "Cours/A/.DS_Store", "");
  write_file(root_ / "Cours/B/a.pdf", "B1");
  write_file(root_ / "Cours/B/a-2.pdf", "B2");
  // a.pdf and a-2.pdf are taken, so the file becomes a-3.pdf: the number starts at 2 and goes
  // before the extension. The reply gives the name actually used, which the caller needs because
  // it can differ from the one asked.
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/A/a.pdf","to":"Cours/B/a.pdf"})"), "ok:\"Cours/B/a-3.pdf\"");
  EXPECT_EQ(read_all(root_ / "Cours/B/a-3.pdf"), "A");
  EXPECT_EQ(read_all(root_ / "Cours/B/a.pdf"), "B1");
  EXPECT_FALSE(fs::exists(root_ / "Cours/A"));  // held only .DS_Store

  // New folders are made; emptied ones go, up to but never a child of the root.
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/B/a-3.pdf","to":"Cours/C/D/a.pdf"})"), "ok:\"Cours/C/D/a.pdf\"");
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/C/D/a.pdf","to":"Decks/a.pdf"})"), "ok:\"Decks/a.pdf\"");
  // The move out of Cours/C/D emptied D, and removing D emptied C, so the pruning climbs more than
  // one level. Cours/B was still holding files and stays until its last one leaves.
  EXPECT_FALSE(fs::exists(root_ / "Cours/C"));
  EXPECT_TRUE(fs::exists(root_ / "Cours/B/a.pdf"));
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/B/a.pdf","to":"Decks/b.pdf"})"), "ok:\"Decks/b.pdf\"");
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/B/a-2.pdf","to":"Decks/c.pdf"})"), "ok:\"Decks/c.pdf\"");
  EXPECT_FALSE(fs::exists(root_ / "Cours/B"));
  EXPECT_TRUE(fs::is_directory(root_ / "Cours"));
  // Decks ends up empty but, a child of the root, stays.
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    EXPECT_EQ(call("vault_move", json{{"from", std::string("Decks/") + name}, {"to", std::string("Cours/") + name}}.dump()),
              "ok:" + json(std::string("Cours/") + name).dump());
  }
  write_file(root_ / "Decks/seul/d.json", "{}");
  EXPECT_EQ(call("vault_move", R"({"from":"Decks/seul/d.json","to":"Cours/d.json"})"), "ok:\"Cours/d.json\"");
  EXPECT_FALSE(fs::exists(root_ / "Decks/seul"));
  ASSERT_TRUE(fs::is_directory(root_ / "Decks"));
  EXPECT_TRUE(fs::is_empty(root_ / "Decks"));

  // A name without "." in a folder with one keeps its folder.
  write_file(root_ / "Cours/S1.2/notes", "1");
  write_file(root_ / "Cours/X/notes", "2");
  // The number goes into the last component only. Searching the whole path for a dot would split
  // S1.2 and send the file to another folder.
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/X/notes","to":"Cours/S1.2/notes"})"), "ok:\"Cours/S1.2/notes-2\"");
}

TEST_F(VaultFilesTest, MoveStaysPutWhenNothingWouldChange) {
  write_file(root_ / "Cours/T/a.pdf", "doc 1");
  write_file(root_ / "Cours/T/a-2.pdf", "doc 2");
  // The target name is taken, but by the very file being moved, so it must not be renamed to
  // a-2.pdf. The next call spells the same file in two ways: the paths are compared as places, and
  // the reply repeats "to" as it was written.
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/T/a.pdf","to":"Cours/T/a.pdf"})"), "ok:\"Cours/T/a.pdf\"");
  EXPECT_EQ(call("vault_move", R"({"from":"./Cours/T/a.pdf","to":"Cours//T/a.pdf"})"), "ok:\"Cours//T/a.pdf\"");
  // Two documents of one title: the second one already has the free name.
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/T/a-2.pdf","to":"Cours/T/a.pdf"})"), "ok:\"Cours/T/a-2.pdf\"");
  EXPECT_EQ(names_in(root_ / "Cours/T"), (std::vector<std::string>{"a-2.pdf", "a.pdf"}));
  EXPECT_EQ(read_all(root_ / "Cours/T/a.pdf"), "doc 1");

  EXPECT_EQ(call("vault_move", R"({"from":"Cours/none","to":"Cours/x"})"), "err:fichier introuvable : Cours/none");
  // A folder as source is answered like a missing file: this command moves single files.
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/T","to":"Cours/U"})"), "err:fichier introuvable : Cours/T");
}

TEST_F(VaultFilesTest, MoveWithNoFreeNameLeft) {
  write_file(root_ / "Cours/P/a.pdf", "");
  // Takes a.pdf and a-2.pdf to a-499.pdf. The name a-500.pdf is free, yet the move answers that it
  // found none: the search has an upper bound, and reaching it must leave the source where it was.
  for (int i = 2; i <= 499; ++i) write_file(root_ / "Cours/P" / ("a-" + std::to_string(i) + ".pdf"), "");
  write_file(root_ / "Cours/Q/a.pdf", "q");
  EXPECT_EQ(call("vault_move", R"({"from":"Cours/Q/a.pdf","to":"Cours/P/a.pdf"})"), "err:impossible de trouver un nom libre");
  EXPECT_EQ(read_all(root_ / "Cours/Q/a.pdf"), "q");
}

TEST_F(VaultFilesTest, ICloudPlaceholdersAreReportedAsArriving) {
  fs::path cloud = home_ / "icloud";
  // Both settings are changed after SetUp has opened the first vault, so the vault has to be
  // opened again below. TempHome has saved the two variables and puts them back. The database path
  // lies outside the iCloud folder, and its own folder is made beforehand.
  setenv("VELUNARA_ICLOUD_ESSAI", cloud.c_str(), 1);
  setenv("VELUNARA_BASE_ESSAI", (home_ / "base" / "velunara.db").c_str(), 1);
  fs::path vault = cloud / "coffre";
  fs::create_directories(vault);
  fs::create_directories(home_ / "base");
  auto opened = open(vault);
  ASSERT_EQ(opened.substr(0, 3), "ok:") << opened;
  write_file(vault / "Cours/A/.b.pdf.icloud", "");
  // The message names the document by its real name, b.pdf, and not by the placeholder found on
  // disk. It starts with a fixed marker, so a caller can tell "still arriving" from a real
  // failure.
  std::string arriving =
      "err:" + std::string(kICloudMarker) + " : " + (vault / "Cours/A/b.pdf").string() + " arrive d'iCloud";
  EXPECT_EQ(call("vault_read", rel_args("Cours/A/b.pdf")), arriving);
  EXPECT_EQ(call("vault_read_text", rel_args("Cours/A/b.pdf")), arriving);
  EXPECT_EQ(call("vault_exists", rel_args("Cours/A/b.pdf")), "ok:true");
  // Inside iCloud Drive a folder also counts as existing, unlike in the ordinary vault of the
  // other tests. A name with neither file nor placeholder is still plainly absent, as the last two
  // checks show.
  EXPECT_EQ(call("vault_exists", rel_args("Cours/A")), "ok:true");
  EXPECT_EQ(call("vault_exists", rel_args("Cours/A/c.pdf")), "ok:false");
  EXPECT_EQ(call("vault_read", rel_args("Cours/A/c.pdf")), "err:No such file or directory");
}

}  // namespace
}  // namespace velunara
