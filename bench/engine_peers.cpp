// kovra against LMDB, RocksDB, LevelDB and SQLite: the same workloads, key and
// value sizes and durability, in one run on one file system. Prints Google
// Benchmark's rows, then a table of operations per second per engine with
// kovra's ratio to the best peer on each row, and the raw pwrite + fdatasync
// limit beside the durable row, and the open time of a store of 100,000
// sales-sized records beside the open row.
//
// Durability: the plain rows write without a sync per operation (kovra makes
// them durable at its periodic flush, LMDB with MDB_NOSYNC, RocksDB and LevelDB
// without sync, SQLite in WAL mode with synchronous=NORMAL); the durable row
// syncs every write (kovra: insert + Db::flush, LMDB: synced commit, RocksDB
// and LevelDB: sync=true, SQLite: synchronous=FULL). Every engine commits each
// write on its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <lmdb.h>
#include <rocksdb/db.h>
#include <sqlite3.h>
#include <unistd.h>
#include <kovra/kovra.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 20000;   // records of the fill, read and scan rows
// Also the iteration count of the raw sync benchmark, so the durable row and the raw limit beside
// it average over the same number of syncs.
constexpr int kDurableOps = 300;  // synced writes of the durable row
constexpr int kRecoveryRecords = 100000;
// The bytes of one stored sale of 20 lines (an encoded `Venta` with its id, as
// the shop's store holds it): the open row is also timed over a store of
// 100,000 of them, the size of a few years of a shop's sales.
constexpr std::size_t kSaleBytes = 2460;

// The folder is created on the first call and its path kept for the rest of the run. The process
// id keeps two simultaneous runs apart, and the removal before creation clears what an earlier
// process with the same id may have left.
fs::path bench_root() {
  static fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("engine_peers." + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }();
  return root;
}

// Keys: 16 random-looking bytes; ordered keys carry an 8-byte big-endian time first.
std::string plain_key(std::uint64_t i) {
  // The multiplier is odd, so modulo 2^64 each index gives a different `a` and two records cannot
  // share a key. The key depends on the index alone, which lets the read and overwrite rows
  // rebuild it instead of storing a key list.
  std::uint64_t a = i * 0x9E3779B97F4A7C15ULL + 0x1234567;
  std::uint64_t b = (a ^ (a >> 29)) * 0xBF58476D1CE4E5B9ULL;
  std::string k(16, '\0');
  std::memcpy(k.data(), &a, 8);
  std::memcpy(k.data() + 8, &b, 8);
  return k;
}
std::string time_key(std::uint64_t t, std::uint64_t i) {
  std::string k(8, '\0');
  // The highest byte goes first, so comparing keys byte by byte orders them by time. For t =
  // 1,700,000,000 (0x6553F100) the prefix is 00 00 00 00 65 53 F1 00. The scan and newest rows
  // depend on this order.
  for (int j = 0; j < 8; ++j) k[j] = static_cast<char>(t >> (56 - 8 * j));
  return k + plain_key(i);
}
std::string value_of(std::size_t size, std::uint64_t i) {
  std::string v(size, '\0');
  // The alphabet repeats along the value, starting at a letter chosen by the index: index 0 starts
  // at 'a', index 25 at 'z', and index 26 at 'a' again.
  for (std::size_t j = 0; j < size; ++j) v[j] = static_cast<char>('a' + (i + j) % 26);
  return v;
}

// The interface the workloads drive. `open` comes before any other call, and `close` releases the
// store so that the same folder can be opened again. Keys and values are raw bytes and may hold
// zeros, so implementations must pass lengths, not terminated strings.
class Engine {
 public:
  virtual ~Engine() = default;
  // `durable` is fixed here for every later `put`. The folder may not exist yet, because
  // `fresh_dir` only removes it.
  virtual void open(const fs::path& dir, bool durable) = 0;
  virtual void close() = 0;
  virtual void put(const std::string& k, const std::string& v) = 0;
  virtual bool get(const std::string& k, std::string& out) = 0;
  // Visits every record in ascending order; returns how many.
  virtual std::size_t scan_all() = 0;
  // The newest `n` records (descending); returns how many.
  virtual std::size_t newest(std::size_t n) = 0;
};

// Unlike `assert`, this is an ordinary function: its argument is evaluated in every build, so
// callers can place the measured operation itself inside the call. A failure ends the whole run,
// so no rate is reported from failed operations.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "engine_peers: %s failed\n", what);
    std::abort();
  }
}

class KovraEngine : public Engine {
 public:
  void open(const fs::path& dir, bool durable) override {
    // Kept because the sync is a separate call after each insert here, not an option of the store.
    durable_ = durable;
    kovra::Config cfg;
    cfg.path(dir);
    auto db = cfg.open();
    check(db.has_value(), "kovra open");
    db_ = std::make_unique<kovra::Db>(std::move(*db));
    auto t = db_->open_tree("bench");
    check(t.has_value(), "kovra open_tree");
    tree_ = std::make_unique<kovra::Tree>(std::move(*t));
  }
  void close() override {
    // The tree handle goes before the database it was opened from. The members are declared in the
    // order that gives the same sequence if the object is destroyed without `close`.
    tree_.reset();
    db_.reset();
  }
  void put(const std::string& k, const std::string& v) override {
    check(tree_->insert(k, v).has_value(), "kovra insert");
    if (durable_) check(db_->flush().has_value(), "kovra flush");
  }
  bool get(const std::string& k, std::string& out) override {
    auto r = tree_->get(k);
    check(r.has_value(), "kovra get");
    // There are two levels of result: the outer one carries an engine error, which aborts, and the
    // inner one is empty when the key is absent.
    if (!*r) return false;
    out.assign((*r)->as_string_view());
    return true;
  }
  // The scans read each entry in place, as the peers' cursors hand theirs out.
  std::size_t scan_all() override {
    std::size_t n = 0;
    auto it = tree_->iter();
    while (auto item = it.next_view()) {
      check(item->has_value(), "kovra scan");
      // Only the pointer is marked as used; the value's bytes are not read here. The other
      // engines' scans do the same, so the row compares cursor movement and not the reading of
      // values.
      benchmark::DoNotOptimize((*item)->value.data());
      ++n;
    }
    return n;
  }
  std::size_t newest(std::size_t count) override {
    std::size_t n = 0;
    auto it = tree_->iter();
    // The count is tested before the next entry is requested, and a store with fewer records ends
    // the loop early with the smaller count.
    while (n < count) {
      auto item = it.next_back_view();
      if (!item) break;
      check(item->has_value(), "kovra newest");
      benchmark::DoNotOptimize((*item)->value.data());
      ++n;
    }
    return n;
  }

 private:
  bool durable_ = false;
  std::unique_ptr<kovra::Db> db_;
  std::unique_ptr<kovra::Tree> tree_;
};

class LmdbEngine : public Engine {
 public:
  void open(const fs::path& dir, bool durable) override {
    fs::create_directories(dir);
    check(mdb_env_create(&env_) == 0, "lmdb env");
    // The map size is the upper limit of the LMDB store, and writes fail once it is full. The
    // shift is done in `size_t` because 4 << 30 (4 GiB) does not fit a 32-bit int.
    mdb_env_set_mapsize(env_, std::size_t{4} << 30);
    check(mdb_env_open(env_, dir.c_str(), durable ? 0 : MDB_NOSYNC, 0644) == 0, "lmdb open");
    MDB_txn* txn;
    check(mdb_txn_begin(env_, nullptr, 0, &txn) == 0, "lmdb txn");
    // A null name selects the environment's unnamed main database. The handle outlives this
    // transaction only because the commit below succeeds; an abort would discard it.
    check(mdb_dbi_open(txn, nullptr, 0, &dbi_) == 0, "lmdb dbi");
    check(mdb_txn_commit(txn) == 0, "lmdb commit");
  }
  void close() override {
    if (env_) mdb_env_close(env_);
    env_ = nullptr;
  }
  void put(const std::string& k, const std::string& v) override {
    MDB_txn* txn;
    // One write transaction per record, so each put pays for its own commit, as in the other
    // engines.
    check(mdb_txn_begin(env_, nullptr, 0, &txn) == 0, "lmdb txn");
    // `MDB_val` holds a non-const pointer, hence the cast; LMDB only reads the key and value here.
    // With flags 0 an existing key is overwritten, which the overwrite row needs.
    MDB_val key{k.size(), const_cast<char*>(k.data())};
    MDB_val val{v.size(), const_cast<char*>(v.data())};
    check(mdb_put(txn, dbi_, &key, &val, 0) == 0, "lmdb put");
    check(mdb_txn_commit(txn) == 0, "lmdb commit");
  }
  bool get(const std::string& k, std::string& out) override {
    MDB_txn* txn;
    check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn) == 0, "lmdb txn");
    MDB_val key{k.size(), const_cast<char*>(k.data())};
    MDB_val val;
    const int rc = mdb_get(txn, dbi_, &key, &val);
    // The returned pointer leads into the memory map and is valid only while the transaction is
    // open, so the copy must come before the abort.
    if (rc == 0) out.assign(static_cast<const char*>(val.mv_data), val.mv_size);
    mdb_txn_abort(txn);
    return rc == 0;
  }
  // Serves both directions: `first` places the cursor and `step` moves it. An empty store fails
  // the first positioning and gives 0. The transaction is read-only, so ending it with an abort
  // loses nothing.
  std::size_t walk(MDB_cursor_op first, MDB_cursor_op step, std::size_t limit) {
    MDB_txn* txn;
    check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn) == 0, "lmdb txn");
    MDB_cursor* cur;
    check(mdb_cursor_open(txn, dbi_, &cur) == 0, "lmdb cursor");
    MDB_val k, v;
    std::size_t n = 0;
    for (int rc = mdb_cursor_get(cur, &k, &v, first); rc == 0 && n < limit;
         rc = mdb_cursor_get(cur, &k, &v, step)) {
      benchmark::DoNotOptimize(v.mv_data);
      ++n;
    }
    mdb_cursor_close(cur);
    mdb_txn_abort(txn);
    return n;
  }
  std::size_t scan_all() override { return walk(MDB_FIRST, MDB_NEXT, SIZE_MAX); }
  std::size_t newest(std::size_t n) override { return walk(MDB_LAST, MDB_PREV, n); }

 private:
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
};

// LevelDB and RocksDB share the names and shapes of these calls but not their types, so the types
// are parameters and one body serves both. Apart from `create_if_missing`, each library runs with
// its default options.
template <class DB, class Options, class WriteOptions, class ReadOptions, class Slice>
class LsmEngine : public Engine {
 public:
  void open(const fs::path& dir, bool durable) override {
    Options options;
    options.create_if_missing = true;
    DB* db = nullptr;
    check(DB::Open(options, dir.string(), &db).ok(), "lsm open");
    // `Open` hands back an owning raw pointer; from here `db_` deletes it, and that deletion is
    // what closes the store.
    db_.reset(db);
    write_.sync = durable;
  }
  void close() override { db_.reset(); }
  void put(const std::string& k, const std::string& v) override {
    check(db_->Put(write_, Slice(k), Slice(v)).ok(), "lsm put");
  }
  bool get(const std::string& k, std::string& out) override {
    return db_->Get(ReadOptions(), Slice(k), &out).ok();
  }
  std::size_t scan_all() override {
    // Each library has its own iterator class, so the type is taken from `NewIterator`. The call
    // inside `decltype` is not evaluated, so a single iterator is created. It is freed on return,
    // as it must be before the database is deleted.
    std::unique_ptr<typename std::remove_pointer_t<decltype(db_->NewIterator(ReadOptions()))>> it(
        db_->NewIterator(ReadOptions()));
    std::size_t n = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
      benchmark::DoNotOptimize(it->value().data());
      ++n;
    }
    return n;
  }
  std::size_t newest(std::size_t count) override {
    std::unique_ptr<typename std::remove_pointer_t<decltype(db_->NewIterator(ReadOptions()))>> it(
        db_->NewIterator(ReadOptions()));
    std::size_t n = 0;
    for (it->SeekToLast(); it->Valid() && n < count; it->Prev()) {
      benchmark::DoNotOptimize(it->value().data());
      ++n;
    }
    return n;
  }

 private:
  std::unique_ptr<DB> db_;
  WriteOptions write_;
};

using RocksEngine = LsmEngine<rocksdb::DB, rocksdb::Options, rocksdb::WriteOptions,
                              rocksdb::ReadOptions, rocksdb::Slice>;
using LevelEngine = LsmEngine<leveldb::DB, leveldb::Options, leveldb::WriteOptions,
                              leveldb::ReadOptions, leveldb::Slice>;

class SqliteEngine : public Engine {
 public:
  void open(const fs::path& dir, bool durable) override {
    fs::create_directories(dir);
    check(sqlite3_open((dir / "kv.db").c_str(), &db_) == SQLITE_OK, "sqlite open");
    exec("PRAGMA journal_mode=WAL");
    // In WAL mode FULL syncs the log at every commit, while NORMAL leaves syncing to checkpoints.
    // This one setting is the difference between the plain and durable rows for SQLite.
    exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // WITHOUT ROWID keeps the value in the primary key's own tree, so a lookup searches one tree
    // and ORDER BY k walks it without sorting. Blobs compare byte by byte, which keeps the time
    // order of the keys.
    exec("CREATE TABLE IF NOT EXISTS kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
    // The statements are compiled once per open, so the timed operations carry no SQL parsing.
    prepare(&put_, "INSERT OR REPLACE INTO kv(k, v) VALUES(?, ?)");
    prepare(&get_, "SELECT v FROM kv WHERE k = ?");
    prepare(&all_, "SELECT k, v FROM kv ORDER BY k");
    prepare(&newest_, "SELECT k, v FROM kv ORDER BY k DESC LIMIT ?");
  }
  void close() override {
    // Statements must be finalized before the connection, since `sqlite3_close` refuses to close
    // while any remain. Finalizing a null statement does nothing, so a repeated `close` is
    // harmless.
    for (sqlite3_stmt* s : {put_, get_, all_, newest_}) sqlite3_finalize(s);
    put_ = get_ = all_ = newest_ = nullptr;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }
  void put(const std::string& k, const std::string& v) override {
    // SQLITE_STATIC makes SQLite use the caller's bytes without copying them. They have to stay
    // alive through the step below, and both parameters are bound again before the statement next
    // runs.
    sqlite3_bind_blob(put_, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_blob(put_, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    // No transaction is opened explicitly, so each step commits on its own.
    check(sqlite3_step(put_) == SQLITE_DONE, "sqlite put");
    sqlite3_reset(put_);
  }
  bool get(const std::string& k, std::string& out) override {
    sqlite3_bind_blob(get_, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(get_) == SQLITE_ROW;
    if (found) {
      // The column pointer is valid only until the statement is stepped or reset, so the value is
      // copied before the reset.
      out.assign(static_cast<const char*>(sqlite3_column_blob(get_, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(get_, 0)));
    }
    sqlite3_reset(get_);
    return found;
  }
  std::size_t scan_all() override { return rows(all_); }
  std::size_t newest(std::size_t n) override {
    sqlite3_bind_int64(newest_, 1, static_cast<sqlite3_int64>(n));
    return rows(newest_);
  }

 private:
  std::size_t rows(sqlite3_stmt* s) {
    std::size_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Result columns count from 0, so 1 is the value `v`; bound parameters count from 1.
      benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
      ++n;
    }
    // Readies the statement for its next run and ends the read it was holding open.
    sqlite3_reset(s);
    return n;
  }
  void exec(const char* sql) {
    check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
  }
  void prepare(sqlite3_stmt** s, const char* sql) {
    check(sqlite3_prepare_v2(db_, sql, -1, s, nullptr) == SQLITE_OK, sql);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* newest_ = nullptr;
};

// These names are the suffix of each benchmark's name, the table's columns and the argument of
// `make_engine`, so the spellings must agree.
const char* const kEngines[] = {"kovra", "LMDB", "RocksDB", "LevelDB", "SQLite"};

std::unique_ptr<Engine> make_engine(const std::string& name) {
  if (name == "kovra") return std::make_unique<KovraEngine>();
  if (name == "LMDB") return std::make_unique<LmdbEngine>();
  if (name == "RocksDB") return std::make_unique<RocksEngine>();
  if (name == "LevelDB") return std::make_unique<LevelEngine>();
  // Every name not matched above yields SQLite, so an engine added to `kEngines` needs its own
  // test before this line.
  return std::make_unique<SqliteEngine>();
}

// A fresh folder for one (engine, workload).
fs::path fresh_dir(const std::string& engine, const std::string& workload) {
  fs::path p = bench_root() / (engine + "." + workload);
  // Both value sizes of a random workload use the same folder name; removing it here is what makes
  // the second one start from an empty store. The folder itself is left for the engine to create.
  fs::remove_all(p);
  return p;
}

void fill(Engine& e, int n, std::size_t value_size, bool ordered) {
  for (int i = 0; i < n; ++i) {
    // Ordered keys are one second apart and arrive in ascending order. Building the key and value
    // is part of the timed fill rows, at the same cost for every engine.
    e.put(ordered ? time_key(1'700'000'000 + i, i) : plain_key(i), value_of(value_size, i));
  }
}

// `row` is both the table label and the first part of the benchmark's name. The reporter cuts that
// name at its first slash, so a row label must not contain one.
struct Workload {
  const char* row;
  void (*run)(benchmark::State&, const std::string& engine);
};

void seq_fill(benchmark::State& st, const std::string& name) {
  for (auto _ : st) {
    st.PauseTiming();
    auto e = make_engine(name);
    e->open(fresh_dir(name, "seqfill"), false);
    st.ResumeTiming();
    fill(*e, kRecords, 100, true);
    st.PauseTiming();
    // Closed explicitly while the timer is paused; otherwise the destructor would close the store
    // at the end of the loop body with the timer running. The row thus counts the puts, not
    // opening or closing.
    e->close();
    st.ResumeTiming();
  }
  // This produces the `items_per_second` counter that the final table is built from; a benchmark
  // without it would be left out of the table.
  st.SetItemsProcessed(st.iterations() * kRecords);
}

// The value size is a template parameter so that each instance is a plain function that fits
// `Workload::run`.
template <std::size_t kValue>
void random_fill(benchmark::State& st, const std::string& name) {
  for (auto _ : st) {
    st.PauseTiming();
    auto e = make_engine(name);
    e->open(fresh_dir(name, "randfill"), false);
    st.ResumeTiming();
    fill(*e, kRecords, kValue, false);
    st.PauseTiming();
    e->close();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * kRecords);
}

void overwrite(benchmark::State& st, const std::string& name) {
  auto e = make_engine(name);
  e->open(fresh_dir(name, "overwrite"), false);
  fill(*e, kRecords, 100, false);
  // The fixed seed gives every engine the same sequence of keys.
  std::mt19937_64 rng(7);
  for (auto _ : st) {
    // The remainder always falls on one of the filled records, so each put replaces an existing
    // value. Some keys are drawn several times and others may not be drawn.
    for (int i = 0; i < kRecords; ++i) e->put(plain_key(rng() % kRecords), value_of(100, i + 1));
  }
  st.SetItemsProcessed(st.iterations() * kRecords);
  e->close();
}

template <std::size_t kValue>
void random_read(benchmark::State& st, const std::string& name) {
  auto e = make_engine(name);
  e->open(fresh_dir(name, "randread"), false);
  fill(*e, kRecords, kValue, false);
  std::mt19937_64 rng(11);
  std::string out;
  for (auto _ : st) {
    // Every key drawn was stored by the fill, so a miss means the engine lost a record and stops
    // the run.
    for (int i = 0; i < kRecords; ++i) check(e->get(plain_key(rng() % kRecords), out), "found");
  }
  st.SetItemsProcessed(st.iterations() * kRecords);
  e->close();
}

void forward_scan(benchmark::State& st, const std::string& name) {
  auto e = make_engine(name);
  e->open(fresh_dir(name, "scan"), false);
  fill(*e, kRecords, 100, true);
  std::size_t n = 0;
  // The records visited are summed over all passes, so the rate is in records: 300 passes over
  // 20,000 records count as 6,000,000 items.
  for (auto _ : st) n += e->scan_all();
  st.SetItemsProcessed(static_cast<std::int64_t>(n));
  e->close();
}

void newest50(benchmark::State& st, const std::string& name) {
  auto e = make_engine(name);
  e->open(fresh_dir(name, "newest"), false);
  fill(*e, kRecords, 100, true);
  for (auto _ : st) check(e->newest(50) == 50, "newest 50");
  // One item is one whole 50-record scan, so this row's rate is in scans, unlike the forward
  // scan's.
  st.SetItemsProcessed(st.iterations());
  e->close();
}

void durable_insert(benchmark::State& st, const std::string& name) {
  auto e = make_engine(name);
  e->open(fresh_dir(name, "durable"), true);
  int i = 0;
  // The comma operator advances `i` only after the put has used it for both key and value. The
  // keys ascend, so each insert goes after the previous ones.
  for (auto _ : st) e->put(time_key(1'800'000'000 + i, i), value_of(100, i)), ++i;
  st.SetItemsProcessed(st.iterations());
  e->close();
}

void open_recover(benchmark::State& st, const std::string& name) {
  const fs::path dir = fresh_dir(name, "recover");
  {
    // The store is filled and closed in its own scope, before any timing, so each iteration opens
    // a folder that no engine object still holds.
    auto e = make_engine(name);
    e->open(dir, false);
    fill(*e, kRecoveryRecords, 100, true);
    e->close();
  }
  std::string out;
  for (auto _ : st) {
    auto e = make_engine(name);
    e->open(dir, false);
    // The first lookup belongs to the timed part, so the row measures the time until the store can
    // answer. It also proves that the filled data came back.
    check(e->get(time_key(1'700'000'000 + 5, 5), out), "recovered record");
    st.PauseTiming();
    e->close();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations());
}

// kovra's open and recovery of a store of 100,000 sales-sized records, beside
// the open row.
void open_sales(benchmark::State& st) {
  const fs::path dir = fresh_dir("kovra", "recover_sales");
  {
    auto e = make_engine("kovra");
    e->open(dir, false);
    // The values alone come to 246,000,000 bytes (100,000 × 2,460), against 10,000,000 in the
    // ordinary open row.
    fill(*e, kRecoveryRecords, kSaleBytes, true);
    e->close();
  }
  std::string out;
  for (auto _ : st) {
    auto e = make_engine("kovra");
    e->open(dir, false);
    check(e->get(time_key(1'700'000'000 + 5, 5), out), "recovered sale");
    st.PauseTiming();
    e->close();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations());
}
// The reporter splits this into row "open, 100,000 sales" and engine "kovra", and `Finalize` looks
// the rate up under those two strings.
constexpr const char* kSalesOpen = "open, 100,000 sales/kovra";

// The raw limit of the durable row: pwrite + fdatasync of a 100-byte record.
void raw_sync(benchmark::State& st) {
  const fs::path p = bench_root() / "raw_sync";
  const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  check(fd >= 0, "raw open");
  const std::string v = value_of(124, 0);
  off_t off = 0;
  for (auto _ : st) {
    check(::pwrite(fd, v.data(), v.size(), off) == static_cast<ssize_t>(v.size()), "pwrite");
    check(::fdatasync(fd) == 0, "fdatasync");
    // Each write goes after the last, so the file keeps growing and `fdatasync` must also store
    // its new size, as for a log that is appended to.
    off += static_cast<off_t>(v.size());
  }
  st.SetItemsProcessed(st.iterations());
  ::close(fd);
}

const Workload kWorkloads[] = {
    {"sequential fill (100 B)", seq_fill},
    {"random fill (100 B)", random_fill<100>},
    {"random fill (1 KiB)", random_fill<1024>},
    {"overwrite (100 B)", overwrite},
    {"random read, cached (100 B)", random_read<100>},
    {"random read, cached (1 KiB)", random_read<1024>},
    {"forward scan (records)", forward_scan},
    {"newest-50 backward scan", newest50},
    {"insert + flush, one sync per write", durable_insert},
    {"open and recovery, 100,000 records", open_recover},
};
// Compared by text with the row labels to set the iteration count and to print the raw limit, so
// it must match its entry in `kWorkloads` exactly.
constexpr const char* kDurableRow = "insert + flush, one sync per write";

// Collects every run's rate and prints the table at the end. Run with
// repetitions (--benchmark_repetitions=N, best with
// --benchmark_enable_random_interleaving=true on a busy machine), the table
// takes each engine's median run, for every engine alike.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      // With repetitions the library also reports aggregates such as the mean and deviation; of
      // these only the median is kept.
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = r.run_name.function_name;
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      const auto slash = name.find('/');
      const std::string row = name.substr(0, slash);
      // With no second slash `find` returns `npos`, and the resulting huge length is cut by
      // `substr` at the end of the name. "raw/pwrite+fdatasync" gives row "raw" and engine
      // "pwrite+fdatasync".
      const std::string engine = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
      // Once a median is stored, single runs no longer replace it, whatever order they arrive in.
      // Without repetitions the single run's rate stands.
      if (!median && medians_.contains(row + "/" + engine)) continue;
      if (median) medians_.insert(row + "/" + engine);
      rates_[row][engine] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-38s", "operations per second");
    for (const char* e : kEngines) std::printf(" %12s", e);
    std::printf(" %14s\n", "kovra / best");
    for (const Workload& w : kWorkloads) {
      // Indexing a map creates missing entries as 0, so rows or engines excluded by a benchmark
      // filter print as 0.
      auto& row = rates_[w.row];
      std::printf("%-38s", w.row);
      double best = 0;
      for (const char* e : kEngines) {
        std::printf(" %12.0f", row[e]);
        if (std::string(e) != "kovra") best = std::max(best, row[e]);
      }
      // Above 1 kovra is faster than every peer: 300,000/s against a best peer of 200,000/s prints
      // 1.50. With no peer measured it prints 0.00 instead of dividing by zero.
      std::printf(" %14.2f", best > 0 ? row["kovra"] / best : 0.0);
      if (std::string(w.row) == kDurableRow) {
        std::printf("   raw pwrite+fdatasync: %.0f/s", rates_["raw"]["pwrite+fdatasync"]);
      }
      // The rate is tested because the next lines divide by it. One item is one open, so 4 per
      // second prints as 250.0 ms.
      if (std::string(w.row).starts_with("open") && rates_["open, 100,000 sales"]["kovra"] > 0) {
        std::printf("   kovra, 100,000 sales of %zu B: %.1f ms", kSaleBytes,
                    1e3 / rates_["open, 100,000 sales"]["kovra"]);
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
  // The rows and engines whose rate is a median of repetitions.
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Workload& w : kWorkloads) {
    for (const char* e : kEngines) {
      // The lambda runs later, inside `RunSpecifiedBenchmarks`, so it holds its own copies of the
      // workload and the engine name.
      auto* b = benchmark::RegisterBenchmark(
          (std::string(w.row) + "/" + e).c_str(),
          [w, name = std::string(e)](benchmark::State& st) { w.run(st, name); });
      // Rates use elapsed time, because waiting for a sync and work on an engine's background
      // threads do not show in the main thread's CPU time.
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (std::string(w.row) == kDurableRow) {
        // The iteration counts are fixed so that every engine does the same work. Left to choose,
        // the library would call the function repeatedly with growing counts and repeat its setup
        // each time.
        b->Iterations(kDurableOps);
      } else if (std::string(w.row).starts_with("open")) {
        b->Iterations(3);
      } else if (std::string(w.row).starts_with("newest")) {
        b->Iterations(20000);
      } else if (std::string(w.row).starts_with("forward scan")) {
        // A scan of the records takes well under a millisecond on the faster
        // engines: enough passes that one stall does not decide the row.
        b->Iterations(300);
      } else if (std::string(w.row).starts_with("random read")) {
        b->Iterations(10);
      } else {
        b->Iterations(3);
      }
    }
  }
  benchmark::RegisterBenchmark(kSalesOpen, open_sales)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("raw/pwrite+fdatasync", raw_sync)
      ->Iterations(kDurableOps)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Each workload closes its engine before returning, so no store is open when the folders are
  // deleted.
  std::filesystem::remove_all(bench_root());
  return 0;
}
