/*
 * Exercises the path a request takes, from raw text line to command answer, plus the thread pool
 * that can run commands. Small commands with known outputs go into their own table, and a
 * dispatcher decodes the JSON arguments, calls them and hands back an outcome that is compared as
 * exact text. The request splitter is tested apart from dispatch, on lines whose strings contain
 * braces and escaped quotes. The executor tests check task order and idle runs with real threads
 * and short waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/request_line.h"
#include "test_support.h"

namespace velunara {
namespace {

// Answers with the count and the last byte, so [1,2,255] gives 3:255. RawJson carries the text
// unquoted, unlike the "ab" of t_two. The empty check is needed because back() on an empty vector
// is undefined.
Outcome echo_bytes(Context&, Bytes bytes) {
  return RawJson{std::to_string(bytes.size()) + ":" + (bytes.empty() ? "" : std::to_string(bytes.back()))};
}
Outcome echo_optional(Context&, std::optional<bool> flag, std::optional<uint64_t> n) {
  return reply(json::array({flag ? json(*flag) : json(nullptr), n ? json(*n) : json(nullptr)}));
}
Outcome two_texts(Context&, std::string a, std::string b) { return reply(a + b); }

class DispatchTest : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    extra_.add(command<Bytes>("t_bytes", Runs::kMain, {"bytes"}, &echo_bytes));
    extra_.add(command<std::optional<bool>, std::optional<uint64_t>>("t_opt", Runs::kTask, {"conteneur", "secondes"},
                                                                       &echo_optional));
    extra_.add(command<std::string, std::string>("t_two", Runs::kMain, {"from", "to"}, &two_texts));
    // Both executor arguments are the same inline_, so kMain and kTask commands go through one
    // executor here.
    test_dispatcher_ = std::make_unique<Dispatcher>(extra_, Context{vault_, *app_}, inline_, inline_);
  }
  // The answer is read as soon as dispatch returns, so the callback must have run by then;
  // otherwise "unanswered" remains and the comparison fails. The callback holds a reference to a
  // local and must not outlive this call.
  std::string run(const std::string& name, const std::string& args) {
    std::string answer = "unanswered";
    bool found = test_dispatcher_->dispatch(name, args, [&](Outcome o) { answer = o ? o->text : "err:" + o.error(); });
    return found ? answer : "err:" + not_found_text(name);
  }
  // Declared before the dispatcher, so it is destroyed after it.
  CommandTable extra_;
  std::unique_ptr<Dispatcher> test_dispatcher_;
};

TEST_F(DispatchTest, RefusalTextsAndOrder) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;
  } cases[] = {
      {"t_two", R"({"from":"a","to":"b"})", "\"ab\""},
      {"t_two", R"({"to":"b"})", "err:command t_two missing required key from"},
      // Decoding stops at the first failing key, in parameter order.
      {"t_two", R"({"from":null})", "err:invalid args `from` for command `t_two`: invalid type: null, expected a string"},
      {"t_two", R"({"from":3,"to":4})", "err:invalid args `from` for command `t_two`: invalid type: integer `3`, expected a string"},
      {"T_TWO", R"({})", "err:Command T_TWO not found"},
      {"t_bytes", R"({"bytes":[1,2,255]})", "3:255"},
      {"t_bytes", R"({"bytes":[]})", "0:"},
      {"t_bytes", R"({"bytes":[1,256]})", "err:invalid args `bytes` for command `t_bytes`: invalid value: integer `256`, expected u8"},
      {"t_bytes", R"({"bytes":[-1]})", "err:invalid args `bytes` for command `t_bytes`: invalid value: integer `-1`, expected u8"},
      {"t_bytes", R"({"bytes":[[1]]})", "err:invalid args `bytes` for command `t_bytes`: invalid type: sequence, expected u8"},
      {"t_bytes", R"({"bytes":null})", "err:invalid args `bytes` for command `t_bytes`: invalid type: null, expected a sequence"},
      {"t_bytes", R"({})", "err:command t_bytes missing required key bytes"},
      // Optional: absent and null are the same call.
      {"t_opt", R"({})", "[null,null]"},
      {"t_opt", R"({"conteneur":null,"secondes":null})", "[null,null]"},
      {"t_opt", R"({"conteneur":true,"secondes":120})", "[true,120]"},
      {"t_opt", R"({"secondes":-5})", "err:invalid args `secondes` for command `t_opt`: invalid value: integer `-5`, expected u64"},
      {"t_opt", R"({"conteneur":"oui"})", "err:invalid args `conteneur` for command `t_opt`: invalid type: string \"oui\", expected a boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.name, c.args), c.expected) << c.name << " " << c.args;
  }
}

TEST_F(DispatchTest, LargeBytePayloadDecodesWithoutATree) {
  std::string args = "{\"bytes\":[";
  const size_t n = 5'000'000;
  // Each element takes at most four characters, three digits and a comma; 16 more cover the
  // wrapper.
  args.reserve(n * 4 + 16);
  for (size_t i = 0; i < n; ++i) {
    if (i) args += ',';
    args += std::to_string(i % 256);
  }
  args += "]}";
  // The last element is 4999999 % 256 = 63, so the expected answer is 5000000:63.
  EXPECT_EQ(run("t_bytes", args), std::to_string(n) + ":" + std::to_string((n - 1) % 256));
}

TEST(RequestLine, SplitsWithoutParsingArgs) {
  auto r = split_request_line(R"({"id": 7, "cmd":"vault_read","args":{"rel":"a,b}","bytes":[1,2]}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cmd, "vault_read");
  EXPECT_EQ(r->id, "7");
  // The arguments come back as the untouched source text; the brace inside "a,b}" must not end
  // them.
  EXPECT_EQ(r->args, R"({"rel":"a,b}","bytes":[1,2]})");
  EXPECT_FALSE(split_request_line("not json"));
  EXPECT_FALSE(split_request_line(R"({"args":{}})"));
  // A quote ends a string only after an even run of backslashes.
  struct Case {
    // Raw literals keep each backslash as written. In a\"} the single backslash makes the quote
    // content, so the brace is content too; in a\\" the pair is complete and the quote closes the
    // string.
    const char* line;
    const char* args;
    const char* id;
  } cases[] = {
      {R"({"cmd":"c","args":{"s":"a\"}b"},"id":1})", R"({"s":"a\"}b"})", "1"},
      {R"({"cmd":"c","args":{"s":"a\\"},"id":2})", R"({"s":"a\\"})", "2"},
      {R"({"cmd":"c","args":{"s":"\\\"},\\\\","t":"\\"},"id":3})", R"({"s":"\\\"},\\\\","t":"\\"})", "3"},
      {R"({"cmd":"c","args":{"s":"\"","t":["]"]},"id":4})", R"({"s":"\"","t":["]"]})", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto split = split_request_line(c.line);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->args, c.args);
    EXPECT_EQ(split->id, c.id);
  }
  // The escaped quote leaves the string open to the end of the line, so the split must fail.
  EXPECT_FALSE(split_request_line(R"({"cmd":"c","args":{"s":"a\"}})"));
}

TEST(ThreadExecutorTest, SerialKeepsArrivalOrder) {
  std::vector<int> seen;
  {
    // The inner scope makes the destructor finish before seen is read. The vector has no lock, so
    // the tasks must not overlap.
    ThreadExecutor serial(1);
    for (int i = 0; i < 200; ++i) serial.post([&seen, i] { seen.push_back(i); });
  }
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
}

// The idle work runs on a thread once it has waited the pause without work,
// once per pause: not again while nothing comes, again after new work.
TEST(ThreadExecutorTest, IdleWorkRunsOncePerPause) {
  // Atomic because pool threads write them while the test thread reads; declared before the pool
  // so they outlive it.
  std::atomic<int> idle{0}, done{0};
  auto until = [](auto condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
  };
  // Taken before the pool exists, so the measured time cannot come out shorter than the pause.
  auto start = std::chrono::steady_clock::now();
  ThreadExecutor pool(2, [&] { ++idle; }, std::chrono::milliseconds(50));
  ASSERT_TRUE(until([&] { return idle == 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  // Four pauses long, so a repeating idle run would push the count past 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(idle, 2);
  pool.post([&] { ++done; });
  // A pool of two gave two idle runs, yet one task adds just one. Its idle run comes after the
  // task, so done can be checked at once.
  ASSERT_TRUE(until([&] { return idle == 3; }));
  EXPECT_EQ(done, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(idle, 3);
}

}  // namespace
}  // namespace velunara
