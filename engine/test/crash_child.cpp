/*
 * Starts the running test binary again as a child, collects the lines it writes to a pipe and
 * records how it ended. run_child forks and execs, then polls the pipe, stamps what it reads with
 * the time since the start and sends at most one SIGKILL, at the plan's moment or at the limit.
 * Once the pipe closes it reaps the child, and only then holds the status that ended_as_planned
 * and how_it_ended interpret. In the child, ChildReporter writes to the descriptor whose number
 * came through the environment.
 */
#include "crash_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

extern char** environ;

namespace kovra {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// The child's environment: the parent's, with the plan's names replaced.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  // "A=1=2" has the name "A"; an entry without '=' is a name as a whole, since find then returns
  // npos.
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || name_of(x) == name_of(entry);
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace

// Searches from the back, so the newest line wins. The pointer leads into `lines` and is good only
// while that vector is neither changed nor destroyed.
const ChildLine* ChildRun::last(char tag) const {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->tag == tag) return &*it;
  }
  return nullptr;
}

// A hang or an 'E' line rules out success whatever the status says. For Never, exit code 0 is not
// enough: the line tagged `last_tag` shows that the child got that far.
bool ChildRun::ended_as_planned(ChildPlan::Kill kill, char last_tag) const {
  if (hung || saw('E')) return false;
  if (kill == ChildPlan::Kill::Never) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && saw(last_tag);
  }
  // Both halves are needed: `killed` alone would accept a child that ended by itself just before
  // the signal, and SIGKILL alone one sent by somebody else.
  return killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::string ChildRun::how_it_ended() const {
  std::string how;
  // Tested before the status, because a hung child was ended by SIGKILL too and would otherwise
  // read as a signal death.
  if (hung) {
    how = "hung";
  } else if (WIFEXITED(status)) {
    how = "exited with code " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && killed) {
    how = "killed by the harness";
  } else if (WIFSIGNALED(status)) {
    how = "died of signal " + std::to_string(WTERMSIG(status)) + " (" +
          strsignal(WTERMSIG(status)) + ")";
  } else {
    how = "ended with status " + std::to_string(status);
  }
  if (const ChildLine* e = last('E')) how += ": " + e->text;
  return how;
}

ChildRun run_child(const ChildPlan& plan) {
  ChildRun run;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    // No child exists yet, so the failure is reported as an 'E' line; ended_as_planned then
    // returns false although `status` is still 0.
    run.lines.push_back({'E', std::string("pipe: ") + std::strerror(errno), {}});
    return run;
  }
  // The write end stays open across the exec; the read end does not.
  ::fcntl(p[1], F_SETFD, 0);
  std::vector<std::string> env = plan.env;
  env.push_back("KOVRA_CRASH_FD=" + std::to_string(p[1]));
  // All strings and pointer arrays are built before the fork, since allocating in the child could
  // wait for a lock that another thread of the parent held. `envp` points into `envs`, which must
  // stay unchanged until the exec.
  const std::vector<std::string> envs = child_environment(env);
  std::vector<char*> envp;
  for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string filter = "--gtest_filter=" + plan.filter;
  char* argv[] = {const_cast<char*>("kovra_tests"), const_cast<char*>(filter.c_str()), nullptr};

  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until the exec: the parent has threads.
    // The child's own test output would only clutter the parent's.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  ::close(p[1]);
  // The parent has closed its own write end by now; with it open, read would never report end of
  // file, even after the child's death.
  if (pid < 0) {
    ::close(p[0]);
    run.lines.push_back({'E', std::string("fork: ") + std::strerror(errno), {}});
    return run;
  }

  // Empty means that no kill is scheduled: AtTime fills it here, AfterAcks when the right line
  // arrives, Never leaves it empty.
  std::optional<Clock::time_point> kill_at;
  if (plan.kill == ChildPlan::Kill::AtTime) kill_at = start + plan.delay;
  const Clock::time_point give_up = start + plan.limit;
  std::uint64_t acks = 0;
  std::string pending;
  char buf[4096];
  bool sent = false;
  auto send_kill = [&] {
    ::kill(pid, SIGKILL);
    sent = true;
    run.killed_at = std::chrono::duration_cast<microseconds>(Clock::now() - start);
  };
  while (true) {
    const Clock::time_point now = Clock::now();
    // The planned kill is tested before the limit and sets `sent`, so if both moments have passed
    // in one turn the run counts as killed, not hung.
    if (!sent && kill_at && now >= *kill_at) {
      send_kill();
      run.killed = true;
    }
    if (!sent && now >= give_up) {
      send_kill();
      run.hung = true;
    }
    Clock::time_point wake = give_up;
    if (kill_at && *kill_at < wake) wake = *kill_at;
    int timeout = -1;  // after our kill: until the pipe closes
    if (!sent) {
      // Rounded up, because 0.4 ms cut down to 0 would make poll return at once and the loop spin.
      // The floor of 0 matters as well: poll takes a negative timeout as "wait forever".
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
      timeout = static_cast<int>(std::max<long long>(0, left));
    }
    pollfd pfd{p[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto at = std::chrono::duration_cast<microseconds>(Clock::now() - start);
    // A read may stop inside a line: after "A 1\nA" the first line is handled and "A" waits for
    // the rest. A tail with no newline when the pipe closes is dropped.
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line.empty()) continue;
      ChildLine l{line[0], line.size() > 2 ? line.substr(2) : std::string(), at};
      if (l.tag == 'A') ++acks;
      // Arms only once, so later acknowledgements do not put the kill off. With `acks` 3 the third
      // 'A' arms it; a 'D' line does so too, for a workload that ends before reaching the count.
      if (plan.kill == ChildPlan::Kill::AfterAcks && !kill_at &&
          ((l.tag == 'A' && acks >= plan.acks) || l.tag == 'D' ||
           (plan.kill_on != 0 && l.tag == plan.kill_on))) {
        kill_at = Clock::now() + plan.delay;
      }
      run.lines.push_back(std::move(l));
    }
  }
  ::close(p[0]);
  // A child that closed its end without exiting is still ours to end.
  int status = 0;
  // Polls with WNOHANG instead of blocking, so that the limit and a kill already scheduled still
  // take effect while the child lives on with its pipe closed.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= give_up && !sent) {
      send_kill();
      run.hung = true;
    }
    if (!sent && kill_at && Clock::now() >= *kill_at) {
      send_kill();
      run.killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.status = status;
  return run;
}

ChildReporter::ChildReporter() {
  const char* fd = std::getenv("KOVRA_CRASH_FD");
  fd_ = fd != nullptr ? static_cast<int>(std::strtoull(fd, nullptr, 10)) : STDOUT_FILENO;
}

void ChildReporter::line(char tag, const std::string& text) const {
  const std::string l = std::string(1, tag) + " " + text + "\n";
  if (::write(fd_, l.data(), l.size()) < 0) std::_Exit(3);
}

void ChildReporter::fail(int code, const std::string& text) const {
  line('E', text);
  // std::_Exit runs no destructors and no exit handlers, so nothing is shut down in order on the
  // way out.
  std::_Exit(code);
}

}  // namespace kovra
