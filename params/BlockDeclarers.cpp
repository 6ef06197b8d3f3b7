/*
 * Fills the parameter records of repeated blocks, one Init call per parameter, with names built
 * from a format and the caller's block name or band number. The caller passes the table slots in
 * an array whose order the declarer fixes, so one function serves several blocks that differ only
 * in slots, names and, for EQ bands, default type and frequency. Nothing is returned or kept
 * between calls.
 */
#include "params/BlockDeclarers.h"

#include <cstdio>

#include "params/Labels.h"
#include "params/tables/SharedLabels.h"

namespace vxparams {

namespace {

using iplug::IParam;

// Name buffers of the block declarers, terminator included.
constexpr int kEnvNameBuf = 32;
constexpr int kCompNameBuf = 64;
constexpr int kEqNameBuf = 32;

// Formats a parameter name into its own buffer and converts to a C string. As a temporary argument
// it lives only until the full expression of the Init call ends, so the pointer is good no longer
// than that. A name over N - 1 bytes is cut but still terminated.
template <int N>
struct Name {
  char buf[N];
  Name(const char* fmt, const char* block) { std::snprintf(buf, N, fmt, block); }
  Name(const char* fmt, int band) { std::snprintf(buf, N, fmt, band); }
  operator const char*() const { return buf; }
};

}  // namespace

void declareEnvBlock(ParamTable& params, const std::array<int, 17>& idx, const char* blockName) {
  using N = Name<kEnvNameBuf>;
  // The cubic curve gives short times more knob travel: at the middle, Delay is 0.5^3 * 2000 = 250
  // ms.
  const IParam::ShapePowCurve cubic(3.0);
  params[idx[0]].InitDouble(N("%s Delay", blockName), 0.0, 0.0, 2000.0, 1.0, "ms", 0, "", cubic);
  params[idx[1]].InitDouble(N("%s Attack", blockName), 5.0, 0.5, 5000.0, 1.0, "ms", 0, "", cubic);
  params[idx[2]].InitDouble(N("%s Hold", blockName), 0.0, 0.0, 2000.0, 1.0, "ms", 0, "", cubic);
  params[idx[3]].InitDouble(N("%s Decay", blockName), 150.0, 0.0, 5000.0, 1.0, "ms", 0, "", cubic);
  params[idx[4]].InitDouble(N("%s Sustain", blockName), 0.7, 0.0, 1.0, 0.01);
  params[idx[5]].InitDouble(N("%s Release", blockName), 250.0, 0.0, 10000.0, 1.0, "ms", 0, "", cubic);
  params[idx[6]].InitDouble(N("%s Mix", blockName), 1.0, 0.0, 1.0, 0.01);
  params[idx[7]].InitDouble(N("%s AtkPow", blockName), 0.0, -1.0, 1.0, 0.01);
  params[idx[8]].InitDouble(N("%s DecPow", blockName), 0.0, -1.0, 1.0, 0.01);
  params[idx[9]].InitDouble(N("%s RelPow", blockName), 0.0, -1.0, 1.0, 0.01);
  params[idx[10]].InitEnum(N("%s Mode", blockName), 0, tables::kEnvModeLabels);
  params[idx[11]].InitDouble(N("%s LoopAmt", blockName), 1.0, 0.0, 1.0, 0.01);
  params[idx[12]].InitEnum(N("%s Retrig", blockName), 0, tables::kEnvRetrigLabels);
  params[idx[13]].InitEnum(N("%s Sync", blockName), 0, kEnvSyncLbl);
  params[idx[14]].InitBool(N("%s Loop", blockName), false);
  params[idx[15]].InitDouble(N("%s KeyTrk", blockName), 0.0, -1.0, 1.0, 0.01);
  params[idx[16]].InitEnum(N("%s Voicing", blockName), 0, {"Per-Voice", "Global"});
}

void declareCompBand(ParamTable& params, const std::array<int, 4>& idx, const char* bandName) {
  using N = Name<kCompNameBuf>;
  // The exponential shape works on the logarithm of the range, so minimums given to it must stay
  // above zero.
  const IParam::ShapeExp expShape;
  params[idx[0]].InitDouble(N("%s Thresh", bandName), -18.0, -80.0, 0.0, 0.1, "dB");
  params[idx[1]].InitDouble(N("%s Ratio", bandName), 4.0, 1.0, 20.0, 0.1, ":1");
  params[idx[2]].InitDouble(N("%s Atk", bandName), 10.0, 0.1, 200.0, 0.01, "ms", 0, "", expShape);
  params[idx[3]].InitDouble(N("%s Rel", bandName), 100.0, 1.0, 2000.0, 0.1, "ms", 0, "", expShape);
}

void declareEqBand(ParamTable& params, const std::array<int, 7>& idx, int band, int defaultType,
                   double defaultFreq) {
  using N = Name<kEqNameBuf>;
  const IParam::ShapeExp expShape;
  params[idx[0]].InitBool(N("EQ B%d On", band), false);
  // A label's position is its value: defaultType 3 starts the band as "LP", and reordering the
  // list would change what a stored value means.
  params[idx[1]].InitEnum(N("EQ B%d Type", band), defaultType,
                          {"Peak", "LowSh", "HiSh", "LP", "HP", "Notch", "BP", "Tilt"});
  params[idx[2]].InitEnum(N("EQ B%d MS", band), 0, {"Stereo", "Mid", "Side"});
  // Equal knob steps are equal frequency ratios, so the middle is sqrt(20 * 20000), about 632 Hz.
  params[idx[3]].InitDouble(N("EQ B%d Freq", band), defaultFreq, 20.0, 20000.0, 1.0, "Hz", 0, "", expShape);
  params[idx[4]].InitDouble(N("EQ B%d Gain", band), 0.0, -24.0, 24.0, 0.1, "dB");
  params[idx[5]].InitDouble(N("EQ B%d Q", band), 1.0, 0.1, 16.0, 0.01, "", 0, "", expShape);
  params[idx[6]].InitEnum(N("EQ B%d Slope", band), 0, {"12dB", "24dB", "48dB", "96dB"});
}

void declareRandSync(ParamTable& params, int idx, const char* name) {
  params[idx].InitEnum(name, 0, vxsync::randEnumLabels);
}

}  // namespace vxparams
