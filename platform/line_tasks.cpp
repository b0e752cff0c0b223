#include "platform/line_tasks.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "cli/job_exit_status.h"
#include "platform/line_news.h"
#include "platform/termination.h"
#include "platform/tick_clock.h"

namespace platform {

namespace {

// Whose turn it is when no job has it.
constexpr size_t kLoop = static_cast<size_t>(-1);

}  // namespace

struct LineTasks::State : LineNews::Watcher {
  struct Job {
    explicit Job(State& s, size_t i) : waiter(s, i) {}

    // A job's own wait: it gives the turn back and sleeps until it has it
    // again, then throws what the loop has put into it, if anything.
    class TurnWaiter : public Waiter {
     public:
      TurnWaiter(State& s, size_t i) : s_(s), i_(i) {}
      void wait(std::optional<int32_t> deadline) override { s_.suspend(i_, deadline, true); }
      void wait_for_line(std::optional<int32_t> deadline) override { s_.suspend(i_, deadline, false); }

     private:
      State& s_;
      size_t i_;
    };

    TurnWaiter waiter;
    std::condition_variable turn;
    bool done = false;
    bool started = false;
    bool resume = false;                // has a turn in this round
    std::vector<LineNews::Line> lines;  // opened while it had the turn
    std::optional<int32_t> deadline;
    bool keys = false;           // its last wait was wait(), which looks at the keyboard
    std::exception_ptr pending;  // thrown at its next wait
    int status = cli::kJobInternal;
    std::string fault;
  };

  explicit State(Waiter& w) : waiter(w), news(w.line_news()) {}

  Waiter& waiter;
  LineNews* news;  // null: every job has a turn after every wake
  std::mutex m;
  std::condition_variable finished;  // the caller of run(): every job has ended
  std::vector<std::unique_ptr<Job>> jobs;
  size_t turn = kLoop;
  bool abandoned = false;  // the run could not start: the jobs' threads end unrun
  bool over = false;       // every job has ended, the last after_wake called
  bool stop_on_error = false;
  std::function<void()> after_wake;
  std::optional<int> stopped_by;  // the status of the job that stopped the others
  std::optional<TerminationRequested> termination;
  std::exception_ptr failure;  // of the one wait, or of after_wake: the run's, thrown on at its end
  std::vector<int> statuses;
  std::vector<std::string> faults;

  // A line opens on the thread of the job that has the turn: it is that job's.
  void attached(LineNews::Line line) override {
    std::lock_guard lock(m);
    if (turn != kLoop) jobs[turn]->lines.push_back(line);
  }
  void detached(LineNews::Line line) override {
    std::lock_guard lock(m);
    for (auto& job : jobs) std::erase(job->lines, line);
  }

  // With `m` held: whether a job waiting since the last round has its turn
  // in the next. After a sleep (`slept`) its own lines' news, its deadline,
  // a stop or a request to end; a job whose lines the wait cannot tell (none
  // opened, or a wait that looks at the keys) has every turn, so that
  // nothing waits for news it is not told of.
  bool wants_turn(const Job& job, bool slept) const {
    if (job.done) return false;
    if (!job.started || job.pending || !news || job.keys || job.lines.empty()) return true;
    if (job.deadline && news->reached(*job.deadline)) return true;
    if (slept)
      for (LineNews::Line line : job.lines)
        if (news->had_news(line)) return true;
    return false;
  }

  // With `m` held: the next job after `from` in this round that has not
  // ended, or none. A job stopped during the round has its turn in it too.
  size_t next_in_round(size_t from) const {
    size_t next = from == kLoop ? 0 : from + 1;
    while (next < jobs.size() && (jobs[next]->done || !(jobs[next]->resume || jobs[next]->pending))) ++next;
    return next < jobs.size() ? next : kLoop;
  }

  // With `m` held, by the thread that gives up the turn (`from`'s, or the
  // caller of run()'s to begin): the turn to the next job in the round. At
  // the end of a round this thread does the loop's work between rounds
  // itself, rather than wake another to do it: the next turn may well be
  // its own job's again.
  void pass_turn(std::unique_lock<std::mutex>& lock, size_t from) {
    size_t next = next_in_round(from);
    while (next == kLoop) {
      if (!between_rounds(lock)) {
        over = true;
        finished.notify_one();
        return;
      }
      next = next_in_round(kLoop);
    }
    turn = next;
    jobs[next]->resume = false;
    if (next != from) jobs[next]->turn.notify_one();
  }

  // With `m` held, no job running: after_wake, then the one wait until the
  // earliest deadline of the jobs or news from a line, and which jobs have
  // their turn in the next round. False once every job has ended.
  bool between_rounds(std::unique_lock<std::mutex>& lock) {
    turn = kLoop;
    if (all_done() && !after_wake) return false;
    const std::optional<int32_t> deadline = earliest();
    // A job that is to be stopped is stopped now, whatever its deadline.
    const bool keys = any_keys(), sleep = !all_done() && !any_pending();
    bool slept = false;
    lock.unlock();
    try {
      if (after_wake) after_wake();
      if (sleep) {
        slept = true;
        if (keys)
          waiter.wait(deadline);
        else
          waiter.wait_for_line(deadline);
      }
      lock.lock();
    } catch (const TerminationRequested& t) {
      lock.lock();
      if (!termination) termination = t;
      const int sig = t.signal;
      for (auto& job : jobs)
        if (!job->done) job->pending = std::make_exception_ptr(TerminationRequested(sig));
    } catch (...) {
      lock.lock();
      if (!failure) failure = std::current_exception();
      const std::exception_ptr e = std::current_exception();
      for (auto& job : jobs)
        if (!job->done && !job->pending) job->pending = e;
    }
    if (all_done()) return false;
    for (auto& job : jobs) job->resume = wants_turn(*job, slept);
    return true;
  }

  void suspend(size_t i, std::optional<int32_t> deadline, bool keys) {
    std::unique_lock lock(m);
    Job& job = *jobs[i];
    job.deadline = deadline;
    job.keys = keys;
    pass_turn(lock, i);
    job.turn.wait(lock, [&] { return turn == i; });
    if (std::exception_ptr e = std::exchange(job.pending, nullptr)) std::rethrow_exception(e);
  }

  void run_job(size_t i, const LineTask& task) {
    Job& job = *jobs[i];
    {
      std::unique_lock lock(m);
      job.turn.wait(lock, [&] { return turn == i || abandoned; });
      if (abandoned) return;
      job.started = true;
    }
    int status = cli::kJobInternal;
    std::string fault;
    try {
      status = task.run(job.waiter);
    } catch (const TerminationRequested& t) {
      status = cli::kJobSignalBase + t.signal;
      fault = t.what();
    } catch (const LineTaskStopped& s) {
      status = s.status;  // the failed job's
      fault = s.what();
    } catch (const std::exception& e) {
      fault = e.what();
    } catch (...) {
      fault = "unknown exception";
    }
    std::unique_lock lock(m);
    job.status = status;
    job.fault = fault;
    job.done = true;
    if (stop_on_error && status != cli::kJobDone && !stopped_by) {
      stopped_by = status;
      for (auto& other : jobs)
        if (!other->done && !other->pending) other->pending = std::make_exception_ptr(LineTaskStopped(status));
    }
    pass_turn(lock, i);
  }

  bool all_done() const {
    for (const auto& job : jobs)
      if (!job->done) return false;
    return true;
  }

  bool any_pending() const {
    for (const auto& job : jobs)
      if (!job->done && job->pending) return true;
    return false;
  }

  // The earliest deadline of the jobs that wait, on the tick circle.
  std::optional<int32_t> earliest() const {
    std::optional<int32_t> first;
    for (const auto& job : jobs)
      if (!job->done && job->deadline && (!first || tick_after(*first, *job->deadline))) first = job->deadline;
    return first;
  }

  bool any_keys() const {
    for (const auto& job : jobs)
      if (!job->done && job->keys) return true;
    return false;
  }
};

LineTasks::LineTasks(Waiter& waiter) : state_(std::make_unique<State>(waiter)) {}

LineTasks::~LineTasks() = default;

std::vector<int> LineTasks::run(std::vector<LineTask> tasks, const Options& options) {
  State& s = *state_;
  s.jobs.clear();
  for (size_t i = 0; i < tasks.size(); ++i) s.jobs.push_back(std::make_unique<State::Job>(s, i));
  s.turn = kLoop;
  s.abandoned = false;
  s.over = false;
  s.stop_on_error = options.stop_on_error;
  s.after_wake = options.after_wake;
  s.stopped_by.reset();
  s.termination.reset();
  s.failure = nullptr;

  // The lines that open while a job has the turn are that job's.
  struct Watching {
    LineNews* news;
    ~Watching() {
      if (news) news->set_watcher(nullptr);
    }
  } watching{s.news};
  if (s.news) s.news->set_watcher(&s);

  std::vector<std::thread> threads;
  try {
    for (size_t i = 0; i < tasks.size(); ++i) threads.emplace_back([&s, &tasks, i] { s.run_job(i, tasks[i]); });
  } catch (...) {
    {
      std::lock_guard lock(s.m);
      s.abandoned = true;
      for (auto& job : s.jobs) job->turn.notify_one();
    }
    for (std::thread& t : threads) t.join();
    throw;
  }

  {
    std::unique_lock lock(s.m);
    for (auto& job : s.jobs) job->resume = true;
    s.pass_turn(lock, kLoop);
    s.finished.wait(lock, [&] { return s.over; });
  }
  for (std::thread& t : threads) t.join();

  s.statuses.clear();
  s.faults.clear();
  for (const auto& job : s.jobs) {
    s.statuses.push_back(job->status);
    s.faults.push_back(job->fault);
  }
  if (s.termination) throw *s.termination;
  if (s.failure) std::rethrow_exception(s.failure);
  return s.statuses;
}

const std::vector<std::string>& LineTasks::faults() const { return state_->faults; }

const std::vector<int>& LineTasks::statuses() const { return state_->statuses; }

}  // namespace platform
