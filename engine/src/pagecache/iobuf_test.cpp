#include "pagecache/iobuf.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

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

}  // namespace
}  // namespace kovra
