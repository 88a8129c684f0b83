// Tree operations of the kovra engine beside the same operations on a
// std::map guarded by a std::shared_mutex (the peer: an in-memory ordered map
// with no durability at all), measured in the same run. The table at the end
// gives kovra's time per operation divided by the peer's.
//
//   point get, hot (pages cached) and cold (first read after a reopen)
//   insert without flush, 1 to 8 threads
//   full scan of 10,000 products
//   newest 50 (a counted backward scan) as the tree grows: flat
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <kovra/kovra.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string be64(std::uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (56 - 8 * i));
  return s;
}

// A product key and a value of a product record's size.
std::string product_key(std::uint64_t i) { return fmt::format("SKU-{:08}", i * 7919 % 100'000'000); }
const std::string kValue(160, 'p');

// The peer.
class LockedMap {
 public:
  std::optional<std::string> get(const std::string& k) const {
    std::shared_lock lock(mu_);
    auto it = map_.find(k);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> insert(const std::string& k, const std::string& v) {
    std::unique_lock lock(mu_);
    auto [it, added] = map_.try_emplace(k, v);
    if (added) return std::nullopt;
    std::string old = std::exchange(it->second, v);
    return old;
  }
  template <class F>
  void scan(F&& f) const {
    std::shared_lock lock(mu_);
    for (const auto& [k, v] : map_) f(k, v);
  }
  template <class F>
  void newest(std::size_t n, F&& f) const {
    std::shared_lock lock(mu_);
    for (auto it = map_.rbegin(); it != map_.rend() && n > 0; ++it, --n) f(it->first, it->second);
  }

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::string> map_;
};

// One store folder under the system temporary folder, removed at exit.
struct Store {
  fs::path dir;
  std::optional<kovra::Db> db;
  std::optional<kovra::Tree> tree;

  explicit Store(const std::string& name) {
    dir = fs::temp_directory_path() / fmt::format("kovra-bench-{}-{}", name, ::getpid());
    fs::remove_all(dir);
    open();
  }
  ~Store() {
    tree.reset();
    db.reset();
    fs::remove_all(dir);
  }
  void open() {
    kovra::Config cfg;
    cfg.path(dir);
    auto opened = cfg.open();
    if (!opened) throw std::runtime_error(opened.error().to_string());
    db.emplace(std::move(*opened));
    auto t = db->open_tree("products");
    if (!t) throw std::runtime_error(t.error().to_string());
    tree.emplace(std::move(*t));
  }
  void reopen() {
    tree.reset();
    db.reset();
    open();
  }
};

constexpr std::uint64_t kProducts = 10'000;

Store& filled_store() {
  static Store store = [] {
    Store s("filled");
    for (std::uint64_t i = 0; i < kProducts; ++i) (void)s.tree->insert(product_key(i), kValue);
    (void)s.db->flush();
    return s;
  }();
  return store;
}

LockedMap& filled_map() {
  static LockedMap map;
  static const bool filled = [] {
    for (std::uint64_t i = 0; i < kProducts; ++i) map.insert(product_key(i), kValue);
    return true;
  }();
  (void)filled;
  return map;
}

void BM_GetHot_Kovra(benchmark::State& state) {
  kovra::Tree& tree = *filled_store().tree;
  std::mt19937_64 rng(static_cast<unsigned>(state.thread_index()));
  for (auto _ : state) benchmark::DoNotOptimize(tree.get(product_key(rng() % kProducts)));
}
void BM_GetHot_Map(benchmark::State& state) {
  LockedMap& map = filled_map();
  std::mt19937_64 rng(static_cast<unsigned>(state.thread_index()));
  for (auto _ : state) benchmark::DoNotOptimize(map.get(product_key(rng() % kProducts)));
}
BENCHMARK(BM_GetHot_Kovra)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_GetHot_Map)->ThreadRange(1, 8)->UseRealTime();

// The first read of each key after the store was closed and opened again.
void BM_GetCold_Kovra(benchmark::State& state) {
  Store store("cold");
  for (std::uint64_t i = 0; i < kProducts; ++i) (void)store.tree->insert(product_key(i), kValue);
  (void)store.db->flush();
  std::uint64_t i = kProducts;
  for (auto _ : state) {
    if (i == kProducts) {
      state.PauseTiming();
      store.reopen();
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(store.tree->get(product_key(i++)));
  }
}
void BM_GetCold_Map(benchmark::State& state) { BM_GetHot_Map(state); }
BENCHMARK(BM_GetCold_Kovra)->Iterations(3 * kProducts);
BENCHMARK(BM_GetCold_Map)->Iterations(3 * kProducts);

// A fresh store (and map) for each thread count, made before the threads start.
std::unique_ptr<Store> insert_store;
std::unique_ptr<LockedMap> insert_map;

void BM_Insert_Kovra(benchmark::State& state) {
  std::uint64_t i = static_cast<std::uint64_t>(state.thread_index()) << 40;
  for (auto _ : state) benchmark::DoNotOptimize(insert_store->tree->insert(be64(i++), kValue));
}
void BM_Insert_Map(benchmark::State& state) {
  std::uint64_t i = static_cast<std::uint64_t>(state.thread_index()) << 40;
  for (auto _ : state) benchmark::DoNotOptimize(insert_map->insert(be64(i++), kValue));
}
BENCHMARK(BM_Insert_Kovra)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Setup([](const benchmark::State&) { insert_store = std::make_unique<Store>("insert"); })
    ->Teardown([](const benchmark::State&) { insert_store.reset(); });
BENCHMARK(BM_Insert_Map)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Setup([](const benchmark::State&) { insert_map = std::make_unique<LockedMap>(); })
    ->Teardown([](const benchmark::State&) { insert_map.reset(); });

void BM_FullScan_Kovra(benchmark::State& state) {
  kovra::Tree& tree = *filled_store().tree;
  for (auto _ : state) {
    std::size_t n = 0;
    kovra::Iter it = tree.iter();
    while (auto item = it.next()) n += (*item)->second.size();
    benchmark::DoNotOptimize(n);
  }
}
void BM_FullScan_Map(benchmark::State& state) {
  LockedMap& map = filled_map();
  for (auto _ : state) {
    std::size_t n = 0;
    map.scan([&](const std::string&, const std::string& v) { n += v.size(); });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_FullScan_Kovra);
BENCHMARK(BM_FullScan_Map);

// Newest 50 of a tree of time-ordered keys, for growing tree sizes.
void BM_Newest50_Kovra(benchmark::State& state) {
  Store store(fmt::format("newest{}", state.range(0)));
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    (void)store.tree->insert(be64(static_cast<std::uint64_t>(i)) + "id", kValue);
  }
  for (auto _ : state) {
    std::uint64_t left = 50;
    kovra::Iter it = store.tree->iter();
    std::size_t n = 0;
    while (auto item = it.next_back_counted(left)) n += (*item)->first.size();
    benchmark::DoNotOptimize(n);
  }
}
void BM_Newest50_Map(benchmark::State& state) {
  LockedMap map;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    map.insert(be64(static_cast<std::uint64_t>(i)) + "id", kValue);
  }
  for (auto _ : state) {
    std::size_t n = 0;
    map.newest(50, [&](const std::string& k, const std::string&) { n += k.size(); });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_Newest50_Kovra)->RangeMultiplier(10)->Range(1000, 100'000);
BENCHMARK(BM_Newest50_Map)->RangeMultiplier(10)->Range(1000, 100'000);

// Collects every run, then prints kovra / peer for each pair of runs whose
// names differ only in _Kovra / _Map.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-40s %14s\n", "operation", "kovra / map");
    for (const auto& [name, t] : times_) {
      const auto at = name.find("_Kovra");
      if (at == std::string::npos) continue;
      std::string peer = name;
      peer.replace(at, 6, "_Map");
      auto it = times_.find(peer);
      if (it == times_.end() || it->second <= 0) continue;
      std::printf("%-40s %14.2f\n", name.c_str(), t / it->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
