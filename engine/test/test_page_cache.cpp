/*
 * Builds a page cache from the bottom up: file, segment accounting, log, then the cache itself,
 * and finally the two fixed pages. Setup steps that fail go to fatal instead of a gtest
 * expectation. Teardown runs the other way, dropping the cache before the log it writes to.
 */
#include "test_page_cache.hpp"

#include "ebr.hpp"
#include "fatal.hpp"
#include "pagecache/blob_io.hpp"

namespace kovra {

TestPageCache::TestPageCache(TestPageCacheOptions options) : options_(std::move(options)) {
  // Stored back into options_ because the blob stores hold only a raw pointer to the Env, so the
  // fixture has to keep it alive.
  if (!options_.env) options_.env = Env::posix();
  Env& env = *options_.env;
  if (!env.create_dir_all(dir_.path() / "blobs")) fatal("test store: cannot create blobs");
  auto opened = env.open(db_path(), OpenOptions::read_write_create());
  if (!opened) fatal("test store: cannot open db");
  std::shared_ptr<File> file(std::move(*opened));

  LogOptions log_options;
  log_options.segment_size = options_.segment_size;
  log_options.temporary = true;
  log_options.blobs = BlobStore{&env, dir_.path() / "blobs", false};

  const BlobStore blobs = log_options.blobs;
  SegmentAccountant accountant(options_.segment_size, std::make_shared<SegmentCleaner>(),
                               make_truncate(file, true),
                               [blobs](BlobPointer id) { remove_blob(blobs, id); });
  // A fresh log: its first segment starts at Lsn 0 at the start of the file.
  if (auto first = accountant.next(0); !first || *first != 0) {
    fatal("test store: first segment not at offset 0");
  }
  accounting_ = std::make_shared<SegmentAccounting>(std::move(accountant));
  global_error_ = std::make_shared<GlobalError>();
  auto iobufs = IoBufs::create(log_options, file, accounting_, global_error_, 0, 0);
  log_ = std::make_shared<Log>(log_options, std::move(iobufs));
  pc_ = std::make_unique<PageCache>(log_, options_.cache_capacity);

  ebr::Guard guard;
  // The order of the two allocations matters: the checks expect the first to get the META id and
  // the second the counter id.
  auto meta = pc_->allocate_page(PageContent{Meta{}}, guard);
  if (!meta || meta->first != kMetaPageId) fatal("test store: META page not at id 0");
  auto counter = pc_->allocate_page(PageContent{Counter{0}}, guard);
  if (!counter || counter->first != kCounterPageId) fatal("test store: counter not at id 1");
}

TestPageCache::~TestPageCache() {
  // Members are destroyed only after this body ends, so log_ and the Env in options_ are still
  // held during both steps.
  pc_.reset();
  // Run the releases deferred by the page cache while its log still lives.
  ebr::collect();
}

std::filesystem::path TestPageCache::blob_path(BlobPointer id) const {
  return kovra::blob_path(BlobStore{options_.env.get(), dir_.path() / "blobs", false}, id);
}

}  // namespace kovra
