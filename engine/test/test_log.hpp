#pragma once
// TestLog: a log over a fresh store folder for tests, built the way an open
// builds it (segment accounting, global error, first buffer at Lsn 0), on a
// FaultEnv so that tests can make file operations fail.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fault_env.hpp"
#include "pagecache/logger.hpp"
#include "temp_dir.hpp"

namespace kovra {

// An update whose encoding is `bytes` as they are; it must outlive update().
struct RawUpdate {
  std::span<const std::uint8_t> bytes;
  UpdateShape shape = UpdateShape::Replace;
  void operator()(SliceWriter& w) const { w.put_raw(bytes); }
  Update update() const { return Update{shape, bytes.size(), *this}; }
};

struct TestLog {
  explicit TestLog(std::uint64_t segment_size = 4096);

  // Reserves and completes a message of `bytes` for page `pid`.
  std::pair<Lsn, DiskPointer> write(PageId pid, std::span<const std::uint8_t> bytes);
  // The payload (or blob data) found at a pointer, or empty when it is not a page message.
  std::vector<std::uint8_t> read_back(DiskPointer pointer, Lsn lsn);
  std::vector<std::uint8_t> file_bytes(std::uint64_t offset, std::size_t len);

  TempDir dir;
  std::shared_ptr<FaultEnv> env;
  std::shared_ptr<File> file;
  std::shared_ptr<GlobalError> global_error;
  std::shared_ptr<SegmentAccounting> accounting;
  LogOptions options;
  std::unique_ptr<Log> log;
};

// `n` bytes that differ from message to message.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed);

}  // namespace kovra
