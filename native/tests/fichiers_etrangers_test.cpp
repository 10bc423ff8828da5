// zstd_decode through the real command table: frames, garbage and the
// output cap.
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

// Reading another program's SQLite file by path is not a command: the page
// reads Anki collections with its own engine, and a second door to SQLite by
// path would need every guard of the vault's connections again.
class SansRequeteSurFichier : public testing::TempHome {};

TEST_F(SansRequeteSurFichier, TheCommandIsNotThere) {
  fs::path root = home_ / "coffre";
  fs::create_directories(root);
  ASSERT_EQ(call("vault_open", json{{"root", root.native()}}.dump()).rfind("ok:", 0), 0u);
  EXPECT_EQ(call("sqlite_query_file", R"({"rel":"velunara.db","sql":"SELECT fts3_tokenizer('simple') AS p","params":[]})"),
            "err:" + not_found_text("sqlite_query_file"));
}

class ZstdCommande : public testing::TempHome {};

TEST_F(ZstdCommande, NeedsNoVaultAndAnswersBytes) {
  std::string z = compresser("AB");
  json nombres = json::array();
  for (unsigned char c : z) nombres.push_back(c);
  EXPECT_EQ(call("zstd_decode", json{{"bytes", nombres}}.dump()), "ok:[65,66]");
  EXPECT_EQ(call("zstd_decode", R"({"bytes":[1,2,3,4]})"), "err:décompression zstd échouée : Unknown frame descriptor");
}

}  // namespace
}  // namespace velunara
