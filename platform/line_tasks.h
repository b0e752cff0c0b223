// Several jobs, one per line, in one process and one wait. Each job runs on
// a thread of its own but only one runs at a time: a job's wait hands the
// turn on, and once every job has had it the loop sleeps in the program's
// one wait (the JobWaiter over every open line) until the earliest deadline
// of them all or news from a line, then gives its turn to each job that the
// wake concerns (news on the lines it opened, its deadline, a stop), to test
// its condition again, as a Waiter allows ("may return early"); where the
// wait cannot tell whose news it is (LineNews), every job. The loop runs on
// the thread that ended the round, so that a wake for one job costs one
// switch of threads or none. So the jobs are written as for one line, keep
// their own pacing, and a slow or silent line holds up no other; nothing
// they share needs a lock, since they never run at once.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/waiter.h"

namespace platform {

// Thrown from a job's wait when the loop stops the others (--stop-on-error):
// the job unwinds in order, as for a signal, and reports it was stopped.
struct LineTaskStopped : std::runtime_error {
  explicit LineTaskStopped(int failed_status = 0)
      : std::runtime_error("stopped: another line failed"), status(failed_status) {}
  int status;  // the exit status of the job that failed, for the stopped job to end with
};

struct LineTask {
  std::string name;  // the line as the summary names it
  // The job; `waiter` is its own, to be used for every wait it makes.
  // Returns its exit status (cli/job_exit_status.h).
  std::function<int(Waiter& waiter)> run;
};

class LineTasks {
 public:
  // `waiter`: the program's one wait, over every line the jobs open.
  explicit LineTasks(Waiter& waiter);
  ~LineTasks();
  LineTasks(const LineTasks&) = delete;
  LineTasks& operator=(const LineTasks&) = delete;

  struct Options {
    // A job that ends with a status other than 0 stops the others: their
    // next wait throws LineTaskStopped.
    bool stop_on_error = false;
    // Called after every wake, with no job running (to redraw the progress
    // rows).
    std::function<void()> after_wake;
  };

  // Runs every task to its end; their statuses in the tasks' order. A
  // request to end (TerminationRequested from the one wait) is thrown into
  // every job still running at its next wait, each ends as it would alone,
  // and then run() throws it on. A job's own exception is its fault alone:
  // it ends that job with kJobInternal and its text in `faults`.
  std::vector<int> run(std::vector<LineTask> tasks, const Options& options);
  std::vector<int> run(std::vector<LineTask> tasks) { return run(std::move(tasks), Options{}); }

  // What ended a job with an exception, by task index ("" where none). A
  // job that lets TerminationRequested out ends with 128 + its signal, one
  // that lets LineTaskStopped out with the status of the job that stopped
  // it; their texts are here too.
  const std::vector<std::string>& faults() const;
  // The statuses of the last run, also when run() threw the request to end
  // on, so that the summary can still be given.
  const std::vector<int>& statuses() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
