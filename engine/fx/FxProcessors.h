#pragma once
// The effect processors a chain holds, one instance of every type: the
// dynamics, EQ, distortion and filter stages of engine/fx and the time-based
// effects of engine/timefx under the names the chain uses.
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
