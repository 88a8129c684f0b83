// Write batches: every write of a batch goes into the log after one
// BatchManifest message, under the exclusive side of the concurrency gate.
//
// The manifest's reservation is held while the batch's writes are made, so
// its buffer, and with it every later byte, cannot become stable before the
// batch is whole in the log; once the last write is reserved the manifest
// takes the batch's reach (its last byte) and is completed. Recovery replays
// a batch only when the valid log reaches that far (log_format.md, "Batches");
// a crash anywhere before leaves all of it out. No other thread runs an
// engine operation meanwhile, so no flush stops inside the batch and no other
// write lands among its messages.
#include <kovra/kovra.hpp>

#include <utility>

#include "concurrency_control.hpp"
#include "db.hpp"
#include "ebr.hpp"
#include "pagecache/iobuf.hpp"
#include "pagecache/logger.hpp"
#include "pagecache/pagecache.hpp"
#include "pagecache/reservation.hpp"
#include "tree.hpp"

namespace kovra {

void Batch::insert(const Tree& tree, std::span<const std::uint8_t> key,
                   std::vector<std::uint8_t>&& value) {
  writes_.push_back(Write{tree.record(), IVec::from_slice(key), IVec::from_vec(std::move(value))});
}

void Batch::insert(const Tree& tree, std::string_view key, std::string_view value) {
  writes_.push_back(Write{tree.record(), IVec::from_slice(key), IVec::from_slice(value)});
}

void Batch::remove(const Tree& tree, std::span<const std::uint8_t> key) {
  writes_.push_back(Write{tree.record(), IVec::from_slice(key), std::nullopt});
}

void Batch::remove(const Tree& tree, std::string_view key) {
  writes_.push_back(Write{tree.record(), IVec::from_slice(key), std::nullopt});
}

Result<void> Db::apply_batch(Batch batch) const {
  std::vector<Batch::Write>& writes = batch.writes_;
  if (writes.empty()) return {};
  PageCache& pc = *inner_->context->page_cache;
  for (const Batch::Write& w : writes) {
    if (w.tree->page_cache.get() != &pc) {
      return std::unexpected(Error::unsupported("a batch names a tree of another store"));
    }
  }
  ebr::Guard guard;
  if (writes.size() == 1) {
    // One key write is atomic by itself: it is logged as a plain write.
    auto gate = concurrency_read();
    auto r = write_key_until_done(*writes[0].tree, writes[0].key.as_bytes(), writes[0].value, guard);
    if (!r) return std::unexpected(r.error());
    return {};
  }

  auto exclusive = ConcurrencyControl::global().write();
  IoBufs& log = *pc.log().iobufs();
  auto manifest = log.open_batch();
  if (!manifest) return std::unexpected(manifest.error());

  // What each write replaced, to take the writes back should a later one fail.
  std::vector<std::optional<IVec>> replaced;
  replaced.reserve(writes.size());
  std::optional<Error> failed;
  for (const Batch::Write& w : writes) {
    auto r = write_key_until_done(*w.tree, w.key.as_bytes(), w.value, guard);
    if (!r) {
      failed = r.error();
      break;
    }
    replaced.push_back(std::move(*r));
  }
  // A write that failed before its swap changed nothing; one that failed after
  // it set the store's global error, and then nothing of the batch can be
  // written any more. Otherwise the writes made go back, newest first, inside
  // the same batch: replayed or left out, it changes nothing.
  if (failed && !log.global_error()) {
    for (std::size_t i = replaced.size(); i-- > 0;) {
      auto r = write_key_until_done(*writes[i].tree, writes[i].key.as_bytes(), replaced[i], guard);
      if (!r) {
        // Part of the batch stays in memory: the store stops writing, so that
        // its buffer, and so the batch, never reaches the log.
        log.set_global_error(r.error());
        break;
      }
    }
  }
  auto closed = log.close_batch(std::move(*manifest));
  if (failed) return std::unexpected(*failed);
  if (!closed) return std::unexpected(closed.error());
  return {};
}

}  // namespace kovra
