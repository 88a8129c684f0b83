// The crash harness: a child process runs a seeded workload on a store and is
// killed with SIGKILL, or loses its power, at a chosen moment; the parent
// reopens the store and checks that it holds the model's contents after some
// prefix of the workload at least as long as the last one the child
// acknowledged after Db::flush.
//
// The child is this test binary run again (crash_child.hpp), selected by its
// environment. Every round also checks how the child ended: a child that
// stopped on an error of its own, crashed, hung or never ran leaves a store
// that would pass as an early prefix, so it fails the round.
//
// Rounds per test (environment, default for the test command):
//   KOVRA_CRASH_ITERATIONS           kills after an acknowledgement (200)
//   KOVRA_CRASH_ANYTIME_ITERATIONS   kills at any moment from the exec on (120)
//   KOVRA_CRASH_RECOVERY_ITERATIONS  kills during the recovery of a long log (24)
//   KOVRA_POWER_ITERATIONS           power cuts (80)
// KOVRA_CRASH_SEED0 changes the seeds; KOVRA_CRASH_LONG_OPS the long log's
// length in operations (20000).
//
// A test that also checks where its kills or cuts landed (so many during the
// open, so many that found unsynced data) keeps running rounds, with the next
// seeds of its sequence, until that coverage is reached, up to
// kCoverageRounds times its rounds; every round checks the store and how the
// child ended, whichever the number of rounds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <kovra/kovra.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crash_child.hpp"
#include "crash_model.hpp"
#include "power_loss_env.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

constexpr std::uint64_t kSegmentSize = 32768;  // small, so that segments roll and are reused
constexpr std::uint64_t kFlushEveryMs = 100;
constexpr std::uint64_t kOpsPerChild = 4000;
const CrashWorkloadShape kShape{3, 300, 9000};  // 9,000 bytes: above the blob threshold
constexpr std::uint64_t kCoverageRounds = 4;

Config crash_config(const std::string& dir) {
  Config cfg;
  cfg.path(dir).segment_size(kSegmentSize).flush_every_ms(kFlushEveryMs);
  return cfg;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

const char* op_name(FileOp op) {
  static const char* const names[kFileOpCount] = {
      "open",   "read",       "write",      "sync_data",  "sync_all", "len",     "set_len",
      "lock",   "create_dir", "rename",     "remove_file", "remove_dir", "list_dir", "sync_dir"};
  return names[static_cast<std::size_t>(op)];
}

// ---- the child ----

// What the child reports, one line per event (see crash_child.hpp):
//   S            it starts opening the store
//   O <changes>  the store is open (changes: file changes the open made)
//   A <n>        a flush returned after operation n
//   P <n>        it pauses for the flusher after operation n
//   D <n>        the workload of n operations is done and flushed
//   C <report>   the power went out (key=value pairs, see power_line)
//   F <n>        the open made n file operations (only when counting them)
//   K <n>        it holds still at its n-th file operation, to be killed there
//   E <text>     an error of its own; it then exits with a code above 0

std::string power_line(std::uint64_t at_op, const PowerLossEnv::CutReport& r) {
  return fmt::format("op={} changes={} syncs={} unsynced={} lost={} folder={} undone={} "
                     "inflight={} before={} between={}",
                     at_op, r.changes, r.syncs, r.unsynced_bytes, r.lost_bytes, r.folder_changes,
                     r.undone, r.in_flight, r.before ? op_name(*r.before) : "none",
                     r.between_write_and_sync ? 1 : 0);
}

// Counts the child's file operations and, at the chosen one, reports it and
// holds still until the harness kills it: a kill placed by an event, which no
// load on the machine can move out of the open.
class HoldingEnv : public FaultEnv {
 public:
  HoldingEnv(const ChildReporter& out, std::uint64_t hold_at) : out_(out), hold_at_(hold_at) {}
  std::uint64_t operations() const { return operations_.load(); }
  std::optional<int> on_begin(const Operation&) override {
    if (operations_.fetch_add(1) + 1 == hold_at_) {
      out_.line('K', std::to_string(hold_at_));
      while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return std::nullopt;
  }

 private:
  const ChildReporter& out_;
  const std::uint64_t hold_at_;
  std::atomic<std::uint64_t> operations_{0};
};

// The child's side: opens the store and runs the workload of its seed,
// acknowledging each flush. With a cut (after an operation of the workload, or
// before a change or a sync of the file layer) it runs on a PowerLossEnv and
// exits once the power is out, at the end of the workload at the latest.
// With KOVRA_CRASH_HOLD_AT_FILE_OP it counts its file operations instead (0:
// only counts) and holds still at the chosen one.
TEST(CrashChild, Workload) {
  const char* dir = std::getenv("KOVRA_CRASH_DIR");
  if (dir == nullptr) GTEST_SKIP() << "runs only as the child of the crash harness";
  const ChildReporter out;
  const std::uint64_t seed = env_number("KOVRA_CRASH_SEED", 1);
  const std::uint64_t ops = env_number("KOVRA_CRASH_OPS", kOpsPerChild);
  const std::uint64_t cut = env_number("KOVRA_CRASH_CUT", 0);
  const std::uint64_t cut_change = env_number("KOVRA_CRASH_CUT_CHANGE", 0);
  const std::uint64_t cut_sync = env_number("KOVRA_CRASH_CUT_SYNC", 0);
  const bool counts_file_ops = std::getenv("KOVRA_CRASH_HOLD_AT_FILE_OP") != nullptr;
  CrashWorkloadShape shape = kShape;
  shape.keys = static_cast<int>(env_number("KOVRA_CRASH_KEYS", kShape.keys));
  // Harness self-test only: a child that goes wrong in a chosen way.
  const std::string breaks = env_text("KOVRA_CRASH_BREAK");

  std::shared_ptr<PowerLossEnv> power;
  Config cfg = crash_config(dir);
  if (cut > 0 || cut_change > 0 || cut_sync > 0) {
    power = std::make_shared<PowerLossEnv>(seed);
    if (cut_change > 0) power->cut_before_change(cut_change);
    if (cut_sync > 0) power->cut_before_sync(cut_sync);
    cfg.env(power);
  }
  std::shared_ptr<HoldingEnv> holding;
  if (counts_file_ops) {
    if (power) out.fail(7, "a power cut and a hold at a file operation at once");
    holding = std::make_shared<HoldingEnv>(out, env_number("KOVRA_CRASH_HOLD_AT_FILE_OP", 0));
    cfg.env(holding);
  }
  // Once the power is out every call fails: the round ends here, as planned.
  auto power_out = [&](std::uint64_t at_op) {
    if (!power || !power->lost()) return;
    out.line('C', power_line(at_op, power->power_loss()));
    std::_Exit(0);
  };

  out.line('S', "");
  if (breaks == "hang") {
    while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  auto db = cfg.open();
  if (!db) {
    power_out(0);
    out.fail(2, "open: " + db.error().to_string());
  }
  out.line('O', std::to_string(power ? power->changes() : 0));
  if (holding) out.line('F', std::to_string(holding->operations()));
  std::vector<Tree> trees;
  for (int t = 0; t < kShape.trees; ++t) {
    auto tree = db->open_tree(crash_tree_name(t));
    if (!tree) {
      power_out(0);
      out.fail(6, "open_tree: " + tree.error().to_string());
    }
    trees.push_back(*tree);
  }
  std::mt19937_64 rng(seed);
  // Now and then a stretch without explicit flushes, ended by a pause longer than
  // the flusher's period: what the flusher wrote must also be a clean prefix.
  const bool pause_once = rng() % 20 == 0;
  const std::uint64_t pause_at = rng() % 200;
  std::uint64_t next_flush = 1 + rng() % 20;
  auto flush = [&](std::uint64_t done) {
    if (auto r = db->flush(); !r) {
      power_out(done);
      out.fail(5, fmt::format("flush after operation {}: {}", done, r.error().to_string()));
    }
    out.line('A', std::to_string(done));
  };
  for (std::uint64_t i = 0; i < ops; ++i) {
    if (breaks == "first-insert") out.fail(4, "operation 0: a chosen failure");
    if (breaks == "abort") std::abort();
    CrashOp op = crash_op(seed, i, shape);
    auto r = op.value ? trees[op.tree].insert(op.key, *op.value) : trees[op.tree].remove(op.key);
    if (!r) {
      power_out(i);
      out.fail(4, fmt::format("operation {}: {}", i, r.error().to_string()));
    }
    if (power && i + 1 == cut) {
      (void)power->power_loss();
      power_out(i + 1);
    }
    if (pause_once && i + 1 == pause_at) {
      out.line('P', std::to_string(i + 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(kFlushEveryMs * 3 / 2));
    }
    if (i + 1 == next_flush) {
      flush(i + 1);
      next_flush = i + 2 + rng() % 20;
    }
  }
  if (ops > 0) flush(ops);
  out.line('D', std::to_string(ops));
  if (power) {
    (void)power->power_loss();
    power_out(ops);
  }
  // Wait for the kill, like a process that keeps running.
  while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// ---- the parent ----

// Where a power-loss child pulls the plug (0: not that way).
struct Cut {
  std::uint64_t after_op = 0;
  std::uint64_t before_change = 0;
  std::uint64_t before_sync = 0;
  bool any() const { return after_op > 0 || before_change > 0 || before_sync > 0; }
};

// A child on `dir` running `ops` operations of `seed` (the child's default when
// none); with a cut it ends by itself once the power is out.
ChildPlan plan_for(const std::string& dir, std::uint64_t seed,
                   std::optional<std::uint64_t> ops = std::nullopt, Cut cut = Cut()) {
  ChildPlan plan;
  plan.env = {"KOVRA_CRASH_DIR=" + dir, "KOVRA_CRASH_SEED=" + std::to_string(seed),
              "KOVRA_CRASH_CUT=" + std::to_string(cut.after_op),
              "KOVRA_CRASH_CUT_CHANGE=" + std::to_string(cut.before_change),
              "KOVRA_CRASH_CUT_SYNC=" + std::to_string(cut.before_sync)};
  if (ops) plan.env.push_back("KOVRA_CRASH_OPS=" + std::to_string(*ops));
  if (cut.any()) plan.kill = ChildPlan::Kill::Never;
  return plan;
}

std::uint64_t acked(const ChildRun& run) {
  const ChildLine* a = run.last('A');
  return a != nullptr ? std::stoull(a->text) : 0;
}

// Where a kill landed, from what the child had reported by then.
enum class Phase { BeforeOpen, DuringOpen, AfterOpen };

Phase phase_of(const ChildRun& run) {
  if (!run.saw('S')) return Phase::BeforeOpen;
  return run.saw('O') ? Phase::AfterOpen : Phase::DuringOpen;
}

struct PhaseCount {
  std::uint64_t before = 0, during = 0, after = 0;
  void add(const ChildRun& run) {
    switch (phase_of(run)) {
      case Phase::BeforeOpen:
        ++before;
        break;
      case Phase::DuringOpen:
        ++during;
        break;
      case Phase::AfterOpen:
        ++after;
        break;
    }
  }
  std::string text() const {
    return fmt::format("{} before the open, {} during the open and recovery, {} after it", before,
                       during, after);
  }
};

// Reopens the store and checks it against `model` advanced by some prefix of at
// least `at_least` operations of `seed`; leaves the model at that prefix.
::testing::AssertionResult store_holds_a_prefix(const std::string& path, CrashState& model,
                                                std::uint64_t seed, std::uint64_t at_least,
                                                std::uint64_t max_ops,
                                                const CrashWorkloadShape& shape = kShape) {
  auto db = crash_config(path).open();
  if (!db) return ::testing::AssertionFailure() << "reopen: " << db.error().to_string();
  std::string error;
  auto store = read_store(*db, kShape.trees, &error);
  if (!store) return ::testing::AssertionFailure() << "read: " << error;
  if (!matching_prefix(model, *store, seed, at_least, max_ops, shape)) {
    return ::testing::AssertionFailure()
           << "no prefix of at least " << at_least << " operations matches the store";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ended_as_planned(const ChildRun& run, const ChildPlan& plan) {
  if (run.ended_as_planned(plan.kill)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the child " << run.how_it_ended();
}

microseconds uniform_us(std::mt19937_64& rng, microseconds lo, microseconds hi) {
  if (hi <= lo) return lo;
  return lo + microseconds(rng() % static_cast<std::uint64_t>((hi - lo).count() + 1));
}

TEST(CrashHarness, NoticesAChildThatDoesNotEndAsPlanned) {
  TempDir dir;
  struct Case {
    const char* what;
    const char* breaks;
    const char* filter;
    const char* expected;
  };
  const Case cases[] = {
      {"fails its first operation", "first-insert", nullptr, "exited with code 4"},
      {"crashes", "abort", nullptr, "died of signal"},
      {"never runs the workload", "", "NoSuchSuite.NoSuchTest", "exited with code 0"},
      {"hangs", "hang", nullptr, "hung"},
  };
  for (const Case& c : cases) {
    ChildPlan plan = plan_for((dir.path() / "store").string(), 1);
    plan.env.push_back(std::string("KOVRA_CRASH_BREAK=") + c.breaks);
    if (c.filter != nullptr) plan.filter = c.filter;
    plan.acks = 3;
    if (std::string(c.breaks) == "hang") plan.limit = std::chrono::milliseconds(1500);
    const ChildRun run = run_child(plan);
    EXPECT_FALSE(run.ended_as_planned(plan.kill)) << c.what;
    EXPECT_NE(run.how_it_ended().find(c.expected), std::string::npos)
        << c.what << ": " << run.how_it_ended();
  }
  // And one that runs as it should.
  ChildPlan plan = plan_for((dir.path() / "store").string(), 1);
  plan.acks = 3;
  const ChildRun run = run_child(plan);
  EXPECT_TRUE(ended_as_planned(run, plan));
  EXPECT_GE(acked(run), 3u);
}

TEST(CrashRecovery, KillLoopRestoresAnAcknowledgedPrefix) {
  TempDir dir;
  const std::string path = (dir.path() / "store").string();
  const std::uint64_t iterations = env_number("KOVRA_CRASH_ITERATIONS", 200);
  std::mt19937_64 rng(env_number("KOVRA_CRASH_SEED0", 20261215));
  CrashState model;
  for (std::uint64_t i = 0; i < iterations; ++i) {
    const std::uint64_t seed = rng();
    ChildPlan plan = plan_for(path, seed);
    plan.acks = rng() % 12;
    plan.delay = microseconds(rng() % 3000);
    const ChildRun run = run_child(plan);
    ASSERT_TRUE(ended_as_planned(run, plan)) << "iteration " << i;
    ASSERT_TRUE(store_holds_a_prefix(path, model, seed, acked(run), kOpsPerChild))
        << "iteration " << i;
  }
  // Writing continues after the last crash, and survives a reopen.
  {
    auto db = crash_config(path).open();
    ASSERT_TRUE(db.has_value());
    auto t = db->open_tree(crash_tree_name(0));
    ASSERT_TRUE(t.has_value());
    ASSERT_TRUE(t->insert("after", "the last crash").has_value());
    ASSERT_TRUE(db->flush().has_value());
  }
  auto db = crash_config(path).open();
  ASSERT_TRUE(db.has_value());
  auto v = db->open_tree(crash_tree_name(0))->get("after");
  ASSERT_TRUE(v.has_value() && v->has_value());
  EXPECT_EQ((*v)->to_string(), "the last crash");
}

// How long a child takes from the fork to the start and the end of its open,
// as seen so far.
struct OpenTimes {
  microseconds start{0}, end{0};
  void learn(const ChildRun& run) {
    const ChildLine* s = run.last('S');
    const ChildLine* o = run.last('O');
    if (s == nullptr || o == nullptr) return;
    start = start.count() == 0 ? s->at : (start + s->at) / 2;
    end = end.count() == 0 ? o->at : (end + o->at) / 2;
  }
};

TEST(CrashRecovery, KillAtAnyMomentFromTheExecOnRestoresAnAcknowledgedPrefix) {
  TempDir dir;
  const std::string path = (dir.path() / "store").string();
  const std::uint64_t iterations = env_number("KOVRA_CRASH_ANYTIME_ITERATIONS", 120);
  std::mt19937_64 rng(env_number("KOVRA_CRASH_SEED0", 20261217));
  CrashState model;
  OpenTimes times;
  PhaseCount phases;
  // Kills that never met the open would test nothing new.
  auto covered = [&] {
    return iterations < 20 || (phases.during > 0 && phases.before > 0 && phases.after > 0);
  };
  std::uint64_t i = 0;
  for (; i < iterations || (!covered() && i < iterations * kCoverageRounds); ++i) {
    const std::uint64_t seed = rng();
    ChildPlan plan = plan_for(path, seed);
    if (times.end.count() == 0) {
      // Until one child has been seen opening: a kill after its first flush.
      plan.acks = 1;
    } else {
      // From the exec to as far past the open's end as the open took.
      plan.kill = ChildPlan::Kill::AtTime;
      plan.delay = uniform_us(rng, microseconds(0), times.end * 2);
    }
    const ChildRun run = run_child(plan);
    ASSERT_TRUE(ended_as_planned(run, plan)) << "iteration " << i;
    times.learn(run);
    if (plan.kill == ChildPlan::Kill::AtTime) phases.add(run);
    ASSERT_TRUE(store_holds_a_prefix(path, model, seed, acked(run), kOpsPerChild))
        << "iteration " << i;
  }
  std::printf("[ kills    ] %llu rounds: %s\n", static_cast<unsigned long long>(i),
              phases.text().c_str());
  if (iterations >= 20) {
    EXPECT_GT(phases.during, 0u) << phases.text();
    EXPECT_GT(phases.before, 0u) << phases.text();
    EXPECT_GT(phases.after, 0u) << phases.text();
  }
}

TEST(CrashRecovery, KillDuringTheRecoveryOfALongLogRestoresIt) {
  TempDir dir;
  const std::string pristine = (dir.path() / "long").string();
  const std::string path = (dir.path() / "store").string();
  const std::uint64_t iterations = env_number("KOVRA_CRASH_RECOVERY_ITERATIONS", 24);
  const std::uint64_t long_ops = env_number("KOVRA_CRASH_LONG_OPS", 20000);
  std::mt19937_64 rng(env_number("KOVRA_CRASH_SEED0", 20261218));

  // A store whose whole content is one long log: every open replays it from
  // the start, because the open that created the store snapshotted nothing.
  // Its writer spreads over many more keys, so that the log, whose segments
  // are reused once their pages moved on, stays long.
  const std::uint64_t writer = rng();
  CrashWorkloadShape wide = kShape;
  wide.keys = 4000;
  {
    ChildPlan plan = plan_for(pristine, writer, long_ops);
    plan.env.push_back("KOVRA_CRASH_KEYS=" + std::to_string(wide.keys));
    plan.acks = UINT64_MAX;  // killed once it reports the workload done
    plan.limit = std::chrono::milliseconds(1'800'000);
    const ChildRun run = run_child(plan);
    ASSERT_TRUE(ended_as_planned(run, plan));
    ASSERT_EQ(acked(run), long_ops);
  }
  auto fresh_copy = [&] {
    fs::remove_all(path);
    fs::copy(pristine, path, fs::copy_options::recursive);
  };
  CrashState written;
  {
    fresh_copy();
    ASSERT_TRUE(store_holds_a_prefix(path, written, writer, long_ops, long_ops, wide));
  }

  // The kills are placed by file operation, not by time: the n-th operation
  // from the open's start, up to a little past the open's last, so that a
  // loaded machine, on which the open takes longer, shifts none of them.
  std::uint64_t open_ops = 0;  // file operations of the long log's recovery
  OpenTimes times;
  PhaseCount phases;
  auto covered = [&] {
    return iterations < 10 || phases.during * 3 >= phases.before + phases.during + phases.after;
  };
  std::uint64_t i = 0;
  for (; i < iterations || (!covered() && i < iterations * kCoverageRounds); ++i) {
    fresh_copy();
    // Up to two children that only recover and are killed on the way, then one
    // that would run a workload after recovering.
    const std::uint64_t children = 1 + rng() % 3;
    std::uint64_t seed = 0;
    std::uint64_t acks = 0;
    for (std::uint64_t c = 0; c < children; ++c) {
      const bool last = c + 1 == children;
      seed = rng();
      ChildPlan plan = plan_for(path, seed, last ? kOpsPerChild : 0);
      std::uint64_t hold_at = 0;  // the first child shows how much the recovery does
      if (open_ops == 0) {
        plan.acks = 0;
      } else {
        hold_at = 1 + rng() % (open_ops * (last ? 15 : 11) / 10);
        // Killed where it holds, or once done if it never got that far.
        plan.acks = UINT64_MAX;
        plan.kill_on = 'K';
      }
      plan.env.push_back("KOVRA_CRASH_HOLD_AT_FILE_OP=" + std::to_string(hold_at));
      const ChildRun run = run_child(plan);
      ASSERT_TRUE(ended_as_planned(run, plan)) << "iteration " << i << ", child " << c;
      if (hold_at > 0) phases.add(run);
      times.learn(run);
      // Measured on the pristine copy only: an open after an earlier child's
      // has less or nothing left to recover.
      if (const ChildLine* f = run.last('F'); f != nullptr && c == 0) {
        const std::uint64_t n = std::stoull(f->text);
        open_ops = open_ops == 0 ? n : (open_ops + n) / 2;
      }
      acks = last ? acked(run) : 0;
    }
    CrashState model = written;
    ASSERT_TRUE(store_holds_a_prefix(path, model, seed, acks, kOpsPerChild)) << "iteration " << i;
  }
  std::printf("[ kills    ] long log of %llu operations in %llu KiB, recovery from %lld to %lld "
              "us in %llu file operations; %llu rounds: %s\n",
              static_cast<unsigned long long>(long_ops),
              static_cast<unsigned long long>(fs::file_size(fs::path(pristine) / "db") / 1024),
              static_cast<long long>(times.start.count()), static_cast<long long>(times.end.count()),
              static_cast<unsigned long long>(open_ops), static_cast<unsigned long long>(i),
              phases.text().c_str());
  if (iterations >= 10) {
    EXPECT_GE(phases.during * 3, phases.before + phases.during + phases.after) << phases.text();
  }
}

// The key=value pairs of a 'C' line.
std::map<std::string, std::string> fields(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string kv;
  while (in >> kv) {
    const auto eq = kv.find('=');
    if (eq != std::string::npos) out[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return out;
}

struct CutCount {
  std::uint64_t cuts = 0, with_unsynced = 0, lost_some = 0, between_write_and_sync = 0,
                during_open = 0, in_flight = 0;
  void add(const ChildRun& run) {
    auto f = fields(run.last('C')->text);
    ++cuts;
    with_unsynced += f["unsynced"] != "0" || f["folder"] != "0";
    lost_some += f["lost"] != "0" || f["undone"] != "0";
    between_write_and_sync += f["between"] == "1";
    during_open += !run.saw('O');
    in_flight += f["inflight"] != "0";
  }
  std::string text() const {
    return fmt::format(
        "{} cuts: {} with unsynced data, {} lost some, {} between a write and its sync, "
        "{} during the open, {} with an operation under way",
        cuts, with_unsynced, lost_some, between_write_and_sync, during_open, in_flight);
  }
};

TEST(CrashRecovery, PowerLossNeverLosesAnAcknowledgedWrite) {
  TempDir dir;
  const std::string path = (dir.path() / "store").string();
  const std::uint64_t iterations = env_number("KOVRA_POWER_ITERATIONS", 80);
  std::mt19937_64 rng(env_number("KOVRA_CRASH_SEED0", 20261216));
  constexpr std::uint64_t kOps = 300;
  CrashState model;
  CutCount counts;
  // Changes and syncs of a whole round and changes of its open, as seen so far.
  std::uint64_t round_changes = 600, round_syncs = 200, open_changes = 10;
  // Cuts that find nothing to lose would test nothing.
  auto covered = [&] {
    return iterations < 30 || (counts.with_unsynced * 2 >= counts.cuts && counts.lost_some > 0 &&
                               counts.between_write_and_sync > 0 && counts.during_open > 0);
  };
  std::uint64_t i = 0;
  for (; i < iterations || (!covered() && i < iterations * kCoverageRounds); ++i) {
    const std::uint64_t seed = rng();
    Cut cut;
    switch (i % 4) {
      case 0:  // after an operation of the workload
        cut.after_op = 1 + rng() % kOps;
        break;
      case 1:  // before any change of a round
        cut.before_change = 1 + rng() % round_changes;
        break;
      case 2:  // before any sync of a round
        cut.before_sync = 1 + rng() % round_syncs;
        break;
      default:  // before a change of the open or just after it
        cut.before_change = 1 + rng() % (open_changes + 8);
    }
    const ChildPlan plan = plan_for(path, seed, kOps, cut);
    const ChildRun run = run_child(plan);
    ASSERT_TRUE(ended_as_planned(run, plan)) << "iteration " << i;
    counts.add(run);
    auto f = fields(run.last('C')->text);
    if (f["op"] == std::to_string(kOps) && f["before"] == "none") {
      round_changes = std::stoull(f["changes"]);
      round_syncs = std::stoull(f["syncs"]);
    }
    if (const ChildLine* o = run.last('O')) open_changes = std::stoull(o->text);
    ASSERT_TRUE(store_holds_a_prefix(path, model, seed, acked(run), kOps))
        << "iteration " << i << ": " << run.last('C')->text;
  }
  std::printf("[ power    ] %llu rounds, %s\n", static_cast<unsigned long long>(i),
              counts.text().c_str());
  if (iterations >= 30) {
    EXPECT_GE(counts.with_unsynced * 2, counts.cuts) << counts.text();
    EXPECT_GT(counts.lost_some, 0u) << counts.text();
    EXPECT_GT(counts.between_write_and_sync, 0u) << counts.text();
    EXPECT_GT(counts.during_open, 0u) << counts.text();
  }
}

}  // namespace
}  // namespace kovra
