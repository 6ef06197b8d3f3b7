#pragma once
// The engine's last stage around the master chain: pan and width before it,
// the output volume after it, then the end-of-render checks (the tail
// clock, the clip indicator, the fade-in after a preparation) and the scope
// tap the editor reads. Settings are written by the mirroring on the audio
// thread; the flags are read by the editor.
#include <atomic>
#include <cstdint>

#include "engine/runtime/ScopeTap.h"

namespace vxnode {

class MasterOutput {
public:
  // Tail, clip-hold and fade-in lengths for a rate; starts the fade-in again.
  void prepare(double sampleRate);
  // Back to unity width with no tail, as after a panic.
  void settle();

  // ---- settings (mirroring, audio thread) ------------------------------------
  // Output gain ((Volume / 7)^2), master pan -1..1, normalised width 0..1
  // (1 = width 2), binaural shift in Hz and whether it is wanted at all.
  void setOutputVolume(float gain) { outputVolume_ = gain; }
  void setMasterPan(float pan) { masterPan_ = pan; }
  void setMasterWidth(float normalized) { widthSetting_ = normalized; }
  void setBinauralHz(float hz) { binauralHz_ = hz; }
  void setBinauralActive(bool on) { binauralActive_ = on ? 1 : 0; }
  bool binauralActive() const { return binauralActive_ != 0; }
  float binauralHz() const { return binauralHz_; }
  float outputVolume() const { return outputVolume_; }

  // ---- render (audio thread) ---------------------------------------------------
  // What the global modulation asks of the master image, one value per frame
  // of the sub-block: the pan (-1..1), an offset added to the normalised
  // width and a multiplier of the width (the LFOs' width knobs). A buffer
  // shorter than the sub-block stands for the master pan, no offset and a
  // multiplier of 1.
  struct ImageMod {
    const float* pan = nullptr;
    const float* widthOffset = nullptr;
    const float* widthMul = nullptr;
    int frames = 0;
  };
  // Pan and width, gliding per sample towards the settings and their modulation.
  void applyPanWidth(float* left, float* right, int n, const ImageMod& mod);
  // Output volume: glides while sound plays, jumps after silence. Forgets
  // its level when the engine is silenced.
  void applyVolume(float* left, float* right, int n);
  void forgetVolume() { volumeState_ = -1.0f; }
  // The block's end: tail clock, render count, clip flag and fade-in.
  // `silent` says the block and the DC blocker's state are below the
  // silence floor. Returns `silent`.
  bool finishBlock(float* left, float* right, int n, bool silent);

  // ---- what the editor reads ---------------------------------------------------
  bool tailActive() const { return tailActive_ != 0; }
  bool clipFlag() const { return clipFlag_.load(std::memory_order_relaxed) != 0; }
  void clearClip() {
    clipFlag_.store(0, std::memory_order_relaxed);
    clipHoldRemaining_.store(0, std::memory_order_relaxed);
  }
  std::uint64_t renderCounter() const { return renderCounter_.load(std::memory_order_relaxed); }
  ScopeTap& scopeTap() { return scopeTap_; }
  const ScopeTap& scopeTap() const { return scopeTap_; }
  // Clip indicator: a clipped block raises the flag for the hold time, any
  // other block counts the hold down. Audio thread.
  void feedClipFlag(bool clipped, int n);
  // The instrument's output stage feeds the clip flag and scope from here on.
  void takeOverMetering() { meteringTakenOver_ = 1; }
  bool meteringTakenOver() const { return meteringTakenOver_ != 0; }
  // The fade-in after a preparation is not needed when nothing sounded.
  void skipFadeIn() { fadeInPos_ = fadeInLen_; }

private:
  double sampleRate_ = 44100.0;
  float panGainL_ = 1.0f, panGainR_ = 1.0f, panValuePrev_ = 0.0f;
  float panTargetL_ = 1.0f, panTargetR_ = 1.0f;
  float width_ = 1.0f, widthTarget_ = 1.0f;
  float masterPan_ = 0.0f, widthSetting_ = 0.5f, binauralHz_ = 0.0f;
  std::uint8_t binauralActive_ = 0;
  float outputVolume_ = 1.0f, volumeState_ = -1.0f;
  std::uint8_t prevBlockSilent_ = 1;
  std::int64_t tailRemaining_ = 0;
  std::int64_t tailLength_ = 12000;
  std::uint8_t tailActive_ = 0;
  std::atomic<std::uint64_t> renderCounter_{0};
  std::atomic<std::uint8_t> clipFlag_{0};
  std::atomic<std::int64_t> clipHoldRemaining_{0};
  std::int64_t clipHoldLength_ = 8160;
  ScopeTap scopeTap_;
  int fadeInLen_ = 441;
  int fadeInPos_ = 0;
  std::uint8_t meteringTakenOver_ = 0;
};

} // namespace vxnode
