/*
 * Runs background jobs on threads of their own and collects those threads later. start counts the
 * job, wraps it with guard and hands the thread to adoptThread; the job's done flag then tells
 * reapFinished which threads it can join without a real wait. The thread list is shared under a
 * mutex, while the counters and flags are atomics.
 */
#include "io/LoaderBook.h"

#include <chrono>
#include <system_error>

namespace vxio {

LoaderBook::Job LoaderBook::guard(Job job) {
  return [this, job = std::move(job)]() mutable {
    if (!shuttingDown()) {
      try {
        job();
      } catch (...) {
        raiseLoadFailed();
      }
    }
    job = nullptr;  // what the job captured is freed while it still counts
    inFlight_.fetch_sub(1, std::memory_order_acq_rel);
  };
}

bool LoaderBook::start(Job job) {
  // Counted before the thread exists, so a shutdown can't read 0 while the job is about to start.
  inFlight_.fetch_add(1, std::memory_order_acq_rel);
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t([run = guard(std::move(job)), done]() mutable {
      run();
      // After the counter: only the thread's own objects are touched here.
      done->store(true, std::memory_order_release);
    });
    adoptThread(std::move(t), std::move(done));
    return true;
  } catch (const std::system_error&) {
    inFlight_.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
}

void LoaderBook::adoptThread(std::thread&& thread, std::shared_ptr<std::atomic<bool>> done) {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  // Read before the push, which moves done away and leaves it null.
  const bool watch = done != nullptr;
  threads_.push_back({std::move(thread), std::move(done)});
  if (watch) watched_.fetch_add(1, std::memory_order_acq_rel);
}

int LoaderBook::reapFinished() {
  if (watched_.load(std::memory_order_acquire) == 0) return 0;
  std::list<Entry> finished;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      // splice moves the node into the other list, so the next position must be taken first. The
      // joins can then run without the lock.
      auto next = std::next(it);
      if (it->done && it->done->load(std::memory_order_acquire)) finished.splice(finished.end(), threads_, it);
      it = next;
    }
    watched_.fetch_sub(static_cast<int>(finished.size()), std::memory_order_acq_rel);
  }
  // The jobs have returned; each join only waits for its thread's last instructions.
  for (Entry& e : finished)
    if (e.thread.joinable()) e.thread.join();
  return static_cast<int>(finished.size());
}

void LoaderBook::shutdownAndJoin() {
  shutdown_.store(true, std::memory_order_release);
  // Waited for without the lock, so adoptThread can still finish meanwhile.
  while (inFlight_.load(std::memory_order_acquire) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownPollMs));
  std::lock_guard<std::mutex> lock(threadsMutex_);
  for (Entry& e : threads_)
    if (e.thread.joinable()) e.thread.join();
  threads_.clear();
  watched_.store(0, std::memory_order_release);
}

bool LoaderBook::takeLoadFailed(int& reason) {
  if (!loadFailed_.exchange(false, std::memory_order_acq_rel)) return false;
  reason = failureReason_.exchange(0, std::memory_order_acq_rel);
  return true;
}

void LoaderBook::raiseLoadFailed(int reason) {
  // The reason is stored before the flag, so whoever takes the flag finds it. A raise without a
  // reason keeps an earlier one: 1 then 0 is taken as 1.
  if (reason != 0) failureReason_.store(reason, std::memory_order_release);
  loadFailed_.store(true, std::memory_order_release);
}

std::size_t LoaderBook::threadCount() const {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  return threads_.size();
}

} // namespace vxio
