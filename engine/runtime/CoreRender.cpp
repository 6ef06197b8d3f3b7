// The engine's calls into its voice-core pool.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

namespace {
// How long the custom-unison clear waits for the audio thread.
constexpr auto kClearWait = std::chrono::milliseconds(20);

// The cores of a chunk apply their patches on several threads at once, and
// a voice's patch may keep the glide source and the sounding pitch of the
// last note in the record the engine keeps of it. Each core's voices write a
// copy of their own, merged back in pool order after the patch, so the record
// ends as one thread patching the cores in turn leaves it. The pool patches
// cores on the workers only while it has at most this many.
constexpr int kRecordCopies = 64;
// A value no arithmetic yields, marking a field of a copy no voice wrote.
constexpr std::uint32_t kUnwrittenBits = 0x7FA5A5A5u;

struct alignas(64) CoreNoteRecord {
  LastNoteRecord record;
  std::uint8_t voices = 0;
};

bool written(float v) { return std::bit_cast<std::uint32_t>(v) != kUnwrittenBits; }
} // namespace

void DspCoreRuntime::rebuildCorePool_(int firstVoice) {
  pool_.rebuild(firstVoice, sampleRate_, oscOversampleFactor_(), hasNoteCents_ ? noteCents_.data() : nullptr,
                controlChunkLength());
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

  const int cores = pool_.builtCount();
  if (cores > kRecordCopies) {
    pool_.render(buses, len);
    return;
  }
  CoreNoteRecord copies[kRecordCopies];
  const int voices = voiceManager_.voiceCount();
  for (int v = 0; v < voices; ++v) {
    PolyTestVoice& voice = voiceManager_.voice(v);
    if (!voice.sounding()) continue;
    CoreNoteRecord& copy = copies[v / VoiceCorePool::kLanesPerCore];
    if (copy.voices == 0) {
      copy.record = lastNoteRecord_;
      copy.record.glideSourceHz = std::bit_cast<float>(kUnwrittenBits);
      copy.record.lastNoteSoundingHz = std::bit_cast<float>(kUnwrittenBits);
    }
    copy.voices = static_cast<std::uint8_t>(copy.voices | 1u << (v % VoiceCorePool::kLanesPerCore));
    voice.setLastNoteRecord(&copy.record);
  }
  pool_.render(buses, len);
  for (int c = 0; c < cores; ++c) {
    const CoreNoteRecord& copy = copies[c];
    if (copy.voices == 0) continue;
    for (int l = 0; l < VoiceCorePool::kLanesPerCore; ++l)
      if (copy.voices >> l & 1) voiceManager_.voice(c * VoiceCorePool::kLanesPerCore + l).setLastNoteRecord(&lastNoteRecord_);
    if (written(copy.record.glideSourceHz)) {
      lastNoteRecord_.glideSourceHz = copy.record.glideSourceHz;
      lastNoteRecord_.glideSourceOctaveCents = copy.record.glideSourceOctaveCents;
    }
    if (written(copy.record.lastNoteSoundingHz)) lastNoteRecord_.lastNoteSoundingHz = copy.record.lastNoteSoundingHz;
  }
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
