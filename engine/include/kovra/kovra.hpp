#pragma once
// kovra: an embedded, crash-safe, ordered key-value store with named trees.
// This is the engine's whole public interface; nothing outside engine/ includes
// any other engine header.
//
//   kovra::Config cfg;
//   cfg.path(dir);
//   kovra::Result<kovra::Db> db = cfg.open();
//   kovra::Result<kovra::Tree> t = db->open_tree("ventas");
//   t->insert(key, value);  t->get(key);  t->remove(key);  t->clear();
//   kovra::Iter it = t->iter();
//   while (auto item = it.next()) { ... }          // ascending keys
//   std::uint64_t n = 50;
//   while (auto item = it.next_back_counted(n)) {}  // at most 50, descending
//   kovra::Iter whole = t->iter({.fill_cache = false});  // the cache left as it was
//   db->flush();
//
//   kovra::Batch b;                                   // writes of several trees
//   b.insert(*t, key, value);  b.remove(*u, other);
//   db->apply_batch(std::move(b));  db->flush();      // all or none, then durable
//
// Guarantees: a write is visible to every reader when it returns and durable
// after the next completed flush (an explicit Db::flush, or the store's own
// periodic flush). Each key write is atomic. After a crash the next open
// restores every flushed write, in order.
//
// A batch (Db::apply_batch) is atomic across its keys and trees: no read of
// another thread sees part of it; a batch that fails leaves none of it (or,
// should even taking its writes back fail, the store stops writing, so that
// none of it becomes durable); after a crash the next open restores all of it
// or none of it; a flush after it makes it durable whole. Outside a batch
// nothing is atomic across keys or trees.
//
// A full disk: an open whose own repairs (the snapshot, the repaired log tail,
// erased and cut segments, `conf`) find no space opens the store read-only
// instead of failing (Db::read_only); the next open with space does them.
//
// Thread safety: Db, Tree and their copies may be used from any thread at any
// time, also concurrently on the same tree; no operation holds a lock across
// its return. While a batch is applied, every other engine operation of the
// process waits for it. An Iter belongs to one thread at a time and is not a
// snapshot: it sees keys of leaves not yet reached as they are when it
// reaches them (a scan under way may meet a later batch on some of its keys).

#include <kovra/config.hpp>
#include <kovra/error.hpp>
#include <kovra/ivec.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kovra {

// The engine's own records behind the public handles.
struct DbInner;
struct TreeRecord;
struct IterState;

class Tree;
class Iter;
class Batch;

// The handle of an open store. Copies share the same store; the store closes
// when the last copy goes (flushing what is pending).
class Db {
 public:
  // The tree of that name, created empty and recorded on first use. Opening the
  // same name again gives a handle of the same tree.
  [[nodiscard]] Result<Tree> open_tree(std::string_view name) const;
  [[nodiscard]] Result<Tree> open_tree(std::span<const std::uint8_t> name) const;

  // Waits until every write that returned before the call is in the data file and
  // the file is synced. The result is the number of bytes that became durable by
  // this call (0 when nothing was pending).
  [[nodiscard]] Result<std::size_t> flush() const;

  // Applies every write of `batch`, in its order, as one: readers on other
  // threads see none of it until all of it is in, and after a crash the next
  // open restores all of it or none of it. A write that fails takes back the
  // ones before it and the result is its error (when even that is not
  // possible, the store keeps the error and refuses every later write, so
  // that no part of the batch becomes durable). A batch naming a tree of
  // another store is refused before anything is written. Like a single write,
  // it is durable after the next completed flush.
  [[nodiscard]] Result<void> apply_batch(Batch batch) const;

  // Set when the open found no space for what it writes at open (ENOSPC or
  // EDQUOT) in a folder that held a store: the store is then open read-only,
  // exactly as it stood, and nothing of it is written while it is open (no
  // periodic flush runs). Reads, scans and flush (which has nothing to make
  // durable) work; every write, removal and clear is refused with this error
  // before it changes anything; a tree the store does not hold opens empty and
  // is recorded nowhere. The next open with space does the work this one left
  // undone and leaves the store a normal open would.
  [[nodiscard]] const std::optional<Error>& read_only() const;

  // The error that stopped this store's writing: the first write, sync or
  // cut of its log that failed (for a caller's flush or in the background),
  // or the reason of a read-only open; none while it writes. From then on
  // every write and flush is refused with it until the store is opened
  // again, and what the store shows may hold writes that never reached the
  // disk (an open from the folder shows what did: Config::open_read_only
  // when the disk still refuses writes).
  [[nodiscard]] std::optional<Error> write_error() const;

  explicit Db(std::shared_ptr<DbInner> inner);
  const std::shared_ptr<DbInner>& inner() const { return inner_; }

 private:
  std::shared_ptr<DbInner> inner_;
};

// How a read treats the page cache.
struct ReadOptions {
  // When false, the read leaves the cache as it found it: pages in memory are
  // read where they are and those that are not are read for this read alone
  // and let go once it moves past them, and no access is recorded. For a read
  // of a whole tree or store (a backup, an export), which would otherwise
  // push out the pages the rest of the program works with to make room for
  // pages it reads once, and leave the process as large as the cache.
  bool fill_cache = true;
};

// A counted handle of one named tree of keys ordered unsigned bytewise (a key
// sorts before every longer key that starts with it).
class Tree {
 public:
  // The value of `key`, or none.
  [[nodiscard]] Result<std::optional<IVec>> get(std::string_view key) const;
  [[nodiscard]] Result<std::optional<IVec>> get(std::span<const std::uint8_t> key) const;

  // Sets `key` to `value`; the result is the previous value, or none. Writing the
  // value already stored writes nothing.
  [[nodiscard]] Result<std::optional<IVec>> insert(std::string_view key,
                                                   std::string_view value) const;
  [[nodiscard]] Result<std::optional<IVec>> insert(std::span<const std::uint8_t> key,
                                                   std::vector<std::uint8_t>&& value) const;

  // Removes `key`; the result is the removed value, or none.
  [[nodiscard]] Result<std::optional<IVec>> remove(std::string_view key) const;
  [[nodiscard]] Result<std::optional<IVec>> remove(std::span<const std::uint8_t> key) const;

  // Removes every key, one by one in ascending order; the first error ends it and
  // leaves the keys not yet reached. Not atomic.
  [[nodiscard]] Result<void> clear() const;

  // An iterator over the whole tree, positioned before the first key (for next)
  // and after the last (for next_back).
  Iter iter() const;
  // The same, reading as `options` says (in both directions).
  Iter iter(ReadOptions options) const;

  // The tree's name.
  IVec name() const;

  // A count of the writes made to this tree since the store was opened, in
  // memory only: every write that changes a key (or fails or retries while
  // trying) moves it on, a write of the value already stored does not. Equal
  // counts read at two moments mean no key changed between them, so a caller
  // may keep what it derived from the tree for as long as the count stays.
  std::uint64_t write_count() const;

  explicit Tree(std::shared_ptr<TreeRecord> record);
  const std::shared_ptr<TreeRecord>& record() const { return record_; }

 private:
  std::shared_ptr<TreeRecord> record_;
};

// Writes of one store collected for Db::apply_batch: inserts and removes of
// any of its trees, kept in the order they are added (a later write of a key
// wins). A plain value; building it touches no tree.
class Batch {
 public:
  void insert(const Tree& tree, std::span<const std::uint8_t> key,
              std::vector<std::uint8_t>&& value);
  void insert(const Tree& tree, std::string_view key, std::string_view value);
  void remove(const Tree& tree, std::span<const std::uint8_t> key);
  void remove(const Tree& tree, std::string_view key);

  // The writes added so far.
  std::size_t size() const { return writes_.size(); }
  bool empty() const { return writes_.empty(); }

 private:
  friend class Db;
  struct Write {
    std::shared_ptr<TreeRecord> tree;
    IVec key;
    std::optional<IVec> value;  // none: remove
  };
  std::vector<Write> writes_;
};

// An iterator over one tree. Each step yields a (key, value) item, an error item,
// or none at the end. An error item leaves the iterator usable: a later step
// retries from the same position.
class Iter {
 public:
  using Item = Result<std::pair<IVec, IVec>>;
  // One entry seen in place: its bytes stay valid until the next step of this
  // iterator (or its end), and are copied by nobody.
  struct EntryView {
    std::span<const std::uint8_t> key;
    std::span<const std::uint8_t> value;
  };
  using ViewItem = Result<EntryView>;

  // The next item in ascending key order.
  std::optional<Item> next();
  // The next item in descending key order.
  std::optional<Item> next_back();
  // As next_back, while `remaining` is above 0; each call that steps (also one
  // giving an error item) uses up one. With 0 it ends without touching the tree.
  std::optional<Item> next_back_counted(std::uint64_t& remaining);
  // As next, skipping entries whose reading failed. An error that repeats at the
  // same position is returned rather than retried for ever.
  std::optional<Item> next_ok();

  // As next and next_back, for a caller that reads each entry before the next
  // step: the entry is handed out in place instead of as owned values.
  std::optional<ViewItem> next_view();
  std::optional<ViewItem> next_back_view();

  explicit Iter(std::unique_ptr<IterState> state);
  Iter(Iter&&) noexcept;
  Iter& operator=(Iter&&) noexcept;
  ~Iter();

 private:
  std::unique_ptr<IterState> state_;
};

}  // namespace kovra
