// zstd_decode and sqlite_query_file through the real command table: frames,
// garbage and the output cap; the path gate, read-only opening, the
// authorizer, one statement, and the time limit on a runaway view.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <zstd.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_support.h"
#include "vault/database.h"
#include "vault/fichiers_etrangers.h"

namespace velunara {
namespace {

std::string compresser(const std::string& texte) {
  std::string sortie(ZSTD_compressBound(texte.size()), '\0');
  size_t n = ZSTD_compress(sortie.data(), sortie.size(), texte.data(), texte.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  sortie.resize(n);
  return sortie;
}

std::span<const uint8_t> octets(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ZstdDecode, FramesGarbageAndCap) {
  EXPECT_EQ(zstd_decode(octets(compresser("premier ") + compresser("second"))).value(), "premier second");

  auto poubelle = zstd_decode(octets("pas du zstd du tout"));
  ASSERT_FALSE(poubelle);
  EXPECT_EQ(poubelle.error(), "décompression zstd échouée : Unknown frame descriptor");

  std::string tronque = compresser(std::string(100000, 'x'));
  tronque.resize(tronque.size() - 3);
  auto coupe = zstd_decode(octets(tronque));
  ASSERT_FALSE(coupe);
  EXPECT_EQ(coupe.error().rfind("décompression zstd échouée : ", 0), 0u) << coupe.error();

  // A few bytes that inflate past the cap are refused, however they are framed.
  std::string bombe = compresser(std::string(4 << 20, '\0'));
  EXPECT_LT(bombe.size(), 1024u);
  auto refus = zstd_decode(octets(bombe + bombe), 6 << 20);
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error(), "décompression zstd échouée : taille maximale dépassée");
  EXPECT_EQ(zstd_decode(octets(bombe), 6 << 20).value().size(), size_t{4} << 20);
}

class FichierSqlite : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    root_ = home_ / "coffre";
    fs::create_directories(root_ / ".import");
    std::string opened = call("vault_open", json{{"root", root_.native()}}.dump());
    ASSERT_EQ(opened.rfind("ok:", 0), 0u) << opened;
    creer(root_ / ".import/collection.sqlite");
  }
  static void creer(const fs::path& chemin) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(chemin.c_str(), &db), SQLITE_OK);
    const char* sql =
        "CREATE TABLE notes(id INTEGER PRIMARY KEY, flds TEXT, data BLOB);"
        "INSERT INTO notes VALUES (1, 'Recto' || char(31) || 'Verso', NULL), (2, 'Q', x'0102');"
        "CREATE VIEW boucle AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r;";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::string query(const std::string& rel, const std::string& sql, const std::string& params = "[]") {
    return call("sqlite_query_file", json{{"rel", rel}, {"sql", sql}, {"params", json::parse(params)}}.dump());
  }
  fs::path root_;
};

TEST_F(FichierSqlite, AnswersRowsAsDbQueryDoes) {
  EXPECT_EQ(query(".import/collection.sqlite", "SELECT id, flds, data FROM notes WHERE id >= ? ORDER BY id", "[1]"),
            "ok:[{\"data\":null,\"flds\":\"Recto\\u001fVerso\",\"id\":1},{\"data\":[1,2],\"flds\":\"Q\",\"id\":2}]");
}

TEST_F(FichierSqlite, RefusesWhatIsNotOneRead) {
  fs::path dehors = home_ / "dehors.sqlite";
  creer(dehors);
  fs::create_symlink(dehors, root_ / ".import/lien.sqlite");
  struct Cas {
    std::string rel, sql, attendu;
  } cas[] = {
      {"/etc/passwd", "SELECT 1", "err:chemin absolu refusé : /etc/passwd"},
      {"../dehors.sqlite", "SELECT 1", "err:remontée de dossier refusée : ../dehors.sqlite"},
      {".import/lien.sqlite", "SELECT 1", "err:lien hors du coffre refusé : .import/lien.sqlite"},
      {".import/collection.sqlite", "ATTACH DATABASE 'autre.sqlite' AS autre", "err:not authorized"},
      {".import/collection.sqlite", "DELETE FROM notes", "err:not authorized"},
      {".import/collection.sqlite", "PRAGMA writable_schema = 1", "err:not authorized"},
      {".import/collection.sqlite", "SELECT 1; DELETE FROM notes", ""},
  };
  for (const auto& c : cas) {
    std::string r = query(c.rel, c.sql);
    if (c.attendu.empty()) EXPECT_EQ(r.rfind("err:", 0), 0u) << c.sql << " → " << r;
    else EXPECT_EQ(r, c.attendu) << c.sql;
  }
  // Nothing was changed.
  EXPECT_EQ(query(".import/collection.sqlite", "SELECT count(*) AS n FROM notes"), "ok:[{\"n\":2}]");

  std::string absent = query(".import/absent.sqlite", "SELECT 1");
  EXPECT_EQ(absent.rfind("err:ouverture de " + (root_ / ".import/absent.sqlite").native() + " impossible : ", 0), 0u)
      << absent;
}

TEST_F(FichierSqlite, StopsARunawayViewAfterTheTimeLimit) {
  auto avant = page_sql_time_limit();
  set_page_sql_time_limit(std::chrono::milliseconds(200));
  std::string r = query(".import/collection.sqlite", "SELECT max(x) FROM boucle");
  set_page_sql_time_limit(avant);
  EXPECT_EQ(r, std::string("err:") + kPageSqlTooLong);
  // The vault is free again.
  EXPECT_EQ(query(".import/collection.sqlite", "SELECT 7 AS n"), "ok:[{\"n\":7}]");
}

class ZstdCommande : public testing::TempHome {};

TEST_F(ZstdCommande, NeedsNoVaultAndAnswersBytes) {
  std::string z = compresser("AB");
  json nombres = json::array();
  for (unsigned char c : z) nombres.push_back(c);
  EXPECT_EQ(call("zstd_decode", json{{"bytes", nombres}}.dump()), "ok:[65,66]");
  EXPECT_EQ(call("zstd_decode", R"({"bytes":[1,2,3,4]})"), "err:décompression zstd échouée : Unknown frame descriptor");
}

TEST(FichierSqliteSansCoffre, NeedsAnOpenVault) {
  Vault vault;
  auto r = sqlite_query_file(vault, "x.sqlite", "SELECT 1", json::array());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "vault non ouvert");
}

}  // namespace
}  // namespace velunara
