#pragma once
// The effect processors a chain holds, one instance of every type. Their
// sound is not built yet: each is sized by prepare, returns to silence on
// reset, keeps the idle flag, level and wet amounts the chain reads, and
// passes its input through. The compressor and the limiter delay it by their
// look-ahead, as they will when they act, so the chain's latency handling
// works on the real timing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/fx/Limiter.h"
#include "engine/timefx/Chorus.h"
#include "engine/timefx/Delay.h"
#include "engine/timefx/Flanger.h"
#include "engine/timefx/Granular.h"
#include "engine/timefx/Phaser.h"
#include "engine/timefx/Reverb.h"
#include "engine/timefx/RingMod.h"
#include "engine/timefx/Rotary.h"
#include "engine/timefx/Tremolo.h"

namespace vxnode {

// What every processor keeps for the chain: its idle flag (true while idle)
// and the level of its recent output, which the chain's tail test reads.
struct FxProcessorState {
  bool idle = true;
  float level = 0.0f;
  double sampleRate = 44100.0;

  void prepare(double rate) {
    sampleRate = rate;
    reset();
  }
  void reset() {
    idle = true;
    level = 0.0f;
  }
  // Processing in place: the input passes through unchanged.
  void processBlock(float* left, float* right, int n) {
    (void)left;
    (void)right;
    (void)n;
  }
};

class Distortion : public FxProcessorState {
public:
  float mixSmoothed = 0.0f;
  // Oversampling in force (0 = 1x, 1 = 2x, 2 = 4x) and a pending request (-1 none).
  int osShift = 1;
  int pendingOs = -1;
  bool started = false;
  bool analyse = true;

  // Takes an oversampling request: at once before the first block, else at
  // the next clean switch point.
  void requestOversampling(int shift) {
    if (!started) {
      osShift = shift;
      pendingOs = -1;
    } else if (shift != osShift) {
      pendingOs = shift;
    }
  }
  void reset() {
    FxProcessorState::reset();
    mixSmoothed = 0.0f;
    if (pendingOs >= 0) osShift = pendingOs;
    pendingOs = -1;
  }
  void prepare(double rate) {
    sampleRate = rate;
    reset();
  }
};

class MultibandEq : public FxProcessorState {
public:
  // Phase mode in force (0 minimum, 1 linear) and a pending target (-1 none).
  int phaseMode = 0;
  int phaseTarget = -1;
  int fftSize = 1024;
  bool responseDirty = true;
  bool analyserOn = false;

  void prepare(double rate) {
    sampleRate = rate;
    // Frame size: the power of two nearest rate / 46.875, within 256..4096.
    constexpr double kRatePerBin = 46.875;
    constexpr int kMinFrame = 256;
    constexpr int kMaxFrame = 4096;
    const long e = std::lround(std::log2(std::max(rate / kRatePerBin, 1.0)));
    fftSize = std::clamp(1 << std::clamp(e, 0L, 20L), kMinFrame, kMaxFrame);
    reset();
  }
  // Commits a pending phase mode at a safe point.
  void commitPhaseTarget() {
    if (phaseTarget >= 0 && phaseTarget != phaseMode) {
      phaseMode = phaseTarget;
      responseDirty = true;
    }
    phaseTarget = -1;
  }
  void reset() {
    FxProcessorState::reset();
    commitPhaseTarget();
  }
  // The input history that lets a linear-phase frame start aligned.
  void feedHistory(const float* left, const float* right, int n, bool allZero) {
    (void)left;
    (void)right;
    (void)n;
    (void)allZero;
  }
  void clearHistory() {}
  // Feeds the spectrum display without processing the audio.
  void processAnalyzerOnly(const float* left, const float* right, int n) {
    (void)left;
    (void)right;
    (void)n;
  }
};

// A stereo delay line of the look-ahead: output is the input delayed by the
// requested delay, at most the ring length minus one.
class LookaheadDelay {
public:
  int delayLen = 0;
  int lookaheadTarget = 0;
  int delayReq = 0;

  void size(int length) {
    if (length != delayLen) {
      delayLen = length;
      ringL_.assign(static_cast<std::size_t>(length), 0.0f);
      ringR_.assign(static_cast<std::size_t>(length), 0.0f);
    }
    clear();
  }
  void clear() {
    std::fill(ringL_.begin(), ringL_.end(), 0.0f);
    std::fill(ringR_.begin(), ringR_.end(), 0.0f);
    pos_ = 0;
  }
  void process(float* left, float* right, int n) {
    if (delayLen <= 0) return;
    const int d = std::clamp(delayReq, 0, delayLen - 1);
    if (d == 0) return;
    for (int i = 0; i < n; ++i) {
      int r = pos_ - d;
      if (r < 0) r += delayLen;
      const float l = ringL_[static_cast<std::size_t>(r)];
      const float rr = ringR_[static_cast<std::size_t>(r)];
      ringL_[static_cast<std::size_t>(pos_)] = left[i];
      ringR_[static_cast<std::size_t>(pos_)] = right[i];
      left[i] = l;
      right[i] = rr;
      if (++pos_ == delayLen) pos_ = 0;
    }
  }

private:
  std::vector<float> ringL_;
  std::vector<float> ringR_;
  int pos_ = 0;
};

class Compressor : public FxProcessorState {
public:
  float mix = 0.0f;
  float grDb = 0.0f;
  bool analysisOn = true;
  LookaheadDelay lookahead;

  void prepare(double rate) {
    sampleRate = rate;
    // Ring of 5 ms (at least 232 samples) plus guard.
    constexpr double kRingSeconds = 0.005;
    constexpr int kMinRing = 232;
    constexpr int kGuard = 8;
    const int len = std::max(static_cast<int>(std::max(rate, 8000.0) * kRingSeconds), kMinRing) + kGuard;
    lookahead.size(len);
    reset();
  }
  void reset() {
    FxProcessorState::reset();
    lookahead.clear();
    grDb = 0.0f;
  }
  void processBlock(float* left, float* right, int n) { lookahead.process(left, right, n); }
};

class MultibandSplit3 {
public:
  void prepare(double rate) { sampleRate_ = rate; }
  void reset() {}

private:
  double sampleRate_ = 44100.0;
};




// The time-based effects live in engine/timefx.
using Chorus = timefx::Chorus;
using Delay = timefx::Delay;
using Reverb = timefx::Reverb;
using Flanger = timefx::Flanger;
using Phaser = timefx::Phaser;
using Rotary = timefx::Rotary;
using RingMod = timefx::RingMod;
using Granular = timefx::Granular;
using Tremolo = timefx::Tremolo;

class Bitcrush : public FxProcessorState {};

// Processors whose wet share in use the chain's contribution tests read.
class TransientShaper : public FxProcessorState {
public:
  float mixNow = 0.0f;
};
class AutoWah : public FxProcessorState {
public:
  float mixNow = 0.0f;
};
class Gate : public FxProcessorState {
public:
  float mixNow = 0.0f;
};

class FilterFx : public FxProcessorState {
public:
  float mixTarget = 0.0f;
  float mixNow = 0.0f;
  float drive = 0.0f;
  bool osEngaged = false;
  int osCountdown = 0;

  void prepare(double rate, int maxBlock) {
    (void)maxBlock;
    sampleRate = rate > 1.0 ? rate : 44100.0;
    osEngaged = false;
    reset();
  }
  void reset() {
    FxProcessorState::reset();
    mixNow = 0.0f;
  }
};


} // namespace vxnode
