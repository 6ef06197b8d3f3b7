#include "framework/platform/UiClock.h"

#include <atomic>
#include <chrono>

namespace vxplatform {
namespace {

double steadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<UiClockFn> gClock{nullptr};
// The manual clock starts where the steady clock stood, so times taken before
// it was installed stay in the past.
std::atomic<double> gManualMs{0.0};

double manualMs() { return gManualMs.load(std::memory_order_relaxed); }

} // namespace

double uiNowMs() {
  const UiClockFn clock = gClock.load(std::memory_order_acquire);
  return clock ? clock() : steadyMs();
}

void setUiClock(UiClockFn clock) { gClock.store(clock, std::memory_order_release); }

ManualUiClock::ManualUiClock() {
  gManualMs.store(steadyMs(), std::memory_order_relaxed);
  setUiClock(manualMs);
}

ManualUiClock::~ManualUiClock() { setUiClock(nullptr); }

void ManualUiClock::advanceMs(double ms) { gManualMs.store(manualMs() + ms, std::memory_order_relaxed); }

} // namespace vxplatform
