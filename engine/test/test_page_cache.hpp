#pragma once
// TestPageCache: a page cache over a fresh log in a temporary folder, with the
// META page (id 0, empty) and the counter page (id 1, value 0) written as the
// open sequence writes them on a fresh store. For tests of the page cache and
// of the layers above it that need no recovery.
//
// Thread safety: the page cache and log it holds are shared like in a store;
// the fixture itself is built and destroyed on one thread.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "env.hpp"
#include "global_error.hpp"
#include "pagecache/logger.hpp"
#include "pagecache/pagecache.hpp"
#include "pagecache/segment.hpp"
#include "temp_dir.hpp"

namespace kovra {

struct TestPageCacheOptions {
  std::uint64_t segment_size = 4096;
  std::uint64_t cache_capacity = std::uint64_t{1} << 30;
  // The file layer under the log; the real file system when null.
  std::shared_ptr<Env> env = nullptr;
};

class TestPageCache {
 public:
  explicit TestPageCache(TestPageCacheOptions options = {});
  ~TestPageCache();

  TestPageCache(const TestPageCache&) = delete;
  TestPageCache& operator=(const TestPageCache&) = delete;

  PageCache& pc() { return *pc_; }
  Log& log() { return *log_; }
  GlobalError& global_error() { return *global_error_; }
  SegmentAccounting& accounting() { return *accounting_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path db_path() const { return dir_.path() / "db"; }
  std::filesystem::path blob_path(BlobPointer id) const;
  std::uint64_t segment_size() const { return options_.segment_size; }

 private:
  TempDir dir_;
  TestPageCacheOptions options_;
  std::shared_ptr<GlobalError> global_error_;
  std::shared_ptr<SegmentAccounting> accounting_;
  std::shared_ptr<Log> log_;
  std::unique_ptr<PageCache> pc_;
};

}  // namespace kovra
