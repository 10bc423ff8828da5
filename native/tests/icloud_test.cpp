// The iCloud commands through the real command table, with a temporary
// container (VELUNARA_ICLOUD_ESSAI) and device-local database.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support.h"
#include "vault/icloud.h"

namespace velunara {
namespace {

using testing::TempHome;

// Cuts the "ok:" prefix and parses the rest. A bare "ok:", the reply of a command with nothing to
// return, gives a JSON null, since parsing an empty text would throw. The whole answer is printed
// when the prefix is wrong, so the command's own error shows in the log.
json ok_json(const std::string& answer) {
  EXPECT_EQ(answer.substr(0, 3), "ok:") << answer;
  return answer.size() > 3 ? json::parse(answer.substr(3)) : json();
}

// A file that cannot be opened reads as "", just like an empty one, so callers compare against
// non-empty contents or check existence separately.
std::string lire(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts with a vault open outside the container and one row in its database. SetUp only
// names the container and the local database; a test that needs something there beforehand writes
// it itself.
class ICloudTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    conteneur_ = home_ / "iCloud" / "Velunara";
    base_ = home_ / "local" / "velunara.db";
    // Both variables are set before the first command runs, so that no command looks at a real
    // container or a real local database.
    setenv("VELUNARA_ICLOUD_ESSAI", conteneur_.c_str(), 1);
    setenv("VELUNARA_BASE_ESSAI", base_.c_str(), 1);
    racine_ = home_ / "Coffre";
    fs::create_directories(racine_);
    ASSERT_EQ(call("vault_open", json{{"root", racine_.native()}}.dump()).substr(0, 3), "ok:");
    // db_exec answers with the number of rows changed: 0 for the table, 1 for the insert. The
    // value 7 is what the move test looks for again once the vault has changed place.
    ASSERT_EQ(call("db_exec", json{{"sql", "CREATE TABLE t(x)"}, {"params", json::array()}}.dump()), "ok:0");
    ASSERT_EQ(call("db_exec", json{{"sql", "INSERT INTO t VALUES (7)"}, {"params", json::array()}}.dump()), "ok:1");
  }
  // icloud_ops is global and outlives the test. Hooks left in place would reach the next test, and
  // one of them captures the fixture, which would be gone by then.
  void TearDown() override {
    icloud_ops = ICloudOps{};
    TempHome::TearDown();
  }
  json activer(const json& exclure = json::array()) { return ok_json(call("icloud_activer", json{{"exclure", exclure}}.dump())); }
  fs::path conteneur_, base_, racine_;
};

TEST_F(ICloudTest, WithoutContainer) {
  setenv("VELUNARA_ICLOUD_ESSAI", "", 1);
  json etat = ok_json(call("icloud_etat"));
  // Zeroed, and one byte longer than the length passed, so the name stays terminated even when
  // gethostname cuts it.
  char hote[256] = {};
  ::gethostname(hote, sizeof hote - 1);
  // The device name goes through dump() to be quoted and escaped before it is joined to the
  // expected text; an empty host name falls back to "Appareil".
  EXPECT_EQ(etat, json::parse(R"({"disponible":false,"conteneur":null,"actif":false,"donneesPresentes":false,"nomAppareil":)" +
                              json(hote[0] ? std::string(hote) : "Appareil").dump() + "}"));
  EXPECT_EQ(call("icloud_activer", "{}"), std::string("err:") + kICloudIndisponibleLong);
  EXPECT_TRUE(fs::exists(racine_ / "Cours"));  // nothing moved
}

// The container goes through four states: a lone .DS_Store, which makes it available but not
// filled; a course file; no course folder at all; then only a journal file, which counts as data
// by itself.
TEST_F(ICloudTest, DataPresentOnlyWithARealEntry) {
  write_file(conteneur_ / "Cours" / ".DS_Store", "x");
  json etat = ok_json(call("icloud_etat"));
  EXPECT_EQ(etat["conteneur"], conteneur_.native());
  EXPECT_TRUE(etat["disponible"].get<bool>());
  EXPECT_FALSE(etat["donneesPresentes"].get<bool>());
  write_file(conteneur_ / "Cours" / "L1" / "x.pdf", "x");
  EXPECT_TRUE(ok_json(call("icloud_etat"))["donneesPresentes"].get<bool>());
  fs::remove_all(conteneur_ / "Cours");
  write_file(conteneur_ / ".velunara" / "journal" / "mac" / "a.zst", "x");
  EXPECT_TRUE(ok_json(call("icloud_etat"))["donneesPresentes"].get<bool>());
}

// Sets one file per rule on the vault side and, for some, a rival in the container, then checks
// the report, the container, the database and what is left of the old vault.
TEST_F(ICloudTest, MoveCopiesCoursesAndKeepsTheDatabaseOnTheDevice) {
  write_file(racine_ / "Cours/A/x.pdf", "pareil");
  write_file(racine_ / "Cours/A/y.pdf", "le mien");
  write_file(racine_ / "Cours/A/z.pdf", "exclu");
  write_file(racine_ / "Cours/A/.cache", "caché");
  write_file(racine_ / "Cours/A/w.pdf", "attendu");
  // Documents is the older name of Cours and is merged into it: A/x.pdf meets the identical course
  // file and is counted as already there, while B/v.pdf arrives as Cours/B/v.pdf.
  write_file(racine_ / "Documents/A/x.pdf", "pareil");
  write_file(racine_ / "Documents/B/v.pdf", "ancien nom");
  write_file(racine_ / "Decks/Bio/deck.json", "{}");
  write_file(racine_ / "Decks/Bio/autre.json", "mien");
  write_file(racine_ / "_Images/i.png", "png");
  // The link leads to the folder that holds both the vault and the container, so a copy that
  // followed links would walk into its own source and destination.
  fs::create_directory_symlink(home_, racine_ / "Cours/A/lien");
  write_file(conteneur_ / "Cours/A/x.pdf", "pareil");
  write_file(conteneur_ / "Cours/A/y.pdf", "le leur");
  // The placeholder stands for w.pdf, whose bytes have yet to arrive: the name is taken, so the
  // vault's own w.pdf is not copied over it.
  write_file(conteneur_ / "Cours/A/.w.pdf.icloud", "");
  write_file(conteneur_ / "Decks/Bio/autre.json", "leur");

  // Only the first exclusion takes effect, being relative to the vault. The absolute one and the
  // one climbing out through ".." are ignored: w.pdf is still counted as already there, and y.pdf
  // is still copied.
  json r = activer({"Cours/A/z.pdf", (racine_ / "Cours/A/w.pdf").native(), "../Coffre/Cours/A/y.pdf"});
  // Copied: y-2.pdf (7 bytes), v.pdf (10), deck.json (2) and i.png (3), so 4 files and 22 bytes.
  // Already there: x.pdf from Cours and again from Documents, w.pdf through its placeholder, and
  // autre.json. The excluded z.pdf, the hidden file and the link are counted nowhere.
  EXPECT_EQ(r, json::parse(R"({"root":")" + conteneur_.native() + R"(","fichiers":4,"octets":)" +
                           std::to_string(7 + 10 + 2 + 3) + R"(,"dejaLa":4,"renommes":[{"de":"Cours/A/y.pdf","vers":"Cours/A/y-2.pdf"}]})"));
  EXPECT_EQ(lire(conteneur_ / "Cours/A/y-2.pdf"), "le mien");
  EXPECT_EQ(lire(conteneur_ / "Cours/A/y.pdf"), "le leur");
  EXPECT_EQ(lire(conteneur_ / "Cours/B/v.pdf"), "ancien nom");
  EXPECT_EQ(lire(conteneur_ / "Decks/Bio/autre.json"), "leur");  // decks keep the old rule
  EXPECT_EQ(lire(conteneur_ / "_Images/i.png"), "png");
  EXPECT_FALSE(fs::exists(conteneur_ / "Cours/A/z.pdf"));
  EXPECT_FALSE(fs::exists(conteneur_ / "Cours/A/.cache"));
  EXPECT_FALSE(fs::exists(conteneur_ / "Cours/A/w.pdf"));
  // symlink_status looks at the link itself; a plain exists() follows it and would miss a copied
  // link whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(conteneur_ / "Cours/A/lien")));
  EXPECT_TRUE(fs::is_directory(conteneur_ / ".velunara/journal"));

  // The open vault is now the container, over the device-local database.
  EXPECT_EQ(ok_json(call("vault_current")), conteneur_.native());
  EXPECT_EQ(ok_json(call("db_query", json{{"sql", "SELECT x FROM t"}, {"params", json::array()}}.dump())),
            json::parse(R"([{"x":7}])"));
  {
    // Opened apart from the application, read-only, to check the file on disk. stmt is declared
    // after db and so is destroyed first: a statement has to be finalized before its connection
    // closes.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(base_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    Db db(raw);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr);
    Statement stmt(st);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  }
  EXPECT_FALSE(fs::exists(conteneur_ / "velunara.db"));
  EXPECT_TRUE(ok_json(call("icloud_etat"))["actif"].get<bool>());

  // The old vault: folders set aside, the notice, its database kept.
  EXPECT_TRUE(fs::is_directory(racine_ / "Cours (ancienne copie, avant iCloud)"));
  EXPECT_TRUE(fs::is_directory(racine_ / "Documents (ancienne copie, avant iCloud)"));
  EXPECT_TRUE(fs::is_directory(racine_ / "Decks (ancienne copie, avant iCloud)"));
  // _Images is copied but keeps its name, unlike the three folders above.
  EXPECT_TRUE(fs::is_directory(racine_ / "_Images"));
  EXPECT_TRUE(fs::exists(racine_ / "velunara.db"));
  std::string avis = lire(racine_ / kFichierAvis);
  // The length pins the constant itself: a change to kTexteAvis would pass the comparison below
  // but not this line.
  EXPECT_EQ(avis.size(), 408u);
  EXPECT_EQ(avis, kTexteAvis);

  // A second move on a vault already in iCloud changes nothing.
  EXPECT_EQ(activer(), json::parse(R"({"root":")" + conteneur_.native() + R"(","fichiers":0,"octets":0,"dejaLa":0,"renommes":[]})"));
}

TEST_F(ICloudTest, OlderLocalBaseIsSetAsideAndOldCopiesAreNotRenamedAgain) {
  write_file(base_, "ancienne");
  // The -wal and -shm files belong to the old database. Left beside the new one under the same
  // name, SQLite would take them for its own.
  write_file(base_.native() + "-wal", "w");
  write_file(base_.native() + "-shm", "s");
  fs::create_directories(racine_ / "Cours (ancienne copie, avant iCloud)");
  // With Decks gone and the old copy of Cours already present, no folder is left to rename, which
  // is the case where no notice is written.
  fs::remove_all(racine_ / "Decks");
  activer();
  int mises_de_cote = 0;
  for (const auto& e : fs::directory_iterator(base_.parent_path())) {
    std::string nom = e.path().filename();
    if (nom.starts_with("velunara-avant-") && nom.ends_with(".db")) {
      ++mises_de_cote;
      EXPECT_EQ(lire(e.path()), "ancienne");
    }
  }
  EXPECT_EQ(mises_de_cote, 1);
  // The new database may have side files of its own, so their presence is allowed; only the old
  // contents must be gone.
  EXPECT_FALSE(fs::exists(base_.native() + "-wal") && lire(base_.native() + "-wal") == "w");
  EXPECT_FALSE(fs::exists(base_.native() + "-shm") && lire(base_.native() + "-shm") == "s");
  // Cours already had an old copy, nothing else to rename: no notice.
  EXPECT_TRUE(fs::is_directory(racine_ / "Cours"));
  EXPECT_FALSE(fs::exists(racine_ / kFichierAvis));
}

TEST_F(ICloudTest, ACopyFailingMidwayLeavesNoTruncatedFileAndTheRetryCompletes) {
  // Large enough to need more than one write: the first goes through and the second fails, which
  // leaves a partly written temporary to clean up.
  write_file(racine_ / "Cours/A/gros.pdf", std::string(300000, 'g'));
  static std::atomic<int> ecritures;
  // A static keeps its value when the test is repeated in one process, so it is reset here.
  ecritures = 0;
  icloud_ops.write = [](int fd, const void* data, size_t n) -> ssize_t {
    if (++ecritures > 1) {
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, data, n);
  };
  std::string echec = call("icloud_activer", "{}");
  // Only the head of the message is compared; the system's text for the error follows it.
  EXPECT_EQ(echec.rfind("err:copie de " + (racine_ / "Cours/A/gros.pdf").native() + " : ", 0), 0u) << echec;
  EXPECT_FALSE(fs::exists(conteneur_ / "Cours/A/gros.pdf"));
  EXPECT_FALSE(fs::exists(conteneur_ / "Cours/A/.gros.pdf.part"));
  EXPECT_EQ(ok_json(call("vault_current")), racine_.native());  // the old vault stays open
  icloud_ops.write = nullptr;
  json r = activer();
  EXPECT_EQ(r["fichiers"], 1);
  // Zero shows that the failed attempt left nothing the retry could take for a finished copy.
  EXPECT_EQ(r["dejaLa"], 0);
  EXPECT_EQ(fs::file_size(conteneur_ / "Cours/A/gros.pdf"), 300000u);
}

TEST_F(ICloudTest, WaitingForAFile) {
  // A fake clock: each sleep moves it on.
  static std::chrono::steady_clock::time_point horloge;
  static int sommes;
  horloge = std::chrono::steady_clock::time_point{};
  sommes = 0;
  icloud_ops.maintenant = [] { return horloge; };
  icloud_ops.dormir = [](std::chrono::milliseconds d) {
    horloge += d;
    ++sommes;
  };
  auto attendre = [&](const json& args) { return call("icloud_attendre", args.dump()); };
  // The 5000 seconds asked for are cut to 600, and 600,000 ms / 300 ms makes 2000 sleeps; no real
  // time passes.
  EXPECT_EQ(attendre({{"rel", "Cours/x.pdf"}, {"secondes", 5000}}), "ok:false");
  EXPECT_EQ(sommes, 2000);  // 600 s in steps of 300 ms
  sommes = 0;
  EXPECT_EQ(attendre({{"rel", "Cours/x.pdf"}}), "ok:false");
  EXPECT_EQ(sommes, 300);  // 90 s
  EXPECT_EQ(attendre({{"rel", "/etc/passwd"}}), "err:chemin absolu refusé : /etc/passwd");
  EXPECT_EQ(attendre({{"rel", "../x"}}), "err:remontée de dossier refusée : ../x");

  // A placeholder replaced by the file while waiting.
  write_file(racine_ / "Cours/.y.pdf.icloud", "");
  sommes = 0;
  // The file lands during the third sleep, so the check that follows finds it after 900 ms of the
  // 10 s allowed. The placeholder alone must not end the wait.
  icloud_ops.dormir = [this](std::chrono::milliseconds d) {
    horloge += d;
    if (++sommes == 3) {
      fs::remove(racine_ / "Cours/.y.pdf.icloud");
      write_file(racine_ / "Cours/y.pdf", "arrivé");
    }
  };
  EXPECT_EQ(attendre({{"rel", "Cours/y.pdf"}, {"secondes", 10}}), "ok:true");
  EXPECT_EQ(sommes, 3);
}

TEST_F(ICloudTest, PlaceholdersSizeAndNeutralReports) {
  write_file(racine_ / "Cours/A/a.pdf", "12345");
  write_file(racine_ / "Cours/A/.cache/b", "xx");
  write_file(racine_ / "Decks/D/deck.json", "{}");
  write_file(racine_ / "_Images/i.png", "png");
  write_file(home_ / "dehors" / "gros", std::string(1000, 'x'));
  fs::create_directory_symlink(home_ / "dehors", racine_ / "Cours/lien");
  fs::create_directory_symlink(racine_ / "Cours", racine_ / "Cours/A/boucle");
  // a.pdf (5), deck.json (2) and i.png (3) make 10 bytes. The hidden folder is skipped and the
  // links are not followed: "dehors" would add 1000 bytes, and "boucle" would lead back into Cours
  // without end.
  EXPECT_EQ(ok_json(call("vault_taille")), json::parse(R"({"fichiers":3,"octets":10})"));
  EXPECT_EQ(call("icloud_tout_telecharger"), "ok:0");  // outside iCloud Drive

  activer();
  write_file(conteneur_ / "Cours/.p.pdf.icloud", "");
  write_file(conteneur_ / ".velunara/journal/pc/.f.zst.icloud", "");
  write_file(conteneur_ / "Decks/.cache/.q.icloud", "");
  write_file(conteneur_ / "Cours/.icloud", "");  // too short to stand for a file
  // One placeholder each in Cours, in the journal and in a hidden folder of Decks: unlike the size
  // count, this walk does enter hidden folders.
  EXPECT_EQ(call("icloud_tout_telecharger"), "ok:3");
  EXPECT_EQ(ok_json(call("icloud_envois")),
            json::parse(R"({"envoyes":0,"enCours":0,"bloques":0,"octetsBloques":0,"quotaPlein":false,"journalBloque":false,"message":null,"exemples":[]})"));
  EXPECT_EQ(ok_json(call("icloud_progression")),
            json::parse(R"({"envoi":{"fait":0,"total":0},"reception":{"fait":0,"total":0},"mesure":false})"));
}

}  // namespace
}  // namespace velunara
