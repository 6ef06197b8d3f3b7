#pragma once
// The chain's compressor slot: turns the parameter block into settings of
// its compressors, runs them on the whole signal or on three bands, and
// wraps them in the slot's transitions: a 5 ms glide out of the look-ahead
// when it goes idle, detector seeding and a 10 ms fade-in when it wakes, a
// 15 ms crossfade through a shadow compressor when a discrete setting
// changes, a short dip toward dry for other discrete changes, and
// delay-aligned mixing of the bands with the dry signal in three-band mode.
#include <array>
#include <vector>

#include "engine/fx/Compressor.h"
#include "engine/core/FxParams.h"
#include "engine/core/ZeroPages.h"
#include "engine/fx/FxSlotContext.h"
#include "engine/fx/MultibandSplit3.h"

namespace vxnode {

class CompressorSlot {
public:
  static constexpr int kAlignLen = 8192;

  std::array<Compressor, 3> comp;
  Compressor shadow;
  MultibandSplit3 split;

  bool latencyOn = false;
  bool resetPending = true;
  bool wasIdle = false;
  bool dryArmed = false;
  int mbSeen = -1;
  int mbInEffect = 0;
  int topologySeen = -1;
  int vintageSeen = -1;
  int midSideSeen = -1;
  bool dipPending = false;
  float dipLevel = 1.0f;
  int shadowLeft = 0;
  int shadowLen = 1;
  int fadeInLeft = 0;
  float fadeInStep = 1.0f;
  bool resync = false;
  bool resyncDelay = false;
  bool snapMbMix = false;
  bool mbMixSnapPending = false;
  // The wet share heard now: the three-band mix while three bands are in
  // effect, else the first instance's.
  float wetInUse() const { return mbInEffect != 0 ? mbMixSm : comp[0].mix; }
  // External key (the compressors use it only when both channels are set,
  // else their own signal). Kept across resets, which clear the instances'
  // own pointers.
  const float* keyL = nullptr;
  const float* keyR = nullptr;
  void setKey(const float* l, const float* r) {
    keyL = l;
    keyR = r;
    for (Compressor& c : comp) c.sideL = l, c.sideR = r;
  }
  std::array<int, 4> alignPos{};
  int alignLen = 0;
  int alignCur = 0, alignReq = 0, alignPrev = 0;
  float alignXfade = 0.0f;
  float alignXfadeStep = 1.0f / 240.0f;
  int alignFilled = 0;
  int alignIdleLeft = 0;
  std::array<float, 3> bandGainSm{1.0f, 1.0f, 1.0f};
  float bandSmCoef = 0.01f;
  bool bandSmInit = false;
  float mbMixSm = 1.0f;
  float mbOnSm = 1.0f;
  std::array<float, 3> grDb{};
  std::array<float, 3> bandThreshShown{};
  int mbModeShown = 0;
  std::array<float, 2> xoverShown{};

  void prepare(double rate);
  // Makes the large memories resident ahead of the first block that runs
  // the effect (off the audio thread, safe while it runs).
  void populate();
  // A chain reset: the next active block starts the compressors afresh.
  void reset();
  void process(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
  // The latency while active: the first compressor's look-ahead.
  int latency() const { return comp[0].delayCur; }

private:
  // Pushes one sample into the dry alignment ring of channel c (idle path).
  float mbAlignPush_(int c, float x);
  void ensure_(vxmem::SilentFloats& v, int n) {
    if (static_cast<int>(v.size()) < n) v.resize(static_cast<std::size_t>(n));
  }
  float alignStep_(bool needReady);
  void settings_(const FxParams& fx);
  void processBands_(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);

  double sampleRate_ = 44100.0;
  bool prepared_ = false;
  vxmem::SilentFloats shadowL_, shadowR_, dipDryL_, dipDryR_, fadeDryL_, fadeDryR_;
  std::array<vxmem::SilentFloats, 6> band_;
  vxmem::SilentFloats dryCopyL_, dryCopyR_, bandSumL_, bandSumR_;
  std::array<vxmem::SilentFloats, 4> align_;
};

} // namespace vxnode
