// The crash harness: a child process runs a seeded workload on a store and is
// killed with SIGKILL at a random moment; the parent reopens the store and
// checks that it holds the model's contents after some prefix of the workload
// at least as long as the last one the child acknowledged after Db::flush.
//
// The child is this test binary run again (fork + exec, so that it does not
// inherit the parent's engine threads), selected by its environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <kovra/kovra.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crash_model.hpp"
#include "power_loss_env.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

constexpr std::uint64_t kSegmentSize = 32768;  // small, so that segments roll and are reused
constexpr std::uint64_t kFlushEveryMs = 100;
constexpr std::uint64_t kOpsPerChild = 4000;
const CrashWorkloadShape kShape{3, 300, 9000};  // 9,000 bytes: above the blob threshold

Config crash_config(const std::string& dir) {
  Config cfg;
  cfg.path(dir).segment_size(kSegmentSize).flush_every_ms(kFlushEveryMs);
  return cfg;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::strtoull(v, nullptr, 10) : fallback;
}

// The child's side: runs the workload of its seed, acknowledging each flush.
TEST(CrashChild, Workload) {
  const char* dir = std::getenv("KOVRA_CRASH_DIR");
  if (dir == nullptr) GTEST_SKIP() << "runs only as the child of the crash harness";
  const std::uint64_t seed = env_number("KOVRA_CRASH_SEED", 1);
  const int fd = static_cast<int>(env_number("KOVRA_CRASH_FD", 1));
  auto report = [fd](char tag, std::uint64_t n) {
    const std::string line = std::string(1, tag) + " " + std::to_string(n) + "\n";
    if (::write(fd, line.data(), line.size()) < 0) std::_Exit(3);
  };
  // Power-loss mode: the child pulls the plug itself after `cut` operations.
  const std::uint64_t cut = env_number("KOVRA_CRASH_CUT", 0);
  std::shared_ptr<PowerLossEnv> power;
  Config cfg = crash_config(dir);
  if (cut > 0) {
    power = std::make_shared<PowerLossEnv>(seed);
    cfg.env(power);
  }
  auto db = cfg.open();
  if (!db) {
    const std::string line = "E " + db.error().to_string() + "\n";
    (void)!::write(fd, line.data(), line.size());
    std::_Exit(2);
  }
  std::vector<Tree> trees;
  for (int t = 0; t < kShape.trees; ++t) trees.push_back(*db->open_tree(crash_tree_name(t)));
  std::mt19937_64 rng(seed);
  // Now and then a stretch without explicit flushes, ended by a pause longer than
  // the flusher's period: what the flusher wrote must also be a clean prefix.
  const bool pause_once = rng() % 20 == 0;
  const std::uint64_t pause_at = rng() % 200;
  std::uint64_t next_flush = 1 + rng() % 20;
  for (std::uint64_t i = 0; i < kOpsPerChild; ++i) {
    CrashOp op = crash_op(seed, i, kShape);
    auto r = op.value ? trees[op.tree].insert(op.key, *op.value) : trees[op.tree].remove(op.key);
    if (!r) std::_Exit(4);
    if (power && i + 1 == cut) {
      power->power_loss();
      report('D', i + 1);
      std::_Exit(0);
    }
    if (pause_once && i + 1 == pause_at) {
      report('P', i + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(kFlushEveryMs * 3 / 2));
    }
    if (i + 1 == next_flush) {
      if (!db->flush()) std::_Exit(5);
      report('A', i + 1);
      next_flush = i + 2 + rng() % 20;
    }
  }
  report('D', kOpsPerChild);
  // Wait for the kill, like a process that keeps running.
  while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
}

struct ChildRun {
  std::uint64_t acked = 0;
  std::string error;
};

// Starts the child on `dir` with `seed`, lets it acknowledge `acks` flushes (or
// finish), waits `extra_us`, kills it, and collects what it reported.
ChildRun run_child(const std::string& dir, std::uint64_t seed, std::uint64_t acks,
                   std::uint64_t extra_us, std::uint64_t cut = 0) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    // The child's own test output would only clutter the parent's.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::setenv("KOVRA_CRASH_DIR", dir.c_str(), 1);
    ::setenv("KOVRA_CRASH_SEED", std::to_string(seed).c_str(), 1);
    ::setenv("KOVRA_CRASH_FD", std::to_string(p[1]).c_str(), 1);
    ::setenv("KOVRA_CRASH_CUT", std::to_string(cut).c_str(), 1);
    const char* args[] = {"kovra_tests", "--gtest_filter=CrashChild.Workload", nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(args));
    std::_Exit(127);
  }
  ::close(p[1]);
  ChildRun run;
  std::string pending;
  std::uint64_t seen_acks = 0;
  bool killed = false;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line.starts_with("A ")) {
        run.acked = std::stoull(line.substr(2));
        ++seen_acks;
      } else if (line.starts_with("E ")) {
        run.error = line.substr(2);
      }
      if (!killed && cut == 0 &&
          (seen_acks >= acks || line.starts_with("D") || line.starts_with("E"))) {
        std::this_thread::sleep_for(std::chrono::microseconds(extra_us));
        ::kill(pid, SIGKILL);
        killed = true;
      }
    }
  }
  if (!killed) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(p[0]);
  return run;
}

TEST(CrashRecovery, KillLoopRestoresAnAcknowledgedPrefix) {
  TempDir dir;
  const std::string path = (dir.path() / "store").string();
  const std::uint64_t iterations = env_number("KOVRA_CRASH_ITERATIONS", 200);
  std::mt19937_64 rng(env_number("KOVRA_CRASH_SEED0", 20261215));
  CrashState model;
  for (std::uint64_t i = 0; i < iterations; ++i) {
    const std::uint64_t seed = rng();
    ChildRun run = run_child(path, seed, rng() % 12, rng() % 3000);
    ASSERT_TRUE(run.error.empty())
        << "iteration " << i << ": the child's open failed: " << run.error;
    auto db = crash_config(path).open();
    ASSERT_TRUE(db.has_value()) << "iteration " << i << ": " << db.error().to_string();
    std::string error;
    auto store = read_store(*db, kShape.trees, &error);
    ASSERT_TRUE(store.has_value()) << "iteration " << i << ": " << error;
    auto k = matching_prefix(model, *store, seed, run.acked, kOpsPerChild, kShape);
    ASSERT_TRUE(k.has_value()) << "iteration " << i << ": no prefix of at least " << run.acked
                               << " operations matches the store";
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

TEST(CrashRecovery, PowerLossNeverLosesAnAcknowledgedWrite) {
  TempDir dir;
  const std::string path = (dir.path() / "store").string();
  const std::uint64_t iterations = env_number("KOVRA_POWER_ITERATIONS", 40);
  std::mt19937_64 rng(env_number("KOVRA_CRASH_SEED0", 20261216));
  CrashState model;
  for (std::uint64_t i = 0; i < iterations; ++i) {
    const std::uint64_t seed = rng();
    ChildRun run = run_child(path, seed, 0, 0, 1 + rng() % 300);
    ASSERT_TRUE(run.error.empty())
        << "iteration " << i << ": the child's open failed: " << run.error;
    auto db = crash_config(path).open();
    ASSERT_TRUE(db.has_value()) << "iteration " << i << ": " << db.error().to_string();
    std::string error;
    auto store = read_store(*db, kShape.trees, &error);
    ASSERT_TRUE(store.has_value()) << "iteration " << i << ": " << error;
    auto k = matching_prefix(model, *store, seed, run.acked, kOpsPerChild, kShape);
    ASSERT_TRUE(k.has_value()) << "iteration " << i << ": no prefix of at least " << run.acked
                               << " operations matches the store";
  }
}

}  // namespace
}  // namespace kovra
