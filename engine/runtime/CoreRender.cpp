// The engine's calls into its voice-core pool.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

namespace {
// How long the custom-unison clear waits for the audio thread.
constexpr auto kClearWait = std::chrono::milliseconds(20);
} // namespace

void DspCoreRuntime::rebuildCorePool_(int firstVoice) {
  pool_.rebuild(firstVoice, sampleRate_, oscOversampleFactor_(), hasNoteCents_ ? noteCents_.data() : nullptr,
                controlChunkLength());
  gm_.resendMpEnvs();
}

int DspCoreRuntime::oscOversampleFactor_() const {
  const int f = params_.oscOversample.load(std::memory_order_relaxed);
  return (f == 1 || f == 2 || f == 4 || f == 8) ? f : 1;
}

void DspCoreRuntime::renderAddPoolPerOsc_(float* const* oscBuses, int len, int pos) {
  if (len <= 0) return;
  std::fill(miniBus_[0].begin() + pos, miniBus_[0].begin() + pos + len, 0.0f);
  std::fill(miniBus_[1].begin() + pos, miniBus_[1].begin() + pos + len, 0.0f);
  float* buses[VoiceCorePool::kBuffersPerCore] = {oscBuses[0], oscBuses[1], oscBuses[2], oscBuses[3], oscBuses[4],
                                                  oscBuses[5], miniBus_[0].data() + pos, miniBus_[1].data() + pos};
  groupWatch_.refresh(params_);

  pool_.render(buses, len, lastNoteRecord_);
}

void DspCoreRuntime::clearAllCustomUnison() {
  // The audio thread is running when its heartbeat, which every sub-block
  // advances (idle or rendering), moves while we wait; then it clears.
  pool_.requestCustomUnisonClear();
  const std::uint64_t before = audioHeartbeatCount();
  std::this_thread::sleep_for(kClearWait);
  if (audioHeartbeatCount() != before) return;
  if (pool_.takeCustomUnisonClear()) pool_.clearCustomUnisonNow();
}

} // namespace vxnode
