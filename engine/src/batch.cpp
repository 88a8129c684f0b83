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
//
// Inside the batch each tree's writes go in key order, of a key's writes only
// the last, and leaf by leaf (write_sorted): one search and one new node for
// each leaf the batch changes, each change still logged as the delta a single
// write logs. What replays is what making the writes one by one leaves.
#include <kovra/kovra.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "concurrency_control.hpp"
#include "db.hpp"
#include "ebr.hpp"
#include "pagecache/iobuf.hpp"
#include "pagecache/logger.hpp"
#include "pagecache/pagecache.hpp"
#include "pagecache/reservation.hpp"
#include "tree.hpp"

namespace kovra {

namespace {

// A batch's writes in the order they go in: each tree's together, the trees
// in the order of their first write, each tree's writes in ascending key
// order, and of the writes of one key only the last, which is what making
// them one after another leaves.
struct SortedWrites {
  struct TreeRun {
    TreeRecord* tree = nullptr;
    std::size_t begin = 0;  // the tree's writes in `writes`
    std::size_t end = 0;
  };
  std::vector<KeyWrite> writes;
  std::vector<TreeRun> trees;
};

// Over the batch's own list of writes (a template only so that it need not
// name the batch's private type).
template <class Writes>
SortedWrites sort_writes(const Writes& writes) {
  using Write = typename Writes::value_type;
  // Each write with the rank of its tree's first write: a batch names a few
  // trees, so a scan of those seen finds it.
  std::vector<const TreeRecord*> seen;
  std::vector<std::pair<std::size_t, const Write*>> order;
  order.reserve(writes.size());
  for (const Write& w : writes) {
    const auto rank =
        static_cast<std::size_t>(std::find(seen.begin(), seen.end(), w.tree.get()) - seen.begin());
    if (rank == seen.size()) seen.push_back(w.tree.get());
    order.emplace_back(rank, &w);
  }
  // The writes lie in one array, so their addresses give the order they were
  // put in: the tie-break that keeps the last write of a key last.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const auto c = compare_bytes(a.second->key.as_bytes(), b.second->key.as_bytes());
    if (c != std::strong_ordering::equal) return c == std::strong_ordering::less;
    return a.second < b.second;
  });
  SortedWrites out;
  out.writes.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Write& w = *order[i].second;
    if (i + 1 < order.size() && order[i + 1].first == order[i].first &&
        order[i + 1].second->key == w.key) {
      continue;  // a later write of the same key wins
    }
    if (out.trees.empty() || out.trees.back().tree != w.tree.get()) {
      out.trees.push_back({w.tree.get(), out.writes.size(), out.writes.size()});
    }
    out.writes.push_back(KeyWrite{&w.key, &w.value});
    out.trees.back().end = out.writes.size();
  }
  return out;
}

// Gives every key of the first `made` sorted writes the value it had before
// them (`replaced`), leaf by leaf as they were made.
Result<void> take_back(const SortedWrites& sorted, std::span<const std::optional<IVec>> replaced,
                       std::size_t made, ebr::Guard& guard) {
  std::vector<KeyWrite> back;
  back.reserve(made);
  std::vector<std::optional<IVec>> scratch(made);
  for (const SortedWrites::TreeRun& run : sorted.trees) {
    const std::size_t end = std::min(run.end, made);
    if (run.begin >= end) break;
    back.clear();
    for (std::size_t i = run.begin; i < end; ++i) {
      back.push_back(KeyWrite{sorted.writes[i].key, &replaced[i]});
    }
    std::size_t done = 0;
    auto r = write_sorted(*run.tree, back, std::span(scratch).first(back.size()), done, guard);
    if (!r) return r;
  }
  return {};
}

}  // namespace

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

  // Each tree's keys are written in their order, leaf by leaf: one search
  // and one new node for each leaf the batch changes.
  const SortedWrites sorted = sort_writes(writes);
  // What each write replaced, to take the writes back should a later one fail.
  std::vector<std::optional<IVec>> replaced(sorted.writes.size());
  std::size_t made = 0;  // the sorted writes, from the first, now in the trees
  std::optional<Error> failed;
  for (const SortedWrites::TreeRun& run : sorted.trees) {
    const std::size_t count = run.end - run.begin;
    std::size_t done = 0;
    auto r = write_sorted(*run.tree, std::span(sorted.writes).subspan(run.begin, count),
                          std::span(replaced).subspan(run.begin, count), done, guard);
    made = run.begin + done;
    if (!r) {
      failed = r.error();
      break;
    }
  }
  // A write that failed before its swap changed nothing; one that failed after
  // it set the store's global error, and then nothing of the batch can be
  // written any more. Otherwise the writes made go back inside the same batch:
  // replayed or left out, it changes nothing.
  if (failed && !log.global_error()) {
    if (auto undone = take_back(sorted, replaced, made, guard); !undone) {
      // Part of the batch stays in memory: the store stops writing, so that
      // its buffer, and so the batch, never reaches the log.
      log.set_global_error(undone.error());
    }
  }
  auto closed = log.close_batch(std::move(*manifest));
  if (failed) return std::unexpected(*failed);
  if (!closed) return std::unexpected(closed.error());
  return {};
}

}  // namespace kovra
