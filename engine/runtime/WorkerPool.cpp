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
int gRunning = 0;

// No job is published to the pool yet, so "starting" the workers only
// records how many would run; the block render stays on the audio thread.
void startLocked() { gRunning = gRefs > 0 ? gWant : 0; }
void stopLocked() { gRunning = 0; }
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

int autoWorkers() {
  const int hw = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(hw - 1, 0, kMaxWorkers);
}

int users() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gRefs;
}

int running() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gRunning;
}

} // namespace vxpool
