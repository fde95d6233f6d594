// A piece of text shared among the processor's cores, a run of whole lines to each.
//
// Turning UTF-8 into the module's bytes and back costs more than the commands themselves, and
// for the commands that keep each line a line of its own, every line goes its way alone: so a
// large piece is cut at line ends into parts that the cores take at once, and the parts' results
// joined in order are the whole piece's.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace textplug::host {

// Threads that wait for tasks: Run hands out tasks 0..count-1 to them and to the caller, and
// returns when all are done. A task must not throw.
class WorkerPool {
 public:
  // With `threads` workers besides the caller (none: the caller runs every task).
  explicit WorkerPool(unsigned threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  void Run(std::size_t count, const std::function<void(std::size_t)>& task);
  // Run in two halves, for a caller with work of its own meanwhile: Start hands out the tasks to
  // the workers alone, and Finish has the caller take those still left, then waits for all. Each
  // Start needs its Finish before the next run, and `task` must last until then. Between them,
  // FinishFirst does the same for the run's `first` tasks, which go out before the rest.
  void Start(std::size_t count, const std::function<void(std::size_t)>& task,
             std::size_t first = 0);
  void FinishFirst();
  void Finish();

 private:
  void Work();
  bool TakeTask(std::size_t& index, std::size_t before);
  void RunTasks(std::unique_lock<std::mutex>& lock, bool firstOnly);
  void Done(std::size_t index);
  bool Settled(bool firstOnly) const;
  bool Settle(std::unique_lock<std::mutex>& lock, bool firstOnly);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;     // tasks of the run in hand
  std::size_t next_ = 0;      // the next task to hand out
  std::size_t finished_ = 0;  // tasks done
  std::size_t first_ = 0;     // the run's first tasks, which FinishFirst waits for
  std::size_t firstFinished_ = 0;
  // Counts of runs started and of waits for tasks ended, which threads watch without the lock.
  std::atomic<std::uint64_t> runs_{0};
  std::atomic<std::uint64_t> settled_{0};
  const bool watches_;  // whether threads watch for work a while before they sleep
  bool stopping_ = false;
  const std::function<void()> work_ = [this] { Work(); };
  std::vector<pthread_t> threads_;  // last, so that they start once the rest is made
};

// One task at a time on a thread of its own while the caller goes on: the reading of a text's
// next piece, say, while the last one runs. The stop signals stay with the caller's thread, whose
// handler removes the temporary file; SIGPIPE reaches the thread that writes, as it would the
// caller.
class TaskThread {
 public:
  TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;
  ~TaskThread();  // after the task in hand

  // Whether the thread runs: the system may have had no room for it.
  bool started() const { return started_; }

  // Waits for the task in hand, then starts `task`, which must not throw.
  void Start(std::function<void()> task);
  // Waits for the task in hand.
  void Wait();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool stopping_ = false;
  const std::function<void()> work_ = [this] { Work(); };
  pthread_t thread_{};
  bool started_ = false;
};

// The processors this process may run on: those its affinity allows (taskset, a container's
// share), else all the machine has.
unsigned UsableProcessors();

// Where `text` is cut into at most `count` parts of whole lines of about the same size, none
// shorter than `least` bytes but the last: the offsets where the parts start, the first 0. A part
// ends after an LF, or with `crLfOnly` after a CR LF, where a bare LF ends no line.
std::vector<std::size_t> LineParts(std::string_view text, std::size_t count, std::size_t least,
                                   bool crLfOnly = false);

}  // namespace textplug::host
