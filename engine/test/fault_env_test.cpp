/*
 * Arms one or more faults on an env over a real temporary folder, drives files through that env,
 * and checks what the caller sees: the error kind and text, the number of calls and strikes, and
 * what is left on disk. Most tests open their files through the fixture and arm the fault
 * afterwards. The last test swaps in a subclass whose hooks record the work done, so that the
 * effect of a shortened write can be compared piece by piece.
 */
#include "fault_env.hpp"

#include <gtest/gtest.h>

#include "kovra/error.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FaultEnvTest : public testing::Test {
 protected:
  std::shared_ptr<FaultEnv> env = std::make_shared<FaultEnv>();
  TempDir dir;

  std::unique_ptr<File> open_rw(const std::string& name) {
    auto f = env->open(dir / name, OpenOptions::read_write_create());
    EXPECT_TRUE(f.has_value());
    return std::move(*f);
  }
};

TEST_F(FaultEnvTest, InjectedErrnoFailsTheCallWithItsText) {
  struct Case {
    FileOp op;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {FileOp::Write, ENOSPC, "IO error: No space left on device (os error 28)"},
      {FileOp::Write, EIO, "IO error: Input/output error (os error 5)"},
      {FileOp::SyncData, EIO, "IO error: Input/output error (os error 5)"},
      {FileOp::SetLen, EIO, "IO error: Input/output error (os error 5)"},
  };
  auto f = open_rw("db");
  for (const auto& c : cases) {
    // Two rows in a row fault Write with different errnos, so a fault left over from the row
    // before could answer in place of this row's own.
    env->clear_faults();
    env->inject(Fault(c.op).with_errno(c.error));
    IoResult<void> r;
    switch (c.op) {
      case FileOp::Write:
        r = write_all_at(*f, Bytes{1}, 0);
        break;
      case FileOp::SyncData:
        r = f->sync_data();
        break;
      // SetLen is the one operation of the table that lands here; a row with another operation
      // needs its own case.
      default:
        r = f->set_len(0);
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(Error(r.error()).to_string(), c.text);
  }
}

TEST_F(FaultEnvTest, ShortWritesAreCompletedByTheWriteLoop) {
  auto f = open_rw("db");
  // The third call is not shortened. The loop has to resume at offsets 3 and 6, or the file would
  // not equal the data.
  env->inject(Fault(FileOp::Write).times(2).short_write(3));
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(write_all_at(*f, data, 0).has_value());
  EXPECT_EQ(*read_all(*f), data);
  EXPECT_EQ(env->calls(FileOp::Write), 3u);  // 3 + 3 + the remaining 2
}

TEST_F(FaultEnvTest, AWriteThatAcceptsNothingFailsToWriteTheWholeBuffer) {
  auto f = open_rw("db");
  // Accepting zero bytes is no errno, so the write loop itself must turn the lack of progress into
  // an error. That is why the text below carries no os error number.
  env->inject(Fault(FileOp::Write).short_write(0));
  auto r = write_all_at(*f, Bytes{1, 2}, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), IoErrorKind::WriteZero);
  EXPECT_EQ(Error(r.error()).to_string(), "IO error: failed to write whole buffer");
  EXPECT_EQ(*f->len(), 0u);
}

TEST_F(FaultEnvTest, FaultsStrikeAfterAndForTheirCountOnMatchingPathsOnly) {
  auto db = open_rw("db");
  auto blob = open_rw("blob");
  // The write to blob must not use up the one call that after(1) lets pass; if it did, the first
  // write to db would already fail.
  env->inject(Fault(FileOp::Write).in("db").after(1).times(1));
  EXPECT_TRUE(write_all_at(*blob, Bytes{1}, 0).has_value()) << "other path";
  EXPECT_TRUE(write_all_at(*db, Bytes{1}, 0).has_value()) << "the first matching call passes";
  EXPECT_FALSE(write_all_at(*db, Bytes{1}, 0).has_value()) << "the second strikes";
  EXPECT_TRUE(write_all_at(*db, Bytes{1}, 0).has_value()) << "the fault is spent";
  // Four writes were made, and only the failed one counts as a strike.
  EXPECT_EQ(env->strikes(), 1u);

  // A path part matches anywhere in the path, for the files of one folder.
  ASSERT_TRUE(env->create_dir_all(dir / "blobs").has_value());
  // The trailing slash matters: "blobs_list" does not contain "blobs/", while "blobs/42" does.
  env->inject(Fault(FileOp::Open).under("blobs/").with_errno(EIO));
  EXPECT_TRUE(env->open(dir / "blobs_list", OpenOptions::read_write_create()).has_value());
  EXPECT_FALSE(env->open(dir / "blobs" / "42", OpenOptions::read_write_create()).has_value());
}

TEST_F(FaultEnvTest, FolderOperationsCanFail) {
  env->inject(Fault(FileOp::Rename).in("conf").with_errno(EIO));
  env->inject(Fault(FileOp::SyncDir).with_errno(EIO));
  env->inject(Fault(FileOp::Open).in("locked").with_errno(EACCES));
  // This open passes although an Open fault is armed, because that fault is limited to "locked".
  // Only the file is needed for the rename, so the handle is dropped at once.
  open_rw("conf.tmp");
  EXPECT_FALSE(env->rename(dir / "conf.tmp", dir / "conf").has_value());
  EXPECT_FALSE(env->sync_dir(dir.path()).has_value());
  auto f = env->open(dir / "locked", OpenOptions::read_write_create());
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().kind(), IoErrorKind::PermissionDenied);
  EXPECT_FALSE(env->path_exists(dir / "locked")) << "a failed open leaves nothing behind";
}

// A subclass sees what was really done, which is what a power-loss simulation
// needs to know.
class RecordingEnv : public FaultEnv {
 public:
  std::vector<std::pair<std::uint64_t, Bytes>> writes;
  int syncs = 0;
  std::vector<std::string> renames;

  void on_write(const std::filesystem::path&, std::uint64_t offset,
                std::span<const std::uint8_t> written) override {
    // The bytes are copied because the span views the caller's buffer, here a temporary that is
    // gone when the test compares them.
    writes.emplace_back(offset, Bytes(written.begin(), written.end()));
  }
  void on_sync(const std::filesystem::path&, bool) override { ++syncs; }
  void on_rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Only the file names are kept, so that the expected text does not depend on where the
    // temporary folder lies.
    renames.push_back(from.filename().string() + ">" + to.filename().string());
  }
};

TEST(FaultEnvHooks, SeeTheBytesActuallyWritten) {
  TempDir dir;
  auto env = std::make_shared<RecordingEnv>();
  // The first call takes 2 of the 3 bytes at offset 5, and the loop writes the last byte at 5 + 2
  // = 7. The hook must therefore report two writes, not the one that was asked for.
  env->inject(Fault(FileOp::Write).times(1).short_write(2));
  auto f = env->open(dir / "a", OpenOptions::read_write_create());
  ASSERT_TRUE(f.has_value());
  ASSERT_TRUE(write_all_at(**f, Bytes{1, 2, 3}, 5).has_value());
  ASSERT_TRUE((*f)->sync_data().has_value());
  ASSERT_TRUE(env->rename(dir / "a", dir / "b").has_value());
  ASSERT_EQ(env->writes.size(), 2u);
  EXPECT_EQ(env->writes[0], std::make_pair(std::uint64_t{5}, Bytes{1, 2}));
  EXPECT_EQ(env->writes[1], std::make_pair(std::uint64_t{7}, Bytes{3}));
  EXPECT_EQ(env->syncs, 1);
  EXPECT_EQ(env->renames, (std::vector<std::string>{"a>b"}));
}

}  // namespace
}  // namespace kovra
