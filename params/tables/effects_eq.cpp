// The 8-band EQ and the stereo tool.
#include "params/BlockDeclarers.h"
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

constexpr const char* kEQPhaseLabels[] = {"Min", "Linear"};

constexpr Row kRows[] = {
    dbl(472, "StTool Mix", 0, 1, 0, 0.01, "", kLin),
    dbl(473, "StTool Width", 0, 2, 1, 0.01, "", kLin),
    dbl(474, "StTool Mid", 0, 2, 1, 0.01, "", kLin),
    dbl(475, "StTool BassMono", 0, 500, 0, 1, "Hz", kLin),
    dbl(476, "StTool Balance", -1, 1, 0, 0.01, "", kLin),
    enm(645, "EQ AutoGain", kOffOn, 0),
    dbl(646, "EQ Tilt", -12, 12, 0, 0.1, "dB", kLin),
    dbl(647, "EQ Pivot", 200, 5000, 1000, 1, "Hz", kExp),
    enm(648, "EQ Phase", kEQPhaseLabels, 0),
};

// Eight EQ bands of seven consecutive parameters; they differ only in the
// default type ("Peak" 0, "LowSh" 1, "HiSh" 2, "LP" 3, "HP" 4) and frequency.
constexpr int kEqFirstIdx = 589;
constexpr int kEqBandSize = 7;
constexpr int kNumEqBands = 8;
constexpr int kEqBandType[kNumEqBands] = {4, 1, 0, 0, 0, 2, 3, 0};
constexpr double kEqBandFreqHz[kNumEqBands] = {30, 120, 500, 2000, 5000, 8000, 16000, 10000};

}  // namespace

void declareEq(ParamTable& params) {
  declareRows(params, kRows);
  for (int band = 0; band < kNumEqBands; ++band) {
    std::array<int, kEqBandSize> idx{};
    for (int k = 0; k < kEqBandSize; ++k) idx[k] = kEqFirstIdx + kEqBandSize * band + k;
    declareEqBand(params, idx, band, kEqBandType[band], kEqBandFreqHz[band]);
  }
}

}  // namespace vxparams::tables
