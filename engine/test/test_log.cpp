/*
 * Assembles a log by hand on a fault-injecting file layer and lets tests write messages and read
 * them back. The constructor opens the file, takes the first segment from the accountant, then
 * hands both to the log's buffers. Writes go through the log, while reads go straight to the
 * shared file, without passing through the log object.
 */
#include "test_log.hpp"

#include <gtest/gtest.h>

namespace kovra {

TestLog::TestLog(std::uint64_t segment_size) : env(std::make_shared<FaultEnv>()) {
  std::filesystem::create_directories(dir.path() / "blobs");
  options.segment_size = segment_size;
  options.blobs = BlobStore{env.get(), dir.path() / "blobs", true};
  auto f = env->open(dir.path() / "db", OpenOptions::read_write_create());
  if (!f) std::abort();
  file = std::shared_ptr<File>(std::move(*f));
  global_error = std::make_shared<GlobalError>();
  SegmentAccountant acc(segment_size, std::make_shared<SegmentCleaner>(),
                        make_truncate(file, false),
                        [blobs = options.blobs](BlobPointer id) { remove_blob(blobs, id); });
  auto first = acc.next(0);
  if (!first) std::abort();
  // The first segment has to be taken before this move, since acc gives up its state here.
  accounting = std::make_shared<SegmentAccounting>(std::move(acc));
  log = std::make_unique<Log>(options,
                              IoBufs::create(options, file, accounting, global_error, 0, *first));
}

std::pair<Lsn, DiskPointer> TestLog::write(PageId pid, std::span<const std::uint8_t> bytes) {
  RawUpdate raw{bytes};
  auto r = log->reserve(pid, raw.update());
  EXPECT_TRUE(r.has_value()) << r.error().to_string();
  // Counted as a live fragment, as the page cache does, so that its segment is kept.
  EXPECT_TRUE(accounting->mark_link(pid, FragmentLocation{r->pointer(), r->lsn(), r->log_len()})
                  .has_value());
  auto done = r->complete();
  EXPECT_TRUE(done.has_value());
  return *done;
}

std::vector<std::uint8_t> TestLog::read_back(DiskPointer pointer, Lsn lsn) {
  auto r = read_message(*file, options, pointer.lid(), lsn);
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  // A message of another kind gives an empty result without failing the test; only a read error
  // fails it.
  if (auto* in = std::get_if<ReadInline>(&*r)) return in->payload;
  if (auto* blob = std::get_if<ReadBlob>(&*r)) return blob->data;
  return {};
}

std::vector<std::uint8_t> TestLog::file_bytes(std::uint64_t offset, std::size_t len) {
  std::vector<std::uint8_t> out(len);
  EXPECT_TRUE(read_exact_at(*file, out, offset).has_value());
  return out;
}

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> out(n);
  // The cast keeps the low eight bits: seed 9 at i = 0 gives 279 + 0 + 1 = 280, stored as 24.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
  return out;
}

}  // namespace kovra
