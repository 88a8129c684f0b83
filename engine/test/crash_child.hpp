#pragma once
// The parent's side of a crash-test child: this test binary started again with
// a gtest filter and an environment of its own (fork + exec, so that it
// inherits none of the parent's engine threads), the lines it reports read from
// a pipe, SIGKILL sent when the plan says, and how it ended told apart: killed
// by us as planned, exited, died of a signal of its own, or hung.
//
// The child writes one line per event, "<tag> <text>\n", to the descriptor
// named by KOVRA_CRASH_FD. Tags the harness knows: 'A' (an acknowledged
// flush) and 'D' (the workload is done), which a plan may wait for, any tag
// the plan names as `kill_on`, and 'E' (an error of its own, after which the
// child exits).
//
// The child writes its lines through a ChildReporter.
//
// Thread safety: run_child may be called from one thread at a time (it forks).
// A ChildReporter may be used from any thread of the child: each line is one
// write of a few bytes to the pipe, which the pipe keeps whole.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kovra {

struct ChildPlan {
  enum class Kill {
    AfterAcks,  // `delay` after the `acks`-th 'A' line, a `kill_on` line or a 'D' line
    AtTime,     // `delay` after the fork, whatever the child is doing
    Never,      // the child ends by itself
  };
  // NAME=value pairs added to (or replacing those of) the parent's environment.
  std::vector<std::string> env;
  std::string filter = "CrashChild.Workload";
  Kill kill = Kill::AfterAcks;
  std::uint64_t acks = 0;
  // AfterAcks: a tag whose first line also arms the kill (0: none). A child
  // that reports an event of its choosing this way and then holds still is
  // killed at that event however loaded the machine is.
  char kill_on = 0;
  std::chrono::microseconds delay{0};
  // A child still running this long after the fork has hung; it is killed.
  std::chrono::milliseconds limit{120'000};
};

struct ChildLine {
  char tag = 0;
  std::string text;
  std::chrono::microseconds at{0};  // since the fork, as the parent read it
};

struct ChildRun {
  std::vector<ChildLine> lines;
  bool killed = false;  // we sent the planned SIGKILL
  bool hung = false;    // it was still running at the limit
  int status = 0;       // as waitpid reported it
  std::chrono::microseconds killed_at{0};

  // True when it ended as the plan expects: by our planned SIGKILL when the
  // plan kills, by exiting with 0 after a line tagged `last` when it does not.
  bool ended_as_planned(ChildPlan::Kill kill, char last = 'C') const;
  // "killed by the harness", "exited with code 4", "died of signal 6 (…)",
  // "hung", plus the text of an 'E' line.
  std::string how_it_ended() const;
  // The last line with this tag, or null.
  const ChildLine* last(char tag) const;
  bool saw(char tag) const { return last(tag) != nullptr; }
};

ChildRun run_child(const ChildPlan& plan);

// The child's side of the pipe: the descriptor KOVRA_CRASH_FD names (standard
// output when it is unset). A line that cannot be written ends the child with
// code 3, since the parent could not tell what it did.
class ChildReporter {
 public:
  ChildReporter();
  void line(char tag, const std::string& text = "") const;
  // An 'E' line with `text`, then the child exits with `code`.
  [[noreturn]] void fail(int code, const std::string& text) const;

 private:
  int fd_;
};

}  // namespace kovra
