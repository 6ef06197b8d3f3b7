#pragma once
// Declarers of whole blocks whose indices are passed in (envelopes 4-6,
// compressor bands, EQ bands, random-generator sync).
#include <array>

#include "params/ParamTable.h"

namespace vxparams {

// "%s Delay", "%s Attack", "%s Hold", "%s Decay", "%s Sustain", "%s Release", "%s Mix",
// "%s AtkPow", "%s DecPow", "%s RelPow", "%s Mode", "%s LoopAmt", "%s Retrig", "%s Sync",
// "%s Loop", "%s KeyTrk", "%s Voicing" at idx[0..16]; blockName "Env4", "Env5" or "Env6".
void declareEnvBlock(ParamTable& params, const std::array<int, 17>& idx, const char* blockName);

// "%s Thresh", "%s Ratio", "%s Atk", "%s Rel"; bandName "Comp Lo", "Comp Mid" or "Comp Hi".
void declareCompBand(ParamTable& params, const std::array<int, 4>& idx, const char* bandName);

// "EQ B%d On", "EQ B%d Type", "EQ B%d MS", "EQ B%d Freq", "EQ B%d Gain", "EQ B%d Q",
// "EQ B%d Slope" with band 0..7 as passed.
void declareEqBand(ParamTable& params, const std::array<int, 7>& idx, int band, int defaultType,
                   double defaultFreq);

// An enum of 34 values whose texts are registered one by one from vxsync::randEnumLabels.
void declareRandSync(ParamTable& params, int idx, const char* name);

}  // namespace vxparams
