// The page's embedded files: the recognition engine ships inside the program
// (nothing to download at run time), and a missing engine file is a 404,
// never the page's index.html.
#include <gtest/gtest.h>

#include "shell/asset_table.h"

namespace velunara {
namespace {

TEST(PageFiles, CarryTheRecognitionEngineAndItsFrenchModel) {
  auto table = AssetTable::embedded();
  ASSERT_TRUE(table.ok()) << table.error();
  for (const char* path : {"/tesseract/worker.min.js", "/tesseract/tesseract-core-lstm.wasm.js",
                           "/tesseract/tesseract-core-simd-lstm.wasm.js",
                           "/tesseract/tesseract-core-relaxedsimd-lstm.wasm.js", "/tesseract/fra.traineddata.gz",
                           "/tesseract/LICENSE-tesseract.js.md", "/tesseract/LICENSE-tesseract.js-core.txt"}) {
    EXPECT_TRUE(table.value().contains(path)) << path;
  }
  // The model is served as the gzip file it is, not with a content encoding.
  auto model = table.value().read("/tesseract/fra.traineddata.gz");
  ASSERT_TRUE(model.has_value());
  ASSERT_GT(model->size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>((*model)[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>((*model)[1]), 0x8b);
  EXPECT_EQ(media_type("/tesseract/fra.traineddata.gz"), "application/gzip");
}

TEST(PageFiles, OnlyThePageRoutesFallBackToIndex) {
  struct Case {
    const char* path;
    bool index;
  } cases[] = {
      {"/flashcards", true},
      {"/cours/atelier", true},
      {"/tesseract/fra.traineddata", false},
      {"/tesseract/tesseract-core.wasm.js", false},
      {"/tesseract/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(falls_back_to_index(c.path), c.index) << c.path;
}

}  // namespace
}  // namespace velunara
