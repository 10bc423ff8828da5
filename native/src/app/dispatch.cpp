#include "app/dispatch.h"

#include "vault/database.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace velunara {

unsigned command_pool_threads(unsigned cores) { return std::clamp(cores > 2 ? cores - 2 : 0u, 4u, 6u); }

ThreadExecutor::ThreadExecutor(unsigned threads, std::function<void()> idle, std::chrono::milliseconds idle_after)
    : idle_(std::move(idle)), idle_after_(idle_after) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

ThreadExecutor::~ThreadExecutor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadExecutor::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
  }
  ready_.notify_one();
}

void ThreadExecutor::loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto ready = [this] { return stopping_ || !queue_.empty(); };
      if (idle_ && !ready() && !ready_.wait_for(lock, idle_after_, ready)) {
        lock.unlock();
        idle_();
        lock.lock();
      }
      ready_.wait(lock, ready);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

bool Dispatcher::dispatch(const std::string& name, std::string args, Resolver resolve, std::string fenetre) {
  const Command* command = table_.find(name);
  if (!command) return false;
  Executor& where = command->runs == Runs::kMain ? serial_ : pool_;
  Context context = context_;
  context.fenetre = std::move(fenetre);
  where.post([command, context = std::move(context), args = std::move(args), resolve = std::move(resolve)]() mutable {
    Outcome outcome = fail("");
    try {
      outcome = command->call(context, args);
    } catch (const std::exception& e) {
      // A bug of ours: answer it rather than leave the page waiting forever.
      std::cerr << "[commande] " << command->name << " : " << e.what() << "\n";
      outcome = fail(e.what());
    }
    resolve(std::move(outcome));
  });
  return true;
}

void Dispatcher::window_gone(std::string fenetre) {
  serial_.post([vault = &context_.vault, fenetre = std::move(fenetre)] { db_write_abandon(*vault, fenetre); });
}

}  // namespace velunara
