#include "host/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace textplug::host {
namespace {

// Each thread's stack: the conversions and the commands need some tens of kilobytes, where the
// process's default for a thread (often 8 MB) would count against the host's bound on memory.
constexpr std::size_t kStackSize = std::size_t{512} << 10;

extern "C" void* RunBody(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

// Starts `body`, which outlives the thread, on a thread of its own; false when the system has no
// room for another.
bool StartThread(const std::function<void()>& body, pthread_t& thread) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kStackSize);
  const int failed =
      pthread_create(&thread, &attributes, RunBody, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  return failed == 0;
}

// How long a thread that ran out of work watches for more before it sleeps. Waking a sleeping
// thread costs the waker tens of microseconds, most of all in a virtual machine, and the next
// piece's tasks usually come sooner than that. A watching thread keeps its core, so only a pool
// whose threads leave as many cores again to the rest of the process watches at all.
constexpr auto kWatch = std::chrono::microseconds(100);

// Waits, without sleeping, up to kWatch for `ready` to hold.
template <class Ready>
void Watch(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  while (!ready()) {
    for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) : watches_(UsableProcessors() >= 2 * (threads + 1)) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    pthread_t thread{};
    // A thread that cannot start leaves its share to the others and the caller.
    if (!StartThread(work_, thread)) break;
    threads_.push_back(thread);
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
}

// Hands out the next task, if it comes before task `before`.
bool WorkerPool::TakeTask(std::size_t& index, std::size_t before) {
  if (task_ == nullptr || next_ >= before) return false;
  index = next_++;
  return true;
}

// Counts task `index` done, and wakes the caller when it waits for no more.
void WorkerPool::Done(std::size_t index) {
  const bool firstDone = index < first_ && ++firstFinished_ == first_;
  if (++finished_ == count_ || firstDone) {
    ++settled_;
    done_.notify_all();
  }
}

void WorkerPool::Work() {
  // Signals go to the thread that started the run, whose handlers know what it is doing (the
  // temporary file that a stop signal removes).
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (const std::uint64_t seen = runs_; watches_ && !stopping_) {
      lock.unlock();
      Watch([&] { return runs_ != seen; });
      lock.lock();
    }
    wake_.wait(lock, [this] { return stopping_ || (task_ != nullptr && next_ < count_); });
    if (stopping_) return;
    RunTasks(lock, false);
  }
}

// Runs tasks of the run in hand (of its first ones, with `firstOnly`) while any is left to take,
// with `lock` given up while each runs. The run is looked at afresh for each task: once a worker's
// last task is done, the caller may start the next run.
void WorkerPool::RunTasks(std::unique_lock<std::mutex>& lock, bool firstOnly) {
  std::size_t index = 0;
  while (TakeTask(index, firstOnly ? first_ : count_)) {
    const std::function<void(std::size_t)>& task = *task_;
    lock.unlock();
    task(index);
    lock.lock();
    Done(index);
  }
}

// Whether the run's tasks (its first ones, with `firstOnly`) are done.
bool WorkerPool::Settled(bool firstOnly) const {
  return firstOnly ? firstFinished_ == first_ : finished_ == count_;
}

// Has the caller take the run's tasks still left (its first ones, with `firstOnly`), then waits
// until they are done: it watches for them a while before it sleeps. False where no run is in
// hand.
bool WorkerPool::Settle(std::unique_lock<std::mutex>& lock, bool firstOnly) {
  if (task_ == nullptr) return false;
  RunTasks(lock, firstOnly);
  if (watches_ && !Settled(firstOnly)) {
    const std::uint64_t seen = settled_;
    lock.unlock();
    Watch([&] { return settled_ != seen; });
    lock.lock();
  }
  done_.wait(lock, [&] { return Settled(firstOnly); });
  return true;
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
  Start(count, task);
  Finish();
}

void WorkerPool::Start(std::size_t count, const std::function<void(std::size_t)>& task,
                       std::size_t first) {
  if (count == 0) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    first_ = std::min(first, count);
    firstFinished_ = 0;
    ++runs_;
  }
  wake_.notify_all();
}

void WorkerPool::FinishFirst() {
  std::unique_lock<std::mutex> lock(mutex_);
  Settle(lock, true);
}

void WorkerPool::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (Settle(lock, false)) task_ = nullptr;
}

TaskThread::TaskThread() : started_(StartThread(work_, thread_)) {}

TaskThread::~TaskThread() {
  if (!started_) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !task_; });
    stopping_ = true;
  }
  changed_.notify_all();
  pthread_join(thread_, nullptr);
}

void TaskThread::Start(std::function<void()> task) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !task_; });
    task_ = std::move(task);
  }
  changed_.notify_all();
}

void TaskThread::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !task_; });
}

void TaskThread::Work() {
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || task_; });
    if (stopping_) return;
    lock.unlock();
    task_();
    lock.lock();
    task_ = nullptr;
    changed_.notify_all();
  }
}

unsigned UsableProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    if (const int count = CPU_COUNT(&allowed); count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

std::vector<std::size_t> LineParts(std::string_view text, std::size_t count, std::size_t least,
                                   bool crLfOnly) {
  std::vector<std::size_t> starts = {0};
  if (count < 2) return starts;
  const std::size_t size = std::max(least, text.size() / count);
  for (std::size_t at = size; at < text.size(); at = starts.back() + size) {
    std::size_t lf = text.find('\n', at - 1);
    while (crLfOnly && lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r')) {
      lf = text.find('\n', lf + 1);
    }
    if (lf == std::string_view::npos) break;
    const std::size_t start = lf + 1;
    if (start >= text.size() || text.size() - start < least) break;
    starts.push_back(start);
    if (starts.size() == count) break;
  }
  return starts;
}

}  // namespace textplug::host
