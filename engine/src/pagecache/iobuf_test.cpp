#include "pagecache/iobuf.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <variant>
#include <vector>

#include "pagecache/logger.hpp"
#include "pagecache/reservation.hpp"
#include "pagecache/segment_header.hpp"
#include "test_log.hpp"

namespace kovra {
namespace {

namespace hw = header_word;

TEST(HeaderWord, AClaimFillingTheLargestSegmentDoesNotCarryIntoTheWriters) {
  constexpr std::uint64_t kLargest = std::uint64_t{1} << 24;  // 16 MiB
  std::uint64_t h = hw::add_writer(kSegHeaderLen);
  h = hw::bump_offset(h, kLargest - kSegHeaderLen);
  EXPECT_EQ(hw::offset(h), kLargest);
  EXPECT_EQ(hw::writers(h), 1u);
  EXPECT_FALSE(hw::is_sealed(h));
  // The seal check allows an offset up to capacity + the segment header.
  h = hw::bump_offset(h, kSegHeaderLen);
  EXPECT_EQ(hw::offset(h), kLargest + kSegHeaderLen);
  EXPECT_EQ(hw::writers(h), 1u);
}

TEST(HeaderWord, FieldsStayApart) {
  std::uint64_t h = 0;
  for (int i = 0; i < 127; ++i) h = hw::add_writer(h);
  h = hw::bump_offset(h, 1000);
  EXPECT_EQ(hw::writers(h), 127u);
  EXPECT_EQ(hw::offset(h), 1000u);
  h = hw::seal(hw::remove_writer(h), true);
  EXPECT_EQ(hw::writers(h), 126u);
  EXPECT_TRUE(hw::is_sealed(h));
  EXPECT_TRUE(hw::is_maxed(h));
  EXPECT_EQ(hw::salt(h), 0u);
}

TEST(HeaderWord, TheNextBufferCarriesTheSaltForwardAndClearsTheRest) {
  std::uint64_t h = hw::seal(hw::bump_offset(hw::add_writer(0), 77), false);
  std::uint64_t next = hw::next_word(hw::next_word(h));
  EXPECT_EQ(hw::salt(next), 2u);
  EXPECT_EQ(hw::offset(next), 0u);
  EXPECT_EQ(hw::writers(next), 0u);
  EXPECT_FALSE(hw::is_sealed(next));
  EXPECT_FALSE(hw::is_maxed(next));
}

TEST(IoBlockPool, ABlockGivenBackIsHandedOutAgainAndOneStillOutOutlivesThePool) {
  auto pool = std::make_shared<IoBlockPool>(16384);
  std::shared_ptr<IoBlock> first = pool->take();
  std::shared_ptr<IoBlock> second = pool->take();
  ASSERT_NE(first->data, second->data);
  EXPECT_EQ(first->size, 16384u);
  std::uint8_t* const first_data = first->data;
  first.reset();
  std::shared_ptr<IoBlock> again = pool->take();
  EXPECT_EQ(again->data, first_data);
  pool.reset();
  // The pool's last owner is gone; the blocks out are still whole and go back
  // (and are freed) when they are let go.
  again->data[16383] = 1;
  second->data[0] = 2;
  again.reset();
  second.reset();
}

// Writes in flight each hold a block and give them back together: the pool
// keeps as many of such a burst as its byte budget allows, so that the writes
// after it allocate (and fault in) nothing, and frees the rest.
TEST(IoBlockPool, KeepsABurstOfBlocksGivenBackUpToItsByteBudget) {
  struct Case {
    std::size_t block;
    std::size_t kept;
  };
  const Case cases[] = {
      {524288, IoBlockPool::kSpareBytes / 524288},  // the default segment
      {std::size_t{16} << 20, IoBlockPool::kMinSpares},  // the largest segment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    auto pool = std::make_shared<IoBlockPool>(c.block);
    std::vector<std::shared_ptr<IoBlock>> out;
    for (std::size_t i = 0; i < c.kept + 2; ++i) out.push_back(pool->take());
    out.clear();
    EXPECT_EQ(pool->spares(), c.kept);
    std::set<std::uint8_t*> kept_data;
    for (std::size_t i = 0; i < c.kept; ++i) {
      out.push_back(pool->take());
      kept_data.insert(out.back()->data);
    }
    EXPECT_EQ(pool->spares(), 0u);
    EXPECT_EQ(kept_data.size(), c.kept);  // each handed out once
  }
}

// A batch held open by its manifest: the messages written before it become
// stable, nothing of it does; closed, the manifest names its last byte; and
// until it is stable whole, a segment header records no position inside it,
// however far the stable position has come (here, to the end of the batch's
// first segment, its last one still unwritten).
TEST(IoBufsBatch, NothingOfAnOpenBatchIsStableAndNoSegmentHeaderRecordsPartOfOne) {
  TestLog t(4096);
  IoBufs& log = *t.log->iobufs();
  const auto before = t.write(10, pattern(50, 1));
  auto manifest = log.open_batch();
  ASSERT_TRUE(manifest.has_value());
  const Lsn start = manifest->lsn();
  const DiskPointer at = manifest->pointer();
  EXPECT_GT(start, before.first);
  ASSERT_EQ(log.open_batch_start(), start);
  for (int i = 0; i < 80; ++i) (void)t.write(100 + i, pattern(60, static_cast<std::uint8_t>(i)));
  const Lsn reach = log.max_reserved_lsn();
  ASSERT_GE(reach, static_cast<Lsn>(4096));  // the batch crossed into the next segment
  log.wait_for_jobs();
  EXPECT_EQ(log.stable(), start - 1);

  ASSERT_TRUE(log.close_batch(std::move(*manifest)).has_value());
  EXPECT_EQ(log.open_batch_start(), std::nullopt);
  log.wait_for_jobs();
  EXPECT_EQ(log.stable(), 4095);  // the first segment, not the open buffer after it
  EXPECT_EQ(log.replayable_stable(), start - 1);
  // Writes after the batch roll the log into a third segment, whose header is
  // written while the batch is still stable only in part.
  for (int i = 0; i < 60; ++i) (void)t.write(200 + i, pattern(60, static_cast<std::uint8_t>(i)));
  ASSERT_TRUE(t.log->flush().has_value());
  EXPECT_EQ(log.replayable_stable(), log.stable());
  auto third = read_segment_header(t.file_bytes(8192, kSegHeaderLen));
  ASSERT_TRUE(third.has_value() && third->ok);
  EXPECT_EQ(third->lsn, 8192);
  EXPECT_EQ(third->max_stable_lsn, start - 1);

  auto read = read_message(*t.file, t.options, at.lid(), start);
  ASSERT_TRUE(read.has_value());
  const auto* m = std::get_if<ReadBatchManifest>(&*read);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->lsn, reach);
}

}  // namespace
}  // namespace kovra
