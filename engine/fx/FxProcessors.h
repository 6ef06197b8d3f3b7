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

} // namespace vxnode
