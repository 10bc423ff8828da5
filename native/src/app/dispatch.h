// The command dispatcher: looks a name up, then runs the command where its
// table entry says.
//
// "Main" commands run one at a time in arrival order. In the window they run
// on one serial worker thread rather than on the GTK main thread, so a long
// scan or batch never freezes the window; order is what the page relies on,
// and a single thread keeps it. "Task" commands run on a pool, several at
// once. Either way the resolver is called exactly once, from the thread that
// ran the command; the shell hops back to its main thread before replying.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command.h"

namespace velunara {

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(std::function<void()> work) = 0;
};

// Runs the work at once on the caller's thread (the harness).
class InlineExecutor final : public Executor {
 public:
  void post(std::function<void()> work) override { work(); }
};

// A fixed set of threads draining one queue in order. With one thread it is
// the serial executor of the main commands.
//
// `idle`, when given, runs on a thread that has found no work for
// `idle_after`, once per such pause: work that comes in a burst (the
// snapshots of start-up) keeps what it allocated from one piece to the next,
// and gives it back there (release_snapshot_buffers).
class ThreadExecutor final : public Executor {
 public:
  explicit ThreadExecutor(unsigned threads, std::function<void()> idle = nullptr,
                          std::chrono::milliseconds idle_after = std::chrono::seconds(2));
  ~ThreadExecutor() override;
  void post(std::function<void()> work) override;

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::function<void()> idle_;
  std::chrono::milliseconds idle_after_;
  std::vector<std::thread> threads_;
};

// The threads of the window's command pool, where the asynchronous commands
// and the start-up's table snapshots run. A large vault's start-up waits on
// the snapshots SQLite builds: up to six threads where the machine leaves two
// cores to the page (measured at loads of 20–25 on eight cores, every table
// was in memory at 0.8 of the time SQLite alone takes to read the vault,
// against 1.0 with four), never fewer than four.
unsigned command_pool_threads(unsigned cores = std::thread::hardware_concurrency());

using Resolver = std::function<void(Outcome)>;

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, Context context, Executor& serial, Executor& pool)
      : table_(table), context_(context), serial_(serial), pool_(pool) {}

  // False when no command has this name: nothing runs, and the caller rejects
  // the call with not_found_text(name). `fenetre` names the sending window.
  bool dispatch(const std::string& name, std::string args, Resolver resolve, std::string fenetre = {});

  // The window `fenetre` is gone (closed, its page replaced or its process
  // dead): its write spanning several requests is rolled back, in turn with
  // the main commands, so after every request it sent before.
  void window_gone(std::string fenetre);

 private:
  const CommandTable& table_;
  Context context_;
  Executor& serial_;
  Executor& pool_;
};

}  // namespace velunara
