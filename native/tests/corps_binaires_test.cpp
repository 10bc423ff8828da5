// One-time addresses of binary bodies: each serves once, only its window,
// until it expires; a body of the wrong size or sent twice is refused and
// forgotten; a command naming a body writes it, and writes nothing when the
// body never arrived whole.
#include <gtest/gtest.h>

#include <fstream>

#include "app/corps_binaires.h"
#include "test_support.h"

namespace velunara {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Time moves only when a test changes now. The function given to the store holds a pointer to this
// object, so the clock must outlive the store and stay where it is; the tests declare it first for
// that reason.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  CorpsBinaires::Clock clock() {
    return [this] { return now; };
  }
};

TEST(CorpsBinaires, OutgoingBodyServesOnceItsOwnWindowUntilItExpires) {
  FakeClock t;
  CorpsBinaires store(60s, t.clock());
  std::string a = store.keep("main", "octets");
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, store.keep("main", "octets"));  // a fresh address each time
  EXPECT_EQ(store.take(a, "main"), std::optional<std::string>("octets"));
  EXPECT_EQ(store.take(a, "main"), std::nullopt);  // once

  std::string other = store.keep("main", "x");
  EXPECT_EQ(store.take(other, "fenetre-1"), std::nullopt);  // another window...
  EXPECT_EQ(store.take(other, "main"), std::nullopt);       // ...spends it

  std::string late = store.keep("main", "x");
  // 61 seconds against a lifetime of 60. The store sees the change through the pointer its clock
  // holds.
  t.now += 61s;
  EXPECT_EQ(store.take(late, "main"), std::nullopt);
  EXPECT_EQ(store.take("", "main"), std::nullopt);
}

TEST(CorpsBinaires, IncomingBodyOfTheWrongSizeOrSentTwiceIsRefusedAndForgotten) {
  struct Case {
    const char* name;
    std::string body;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"whole", "12345", nullptr},
      {"cut short", "123", "corps incomplet : 3 octets reçus, 5 annoncés"},
      {"longer than announced", "123456", "corps plus long qu'annoncé : 6 octets reçus, 5 annoncés"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so that the size checked at the end counts this body alone.
    CorpsBinaires store;
    std::string a = store.reserve("main", 5);
    // Asking for the announced size while the body is still awaited does not use up the address:
    // the receive that follows can succeed.
    EXPECT_EQ(store.expected(a, "main"), std::optional<uint64_t>(5));
    auto received = store.receive(a, "main", Bytes(c.body.begin(), c.body.end()));
    if (c.refusal) {
      ASSERT_FALSE(received);
      EXPECT_EQ(received.error(), c.refusal);
    } else {
      ASSERT_TRUE(received) << received.error();
    }
    auto taken = store.take_body(a);
    EXPECT_EQ(taken.ok(), c.refusal == nullptr);
    if (taken) EXPECT_EQ(std::string(taken->begin(), taken->end()), c.body);
    EXPECT_FALSE(store.take_body(a));  // never twice
    // Nothing is left in either outcome: a refused body was dropped on arrival, an accepted one
    // when it was taken.
    EXPECT_EQ(store.size(), 0u);
  }

  CorpsBinaires store;
  std::string a = store.reserve("main", 2);
  ASSERT_TRUE(store.receive(a, "main", Bytes{1, 2}));
  // Not a plain question once the body has arrived: expected then answers nullopt and also
  // discards the bytes already held.
  EXPECT_EQ(store.expected(a, "main"), std::nullopt);  // a second sending...
  EXPECT_FALSE(store.take_body(a));                    // ...drops the first body too
  std::string b = store.reserve("main", 2);
  EXPECT_EQ(store.expected(b, "fenetre-1"), std::nullopt);  // another window's sending
  // The owner is refused as well, because the question from the other window has spent the
  // address.
  EXPECT_FALSE(store.receive(b, "main", Bytes{1, 2}));
  std::string c = store.reserve("main", 2);
  EXPECT_FALSE(store.take_body(c));  // named before it arrived: spent
  EXPECT_FALSE(store.receive(c, "main", Bytes{1, 2}));
}

TEST(CorpsBinaires, ExpiresWhetherReservedOrReceived) {
  FakeClock t;
  CorpsBinaires store(10s, t.clock());
  std::string reserved = store.reserve("main", 1);
  std::string received = store.reserve("main", 1);
  ASSERT_TRUE(store.receive(received, "main", Bytes{1}));
  // One second past the lifetime of 10, for an address still waiting and for one whose body is
  // already held.
  t.now += 11s;
  EXPECT_EQ(store.expected(reserved, "main"), std::nullopt);
  EXPECT_FALSE(store.take_body(received));
  store.keep("fenetre-1", "a");
  store.forget_owner("fenetre-1");
  // Zero means that the expired entries are gone too, not only the body of the forgotten window.
  EXPECT_EQ(store.size(), 0u);
}

class BodyCommands : public testing::TempHome {
 protected:
  void SetUp() override {
    // The override replaces the set-up of the base class, so it has to call it itself, before
    // home_ is used.
    TempHome::SetUp();
    root_ = home_ / "coffre";
    fs::create_directories(root_);
    // rfind with position 0 can match only at the start, so a result of 0 means the answer begins
    // with ok: and anything else gives npos. A failed assertion here keeps the test body from
    // running.
    ASSERT_EQ(call("vault_open", json{{"root", root_.native()}}.dump()).rfind("ok:", 0), 0u);
  }
  fs::path root_;
};

TEST_F(BodyCommands, AByteArgumentTakesABodySentAheadOnceAndAPartialOneWritesNothing) {
  // The length is given because the first byte is zero: read as a C string, this would be empty.
  std::string bytes("\x00\x01\xff", 3);
  std::string a = corps_binaires().reserve("main", 3);
  ASSERT_TRUE(corps_binaires().receive(a, "main", Bytes(bytes.begin(), bytes.end())));
  // The double braces build a JSON object, so bytes holds {"corps": address} where a plain call
  // would hold an array of numbers.
  std::string args = json{{"rel", "Cours/f.bin"}, {"bytes", {{"corps", a}}}}.dump();
  EXPECT_EQ(call("vault_write", args).rfind("ok:", 0), 0u);
  std::ifstream in(root_ / "Cours/f.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  // Reading back gives the plain form, one number for each byte: \x00\x01\xff comes out as
  // [0,1,255].
  EXPECT_EQ(call("vault_read", json{{"rel", "Cours/f.bin"}}.dump()), "ok:[0,1,255]");

  // The same address again, and a body cut short: refused, nothing written.
  EXPECT_EQ(call("vault_write", json{{"rel", "Cours/g.bin"}, {"bytes", {{"corps", a}}}}.dump()),
            "err:invalid args `bytes` for command `vault_write`: corps introuvable : adresse inconnue, expirée ou "
            "déjà utilisée");
  std::string b = corps_binaires().reserve("main", 3);
  // Two bytes of the three announced: the refusal forgets the body, so the write below finds
  // nothing under this address.
  EXPECT_FALSE(corps_binaires().receive(b, "main", Bytes{1, 2}));
  EXPECT_EQ(call("vault_write", json{{"rel", "Cours/g.bin"}, {"bytes", {{"corps", b}}}}.dump()).rfind("err:", 0), 0u);
  // Covers both refused writes above, which name the same file.
  EXPECT_FALSE(fs::exists(root_ / "Cours/g.bin"));
  // Any other object is no byte form.
  EXPECT_EQ(call("vault_write", json{{"rel", "Cours/g.bin"}, {"bytes", {{"autre", 1}}}}.dump()),
            "err:invalid args `bytes` for command `vault_write`: invalid type: map, expected a sequence");
}

TEST_F(BodyCommands, AByteArgumentOfSeveralBodiesJoinsThemInOrderOrWritesNothing) {
  // Sends one whole body ahead and returns its address. EXPECT is used because a failed ASSERT
  // returns without a value, which a lambda returning a string does not allow.
  auto sent = [](std::string bytes) {
    std::string a = corps_binaires().reserve("main", bytes.size());
    EXPECT_TRUE(corps_binaires().receive(a, "main", Bytes(bytes.begin(), bytes.end())));
    return a;
  };
  std::string whole;
  json addresses = json::array();
  // Pieces of 2, 70000 and 1 bytes, each with its own content, so a wrong order or a lost piece
  // shows in the 70003 bytes compared below.
  for (std::string piece : {std::string("\x00\x01", 2), std::string(70'000, 'b'), std::string("\xff")}) {
    whole += piece;
    addresses.push_back(sent(piece));
  }
  EXPECT_EQ(call("vault_write", json{{"rel", "Cours/j.bin"}, {"bytes", {{"corps", addresses}}}}.dump()).rfind("ok:", 0),
            0u);
  std::ifstream in(root_ / "Cours/j.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), whole);

  // One body spent, cut short or never sent: refused, nothing written, and
  // the others named are spent too.
  std::string b = corps_binaires().reserve("main", 3);
  EXPECT_FALSE(corps_binaires().receive(b, "main", Bytes{1, 2}));
  // Three ways for the middle body to be missing: already spent by the join above, dropped for its
  // size, and reserved but not received.
  for (const json& second : {json(addresses[0]), json(b), json(corps_binaires().reserve("main", 1))}) {
    // Sent anew in each round, since a refused write spends the bodies named beside the missing
    // one.
    std::string first = sent("a");
    std::string third = sent("c");
    EXPECT_EQ(call("vault_write", json{{"rel", "Cours/k.bin"}, {"bytes", {{"corps", {first, second, third}}}}}.dump()),
              "err:invalid args `bytes` for command `vault_write`: corps introuvable : adresse inconnue, expirée ou "
              "déjà utilisée");
    EXPECT_FALSE(fs::exists(root_ / "Cours/k.bin"));
    EXPECT_FALSE(corps_binaires().take_body(first));
    EXPECT_FALSE(corps_binaires().take_body(third));
  }
  // An empty list, or one naming anything but addresses, is no byte form.
  for (const json& list : {json::array(), json{sent("a"), 1}}) {
    // The mixed list names a body that did arrive, so it is the number beside it that gets the
    // list refused.
    EXPECT_EQ(call("vault_write", json{{"rel", "Cours/k.bin"}, {"bytes", {{"corps", list}}}}.dump()).rfind("err:", 0), 0u);
  }
  EXPECT_FALSE(fs::exists(root_ / "Cours/k.bin"));
}

}  // namespace
}  // namespace velunara
