#pragma once
// The effect processors a chain holds, one instance of every type. The
// time-based ones are still placeholders: each is sized by prepare, returns
// to silence on reset, keeps the idle flag, level and wet amounts the chain
// reads, and passes its input through.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/fx/AutoWah.h"
#include "engine/fx/Bitcrush.h"
#include "engine/fx/CompressorSlot.h"
#include "engine/fx/DistortionSlot.h"
#include "engine/fx/EqSlot.h"
#include "engine/fx/FilterFx.h"
#include "engine/fx/Gate.h"
#include "engine/fx/Limiter.h"
#include "engine/fx/OnsetStage.h"
#include "engine/fx/TransientShaper.h"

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

class Chorus : public FxProcessorState {
public:
  // Restarts the modulation clocks only.
  void idleClockReset() {}
  void idleClockTick(int n) { (void)n; }
};

class Delay : public FxProcessorState {
public:
  float flutter = 0.0f;
  float phiMod = 0.0f;
  int sacred = 0;
  float feedback = 0.0f;
  void idleClockTick(int n) { (void)n; }
};

class Reverb : public FxProcessorState {
public:
  float shimmer = 0.0f;
  float shimmerPitch = 12.0f;
  float modRate = 0.25f;
  float modDepth = 0.0f;
  void shimIdleTick(int n) { (void)n; }
  void modIdleTick(int n) { (void)n; }
};

class Flanger : public FxProcessorState {};
class Phaser : public FxProcessorState {};
class Rotary : public FxProcessorState {};
class RingMod : public FxProcessorState {};
class Granular : public FxProcessorState {
public:
  bool freeze = false;
};
class Tremolo : public FxProcessorState {
public:
  float depthNow = 0.0f;
  bool running = false;
};

} // namespace vxnode
