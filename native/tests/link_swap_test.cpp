// A folder of the vault swapped for a link that leads out, while the file
// commands and the asset scheme use paths through it. Checked first at the
// one moment that matters (the test hook between the check and the use),
// then with a thread swapping in a loop; in neither case may a byte from
// outside come back, nor a byte be written outside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "test_support.h"
#include "vault/asset_open.h"
#include "vault/open_beneath.h"
#include "vault/vault_files.h"
#include "vault/vault_path.h"

namespace velunara {
namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string read_fd(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()))) > 0) out.append(buffer, n);
  return out;
}

class LinkSwap : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    root_ = home_ / "coffre";
    outside_ = home_ / "dehors";
    fs::create_directories(root_);
    ASSERT_EQ(call("vault_open", json{{"root", root_.native()}}.dump()).substr(0, 3), "ok:");
    // Cours/A holds s.txt; a link beside it leads to a folder outside that
    // holds a file of the same name. Swapping the two names is one rename.
    write_file(root_ / "Cours/A/s.txt", "dedans");
    write_file(outside_ / "A/s.txt", "secret");
    fs::create_directory_symlink(outside_ / "A", root_ / "Cours/lien");
    current_ = this;
  }
  void TearDown() override {
    between_check_and_use = nullptr;
    current_ = nullptr;
    TempHome::TearDown();
  }

public:
  // Cours/A becomes the link and Cours/lien the folder, or back.
  void swap() const {
    fs::path a = root_ / "Cours/A", b = root_ / "Cours/lien";
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << strerror(errno);
  }
  bool swapped() const { return fs::is_symlink(root_ / "Cours/A"); }

 protected:

  // Outside is exactly as the test made it.
  void expect_outside_untouched() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(outside_)) names.push_back(e.path().lexically_relative(outside_));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A/s.txt"}));
    EXPECT_EQ(read_all(outside_ / "A/s.txt"), "secret");
  }

  fs::path root_, outside_;
  static LinkSwap* current_;
};

LinkSwap* LinkSwap::current_ = nullptr;

TEST_F(LinkSwap, SwappedBetweenTheCheckAndTheUse) {
  const std::string refused = "err:" + std::string(kLinkOutRefused);
  struct Use {
    const char* name;
    std::string args;
    std::string answer;  // the whole reply
  } uses[] = {
      {"vault_read_text", R"({"rel":"Cours/A/s.txt"})", refused + "Cours/A/s.txt"},
      {"vault_read", R"({"rel":"Cours/A/s.txt"})", refused + "Cours/A/s.txt"},
      {"vault_write_text", R"({"rel":"Cours/A/s.txt","text":"écrasé"})", refused + "Cours/A/s.txt"},
      {"vault_write_text", R"({"rel":"Cours/A/neuf/n.txt","text":"n"})", refused + "Cours/A/neuf/n.txt"},
      {"vault_mkdir", R"({"rel":"Cours/A/B"})", refused + "Cours/A/B"},
      {"vault_list", R"({"rel":"Cours/A"})", refused + "Cours/A"},
      {"vault_scan", R"({"rel":"Cours/A"})", refused + "Cours/A"},
      {"vault_remove", R"({"rel":"Cours/A/s.txt"})", refused + "Cours/A/s.txt"},
      {"vault_exists", R"({"rel":"Cours/A/s.txt"})", refused + "Cours/A/s.txt"},
      {"vault_move", R"({"from":"Cours/A/s.txt","to":"Cours/t.txt"})", refused + "Cours/A/s.txt"},
  };
  between_check_and_use = [] { current_->swap(); };
  for (const auto& use : uses) {
    SCOPED_TRACE(use.name);
    ASSERT_FALSE(swapped());
    EXPECT_EQ(call(use.name, use.args), use.answer);
    // The hook ran once: put the folder back for the next use.
    ASSERT_TRUE(swapped());
    swap();
  }
  // The asset scheme's open goes the same way.
  auto asset = open_asset((root_ / "Cours/A/s.txt").native(), app_->asset_roots(), {});
  ASSERT_FALSE(asset);
  EXPECT_EQ(asset.error(), kAssetOutOfScope + (root_ / "Cours/A/s.txt").native());
  between_check_and_use = nullptr;
  swap();

  expect_outside_untouched();
  // Meanwhile nothing happened inside either, and with no swap all is well.
  EXPECT_EQ(call("vault_read_text", R"({"rel":"Cours/A/s.txt"})"), R"(ok:"dedans")");
  EXPECT_FALSE(fs::exists(root_ / "Cours/t.txt"));
  asset = open_asset((root_ / "Cours/A/s.txt").native(), app_->asset_roots(), {});
  ASSERT_TRUE(asset) << asset.error();
  EXPECT_EQ(read_fd(asset->fd.get()), "dedans");
}

TEST_F(LinkSwap, SwappedInALoopWhileReadsWritesAndAssetAnswersRun) {
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) swap();
  });
  const fs::path asset_path = root_ / "Cours/A/s.txt";
  int served = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string read = call("vault_read_text", R"({"rel":"Cours/A/s.txt"})");
    EXPECT_EQ(read.find("secret"), std::string::npos);
    if (read.rfind("ok:", 0) == 0) EXPECT_EQ(read, R"(ok:"dedans")");
    call("vault_write_text", json{{"rel", "Cours/A/w" + std::to_string(i % 7) + ".txt"}, {"text", "w"}}.dump());
    call("vault_mkdir", R"({"rel":"Cours/A/sous"})");
    if (auto asset = open_asset(asset_path.native(), app_->asset_roots(), {})) {
      std::string bytes = read_fd(asset->fd.get());
      EXPECT_EQ(bytes, "dedans");
      ++served;
    }
  }
  stop = true;
  swapper.join();
  expect_outside_untouched();
  // The race was real: some answers went through, on the real folder.
  EXPECT_GT(served, 0);
}

TEST_F(LinkSwap, AssetScopeIsTheOpenVaultAndFilesPickedOneByOne) {
  write_file(home_ / "photo.png", "png");
  write_file(home_ / ".bashrc", "rc");
  ASSERT_EQ(::mkfifo((root_ / "Cours/tube").c_str(), 0600), 0);
  auto roots = app_->asset_roots();
  struct Case {
    fs::path path;
    std::string answer;  // the bytes, or the failure text's head
  } cases[] = {
      {root_ / "Cours/A/s.txt", "dedans"},
      {root_ / "Cours/lien/s.txt", kAssetOutOfScope},
      {home_ / "photo.png", kAssetOutOfScope},
      {home_ / ".bashrc", kAssetOutOfScope},
      {root_ / "Cours/A/../../../dehors/A/s.txt", kAssetOutOfScope},
      {root_ / "Cours/tube", kAssetNotRegular},
      {root_ / "Cours", kAssetNotRegular},
      {root_, kAssetNotRegular},
      {root_ / "Cours/absent", kAssetUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto opened = open_asset(c.path.native(), roots, app_->asset_grants());
    if (opened) EXPECT_EQ(read_fd(opened->fd.get()), c.answer);
    else EXPECT_EQ(opened.error(), c.answer + c.path.native());
  }
  // A picture picked by the user is served, and only while it is that file.
  ASSERT_TRUE(app_->grant_asset_file(home_ / "photo.png"));
  auto picked = open_asset((home_ / "photo.png").native(), roots, app_->asset_grants());
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(read_fd(picked->fd.get()), "png");
  EXPECT_FALSE(open_asset((home_ / ".bashrc").native(), roots, app_->asset_grants()));
  fs::remove(home_ / "photo.png");
  fs::create_symlink(home_ / ".bashrc", home_ / "photo.png");
  EXPECT_FALSE(open_asset((home_ / "photo.png").native(), roots, app_->asset_grants()));
  fs::remove(home_ / "photo.png");
  write_file(home_ / "photo.png", "autre");
  EXPECT_FALSE(open_asset((home_ / "photo.png").native(), roots, app_->asset_grants()));

  // Opening another vault takes the scope with it.
  fs::path second = home_ / "second";
  fs::create_directories(second);
  ASSERT_EQ(call("vault_open", json{{"root", second.native()}}.dump()).substr(0, 3), "ok:");
  EXPECT_FALSE(open_asset((root_ / "Cours/A/s.txt").native(), app_->asset_roots(), {}));
}

}  // namespace
}  // namespace velunara
