#include "ui/analysers/LissaAnalysis.h"

#include <algorithm>
#include <cmath>

using iplug::igraphics::IColor;

namespace vxlis {

namespace {
constexpr double kTolerance = 0.005;
constexpr double kArmedTolerance = 0.008;
constexpr double kMargin = 0.003;
constexpr double kNoError = 1e9;
constexpr int kBaseSet = 8;
constexpr double kCorrFloor = 1e-20;

const NamedRatio kRatios[kNamedRatios] = {
    {"Fifth 3:2", 1.5, true, true},
    {"Fourth 4:3", 4.0 / 3.0, true, true},
    {"Third 5:4", 1.25, true, true},
    {"Minor 3rd 6:5", 1.2, true, true},
    {"Fib 5:3", 5.0 / 3.0, true, true},
    {"Fib 8:5", 1.6, true, true},
    {"Phi 1.618", 1.6180339887498949, true, true},
    {"Pi/2 1.571", 1.5707963267948966, true, true},
    {"Octave 2:1", 2.0, false, true},
    {"Tesla 3:1", 3.0, false, true},
    {"Tesla 6:1", 6.0, false, true},
    {"Tesla 9:1", 9.0, false, true},
};
} // namespace

void Analyser::analyse(const std::vector<float>& left, const std::vector<float>& right, double /*sampleRate*/,
                       double /*binaural*/, Reading& out, const std::vector<float>& /*hints*/) {
  out = Reading{};
  const std::size_t n = std::min(left.size(), right.size());
  double ll = 0.0, rr = 0.0, lr = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    ll += static_cast<double>(left[i]) * left[i];
    rr += static_cast<double>(right[i]) * right[i];
    lr += static_cast<double>(left[i]) * right[i];
  }
  const double d = std::sqrt(ll * rr);
  out.correlation = d > kCorrFloor ? static_cast<float>(std::clamp(lr / d, -1.0, 1.0)) : 0.0f;
}

FrameView interpret(const Reading& /*r*/, double /*binHz*/, bool /*binaural*/, double /*lockA*/, double /*lockB*/) {
  return FrameView{};
}

const NamedRatio* namedRatios(int& count) {
  count = kNamedRatios;
  return kRatios;
}

int classifyRatio(double x, bool extended, int armedClass, double* error) {
  if (!(x > 1.0)) return -1;
  const int n = extended ? kNamedRatios : kBaseSet;
  int best = -1;
  double bestErr = kNoError;
  for (int k = 0; k < n; ++k) {
    const double e = std::fabs(x - kRatios[k].ratio) / kRatios[k].ratio;
    const double tol = k == armedClass ? kArmedTolerance : kTolerance;
    if (e <= tol && e < bestErr) {
      best = k;
      bestErr = e;
    }
  }
  if (best < 0) {
    if (error) *error = kNoError;
    return -1;
  }
  double second = kNoError;
  for (int k = 0; k < n; ++k)
    if (k != best) second = std::min(second, std::fabs(x - kRatios[k].ratio) / kRatios[k].ratio);
  if (error) *error = bestErr;
  return second - bestErr < kMargin ? -1 : best;
}

} // namespace vxlis

IColor vxLissaRatioColour(int cls) {
  static const IColor kColours[vxlis::kNamedRatios] = {
      {255, 180, 240, 120}, {255, 120, 230, 200}, {255, 240, 220, 120}, {255, 150, 200, 255},
      {255, 100, 230, 180}, {255, 110, 220, 170}, {255, 220, 170, 255}, {255, 100, 180, 255},
      {255, 240, 200, 60},  {255, 200, 120, 255}, {255, 200, 80, 240},  {255, 220, 60, 220},
  };
  return cls >= 0 && cls < vxlis::kNamedRatios ? kColours[cls] : IColor(255, 220, 220, 220);
}

namespace vxchakra {

namespace {
struct Tone {
  const char* name;
  int hz;
  IColor color;
};
const Tone kTonesTable[kTones] = {
    {"Earth", 147, {255, 120, 70, 40}},     {"Root", 174, {255, 230, 60, 60}},
    {"Sacral", 258, {255, 255, 140, 40}},   {"Solar", 285, {255, 255, 220, 60}},
    {"Heart", 369, {255, 80, 220, 120}},    {"H.Heart", 396, {255, 255, 150, 200}},
    {"Throat", 417, {255, 70, 180, 240}},   {"3rdEye", 528, {255, 80, 110, 240}},
    {"Crown", 639, {255, 200, 120, 255}},   {"Causal", 741, {255, 240, 240, 255}},
    {"Soul*", 852, {255, 255, 215, 100}},   {"StarGate", 963, {255, 220, 230, 255}},
};
bool InRange(int i) { return i >= 0 && i < kTones; }
} // namespace

const char* name(int i) { return InRange(i) ? kTonesTable[i].name : ""; }
int freq(int i) { return InRange(i) ? kTonesTable[i].hz : 0; }
IColor color(int i) { return InRange(i) ? kTonesTable[i].color : IColor(255, 200, 200, 200); }

} // namespace vxchakra
