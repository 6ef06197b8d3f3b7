#pragma once
// The bookkeeping every background job of an instrument follows: a counter
// raised before the job's thread exists and lowered as its last act, the load
// generation that makes stale jobs skip, the shutdown flag, the failed flag,
// and the list of threads. Finished threads are joined on the idle tick, so
// a long session does not collect one thread stack per load.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vxio {

class LoaderBook {
public:
  using Job = std::function<void()>;
  static constexpr int kShutdownPollMs = 2;

  LoaderBook() = default;
  LoaderBook(const LoaderBook&) = delete;
  LoaderBook& operator=(const LoaderBook&) = delete;
  ~LoaderBook() { shutdownAndJoin(); }

  // Wraps a job: skipped after shutdown, anything it throws raises the failed
  // flag, and the counter is lowered as its very last access.
  Job guard(Job job);
  // Counts, wraps and starts a job on a thread of its own. False (and the
  // counter restored, the job dropped) when no thread can be made.
  bool start(Job job);
  // Hand-written starters: the thread of a job that already counted itself.
  // With a done flag (set by the job after lowering the counter) it is joined
  // on the next reap; without one, at shutdown.
  void adoptThread(std::thread&& thread, std::shared_ptr<std::atomic<bool>> done = nullptr);
  // Joins the threads whose jobs have finished; never waits for a running one.
  // Returns how many were joined.
  int reapFinished();
  // Sets the shutdown flag, waits for the counter to reach 0 and joins every thread.
  void shutdownAndJoin();

  std::atomic<int>& inFlight() { return inFlight_; }
  int inFlightCount() const { return inFlight_.load(std::memory_order_relaxed); }
  std::atomic<int>& previewsInFlight() { return previewsInFlight_; }
  // A loader other than an audio preview runs: it may be writing into the
  // instrument, where a preview only decodes a file to listen to.
  bool loadsBesidePreviews() const {
    return inFlight_.load(std::memory_order_acquire) > previewsInFlight_.load(std::memory_order_acquire);
  }
  bool shuttingDown() const { return shutdown_.load(std::memory_order_acquire); }
  std::uint32_t generation() const { return generation_.load(std::memory_order_acquire); }
  // A state restore or preset load begins: jobs of older generations go stale.
  std::uint32_t advanceGeneration() { return generation_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  bool current(std::uint32_t generation) const { return generation == this->generation(); }
  // Takes the failed flag and its reason (0 any, 1 Scala, 2 .tun) together.
  bool takeLoadFailed(int& reason);
  void raiseLoadFailed(int reason = 0);
  std::size_t threadCount() const;

private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::atomic<bool> shutdown_{false};
  std::atomic<int> inFlight_{0};
  std::atomic<int> previewsInFlight_{0};
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<bool> loadFailed_{false};
  std::atomic<int> failureReason_{0};
  // Threads in the list with a done flag: while none, a reap takes no lock.
  std::atomic<int> watched_{0};
  mutable std::mutex threadsMutex_;
  std::list<Entry> threads_;
};

} // namespace vxio
