/*
 * Runs real files in temporary folders through a PowerLossEnv, pulls the plug, and then reads the
 * disk directly, since the env refuses every call after the cut. Tests with one certain outcome
 * sync what must survive; those about chance repeat the cut over many seeds and ask that an
 * outcome turns up at least once. To catch an operation in the middle, a base env holds a call
 * back after its effect, while other threads run the call and the cut.
 */
#include "power_loss_env.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "file_bytes.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

// The system's file layer, except that one chosen operation of its files waits
// in the middle (its effect made, its return held back) until released.
class HeldEnv : public Env {
 public:
  // The order of use is hold(), then the operation on another thread, then wait_until_held(), then
  // release().
  void hold(FileOp op) {
    std::lock_guard lock(mu_);
    held_ = op;
  }
  void wait_until_held() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    held_.reset();
    cv_.notify_all();
  }

  IoResult<std::unique_ptr<File>> open(const std::filesystem::path& path,
                                       const OpenOptions& options) override {
    auto f = base_->open(path, options);
    if (!f) return std::unexpected(f.error());
    // Each file is wrapped so that its writes and data syncs pass through maybe_hold. The wrapper
    // keeps a reference to this env, which must outlive it.
    return std::unique_ptr<File>(std::make_unique<HeldFile>(*this, std::move(*f)));
  }
  IoResult<void> create_dir_all(const std::filesystem::path& p) override {
    return base_->create_dir_all(p);
  }
  IoResult<void> rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return base_->rename(a, b);
  }
  IoResult<void> remove_file(const std::filesystem::path& p) override {
    return base_->remove_file(p);
  }
  IoResult<void> remove_dir_all(const std::filesystem::path& p) override {
    return base_->remove_dir_all(p);
  }
  IoResult<std::vector<std::string>> list_dir(const std::filesystem::path& p) override {
    return base_->list_dir(p);
  }
  IoResult<void> sync_dir(const std::filesystem::path& p) override { return base_->sync_dir(p); }
  bool path_exists(const std::filesystem::path& p) override { return base_->path_exists(p); }

 private:
  class HeldFile final : public File {
   public:
    HeldFile(HeldEnv& env, std::unique_ptr<File> base) : env_(env), base_(std::move(base)) {}
    IoResult<std::size_t> read_at(std::span<std::uint8_t> b, std::uint64_t o) override {
      return base_->read_at(b, o);
    }
    IoResult<std::size_t> write_at(std::span<const std::uint8_t> b, std::uint64_t o) override {
      // The base call comes first, so while the caller is held the bytes have already been handed
      // to the real file.
      auto r = base_->write_at(b, o);
      env_.maybe_hold(FileOp::Write);
      return r;
    }
    IoResult<void> sync_data() override {
      auto r = base_->sync_data();
      env_.maybe_hold(FileOp::SyncData);
      return r;
    }
    IoResult<void> sync_all() override { return base_->sync_all(); }
    IoResult<std::uint64_t> len() override { return base_->len(); }
    IoResult<void> set_len(std::uint64_t n) override { return base_->set_len(n); }
    IoResult<void> try_lock_exclusive() override { return base_->try_lock_exclusive(); }
    const std::filesystem::path& path() const override { return base_->path(); }

   private:
    HeldEnv& env_;
    std::unique_ptr<File> base_;
  };

  void maybe_hold(FileOp op) {
    std::unique_lock lock(mu_);
    // An empty held_ differs from every operation, so nothing waits unless hold() was called.
    if (held_ != op) return;
    // This flag is not reset, so one env can report one hold; the test that uses it makes a new
    // base for each round.
    holding_ = true;
    cv_.notify_all();
    // The wait gives up the mutex, which release() needs in order to clear held_ and end it.
    cv_.wait(lock, [&] { return held_ != op; });
  }

  std::shared_ptr<Env> base_ = Env::posix();
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<FileOp> held_;
  bool holding_ = false;
};

class PowerLoss : public ::testing::Test {
 protected:
  std::unique_ptr<File> open(const std::string& name) {
    auto f = env_->open(dir_ / name, OpenOptions::read_write_create());
    EXPECT_TRUE(f.has_value());
    return std::move(*f);
  }
  TempDir dir_;
  // The fixed seed makes the cut's random choices repeatable from run to run.
  std::shared_ptr<PowerLossEnv> env_ = std::make_shared<PowerLossEnv>(7);
};

TEST_F(PowerLoss, SyncedDataSurvivesAndUnsyncedBlocksAreKeptOrDroppedWhole) {
  auto f = open("data");
  // Makes the file's entry durable; without it the cut could undo the creation and remove the
  // file.
  ASSERT_TRUE(env_->sync_dir(dir_.path()).has_value());
  const std::vector<std::uint8_t> synced(3 * 4096, 0x11);
  ASSERT_TRUE(write_all_at(*f, synced, 0).has_value());
  ASSERT_TRUE(f->sync_data().has_value());
  const std::vector<std::uint8_t> later(64 * 4096, 0x22);
  // The write covers blocks 1 to 64 and leaves block 0 alone. Blocks 1 and 2 lie over synced data,
  // so if dropped they show 0x11 again, while later ones read as zeros or are missing from the
  // end.
  ASSERT_TRUE(write_all_at(*f, later, 4096).has_value());
  env_->power_loss();
  // Every later operation fails.
  EXPECT_FALSE(f->sync_data().has_value());
  auto after = read_file_bytes(dir_ / "data");
  ASSERT_GE(after.size(), 3u * 4096);
  EXPECT_TRUE(std::all_of(after.begin(), after.begin() + 4096, [](auto c) { return c == 0x11; }));
  std::size_t kept = 0;
  // Both writes are whole blocks, so the file length is a multiple of 4096 and the last block can
  // be read in full.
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
    // This makes the data durable but not the name, which depends on a sync of the folder.
    ASSERT_TRUE(b->sync_all().has_value());
  }
  ASSERT_TRUE(env_->rename(dir_ / "new", dir_ / "kept").has_value());
  // Two folder changes are unsynced, the creation of "new" and its rename over "kept", so the cut
  // may keep 0, 1 or 2. The checks below describe the case where none is kept, and the fixture's
  // seed decides that draw.
  env_->power_loss();
  EXPECT_EQ(read_file_bytes(dir_ / "kept"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
}

TEST_F(PowerLoss, SyncedFolderChangesStay) {
  {
    auto b = open("new");
    ASSERT_TRUE(write_all_at(*b, std::vector<std::uint8_t>{9}, 0).has_value());
    ASSERT_TRUE(b->sync_all().has_value());
  }
  ASSERT_TRUE(env_->rename(dir_ / "new", dir_ / "final").has_value());
  // Clears the folder's list of changes, so the cut has nothing to undo whatever the seed draws.
  ASSERT_TRUE(env_->sync_dir(dir_.path()).has_value());
  env_->power_loss();
  EXPECT_EQ(read_file_bytes(dir_ / "final"), (std::vector<std::uint8_t>{9}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
}

TEST_F(PowerLoss, ACreatedFileMayKeepItsEntryAndLoseItsData) {
  // Over many cuts the unsynced entry is sometimes undone, sometimes kept with
  // only some of its unsynced blocks.
  int removed = 0, kept_torn = 0;
  // One folder change is unsynced, so about half the cuts undo it. When the entry stays, all 8
  // blocks survive only once in 256 cuts on average, so nearly all the others are torn.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    TempDir dir;
    auto env = std::make_shared<PowerLossEnv>(seed);
    auto f = env->open(dir / "new", OpenOptions::read_write_create());
    ASSERT_TRUE(f.has_value());
    const std::vector<std::uint8_t> data(8 * 4096, 0x33);
    ASSERT_TRUE(write_all_at(**f, data, 0).has_value());
    env->power_loss();
    if (!std::filesystem::exists(dir / "new")) {
      ++removed;
    } else if (read_file_bytes(dir / "new") != data) {
      ++kept_torn;
    }
  }
  EXPECT_GT(removed, 0);
  EXPECT_GT(kept_torn, 0);
}

TEST_F(PowerLoss, UnsyncedChangesToFilesItNeverOpenedCanBeUndone) {
  // Files that were there before the env saw them: what they held comes back
  // whole when the change is undone, and never anything else.
  struct Case {
    const char* what;
    std::function<IoResult<void>(Env&, const std::filesystem::path&)> change;
  };
  const std::vector<Case> cases = {
      {"removal", [](Env& env, const auto& d) { return env.remove_file(d / "old"); }},
      {"rename over it",
       [](Env& env, const auto& d) {
         // Written past the env, so both files of the rename are unknown to it until the rename
         // itself.
         write_file_bytes(d / "other", {7, 7});
         return env.rename(d / "other", d / "old");
       }},
      {"truncating open",
       [](Env& env, const auto& d) -> IoResult<void> {
         // There is no create flag; the truncation alone makes this open a change, and it is
         // undone by a coin on the file's length, not by a folder change.
         auto f = env.open(d / "old", OpenOptions{.write = true, .truncate = true});
         if (!f) return std::unexpected(f.error());
         return {};
       }},
  };
  const std::vector<std::uint8_t> old(5000, 0x44);
  for (const auto& c : cases) {
    int restored = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      TempDir dir;
      write_file_bytes(dir / "old", old);
      auto env = std::make_shared<PowerLossEnv>(seed);
      ASSERT_TRUE(c.change(*env, dir.path()).has_value()) << c.what;
      env->power_loss();
      // Each of the three changes is undone with an even chance, so 20 cuts without one restored
      // file would be about a one in a million event.
      if (std::filesystem::exists(dir / "old") && read_file_bytes(dir / "old") == old) ++restored;
    }
    EXPECT_GT(restored, 0) << c.what;
  }
}

TEST_F(PowerLoss, AFileSyncedAfterItsRenameIsDurableUnderItsNewName) {
  auto f = open("tmp");
  const std::vector<std::uint8_t> data(3 * 4096, 0x66);
  ASSERT_TRUE(write_all_at(*f, data, 0).has_value());
  ASSERT_TRUE(env_->rename(dir_ / "tmp", dir_ / "final").has_value());
  // The handle was opened as "tmp", but the sync has to reach the pending writes that the rename
  // moved to "final".
  ASSERT_TRUE(f->sync_all().has_value());
  ASSERT_TRUE(env_->sync_dir(dir_.path()).has_value());
  env_->power_loss();
  EXPECT_EQ(read_file_bytes(dir_ / "final"), data);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmp"));
}

TEST_F(PowerLoss, ASyncedRemovalStays) {
  write_file_bytes(dir_ / "old", {1, 2, 3});
  // The file was never opened through the env, so the removal is the first the env sees of it.
  ASSERT_TRUE(env_->remove_file(dir_ / "old").has_value());
  ASSERT_TRUE(env_->sync_dir(dir_.path()).has_value());
  env_->power_loss();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "old"));
}

TEST_F(PowerLoss, AnOperationUnderWayAtTheCutFailsAndMakesNothingDurable) {
  // The base has carried the write or the sync out, but the call has not
  // returned when the plug comes out: it must fail, and the write stays
  // unsynced (some of its blocks lost), also when the sync had reached the base.
  for (FileOp held : {FileOp::Write, FileOp::SyncData}) {
    TempDir dir;
    auto base = std::make_shared<HeldEnv>();
    auto env = std::make_shared<PowerLossEnv>(11, base);
    auto f = env->open(dir / "data", OpenOptions::read_write_create());
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(env->sync_dir(dir.path()).has_value());
    ASSERT_TRUE(write_all_at(**f, std::vector<std::uint8_t>(4096, 0x11), 0).has_value());
    ASSERT_TRUE((*f)->sync_data().has_value());
    const std::vector<std::uint8_t> later(64 * 4096, 0x22);
    // A held sync needs unsynced data before it; in the other round the held call is this write
    // itself.
    if (held == FileOp::SyncData) {
      ASSERT_TRUE(write_all_at(**f, later, 4096).has_value());
    }
    // Armed only now, so that the writes and syncs of the setup are not held.
    base->hold(held);
    IoResult<void> result;
    std::thread under_way([&] {
      result = held == FileOp::Write ? write_all_at(**f, later, 4096) : (*f)->sync_data();
    });
    base->wait_until_held();
    // power_loss() blocks until the held call ends, and this thread has to release that call, so
    // the cut needs a thread of its own.
    std::thread cut([&] { env->power_loss(); });
    while (!env->lost()) std::this_thread::yield();
    // Released only once lost() is true; earlier, the call could return before the cut and
    // succeed.
    base->release();
    // The join must come before result is read, since the other thread writes it.
    under_way.join();
    cut.join();
    EXPECT_FALSE(result.has_value());
    const auto after = read_file_bytes(dir / "data");
    ASSERT_GE(after.size(), 4096u);
    EXPECT_TRUE(std::all_of(after.begin(), after.begin() + 4096, [](auto c) { return c == 0x11; }));
    std::size_t kept = 0;
    for (std::size_t at = 4096; at < after.size(); at += 4096) kept += after[at] == 0x22;
    // All 64 blocks surviving would mean that the write or the sync had been taken as durable.
    EXPECT_LT(kept, 64u) << static_cast<int>(held);
  }
}

TEST_F(PowerLoss, ACutBeforeTheNthChangeFailsItAndEverythingAfter) {
  env_->cut_before_change(3);  // the open that creates, the write, then the sync
  auto f = open("data");
  ASSERT_TRUE(write_all_at(*f, std::vector<std::uint8_t>(100, 0x55), 0).has_value());
  EXPECT_FALSE(env_->lost());
  EXPECT_FALSE(f->sync_data().has_value());
  EXPECT_TRUE(env_->lost());
  // Reading the length is not a change, but after the cut it is refused like everything else.
  EXPECT_FALSE(f->len().has_value());
  EXPECT_FALSE(env_->list_dir(dir_.path()).has_value());
  // The plug is already out, so this makes no second cut and returns the report of the first.
  const auto report = env_->power_loss();
  // The open and the write; the sync that met the cut is not counted.
  EXPECT_EQ(report.changes, 2u);
  EXPECT_EQ(report.before, FileOp::SyncData);
  EXPECT_TRUE(report.between_write_and_sync);
  EXPECT_EQ(report.unsynced_bytes, 100u);
  // The creation of "data", whose folder was never synced.
  EXPECT_EQ(report.folder_changes, 1u);
}

}  // namespace
}  // namespace kovra
