// Log append throughput and flush latency of the engine's log, beside the raw
// limit of the same file system measured in the same run: a loop of pwrite +
// fdatasync of the same sizes. Prints both and their ratios at the end.
//
// The files go to $VELMORA_BENCH_DIR when set, else the system temp folder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "env.hpp"
#include "pagecache/logger.hpp"

namespace kovra {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by the benchmarks, which write it, and print_summary, which reads it. Keys have the form
// kind/size/measure, such as log_append/100/mb_s, and must be spelled alike on both sides.
std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

// The name depends only on the process, so each call wipes the folder of the previous one. Only
// one user may be alive at a time, which holds because each benchmark removes its folder before
// the next starts.
std::filesystem::path bench_dir() {
  const char* d = std::getenv("VELMORA_BENCH_DIR");
  std::filesystem::path base = d != nullptr ? d : std::filesystem::temp_directory_path();
  auto dir = base / fmt::format("kovra-bench-{}", ::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "blobs");
  return dir;
}

// A log over a fresh store folder with the program's 512 KiB segments.
struct BenchLog {
  BenchLog() : dir(bench_dir()) {
    options.segment_size = 524288;
    options.blobs = BlobStore{Env::posix().get(), dir / "blobs", true};
    auto f = Env::posix()->open(dir / "db", OpenOptions::read_write_create());
    if (!f) std::abort();
    file = std::shared_ptr<File>(std::move(*f));
    // The lambda captures its own copy of the blob store, so it does not depend on this struct's
    // options staying alive.
    SegmentAccountant acc(options.segment_size, std::make_shared<SegmentCleaner>(),
                          make_truncate(file, false),
                          [b = options.blobs](BlobPointer id) { remove_blob(b, id); });
    // The first segment has to be taken while acc is still a local, because the next statement
    // moves it into the shared accounting.
    auto first = acc.next(0);
    if (!first) std::abort();
    log = std::make_unique<Log>(
        options, IoBufs::create(options, file, std::make_shared<SegmentAccounting>(std::move(acc)),
                                std::make_shared<GlobalError>(), 0, *first));
  }
  // The log goes first because it works on the file; the folder is removed once this struct has
  // let go of both.
  ~BenchLog() {
    log.reset();
    file.reset();
    std::filesystem::remove_all(dir);
  }
  // Reserves exactly the size that encode then writes, so the two must stay equal. It completes
  // the reservation but does not flush; callers decide when to do that.
  void append(const std::vector<std::uint8_t>& bytes) {
    auto encode = [&](SliceWriter& w) { w.put_raw(bytes); };
    auto r = log->reserve(2, Update{UpdateShape::Replace, bytes.size(), encode});
    if (!r || !r->complete()) std::abort();
  }

  std::filesystem::path dir;
  LogOptions options;
  std::shared_ptr<File> file;
  std::unique_ptr<Log> log;
};

// Takes a copy so that sorting leaves the caller's samples in order. The index is p times the
// count, rounded down: 1000 samples at 0.50 read index 500. The min matters for p = 1, which would
// otherwise read index 1000, one past the end.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void record(benchmark::State& state, const std::string& name, std::vector<double> micros,
            double bytes) {
  const double p50 = percentile(micros, 0.50);
  const double p99 = percentile(micros, 0.99);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  results()[name + "/p50"] = p50;
  results()[name + "/p99"] = p99;
}

void BM_LogAppend(benchmark::State& state) {
  BenchLog b;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  const auto start = Clock::now();
  for (auto _ : state) b.append(bytes);
  // Flushed before the clock is read, so the MB/s stored for the summary includes the flush. The
  // library's own timing stops with the loop and leaves it out.
  if (!b.log->flush()) std::abort();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetBytesProcessed(state.iterations() * state.range(0));
  results()[fmt::format("log_append/{}/mb_s", state.range(0))] =
      static_cast<double>(state.iterations() * state.range(0)) / secs / 1e6;
}

void BM_LogFlush(benchmark::State& state) {
  BenchLog b;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  std::vector<double> micros;
  for (auto _ : state) {
    // One sample covers a single append and its flush, the counterpart of one pwrite and fdatasync
    // in the peer. Storing the sample falls outside it.
    const auto t0 = Clock::now();
    b.append(bytes);
    if (!b.log->flush()) std::abort();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  record(state, fmt::format("log_flush/{}", state.range(0)), std::move(micros),
         static_cast<double>(state.iterations() * state.range(0)));
}

// The peer: append the same bytes with pwrite and make each durable with fdatasync.
void BM_RawPwriteSync(benchmark::State& state) {
  auto dir = bench_dir();
  int fd = ::open((dir / "raw").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  std::vector<double> micros;
  off_t offset = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // A short write aborts too, since the sample would then stand for fewer bytes than the size
    // reported.
    if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    if (::fdatasync(fd) != 0) std::abort();
    // Each write extends the file, so fdatasync must also persist the new file size, not just the
    // data.
    offset += static_cast<off_t>(bytes.size());
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  std::filesystem::remove_all(dir);
  results()[fmt::format("raw/{}/mb_s", state.range(0))] =
      static_cast<double>(state.iterations() * state.range(0)) / secs / 1e6;
  record(state, fmt::format("raw/{}", state.range(0)), std::move(micros),
         static_cast<double>(state.iterations() * state.range(0)));
}

// Iteration counts are fixed so that the percentiles rest on a known number of samples: with 1000,
// p99 is the tenth largest. The append runs write 20 MB at 100 bytes and about 410 MB at 2048.
BENCHMARK(BM_LogAppend)->Arg(100)->Arg(2048)->Iterations(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogFlush)->Arg(100)->Arg(2048)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPwriteSync)->Arg(100)->Arg(2048)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void print_summary() {
  auto& r = results();
  std::printf("\n%-34s %12s %12s %8s\n", "measure", "kovra log", "pwrite+sync", "ratio");
  // These sizes must match the Arg values registered above. A benchmark left out by a filter has
  // no entry, so operator[] yields 0, and the test on peer avoids dividing by it.
  for (int size : {100, 2048}) {
    auto line = [&](const char* what, double mine, double peer) {
      std::printf("%-34s %12.2f %12.2f %8.2f\n", fmt::format("{} ({} B)", what, size).c_str(), mine,
                  peer, peer > 0 ? mine / peer : 0.0);
    };
    // The log's figure has one flush after all its appends, while the peer syncs every write, so
    // this ratio shows what batching gains. Here above 1 favours the log; in the latency rows
    // below 1 does.
    line("append throughput MB/s", r[fmt::format("log_append/{}/mb_s", size)],
         r[fmt::format("raw/{}/mb_s", size)]);
    line("flush latency p50 us", r[fmt::format("log_flush/{}/p50", size)],
         r[fmt::format("raw/{}/p50", size)]);
    line("flush latency p99 us", r[fmt::format("log_flush/{}/p99", size)],
         r[fmt::format("raw/{}/p99", size)]);
  }
}

}  // namespace
}  // namespace kovra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever remains is a mistyped option
  // and ends the program before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Has to follow the run, since the benchmarks fill the results as they finish.
  kovra::print_summary();
  return 0;
}
