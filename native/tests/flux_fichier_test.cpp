// The shell's file stream, read as WebKit reads it (8 KiB asynchronous reads
// on a main loop): each chunk after the first is read from the disk only once
// the stream's wait has let it, and the bytes come whole and in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "shell/flux_fichier.h"

namespace velunara {
namespace {

class FluxFichier : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velunara-flux-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    path_ = pattern;
    contenu_.resize(kFluxChunk * 2 + 1000);
    for (size_t i = 0; i < contenu_.size(); ++i) contenu_[i] = static_cast<char>(i * 7 + i / 4096);
    ASSERT_EQ(::write(fd, contenu_.data(), contenu_.size()), static_cast<ssize_t>(contenu_.size()));
    ::close(fd);
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  // One asynchronous read of 8 KiB; -2 when it has not finished after the
  // main loop ran dry (it waits for something).
  gssize lire(GInputStream* stream, std::string& recu) {
    struct Etat {
      gssize n = -2;
      GError* error = nullptr;
    } etat;
    char buffer[8192];
    g_input_stream_read_async(
        stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* e = static_cast<Etat*>(data);
          e->n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &e->error);
        },
        &etat);
    // Worker-thread reads come back through the main loop: give them time.
    for (int i = 0; i < 2000 && etat.n == -2; ++i) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    }
    if (etat.n == -2) {
      ADD_FAILURE() << "a read never answered";
      return -2;
    }
    if (etat.n > 0) recu.append(buffer, static_cast<size_t>(etat.n));
    g_clear_error(&etat.error);
    return etat.n;
  }

  std::string path_, contenu_;
};

TEST_F(FluxFichier, TheNextChunkIsReadOnlyOnceTheWaitLetsIt) {
  int attentes = 0;
  bool immediat = false;
  std::function<void()> reprendre;
  GInputStream* stream = flux_fichier_new(::open(path_.c_str(), O_RDONLY | O_CLOEXEC), 0, contenu_.size(),
                                          [&](std::function<void()> suite) {
                                            ++attentes;
                                            if (immediat) suite();
                                            else reprendre = std::move(suite);
                                          });
  std::string recu;
  // The first chunk is read without waiting, and served whole from memory.
  while (recu.size() < kFluxChunk) ASSERT_GT(lire(stream, recu), 0);
  EXPECT_EQ(flux_fichier_lectures(stream), 1u);
  EXPECT_EQ(attentes, 0);

  // The chunk is taken: the next read waits, and the disk is not touched.
  char buffer[8192];
  gssize n = -2;
  g_input_stream_read_async(
      stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        *static_cast<gssize*>(data) = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
      },
      &n);
  for (int i = 0; i < 200; ++i) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
  EXPECT_EQ(attentes, 1);
  EXPECT_EQ(n, -2);
  EXPECT_EQ(flux_fichier_lectures(stream), 1u);

  // Let go: the chunk is read and the read answers.
  ASSERT_TRUE(reprendre);
  reprendre();
  for (int i = 0; i < 2000 && n == -2; ++i) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
  ASSERT_GT(n, 0);
  recu.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(flux_fichier_lectures(stream), 2u);

  // And so on to the end, one wait per chunk, each let go at once.
  immediat = true;
  for (gssize m; (m = lire(stream, recu)) != 0;) ASSERT_GT(m, 0);
  EXPECT_EQ(recu, contenu_);
  EXPECT_EQ(attentes, 2);
  EXPECT_EQ(flux_fichier_lectures(stream), 3u);
  g_object_unref(stream);
}

}  // namespace
}  // namespace velunara
