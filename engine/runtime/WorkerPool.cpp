#include "engine/runtime/WorkerPool.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace vxpool {

namespace {
// Pool bookkeeping, guarded by gMutex. The audio path never takes it.
std::mutex gMutex;
int gWant = 0;
int gRefs = 0;

// The voice-core render does not publish jobs to the pool yet, so no worker
// thread is started: the block render stays on the audio thread. These mark
// where the workers start and stop.
void startLocked() {}
void stopLocked() {}
} // namespace

void acquire() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gRefs++ == 0) startLocked();
}

void release() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gRefs == 0) return;
  if (--gRefs == 0) stopLocked();
}

void setWorkers(int count) {
  const int n = std::clamp(count, 0, kMaxWorkers);
  std::lock_guard<std::mutex> lock(gMutex);
  if (n == gWant) return;
  stopLocked();
  gWant = n;
  if (gRefs > 0) startLocked();
}

int wanted() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gWant;
}

int autoWorkers(int hardwareThreads) {
  // Leave room for the audio thread, the UI and the rest of the machine.
  constexpr int kManyThreads = 10;
  constexpr int kWorkersOnManyThreads = 3;
  if (hardwareThreads >= kManyThreads) return kWorkersOnManyThreads;
  return std::max(1, hardwareThreads / 2 - 1);
}

int autoWorkers() { return autoWorkers(static_cast<int>(std::thread::hardware_concurrency())); }

int users() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gRefs;
}

} // namespace vxpool
