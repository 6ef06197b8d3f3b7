#pragma once
// The engine's pool of voice cores: voice k plays on lane k mod 8 of core
// k / 8. The pool builds and binds the cores, applies each active core's
// patch through its first sounding voice, renders the active cores of a
// control chunk on the worker pool (or inline) and mixes their voices into
// the source buses in a fixed order. It holds the table-slot pins of the
// cores and the request to drop custom unison layouts.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/osc/OscTableBank.h"
#include "engine/voice/LastNoteLink.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"
#include "engine/voice/VoiceManager.h"

namespace vxnode {

class VoiceCorePool {
public:
  static constexpr int kLanesPerCore = PolyVoiceCore::kLanes;
  // Lane buffers per core: left and right of four source groups.
  static constexpr int kBuffersPerCore = 8;
  // Floats between two lane buffers of a chunk of len frames.
  static constexpr std::size_t laneStride(int chunkLen) {
    return static_cast<std::size_t>(kLanesPerCore) * static_cast<std::size_t>(chunkLen) + 16;
  }
  // Floats the lane scratch needs: eight buffers per core plus the room to
  // align the base to 64 bytes.
  static constexpr std::size_t laneScratchFloats(int cores, int chunkLen) {
    return static_cast<std::size_t>(cores) * kBuffersPerCore * laneStride(chunkLen) + 16;
  }

  VoiceCorePool(VoiceManager<PolyTestVoice>& voices, OscTableBank& tables) : voices_(voices), tables_(tables) {}
  ~VoiceCorePool() { destroyCores_(); }
  VoiceCorePool(const VoiceCorePool&) = delete;
  VoiceCorePool& operator=(const VoiceCorePool&) = delete;

  // Rebinds voices from `firstVoice` on; below 1 destroys and rebuilds every
  // core. Gives the cores the rate, the oversampling factor and the per-note
  // tuning (null: equal temperament), and sizes the lane scratch for chunks
  // of up to chunkLen frames. Off the audio thread, under the engine mutex.
  void rebuild(int firstVoice, double sampleRate, int oversample, const float* noteCents, int chunkLen);
  // The per-note tuning of every built core (null: equal temperament),
  // clamped to four octaves either way, a non-finite entry as 0.
  void setNoteCents(const float* noteCents);
  // Frees every core; the voices keep no binding to them.
  void releaseCores();
  // Hands a changed oscillator oversampling factor (1, 2, 4 or 8) to every core.
  void applyOversample(int factor);
  // Renders every active core of one control chunk and mixes its voices into
  // the eight buses (OSC1-3 left/right, then MINI left/right). lastNote is
  // the engine's record of the last note, which the voices' patch may write.
  // Audio thread.
  void render(float* const* buses, int len, LastNoteRecord& lastNote);

  // Custom unison layouts: a request the audio thread takes at its next
  // render, or a clear done at once where nothing renders.
  void requestCustomUnisonClear() { customUnisonClear_.store(1, std::memory_order_release); }
  bool takeCustomUnisonClear() { return customUnisonClear_.exchange(0, std::memory_order_acq_rel) != 0; }
  void clearCustomUnisonNow();

  int builtCount() const { return static_cast<int>(cores_.size()); }
  PolyVoiceCore* core(int c) { return c >= 0 && c < builtCount() ? cores_[static_cast<std::size_t>(c)] : nullptr; }
  bool ready() const { return ready_.load(std::memory_order_acquire) != 0; }
  // UI readers of core state try it and give up when held.
  std::mutex& mutex() { return mutex_; }
  int patchVoiceOf(int c) const { return patchVoice_[static_cast<std::size_t>(c)]; }
  std::int32_t unbindCount() const { return unbindCount_; }
  std::size_t laneScratchSize() const { return laneScratch_.size(); }

private:
  static void renderThunk_(void* context, int job);
  // The voice filters run at twice the rate whenever the oscillators oversample.
  void applyFilterStageRate_(int factor);
  // Pins the table slot each oscillator of an active core reads, and lets go
  // of it when the core stops or the bank rewrites the slot.
  void syncTableHolds_(std::size_t c, bool active);
  void destroyCores_();

  VoiceManager<PolyTestVoice>& voices_;
  OscTableBank& tables_;
  std::vector<PolyVoiceCore*> cores_;
  std::vector<std::int32_t> patchVoice_;
  std::vector<std::uint8_t> coreActive_;
  std::mutex mutex_;
  std::atomic<std::uint8_t> ready_{0};
  std::atomic<std::uint8_t> customUnisonClear_{0};
  LastNoteLink lastNote_{};
  // The serial of the voices' notes (their start-phase draws).
  std::uint64_t noteSerial_ = 0;
  std::int32_t unbindCount_ = 0;
  // Oscillator oversampling factor the cores were last given.
  std::int32_t appliedOversample_ = 1;
  std::vector<float> laneScratch_;
};

} // namespace vxnode
