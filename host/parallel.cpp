#include "host/parallel.h"

#include <pthread.h>

#include <csignal>
#include <cstring>

namespace textplug::host {
WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkerPool::TakeTask(std::size_t& index) {
  if (task_ == nullptr || next_ == count_) return false;
  index = next_++;
  return true;
}

void WorkerPool::Work() {
  // Signals go to the thread that started the run, whose handlers know what it is doing (the
  // temporary file that a stop signal removes).
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (task_ != nullptr && next_ < count_); });
    if (stopping_) return;
    std::size_t index = 0;
    while (TakeTask(index)) {
      const std::function<void(std::size_t)>& task = *task_;
      lock.unlock();
      task(index);
      lock.lock();
      if (++finished_ == count_) done_.notify_all();
    }
  }
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = &task;
  count_ = count;
  next_ = 0;
  finished_ = 0;
  lock.unlock();
  wake_.notify_all();
  lock.lock();
  // The caller works too, then waits for the tasks the workers took.
  std::size_t index = 0;
  while (TakeTask(index)) {
    lock.unlock();
    task(index);
    lock.lock();
    ++finished_;
  }
  done_.wait(lock, [this] { return finished_ == count_; });
  task_ = nullptr;
}

TaskThread::TaskThread() : thread_([this] { Work(); }) {}

TaskThread::~TaskThread() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !task_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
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

std::vector<std::size_t> LineParts(std::string_view text, std::size_t count, std::size_t least) {
  std::vector<std::size_t> starts = {0};
  if (count < 2) return starts;
  const std::size_t size = std::max(least, text.size() / count);
  for (std::size_t at = size; at < text.size(); at = starts.back() + size) {
    const void* lf = std::memchr(text.data() + at - 1, '\n', text.size() - at + 1);
    if (lf == nullptr) break;
    const auto start = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
    if (start >= text.size() || text.size() - start < least) break;
    starts.push_back(start);
    if (starts.size() == count) break;
  }
  return starts;
}

}  // namespace textplug::host
