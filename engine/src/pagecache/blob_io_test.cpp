/*
 * Runs the blob file functions in a temporary folder through a FaultEnv, which counts file
 * operations and can be told to fail one. Files are inspected and damaged with plain streams, so
 * the layout is judged without help from the code under test. The error cases check the exact kind
 * of error, since callers tell a missing file, a full disk and corruption apart by it.
 */
#include "pagecache/blob_io.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "fault_env.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

// The store keeps only a raw pointer to the environment; the shared_ptr member keeps that
// environment alive for the whole test.
class BlobIoTest : public ::testing::Test {
 protected:
  BlobIoTest() : env(std::make_shared<FaultEnv>()) {
    // write_blob does not create the folder, so it must exist before the first write.
    std::filesystem::create_directories(dir.path() / "blobs");
    store = BlobStore{env.get(), dir.path() / "blobs", true};
  }
  TempDir dir;
  std::shared_ptr<FaultEnv> env;
  BlobStore store;
};

// A quarter of 524288 is 131072, less the 20-byte segment header 131052. An update of 131020 bytes
// plus the largest header of 32 just reaches that and stays inline; one byte more goes over.
TEST(BlobThreshold, UpdatesAbove131020BytesGoToABlobAt512KiBSegments) {
  EXPECT_FALSE(over_blob_threshold(131020, 524288));
  EXPECT_TRUE(over_blob_threshold(131021, 524288));
  // At 256 bytes the limit is 64 - 20 = 44, and an empty update counts as 32.
  EXPECT_FALSE(over_blob_threshold(0, 256));
}

TEST_F(BlobIoTest, WritesCheckValueKindAndDataThenReadsThemBack) {
  const std::vector<std::uint8_t> data = {'a', 'b', 'c'};
  ASSERT_TRUE(write_blob(store, MessageKind::BlobNode, 42, data).has_value());
  std::ifstream in(dir.path() / "blobs" / "42", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // CRC-32 of 09 61 62 63 is 0x96290846 (blob_format.md), stored little-endian.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x46, 0x08, 0x29, 0x96, 9, 'a', 'b', 'c'}));
  auto r = read_blob(store, 42);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, MessageKind::BlobNode);
  EXPECT_EQ(r->second, data);
}

TEST_F(BlobIoTest, WritingMakesTheFileAndTheFolderEntryDurable) {
  ASSERT_TRUE(
      write_blob(store, MessageKind::BlobLink, 1, std::vector<std::uint8_t>{1}).has_value());
  // Lower bounds only: what matters is that each kind of sync happened, not how often.
  EXPECT_GE(env->calls(FileOp::SyncAll), 1u);
  EXPECT_GE(env->calls(FileOp::SyncDir), 1u);
}

TEST_F(BlobIoTest, AnAlteredCheckValueIsCorruptionAtTheBlob) {
  ASSERT_TRUE(
      write_blob(store, MessageKind::BlobMeta, 7, std::vector<std::uint8_t>{5, 6}).has_value());
  {
    // Opening for both reading and writing keeps the rest of the file, where writing alone would
    // truncate it. The inner scope closes the stream, so the changed byte is flushed before
    // read_blob looks.
    std::fstream f(dir.path() / "blobs" / "7", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0);
    f.put('\x55');
  }
  auto r = read_blob(store, 7);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::corruption(DiskPointer::new_blob(0, 7)));
  EXPECT_EQ(r.error().to_string(),
            "Read corrupted data at file offset Some(Blob(0, 7)) backtrace ()");
}

TEST_F(BlobIoTest, AnExistingIdFailsTheWrite) {
  ASSERT_TRUE(
      write_blob(store, MessageKind::BlobNode, 3, std::vector<std::uint8_t>{1}).has_value());
  auto r = write_blob(store, MessageKind::BlobNode, 3, std::vector<std::uint8_t>{2});
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().is<Error::Io>());
  EXPECT_EQ(r.error().get_if<Error::Io>()->error.kind(), IoErrorKind::AlreadyExists);
}

TEST_F(BlobIoTest, RemovalDeletesAndIgnoresAMissingFile) {
  ASSERT_TRUE(
      write_blob(store, MessageKind::BlobNode, 9, std::vector<std::uint8_t>{1}).has_value());
  remove_blob(store, 9);
  // The second removal finds no file and must return quietly.
  remove_blob(store, 9);
  auto r = read_blob(store, 9);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().get_if<Error::Io>()->error.kind(), IoErrorKind::NotFound);
}

TEST_F(BlobIoTest, AFailedWriteIsAnIoError) {
  // The fault hits writes under the blobs folder, and ENOSPC must arrive as StorageFull, the kind
  // is_storage_full looks for.
  env->inject(Fault(FileOp::Write).under("blobs").with_errno(ENOSPC));
  auto r = write_blob(store, MessageKind::BlobNode, 11, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().get_if<Error::Io>()->error.kind(), IoErrorKind::StorageFull);
}

}  // namespace
}  // namespace kovra
