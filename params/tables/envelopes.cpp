// Envelopes 1-6 and their polarity.
#include <array>

#include "params/BlockDeclarers.h"
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// Position 0 is the default for all six envelopes, so they start as "Unipolar".
constexpr const char* kEnvPolarityLabels[] = {"Unipolar", "Bipolar"};

// Envelope 1 is split: attack to release sit at 3 to 6 without a prefix, its delay, hold and mix
// at 73 to 75. Envelopes 2 and 3 use seven consecutive numbers each, from 76 and 83, in the order
// delay, attack, hold, decay, sustain, release, mix. So Env2 Decay is 76 + 4 = 79 and Env3 Decay
// is 83 + 4 = 87, but envelope 1 can't be reached by the same sum. Polarity is listed here for
// envelopes 4 to 6 as well.
constexpr Row kRows[] = {
    dbl(3, "Attack", 0.5, 30000, 13, 1, "", kPow3),
    dbl(4, "Decay", 1, 30000, 144, 1, "", kPow3),
    dbl(5, "Sustain", 0, 100, 61.8, 0.1, "%", kLin),
    dbl(6, "Release", 1, 30000, 34, 1, "", kPow3),
    dbl(73, "Env1 Delay", 0, 10000, 0, 1, "", kPow3),
    dbl(74, "Env1 Hold", 0, 10000, 0, 1, "", kPow3),
    dbl(75, "Env1 Mix", 0, 100, 100, 0.1, "%", kLin),
    dbl(76, "Env2 Delay", 0, 10000, 0, 1, "", kPow3),
    dbl(77, "Env2 Attack", 0.5, 30000, 13, 1, "", kPow3),
    dbl(78, "Env2 Hold", 0, 10000, 0, 1, "", kPow3),
    dbl(79, "Env2 Decay", 1, 30000, 144, 1, "", kPow3),
    dbl(80, "Env2 Sustain", 0, 100, 61.8, 0.1, "%", kLin),
    dbl(81, "Env2 Release", 1, 30000, 34, 1, "", kPow3),
    dbl(82, "Env2 Mix", 0, 100, 100, 0.1, "%", kLin),
    dbl(83, "Env3 Delay", 0, 10000, 0, 1, "", kPow3),
    dbl(84, "Env3 Attack", 0.5, 30000, 13, 1, "", kPow3),
    dbl(85, "Env3 Hold", 0, 10000, 0, 1, "", kPow3),
    dbl(86, "Env3 Decay", 1, 30000, 144, 1, "", kPow3),
    dbl(87, "Env3 Sustain", 0, 100, 61.8, 0.1, "%", kLin),
    dbl(88, "Env3 Release", 1, 30000, 34, 1, "", kPow3),
    dbl(89, "Env3 Mix", 0, 100, 100, 0.1, "%", kLin),
    dbl(90, "Env1 Atk Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(91, "Env1 Dec Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(92, "Env1 Rel Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(93, "Env2 Atk Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(94, "Env2 Dec Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(95, "Env2 Rel Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(96, "Env3 Atk Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(97, "Env3 Dec Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(98, "Env3 Rel Pow", -1, 1, 0, 0.01, "", kLin),
    toggle(401, "Env1 Loop", false),
    dbl(402, "Env1 KeyTrack", -1, 1, 0, 0.01, "", kLin),
    toggle(403, "Env2 Loop", false),
    dbl(404, "Env2 KeyTrack", -1, 1, 0, 0.01, "", kLin),
    toggle(405, "Env3 Loop", false),
    dbl(406, "Env3 KeyTrack", -1, 1, 0, 0.01, "", kLin),
    enm(419, "Env1 Mode", kEnvModeLabels, 0),
    enm(420, "Env2 Mode", kEnvModeLabels, 0),
    enm(421, "Env3 Mode", kEnvModeLabels, 0),
    dbl(425, "Env1 Loop Amt", 0, 1, 1, 0.01, "", kLin),
    dbl(426, "Env2 Loop Amt", 0, 1, 1, 0.01, "", kLin),
    dbl(427, "Env3 Loop Amt", 0, 1, 1, 0.01, "", kLin),
    enm(428, "Env1 Retrig", kEnvRetrigLabels, 0),
    enm(429, "Env2 Retrig", kEnvRetrigLabels, 0),
    enm(430, "Env3 Retrig", kEnvRetrigLabels, 0),
    enm(431, "Env1 Sync", kEnvSyncLbl, 0),
    enm(432, "Env2 Sync", kEnvSyncLbl, 0),
    enm(433, "Env3 Sync", kEnvSyncLbl, 0),
    enm(936, "ENV1 Polarity", kEnvPolarityLabels, 0),
    enm(937, "ENV2 Polarity", kEnvPolarityLabels, 0),
    enm(938, "ENV3 Polarity", kEnvPolarityLabels, 0),
    enm(939, "ENV4 Polarity", kEnvPolarityLabels, 0),
    enm(940, "ENV5 Polarity", kEnvPolarityLabels, 0),
    enm(941, "ENV6 Polarity", kEnvPolarityLabels, 0),
};

// Envelopes 4-6: 17 consecutive parameters each, declared as one block.
constexpr int kEnvBlockSize = 17;
// One run of kEnvBlockSize parameters, given by its first number and the name used for the block.
struct EnvBlock {
  int firstIndex;
  const char* name;
};
// The blocks touch: 516 + 17 = 533 and 533 + 17 = 550, with 566 as the last number used. Raising
// kEnvBlockSize without moving them would make Env4 run into Env5.
constexpr EnvBlock kEnvBlocks[] = {{516, "Env4"}, {533, "Env5"}, {550, "Env6"}};

}  // namespace

// The rows and the blocks cover separate numbers, as no row lies between 516 and 566, so neither
// pass declares a parameter of the other.
void declareEnvelopes(ParamTable& params) {
  declareRows(params, kRows);
  for (const EnvBlock& b : kEnvBlocks) {
    // Spells the run out as a list, since declareEnvBlock takes one index per member. For Env4 it
    // holds 516 at position 0 up to 532 at position 16.
    std::array<int, kEnvBlockSize> idx{};
    for (int k = 0; k < kEnvBlockSize; ++k) idx[k] = b.firstIndex + k;
    declareEnvBlock(params, idx, b.name);
  }
}

}  // namespace vxparams::tables
