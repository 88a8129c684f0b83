#include "power_loss_env.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "temp_dir.hpp"

namespace kovra {
namespace {

std::vector<std::uint8_t> contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PowerLoss : public ::testing::Test {
 protected:
  std::unique_ptr<File> open(const std::string& name) {
    auto f = env_->open(dir_ / name, OpenOptions::read_write_create());
    EXPECT_TRUE(f.has_value());
    return std::move(*f);
  }
  TempDir dir_;
  std::shared_ptr<PowerLossEnv> env_ = std::make_shared<PowerLossEnv>(7);
};

TEST_F(PowerLoss, SyncedDataSurvivesAndUnsyncedBlocksAreKeptOrDroppedWhole) {
  auto f = open("data");
  ASSERT_TRUE(env_->sync_dir(dir_.path()).has_value());
  const std::vector<std::uint8_t> synced(3 * 4096, 0x11);
  ASSERT_TRUE(write_all_at(*f, synced, 0).has_value());
  ASSERT_TRUE(f->sync_data().has_value());
  const std::vector<std::uint8_t> later(64 * 4096, 0x22);
  ASSERT_TRUE(write_all_at(*f, later, 4096).has_value());
  env_->power_loss();
  // Every later operation fails.
  EXPECT_FALSE(f->sync_data().has_value());
  auto after = contents(dir_ / "data");
  ASSERT_GE(after.size(), 3u * 4096);
  EXPECT_TRUE(std::all_of(after.begin(), after.begin() + 4096, [](auto c) { return c == 0x11; }));
  std::size_t kept = 0;
  for (std::size_t block = 1; block * 4096 < after.size(); ++block) {
    const auto first = after.begin() + static_cast<std::ptrdiff_t>(block * 4096);
    const std::uint8_t b = *first;
    EXPECT_TRUE(std::all_of(first, first + 4096, [b](auto c) { return c == b; })) << block;
    kept += b == 0x22 ? 1 : 0;
  }
  // With 64 blocks and fair coins, some are kept and some lost.
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 64u);
}

TEST_F(PowerLoss, UnsyncedFolderChangesAreUndone) {
  {
    auto a = open("kept");
    ASSERT_TRUE(write_all_at(*a, std::vector<std::uint8_t>{1, 2, 3}, 0).has_value());
    ASSERT_TRUE(a->sync_all().has_value());
  }
  ASSERT_TRUE(env_->sync_dir(dir_.path()).has_value());
  {
    auto b = open("new");
    ASSERT_TRUE(write_all_at(*b, std::vector<std::uint8_t>{9}, 0).has_value());
    ASSERT_TRUE(b->sync_all().has_value());
  }
  ASSERT_TRUE(env_->rename(dir_ / "new", dir_ / "kept").has_value());
  env_->power_loss();
  EXPECT_EQ(contents(dir_ / "kept"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
}

TEST_F(PowerLoss, SyncedFolderChangesStay) {
  {
    auto b = open("new");
    ASSERT_TRUE(write_all_at(*b, std::vector<std::uint8_t>{9}, 0).has_value());
    ASSERT_TRUE(b->sync_all().has_value());
  }
  ASSERT_TRUE(env_->rename(dir_ / "new", dir_ / "final").has_value());
  ASSERT_TRUE(env_->sync_dir(dir_.path()).has_value());
  env_->power_loss();
  EXPECT_EQ(contents(dir_ / "final"), (std::vector<std::uint8_t>{9}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
}

}  // namespace
}  // namespace kovra
