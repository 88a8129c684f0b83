/*
 * Runs the POSIX file layer against real files in a temporary folder. The tests go through Env and
 * File together with the free helpers, and check contents, lengths and error kinds. Some also
 * compare exact system texts and error numbers, which are those of Linux.
 */
#include "env.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "serialization.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// GoogleTest builds a new fixture for each test, so each has its own dir object, while env refers
// to the one process-wide instance.
class PosixEnvTest : public testing::Test {
 protected:
  Env& env = *Env::posix();
  TempDir dir;

  // Uses EXPECT because the ASSERT macros return without a value and can't be used in a function
  // that returns one.
  std::unique_ptr<File> open_rw(const std::string& name) {
    auto f = env.open(dir / name, OpenOptions::read_write_create());
    EXPECT_TRUE(f.has_value()) << f.error().to_string();
    return std::move(*f);
  }
};

TEST_F(PosixEnvTest, PositionalWritesAndReads) {
  auto f = open_rw("db");
  const Bytes a = {1, 2, 3, 4};
  ASSERT_TRUE(write_all_at(*f, a, 10).has_value());
  // The write starts at 10 and has 4 bytes, so the length becomes 14 although bytes 0 to 9 were
  // never written.
  EXPECT_EQ(*f->len(), 14u);
  Bytes back(4);
  ASSERT_TRUE(read_exact_at(*f, back, 10).has_value());
  EXPECT_EQ(back, a);
  // Filled with 0xFF so that the zeros checked below must come from the read.
  Bytes hole(2, 0xFF);
  ASSERT_TRUE(read_exact_at(*f, hole, 0).has_value());
  EXPECT_EQ(hole, (Bytes{0, 0})) << "a gap before written bytes reads as zeros";
  EXPECT_EQ(f->path(), dir / "db");
  EXPECT_TRUE(f->sync_data().has_value());
  EXPECT_TRUE(f->sync_all().has_value());
}

// Two bytes exist and three are asked for, so the first read is short and the next one meets the
// end.
TEST_F(PosixEnvTest, ReadPastTheEndFailsToFillTheBuffer) {
  auto f = open_rw("db");
  ASSERT_TRUE(write_all_at(*f, Bytes{1, 2}, 0).has_value());
  Bytes buf(3);
  auto r = read_exact_at(*f, buf, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(Error(r.error()).to_string(), "IO error: failed to fill whole buffer");
}

// Goes from 100 bytes to 40 and back up to 64; read_all confirms that the grown part can really be
// read.
TEST_F(PosixEnvTest, SetLenCutsAndGrows) {
  auto f = open_rw("db");
  ASSERT_TRUE(write_all_at(*f, Bytes(100, 7), 0).has_value());
  ASSERT_TRUE(f->set_len(40).has_value());
  EXPECT_EQ(*f->len(), 40u);
  ASSERT_TRUE(f->set_len(64).has_value());
  EXPECT_EQ(read_all(*f)->size(), 64u);
}

TEST_F(PosixEnvTest, OpenErrorsCarryTheSystemText) {
  auto missing = env.open(dir / "nope", OpenOptions::read_only());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory (os error 2)");

  // The returned File is destroyed at once; only the file on disk is needed for the create_new
  // conflict.
  open_rw("db");
  auto again = env.open(dir / "db", {.read = true, .write = true, .create_new = true});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), IoErrorKind::AlreadyExists);
}

TEST_F(PosixEnvTest, FolderOperations) {
  ASSERT_TRUE(env.create_dir_all(dir / "a" / "b").has_value());
  ASSERT_TRUE(env.create_dir_all(dir / "a" / "b").has_value()) << "an existing folder is fine";
  open_rw("x.tmp");
  ASSERT_TRUE(env.rename(dir / "x.tmp", dir / "x").has_value());
  // The renamed file shows up only under its new name, and the folder b is not listed because
  // list_dir does not descend.
  EXPECT_EQ(*env.list_dir(dir.path()), (std::vector<std::string>{"a", "x"}));
  EXPECT_TRUE(env.sync_dir(dir.path()).has_value());
  ASSERT_TRUE(env.remove_file(dir / "x").has_value());
  EXPECT_FALSE(env.path_exists(dir / "x"));
  EXPECT_EQ(env.remove_file(dir / "x").error().kind(), IoErrorKind::NotFound);
  ASSERT_TRUE(env.remove_dir_all(dir / "a").has_value());
  EXPECT_FALSE(env.path_exists(dir / "a"));
  EXPECT_TRUE(env.list_dir(dir.path())->empty());
  EXPECT_EQ(env.list_dir(dir / "gone").error().kind(), IoErrorKind::NotFound);
}

TEST_F(PosixEnvTest, ExclusiveLockRefusesASecondOpenInTheSameProcess) {
  auto holder = open_rw("db");
  ASSERT_TRUE(holder->try_lock_exclusive().has_value());

  auto second = open_rw("db");
  auto refused = second->try_lock_exclusive();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), IoErrorKind::WouldBlock);
  EXPECT_EQ(refused.error().to_string(), "Resource temporarily unavailable (os error 11)");

  // Closing another descriptor of the same file leaves the lock in place.
  second.reset();
  // The third open conflicts with holder, which is still open. Once holder is closed, the same
  // descriptor can take the lock without being reopened.
  auto third = open_rw("db");
  EXPECT_FALSE(third->try_lock_exclusive().has_value());

  holder.reset();
  EXPECT_TRUE(third->try_lock_exclusive().has_value()) << "closing the holder releases it";
}

}  // namespace
}  // namespace kovra
