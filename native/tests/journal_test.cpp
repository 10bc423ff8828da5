// The journal commands through the real command table, on a temporary vault.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "test_support.h"
#include "vault/atomic_write.h"
#include "vault/journal.h"

namespace velunara {
namespace {

using testing::TempHome;

// Each test gets its own open vault. The helpers return the raw reply, "ok:" or "err:" included,
// so that tests can compare error texts word for word.
class JournalTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    root_ = home_ / "Coffre";
    fs::create_directories(root_);
    open_vault();
  }
  // Kept apart from SetUp because a test may point root_ elsewhere and open again; dir() follows
  // root_ and so moves with it.
  void open_vault() {
    ASSERT_EQ(call("vault_open", json{{"root", root_.native()}}.dump()).substr(0, 3), "ok:");
  }
  fs::path dir(const std::string& appareil) const { return root_ / ".velunara" / "journal" / appareil; }
  std::string ecrire(const std::string& appareil, const std::string& nom, const std::string& texte) {
    return call("journal_ecrire", json{{"appareil", appareil}, {"nom", nom}, {"texte", texte}}.dump());
  }
  std::string lire(const std::string& appareil, const std::string& nom, bool conteneur = false) {
    return call("journal_lire", json{{"appareil", appareil}, {"nom", nom}, {"conteneur", conteneur}}.dump());
  }
  // Runs a shell command and returns its standard output, NUL bytes included. The command goes
  // through the shell, hence the quotes callers put around paths. If popen fails the result is
  // empty.
  static std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) ::pclose(p);
    return out;
  }
  fs::path root_;
};

TEST_F(JournalTest, NameRule) {
  // The longest accepted name has 120 characters; one more is refused in the table below.
  const std::string longest(120, 'a');
  struct Case {
    std::string nom;
    bool accepted;
  } cases[] = {
      {longest, true},     {"20261214T211500123Z-k3v9q0-0.zst", true}, {"a_B-9.zst", true},
      {longest + "a", false}, {".cache.zst", false}, {"a/b.zst", false}, {"a b.zst", false}, {"", false},
      {"..", false},       {"é.zst", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(nom_sur(c.nom), c.accepted);
    // Both as a device folder and as a file name.
    EXPECT_EQ(ecrire(c.nom, "f.zst", "{}"), c.accepted ? "ok:null" : "err:nom de journal refusé : " + c.nom);
    EXPECT_EQ(ecrire("mac", c.nom, "{}"), c.accepted ? "ok:null" : "err:nom de journal refusé : " + c.nom);
  }
  // Nothing refused reached the disk.
  EXPECT_FALSE(fs::exists(root_ / ".velunara" / "journal" / "a"));
  EXPECT_FALSE(fs::exists(dir("mac") / "a"));
}

// A vault without a journal folder is an ordinary state: each command gives its empty result, not
// an error. The empty fingerprint is still a JSON string, hence the two quotes.
TEST_F(JournalTest, NeverReplicatedVaultListsNothing) {
  EXPECT_EQ(call("journal_lister"), "ok:[]");
  EXPECT_EQ(call("journal_empreinte"), "ok:\"\"");
  EXPECT_EQ(call("journal_supprimer", R"({"appareil":"mac","noms":["a.zst"]})"), "ok:0");
}

TEST_F(JournalTest, WriteIsPlainZstdAndLeavesNoTemporary) {
  std::string texte = R"({"v":1,"appareil":"mac","nom":"Mac","ecrit":"x","ops":["é"]})";
  ASSERT_EQ(ecrire("mac", "a.zst", texte), "ok:null");
  ASSERT_EQ(ecrire("mac", "a.zst", texte + " "), "ok:null");  // replaced whole
  std::vector<std::string> names;
  // directory_iterator also returns hidden names, so a leftover .part file would show up in the
  // list.
  for (const auto& e : fs::directory_iterator(dir("mac"))) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"a.zst"});
  // Decompressed by the command line tool, not by our own reader, so a mistake shared by our
  // writer and reader could not hide here.
  EXPECT_EQ(run("zstd -dc '" + (dir("mac") / "a.zst").native() + "'"), texte + " ");
  EXPECT_EQ(lire("mac", "a.zst"), "ok:" + json(texte + " ").dump());

  // A file made by the zstd tool reads back as its text.
  std::ofstream(home_ / "src.json") << "{\"v\":1}";
  // The temporary ofstream above is closed at the end of its statement, so the tool finds the
  // whole text on disk.
  run("zstd -q -3 -o '" + (dir("mac") / "b.zst").native() + "' '" + (home_ / "src.json").native() + "'");
  EXPECT_EQ(lire("mac", "b.zst"), "ok:\"{\\\"v\\\":1}\"");
}

TEST_F(JournalTest, ReadTextIsTheJsonStringOfTheText) {
  std::string controles;
  // The 32 control characters from 0x00 to 0x1F, which JSON forbids unescaped in a string. The
  // first is a NUL, so the text must be carried with its length.
  for (int c = 0; c < 0x20; ++c) controles.push_back(static_cast<char>(c));
  // The last case has escapes at the start, in the middle and at the end, with 5000 plain
  // characters between them, for a reader that copies long runs at once.
  const std::string cases[] = {
      "",
      "\"",
      "\\",
      controles,
      "\x7f",
      R"({"v":1,"ops":[{"t":"put","row":{"id":"a\"b","t":"x\\y"}}]})",
      "é𝄞 \"début\" et fin\\",
      "\n" + std::string(5000, 'a') + "\t\"" + std::string(5000, 'z') + "\u0001",
  };
  int n = 0;
  for (const auto& texte : cases) {
    SCOPED_TRACE(n);
    const std::string nom = "t" + std::to_string(n++) + ".zst";
    ASSERT_EQ(ecrire("mac", nom, texte), "ok:null");
    const std::string lu = lire("mac", nom);
    // Compared byte for byte with the library's own escaping, then parsed back below to show that
    // the text itself survives.
    EXPECT_EQ(lu, "ok:" + json(texte).dump());
    EXPECT_EQ(json::parse(lu.substr(3)).get<std::string>(), texte);
  }
}

// Replaces the global rename hook for one scope. The previous function is saved before the new one
// is set and comes back in the destructor, even if the test leaves early. Fn is a plain function
// pointer, so the lambda given may not capture.
struct RenameAtSwap {
  using Fn = int (*)(int, const char*, int, const char*);
  explicit RenameAtSwap(Fn fn) : saved(atomic_write_ops.renameat) { atomic_write_ops.renameat = fn; }
  ~RenameAtSwap() { atomic_write_ops.renameat = saved; }
  Fn saved;
};

// The new text is written to a temporary and only the rename puts it in place. When that step
// fails, the old file is still whole and the temporary has to be removed.
TEST_F(JournalTest, FailedRenameKeepsTheOldFileAndNoTemporary) {
  ASSERT_EQ(ecrire("mac", "a.zst", "ancien"), "ok:null");
  {
    RenameAtSwap broken([](int, const char*, int, const char*) {
      errno = EIO;
      return -1;
    });
    EXPECT_EQ(ecrire("mac", "a.zst", "nouveau"), "err:Input/output error");
  }
  EXPECT_FALSE(fs::exists(dir("mac") / ".a.zst.part"));
  EXPECT_EQ(lire("mac", "a.zst"), "ok:\"ancien\"");
}

// Folder "pc" mixes what is listed with what is not. a.zst and presence.zst are ready; b.zst is
// known only by its placeholder and dossier.zst is a directory, so both are listed as not ready;
// the temporary, the other extensions and the link are left out.
TEST_F(JournalTest, ListingKeepsOnlyJournalFilesAndNoLinks) {
  write_file(dir("pc") / ".x.zst.part", "temp");
  write_file(dir("pc") / "notes.txt", "n");
  write_file(dir("pc") / ".photo.jpg.icloud", "p");
  write_file(dir("pc") / ".b.zst.icloud", "p");
  write_file(dir("pc") / "a.zst", "a");
  write_file(dir("pc") / "presence.zst", "p");
  fs::create_directories(dir("pc") / "dossier.zst");
  // A linked file, and a linked device folder pointing out of the vault.
  write_file(home_ / "dehors" / "c.zst", "secret");
  fs::create_symlink(home_ / "dehors" / "c.zst", dir("pc") / "c.zst");
  // Passing through this link would reach files outside the vault, so it is neither listed as a
  // device nor accepted by name.
  fs::create_symlink(home_ / "dehors", dir("lien"));
  write_file(dir("Amac") / "z.zst", "z");
  write_file(dir(".cache") / "z.zst", "z");
  // A plain file where device folders are expected; it is skipped.
  write_file(root_ / ".velunara" / "journal" / "fichier", "f");

  json liste = json::parse(call("journal_lister").substr(3));
  EXPECT_EQ(liste, json::parse(R"([
    {"appareil":"Amac","fichiers":[{"nom":"z.zst","pret":true}]},
    {"appareil":"pc","fichiers":[{"nom":"a.zst","pret":true},{"nom":"b.zst","pret":false},
                                  {"nom":"dossier.zst","pret":false},{"nom":"presence.zst","pret":true}]}
  ])"));

  // Named directly, links are refused rather than followed.
  EXPECT_EQ(lire("pc", "c.zst"), "err:lien refusé dans le journal : .velunara/journal/pc/c.zst");
  // The message names the first link met on the path: here the device folder, above the file
  // itself.
  EXPECT_EQ(lire("lien", "c.zst"), "err:lien refusé dans le journal : .velunara/journal/lien");
  EXPECT_EQ(ecrire("lien", "d.zst", "x"), "err:lien refusé dans le journal : .velunara/journal/lien");
  EXPECT_FALSE(fs::exists(home_ / "dehors" / "d.zst"));
  EXPECT_EQ(call("journal_supprimer", R"({"appareil":"lien","noms":["c.zst"]})"),
            "err:lien refusé dans le journal : .velunara/journal/lien");
  EXPECT_TRUE(fs::exists(home_ / "dehors" / "c.zst"));
  // Deleting a linked file removes the link, never its target.
  EXPECT_EQ(call("journal_supprimer", R"({"appareil":"pc","noms":["c.zst"]})"), "ok:1");
  EXPECT_TRUE(fs::exists(home_ / "dehors" / "c.zst"));
}

// The same placeholder gives two answers: outside iCloud nothing will ever fetch the file, so it
// is simply absent; inside, the error says that it is on its way and gives its final path, not the
// placeholder's.
TEST_F(JournalTest, PlaceholderIsStillArrivingOnlyInICloud) {
  write_file(dir("pc") / ".b.zst.icloud", "p");
  EXPECT_EQ(lire("pc", "b.zst"), "err:No such file or directory");

  fs::path icloud = home_ / "iCloud";
  setenv("VELUNARA_ICLOUD_ESSAI", icloud.c_str(), 1);
  setenv("VELUNARA_BASE_ESSAI", (home_ / "local.db").c_str(), 1);
  fs::path ailleurs = icloud / ".velunara" / "journal" / "pc";
  write_file(ailleurs / ".b.zst.icloud", "p");
  // In the container, read without moving the vault there.
  EXPECT_EQ(lire("pc", "b.zst", true),
            "err:ICLOUD_EN_TELECHARGEMENT : " + (ailleurs / "b.zst").native() + " arrive d'iCloud");
  // Being in the container is not enough: without a placeholder the file is absent there too.
  EXPECT_EQ(lire("pc", "absent.zst", true), "err:No such file or directory");

  // The vault itself now lies under the iCloud folder, so the default read, without the container
  // flag, also reports the file as arriving.
  root_ = icloud / "Velunara";
  fs::create_directories(root_);
  open_vault();
  write_file(dir("pc") / ".b.zst.icloud", "p");
  EXPECT_EQ(lire("pc", "b.zst"),
            "err:ICLOUD_EN_TELECHARGEMENT : " + (dir("pc") / "b.zst").native() + " arrive d'iCloud");

  unsetenv("VELUNARA_ICLOUD_ESSAI");
  // The folder is still on disk, but without the variable the container is unavailable, and both
  // commands say so instead of falling back to the open vault.
  EXPECT_EQ(lire("pc", "b.zst", true), "err:iCloud n'est pas disponible");
  EXPECT_EQ(call("journal_lister", R"({"conteneur":true})"), "err:iCloud n'est pas disponible");
}

TEST_F(JournalTest, DeleteChecksEveryNameFirst) {
  ASSERT_EQ(ecrire("mac", "a.zst", "a"), "ok:null");
  ASSERT_EQ(ecrire("mac", "b.zst", "b"), "ok:null");
  // The valid name comes first in the list, so a command that deleted as it checked would already
  // have removed a.zst. The second path does lead to an existing file: it is refused for its form.
  EXPECT_EQ(call("journal_supprimer", R"({"appareil":"mac","noms":["a.zst","../mac/b.zst"]})"),
            "err:nom de journal refusé : ../mac/b.zst");
  EXPECT_TRUE(fs::exists(dir("mac") / "a.zst"));
  // A name that is already gone is no error and is not counted, hence 1 for two names.
  EXPECT_EQ(call("journal_supprimer", R"({"appareil":"mac","noms":["a.zst","parti.zst"]})"), "ok:1");
  EXPECT_FALSE(fs::exists(dir("mac") / "a.zst"));
  EXPECT_TRUE(fs::exists(dir("mac") / "b.zst"));
}

TEST_F(JournalTest, FingerprintFollowsOtherDevicesOnly) {
  ASSERT_EQ(ecrire("moi", "a.zst", "a"), "ok:null");
  ASSERT_EQ(ecrire("pc", "a.zst", "a"), "ok:null");
  std::string avant = call("journal_empreinte", R"({"moi":"moi"})");
  // Seven characters: the "ok:" prefix, the opening quote and "pc:", so the other device's folder
  // comes first and our own is left out.
  ASSERT_EQ(avant.substr(0, 7), "ok:\"pc:");
  EXPECT_EQ(avant.find("moi:"), std::string::npos);
  // Our own writes never change it; another device's do.
  ASSERT_EQ(ecrire("moi", "b.zst", "b"), "ok:null");
  EXPECT_EQ(call("journal_empreinte", R"({"moi":"moi"})"), avant);
  // The folder's time is moved by a full second instead of adding a file, because two writes close
  // together could get the same time from the file system.
  fs::last_write_time(dir("pc"), fs::last_write_time(dir("pc")) + std::chrono::seconds(1));
  EXPECT_NE(call("journal_empreinte", R"({"moi":"moi"})"), avant);
  // Without `moi`, every folder counts, sorted.
  std::string tout = json::parse(call("journal_empreinte").substr(3)).get<std::string>();
  EXPECT_EQ(tout.substr(0, 4), "moi:");
  // Entries are joined by "|", so "pc" follows "moi" in sorted order.
  EXPECT_NE(tout.find("|pc:"), std::string::npos);
}

TEST_F(JournalTest, DamagedBodiesFailCleanly) {
  write_file(dir("pc") / "paszstd.zst", "{\"v\":1}");
  EXPECT_EQ(lire("pc", "paszstd.zst"), "err:Unknown frame descriptor");
  // Compressed directly, not through ecrire, so that the bytes can be cut or made invalid before
  // they reach the disk.
  auto octets = compresser_journal(std::string(5000, 'x'));
  write_file(dir("pc") / "coupe.zst", std::string(octets.begin(), octets.begin() + octets.size() / 2));
  EXPECT_EQ(lire("pc", "coupe.zst"), "err:fichier de journal tronqué : coupe.zst");
  write_file(dir("pc") / "vide.zst", "");
  EXPECT_EQ(lire("pc", "vide.zst"), "err:fichier de journal tronqué : vide.zst");
  // 0xE9 alone is not UTF-8: it announces a sequence of three bytes. It could not go through the
  // command's JSON arguments, which must be UTF-8 themselves.
  auto latin1 = compresser_journal("caf\xe9");
  write_file(dir("pc") / "latin1.zst", std::string(latin1.begin(), latin1.end()));
  EXPECT_EQ(lire("pc", "latin1.zst"), "err:stream did not contain valid UTF-8");

  // A few kilobytes that would inflate past the cap: streamed, then refused.
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> ctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  std::string bombe;
  std::vector<char> zeros(1 << 20, 0), out(ZSTD_CStreamOutSize());
  // The bounds are inclusive: with a cap of N MiB, blocks 0 to N make N + 1 MiB of zeros, just
  // past it. Fed as a stream, the frame does not announce its full size, so the reader finds out
  // only while decompressing.
  for (size_t i = 0; i <= (kJournalMaxTexte >> 20); ++i) {
    ZSTD_inBuffer in{zeros.data(), zeros.size(), 0};
    bool last = i == (kJournalMaxTexte >> 20);
    size_t reste;
    // One call may not take the whole input or empty the output. Middle blocks repeat until their
    // input is used up; the last one repeats until zstd returns 0, meaning that the frame is
    // finished and flushed.
    do {
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      reste = ZSTD_compressStream2(ctx.get(), &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      bombe.append(out.data(), o.pos);
    } while (last ? reste != 0 : in.pos < in.size);
  }
  // Keeps the case meaningful: the file on disk is small, so its own size cannot be the reason it
  // is refused.
  ASSERT_LT(bombe.size(), size_t{1} << 20);
  write_file(dir("pc") / "bombe.zst", bombe);
  EXPECT_EQ(lire("pc", "bombe.zst"), "err:fichier de journal trop gros une fois décompressé : bombe.zst");
}

TEST_F(JournalTest, AFlippedBitNeverReadsAsAnotherText) {
  std::string texte = R"({"v":1,"appareil":"pc","nom":"PC","ecrit":"2026-12-17T10:00:00.000Z","ops":[)";
  for (int i = 0; i < 4; ++i) {
    texte += R"({"t":"put","table":"exams","row":{"id":"e)" + std::to_string(i) +
             R"(","title":"Partiel de biochimie","updated_at":"2026-12-17T10:00:00.00)" + std::to_string(i) +
             R"(Z"},"at":1797501600000},)";
  }
  texte += R"({"t":"del","table":"exams","id":"e9","at":1797501600009}]})";
  ASSERT_EQ(ecrire("pc", "a.zst", texte), "ok:null");
  std::ifstream fichier(dir("pc") / "a.zst", std::ios::binary);
  // The extra parentheses make this a variable; without them it would declare a function. The
  // stream iterators copy raw bytes and skip no white space.
  std::string octets((std::istreambuf_iterator<char>(fichier)), std::istreambuf_iterator<char>());
  ASSERT_EQ(lire("pc", "a.zst"), "ok:" + json(texte).dump());
  int refusees = 0;
  // Goes through each bit of the file, header and checksum included. Bit 13, for example, is in
  // byte 1 under the mask 1 << 5. Each round starts again from the intact bytes, so exactly one
  // bit differs.
  for (size_t bit = 0; bit < octets.size() * 8; ++bit) {
    std::string abime = octets;
    abime[bit / 8] = static_cast<char>(abime[bit / 8] ^ (1 << (bit % 8)));
    write_file(dir("pc") / "b.zst", abime);
    std::string lu = lire("pc", "b.zst");
    if (lu.rfind("err:", 0) == 0) {
      ++refusees;
      continue;
    }
    // Read at all, it is the text that was written (a flip in a field the decoder ignores).
    EXPECT_EQ(lu, "ok:" + json(texte).dump()) << "bit " << bit;
  }
  // Guards the loop itself: if no damaged file were refused, the flips would not be reaching the
  // reader.
  EXPECT_GT(refusees, 0);

  // A file written before the checksum, without one, is still read.
  std::vector<char> sans(ZSTD_compressBound(texte.size()));
  // ZSTD_compressBound gives the worst-case size, so the buffer cannot be too small; only the
  // first n bytes are the frame. The simple call adds no checksum by default.
  size_t n = ZSTD_compress(sans.data(), sans.size(), texte.data(), texte.size(), 3);
  ASSERT_FALSE(ZSTD_isError(n));
  write_file(dir("pc") / "ancien.zst", std::string(sans.data(), n));
  EXPECT_EQ(lire("pc", "ancien.zst"), "ok:" + json(texte).dump());
}

// Calls racine_journal directly with an empty Vault, because SetUp has already opened one behind
// the command table.
TEST_F(JournalTest, NoVaultOpen) {
  Vault empty;
  auto r = racine_journal(empty, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "vault non ouvert");
}

}  // namespace
}  // namespace velunara
