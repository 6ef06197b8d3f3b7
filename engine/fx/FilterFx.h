#pragma once
// The filter effect: a stereo state-variable filter with four types,
// resonance and a drive that switches it into its driven kernel and into 2x
// oversampling, gain compensation, a soft output clipper, a
// latency-matched dry path for the mix and click-free changes of type and
// oversampling.
#include <array>
#include <vector>

#include "engine/filters/MonoFilters.h"
#include "engine/core/FxParams.h"
#include "engine/fx/FxSlotContext.h"

namespace vxnode {

class FilterFx {
public:
  static constexpr int kMaxChunk = 64;
  // The dry path's delay while oversampling, in whole samples (the latency).
  static constexpr int kOsLatency = 3;

  SvfZdf filterL, filterR;
  FilterOs osL, osR;
  bool osOn = false;
  bool afterReset = false;
  float driveGainNow = 1.0f, outCompNow = 1.0f;
  bool driveInit = false;
  int xfRemaining = 0, xfLength = 1;
  float xfStep = 1.0f;
  float lastOutL = 0.0f, lastOutR = 0.0f;
  int osHold = 0;
  std::array<float, 8> dryHistL{}, dryHistR{};
  int histIndex = 0;
  bool seedHistory = true;
  // All-pass memories (x1, y1) per channel of the oversampled dry path.
  std::array<float, 4> dryAlign{};
  double sampleRate = 44100.0;
  float mixNow = 0.0f, mix = 0.0f;
  int type = 0, typePending = -1;
  float cutoffNow = 1000.0f, resNow = 0.2f, driveNow = 0.0f;
  float cutoff = 1000.0f, res = 0.2f, drive = 0.0f;
  bool idle = true;

  void prepare(double rate, int maxBlock);
  void reset();
  void processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  void switchOs2_(bool on, bool crossfade);
  int latency() const { return osOn && (mix > 0.001f || mixNow > 0.001f) ? kOsLatency : 0; }

private:
  void setCoefs_(float cut, float q, bool twice);
  std::vector<float> workL_, workR_;
  float prevCut_ = 1000.0f, prevRes_ = 0.2f;
};

} // namespace vxnode
