// Jobs over several lines taking turns in one wait: each keeps its own
// deadlines, one that waits for ever holds up none of the others, only one
// runs at a time, a stop, a request to end or a job's own fault reach every
// job as they should, and a wake goes only to the jobs it concerns. The one
// wait here is a fake whose clock jumps to the deadline it is given, or to
// the next news from a line the test has scheduled before it; a wait with
// no deadline and nothing scheduled is news from a line nobody opened.
#include "platform/line_tasks.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/job_exit_status.h"
#include "platform/line_news.h"
#include "platform/termination.h"
#include "platform/tick_clock.h"

namespace platform {
namespace {

// The program's one wait, with a clock that moves only in it, telling of
// its lines as the jobs' real wait does.
class FakeWait : public Waiter, public LineNews {
 public:
  void wait(std::optional<int32_t> deadline) override { sleep(deadline, "wait"); }
  void wait_for_line(std::optional<int32_t> deadline) override { sleep(deadline, "line"); }
  LineNews* line_news() override { return this; }

  void set_watcher(Watcher* watcher) override { watcher_ = watcher; }
  bool had_news(Line line) const override { return std::find(news_.begin(), news_.end(), line) != news_.end(); }
  bool reached(int32_t deadline) override { return due(clock.now(), deadline); }

  // A job's line, opened and closed on the job's thread, as a port is.
  void open(Line line) {
    if (watcher_) watcher_->attached(line);
  }
  void close(Line line) {
    if (watcher_) watcher_->detached(line);
  }
  // News from a line at a tick: the sleep that reaches it ends there.
  struct News {
    int32_t tick;
    Line line;
  };
  std::deque<News> scheduled;
  // The news each line has had, for its job to find.
  std::map<Line, int> delivered;

  ManualTickClock clock;
  // Each sleep: its kind and deadline ("line@7", "wait@-" for none).
  std::vector<std::string> sleeps;
  // A request to end that the sleep at this tick (or later) throws, once.
  std::optional<int32_t> terminate_at;
  int terminate_signal = SIGTERM;

 private:
  void sleep(std::optional<int32_t> deadline, const char* kind) {
    sleeps.push_back(std::string(kind) + "@" + (deadline ? std::to_string(*deadline) : "-"));
    // A run that never ends would sleep for ever: stop it here instead.
    if (sleeps.size() > 1000) throw std::logic_error("the loop does not end");
    news_.clear();
    if (!scheduled.empty() && (!deadline || !tick_after(scheduled.front().tick, *deadline))) {
      const News n = scheduled.front();
      scheduled.pop_front();
      if (tick_after(n.tick, clock.now())) clock.set(n.tick);
      news_.push_back(n.line);
      ++delivered[n.line];
    } else if (deadline && tick_after(*deadline, clock.now())) {
      clock.set(*deadline);
    }
    if (terminate_at && !tick_after(*terminate_at, clock.now())) {
      terminate_at.reset();
      throw TerminationRequested(terminate_signal);
    }
  }

  Watcher* watcher_ = nullptr;
  std::vector<Line> news_;  // of the last sleep
};

class LineTasksTest : public ::testing::Test {
 protected:
  // A task whose body is watched: no other job may run while it has the turn.
  LineTask job(std::string name, std::function<int(Waiter&)> body) {
    return {name, [this, body = std::move(body)](Waiter& w) {
              enter();
              try {
                const int status = body(w);
                leave();
                return status;
              } catch (...) {
                leave();
                throw;
              }
            }};
  }

  // A job that waits `steps` times, `every` ticks apart, and writes down
  // when it woke.
  LineTask stepping(std::string name, int steps, int32_t every, int status = 0) {
    return job(name, [this, name, steps, every, status](Waiter& w) {
      for (int i = 1; i <= steps; ++i) {
        const int32_t until = ticks_after(start_, i * every);
        while (tick_after(until, wait_.clock.now())) hold([&] { w.wait_for_line(until); });
        log_.push_back(name + "@" + std::to_string(wait_.clock.now()));
      }
      return status;
    });
  }

  // Runs `f`, a wait, with the job marked as not running during it.
  template <class F>
  void hold(F f) {
    leave();
    try {
      f();
    } catch (...) {
      enter();
      throw;
    }
    enter();
  }

  void enter() {
    if (++running_ != 1) overlapped_ = true;
  }
  void leave() {
    if (--running_ != 0) overlapped_ = true;
  }

  FakeWait wait_;
  int32_t start_ = 0;
  // Written by the jobs, which run one at a time: the baton is their only guard.
  std::vector<std::string> log_;
  int running_ = 0;  // jobs running at the moment
  bool overlapped_ = false;
};

TEST_F(LineTasksTest, JobsWithTheirOwnDeadlinesInterleaveInTimeOrder) {
  LineTasks tasks(wait_);
  const std::vector<int> statuses = tasks.run({stepping("a", 3, 5), stepping("b", 4, 3, cli::kJobRefused)});
  EXPECT_EQ(statuses, (std::vector<int>{0, cli::kJobRefused}));
  EXPECT_EQ(log_, (std::vector<std::string>{"b@3", "a@5", "b@6", "b@9", "a@10", "b@12", "a@15"}));
  // One sleep a deadline, the earliest of those waiting; none once all ended.
  EXPECT_EQ(wait_.sleeps, (std::vector<std::string>{"line@3", "line@5", "line@6", "line@9", "line@10", "line@12",
                                                    "line@15"}));
  EXPECT_FALSE(overlapped_);
  EXPECT_EQ(tasks.faults(), (std::vector<std::string>{"", ""}));
}

TEST_F(LineTasksTest, DeadlinesAcrossTheWrapOfTheTickCountStayInOrder) {
  start_ = INT32_MAX - 4;
  wait_.clock.set(start_);
  LineTasks tasks(wait_);
  tasks.run({stepping("a", 2, 3), stepping("b", 1, 8)});
  EXPECT_EQ(log_, (std::vector<std::string>{"a@" + std::to_string(ticks_after(start_, 3)),
                                            "a@" + std::to_string(ticks_after(start_, 6)),
                                            "b@" + std::to_string(ticks_after(start_, 8))}));
}

TEST_F(LineTasksTest, AJobThatWaitsForEverHoldsUpNoOther) {
  bool b_done = false;
  LineTask forever = job("silent", [&](Waiter& w) {
    while (!b_done) hold([&] { w.wait(std::nullopt); });
    log_.push_back("silent ends");
    return cli::kJobNoAnswer;
  });
  LineTask b = stepping("b", 3, 4);
  LineTask b_then{"b", [&, run = b.run](Waiter& w) {
                    const int s = run(w);  // watched already
                    b_done = true;
                    return s;
                  }};
  LineTasks tasks(wait_);
  EXPECT_EQ(tasks.run({std::move(forever), std::move(b_then)}), (std::vector<int>{cli::kJobNoAnswer, 0}));
  EXPECT_EQ(log_, (std::vector<std::string>{"b@4", "b@8", "b@12", "silent ends"}));
  // b's deadlines, each slept to; then the silent job's wait on its own (a
  // byte from its line), with no deadline. A job that looks at the keys has
  // the loop look at them too.
  EXPECT_EQ(wait_.sleeps, (std::vector<std::string>{"wait@4", "wait@8", "wait@12", "wait@-"}));
  EXPECT_FALSE(overlapped_);
}

// Under --stop-on-error a job that fails stops the others at their next
// wait, whatever its deadline; a job that catches the stop finishes what it
// must first (its waits go on as before), and one that lets it out ends with
// the status of the job that failed.
TEST_F(LineTasksTest, AFailedJobStopsTheOthersUnderStopOnError) {
  LineTask fails = stepping("fails", 1, 2, cli::kJobRefused);
  LineTask catches = job("catches", [&](Waiter& w) {
    try {
      for (;;) hold([&] { w.wait_for_line(std::nullopt); });
    } catch (const LineTaskStopped& s) {
      log_.push_back("catches stopped@" + std::to_string(wait_.clock.now()) + " by " + std::to_string(s.status));
    }
    // The block being written is finished: one more wait of its own.
    const int32_t until = ticks_after(wait_.clock.now(), 3);
    while (tick_after(until, wait_.clock.now())) hold([&] { w.wait_for_line(until); });
    log_.push_back("catches safe@" + std::to_string(wait_.clock.now()));
    return cli::kJobNoAnswer;
  });
  LineTask lets_out = job("lets out", [&](Waiter& w) {
    for (;;) hold([&] { w.wait_for_line(ticks_after(wait_.clock.now(), 1000)); });
    return 0;
  });
  LineTasks tasks(wait_);
  const std::vector<int> statuses =
      tasks.run({std::move(catches), std::move(fails), std::move(lets_out)}, {.stop_on_error = true, .after_wake = {}});
  EXPECT_EQ(statuses, (std::vector<int>{cli::kJobNoAnswer, cli::kJobRefused, cli::kJobRefused}));
  EXPECT_EQ(log_, (std::vector<std::string>{"fails@2", "catches stopped@2 by 6", "catches safe@5"}));
  EXPECT_EQ(tasks.faults(), (std::vector<std::string>{"", "", "stopped: another line failed"}));
  // Asleep only until the failure and for the block that was finished: nobody slept to tick 1000.
  EXPECT_EQ(wait_.sleeps, (std::vector<std::string>{"line@2", "line@5"}));
  EXPECT_FALSE(overlapped_);
}

TEST_F(LineTasksTest, WithoutStopOnErrorAFailedJobStopsNoOther) {
  LineTasks tasks(wait_);
  EXPECT_EQ(tasks.run({stepping("fails", 1, 2, cli::kJobLineLost), stepping("goes on", 2, 3)}),
            (std::vector<int>{cli::kJobLineLost, 0}));
  EXPECT_EQ(log_, (std::vector<std::string>{"fails@2", "goes on@3", "goes on@6"}));
}

// A request to end is thrown into every job still running, each ending as
// it would alone; then run() throws it on, the statuses still to be had.
TEST_F(LineTasksTest, ARequestToEndReachesEveryRunningJobThenIsThrownOn) {
  auto ends_on_signal = [&](std::string name) {
    return job(name, [&, name](Waiter& w) {
      try {
        for (;;) hold([&] { w.wait_for_line(ticks_after(wait_.clock.now(), 4)); });
      } catch (const TerminationRequested& t) {
        log_.push_back(name + " signal " + std::to_string(t.signal));
        return cli::kJobSignalBase + t.signal;
      }
    });
  };
  LineTask lets_out = job("lets out", [&](Waiter& w) {
    for (;;) hold([&] { w.wait_for_line(std::nullopt); });
    return 0;
  });
  wait_.terminate_at = 6;
  wait_.terminate_signal = SIGINT;
  LineTasks tasks(wait_);
  try {
    tasks.run({ends_on_signal("a"), stepping("over before", 1, 1), std::move(lets_out), ends_on_signal("b")});
    FAIL() << "the request to end was not thrown on";
  } catch (const TerminationRequested& t) {
    EXPECT_EQ(t.signal, SIGINT);
  }
  EXPECT_EQ(tasks.statuses(), (std::vector<int>{130, 0, 130, 130}));
  EXPECT_EQ(log_, (std::vector<std::string>{"over before@1", "a signal 2", "b signal 2"}));
  EXPECT_EQ(tasks.faults()[2], "terminated by signal");
  EXPECT_FALSE(overlapped_);
}

TEST_F(LineTasksTest, AJobsOwnExceptionEndsThatJobAlone) {
  LineTask faulty = job("faulty", [&](Waiter& w) -> int {
    hold([&] { w.wait_for_line(2); });
    throw std::runtime_error("index out of range");
  });
  LineTasks tasks(wait_);
  EXPECT_EQ(tasks.run({std::move(faulty), stepping("b", 2, 3)}), (std::vector<int>{cli::kJobInternal, 0}));
  EXPECT_EQ(tasks.faults(), (std::vector<std::string>{"index out of range", ""}));
  EXPECT_EQ(log_, (std::vector<std::string>{"b@3", "b@6"}));
}

// The rows are drawn after every wake, with no job running.
TEST_F(LineTasksTest, AfterWakeIsCalledBetweenTurnsAndOnceAtTheEnd) {
  std::vector<std::string> seen;
  LineTasks tasks(wait_);
  LineTasks::Options options;
  options.after_wake = [&] {
    if (running_ != 0) overlapped_ = true;
    seen.push_back(std::to_string(wait_.clock.now()) + ":" + std::to_string(log_.size()));
  };
  tasks.run({stepping("a", 2, 5)}, options);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:0", "5:1", "10:2"}));
  EXPECT_FALSE(overlapped_);
}

// Where the wait tells which line had news, a job has its turn for news on
// its own line or for its deadline, not for another line's news; one whose
// lines the wait cannot tell has every turn.
TEST_F(LineTasksTest, AWakeGoesOnlyToTheJobsItConcerns) {
  const char la = 'a', lb = 'b', lc = 'c';  // the lines, by their addresses
  // Waits for `wanted` news on its own line, writing down each turn it has.
  auto on_line = [&](std::string name, LineNews::Line line, int wanted) {
    return job(name, [this, name, line, wanted](Waiter& w) {
      wait_.open(line);
      while (wait_.delivered[line] < wanted) {
        hold([&] { w.wait_for_line(std::nullopt); });
        log_.push_back(name + "@" + std::to_string(wait_.clock.now()));
      }
      wait_.close(line);
      return 0;
    });
  };
  // Its line silent: only its deadline wakes it.
  LineTask timed = job("timed", [&](Waiter& w) {
    wait_.open(&lc);
    while (!due(wait_.clock.now(), 7)) {
      hold([&] { w.wait_for_line(7); });
      log_.push_back("timed@" + std::to_string(wait_.clock.now()));
    }
    return 0;
  });
  // No line the wait can tell of: every wake is its turn.
  std::vector<int32_t> blind_turns;
  LineTask blind = job("blind", [&](Waiter& w) {
    while (!due(wait_.clock.now(), 9)) {
      hold([&] { w.wait_for_line(9); });
      blind_turns.push_back(wait_.clock.now());
    }
    return 0;
  });
  wait_.scheduled = {{1, &lb}, {2, &la}, {3, &lb}, {4, &lb}, {6, &la}};
  LineTasks tasks(wait_);
  EXPECT_EQ(tasks.run({on_line("a", &la, 2), on_line("b", &lb, 3), std::move(timed), std::move(blind)}),
            (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(log_, (std::vector<std::string>{"b@1", "a@2", "b@3", "b@4", "a@6", "timed@7"}));
  EXPECT_EQ(blind_turns, (std::vector<int32_t>{1, 2, 3, 4, 6, 7, 9}));
  EXPECT_FALSE(overlapped_);
}

// A job whose line stays silent and that has no deadline still has its
// turn for a stop or a request to end.
TEST_F(LineTasksTest, AStopOrARequestToEndReachesAJobOnASilentLine) {
  struct Case {
    const char* what;
    bool stop_on_error;
    std::optional<int32_t> terminate_at;
    int status;  // of the job on the silent line
  };
  for (const Case& c : {Case{"a stop", true, std::nullopt, cli::kJobRefused},
                        Case{"a request to end", false, 2, cli::kJobSignalBase + SIGTERM}}) {
    SCOPED_TRACE(c.what);
    wait_ = {};
    const char silent_line = 's', other_line = 'o';
    LineTask silent = job("silent", [&](Waiter& w) {
      wait_.open(&silent_line);
      for (;;) hold([&] { w.wait_for_line(std::nullopt); });
      return 0;
    });
    LineTask fails = job("fails", [&](Waiter& w) {
      wait_.open(&other_line);
      while (!due(wait_.clock.now(), 2)) hold([&] { w.wait_for_line(2); });
      return c.stop_on_error ? cli::kJobRefused : 0;
    });
    wait_.terminate_at = c.terminate_at;
    LineTasks tasks(wait_);
    try {
      tasks.run({std::move(silent), std::move(fails)}, {.stop_on_error = c.stop_on_error, .after_wake = {}});
    } catch (const TerminationRequested&) {
    }
    EXPECT_EQ(tasks.statuses()[0], c.status);
    EXPECT_FALSE(overlapped_);
  }
}

TEST_F(LineTasksTest, NoTasksNoWait) {
  LineTasks tasks(wait_);
  EXPECT_TRUE(tasks.run({}).empty());
  EXPECT_TRUE(wait_.sleeps.empty());
}

}  // namespace
}  // namespace platform
