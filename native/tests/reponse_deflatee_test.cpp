// Byte replies deflated for the window: what the page inflates must be the
// very bytes, and a body that would not shrink enough goes as it is.
#include "app/reponse_deflatee.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace velunara {
namespace {

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Note-like text and small numbers, as a snapshot's text and number columns.
std::string repetitive(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) {
    s += "Quelle est la capitale de la région " + std::to_string(i % 97) + " ? ";
    s += std::string(reinterpret_cast<const char*>(&i), sizeof i);
  }
  s.resize(n);
  return s;
}

std::string inflated(const std::string& z, size_t size) {
  std::string out(size, '\0');
  uLongf n = size;
  int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()), z.size());
  if (rc != Z_OK || n != size) return "<inflate failed: " + std::to_string(rc) + ">";
  return out;
}

TEST(ReponseDeflatee, DeflatesOnlyWhatShrinksByAThirdAndInflatesBackToTheSameBytes) {
  struct Case {
    const char* name;
    std::string body;
    bool deflated;
  };
  const Case cases[] = {
      // Below the size judged by slices first, and above it.
      {"text, small", repetitive(100'000), true},
      {"text, large", repetitive(3'000'000), true},
      {"random, small", random_bytes(100'000, 1), false},
      {"random, large", random_bytes(3'000'000, 2), false},
      // Half random ids, half zeros: about half, kept deflated.
      {"half random", random_bytes(1'500'000, 3) + std::string(1'500'000, '\0'), true},
      // Four fifths random: about 0.8 of the bytes, not worth it.
      {"mostly random", random_bytes(2'400'000, 4) + std::string(600'000, '\0'), false},
  };
  for (const auto& c : cases) {
    auto z = deflater_si_utile(c.body);
    ASSERT_EQ(z.has_value(), c.deflated) << c.name;
    if (!z) continue;
    EXPECT_LE(z->size() * 3, c.body.size() * 2) << c.name;
    EXPECT_TRUE(inflated(*z, c.body.size()) == c.body) << c.name;
  }
}

}  // namespace
}  // namespace velunara
