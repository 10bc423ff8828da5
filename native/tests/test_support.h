// Shared fixtures: a temporary HOME with XDG folders inside it, so that each
// test's memo, configuration and local data stay in its own folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/dispatch.h"

namespace velunara::testing {

namespace fs = std::filesystem;

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velunara-test-XXXXXX";
    home_ = mkdtemp(pattern);
    for (const char* v : {"HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                          "VELUNARA_ICLOUD_ESSAI", "VELUNARA_BASE_ESSAI"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
    setenv("HOME", home_.c_str(), 1);
    app_ = std::make_unique<AppHandle>();
    table_ = build_command_table();
    dispatcher_ = std::make_unique<Dispatcher>(table_, Context{vault_, *app_}, inline_, inline_);
  }
  void TearDown() override {
    dispatcher_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

  // Runs a command synchronously; "ok:" + JSON or "err:" + text. A byte
  // reply is given in its JSON form, as the harness writes it.
  std::string call(const std::string& name, const std::string& args = "{}") {
    std::string answer = "unanswered";
    bool found = dispatcher_->dispatch(name, args, [&](Outcome o) {
      answer = o ? "ok:" + json_text(*o) : "err:" + o.error();
    });
    return found ? answer : "err:" + not_found_text(name);
  }

  static void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  fs::path home_;
  Vault vault_;
  std::unique_ptr<AppHandle> app_;
  CommandTable table_;
  InlineExecutor inline_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace velunara::testing
