#include "app/EditRules.h"

#include <algorithm>
#include <iterator>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/ModIds.h"
#include "framework/plugin/IParam.h"

namespace {

constexpr int kSamplerOn = vxnode::pid::kSamplerOn;
constexpr int kSampSection = 808;
constexpr int kSubPitchFirst = 1423, kSubPitchLast = 1425, kSubOctFirst = 1069;
// "XMorph On" and the routes it brings: "XM-A" to "F2Mx", "XM-B" to "F1Mx".
constexpr int kXMorphOn = 1372;
constexpr std::uint8_t kXMorphA = 58, kXMorphB = 59;
constexpr std::uint16_t kFilter1MixDst = vxnode::moddst::kFilter1Mix, kFilter2MixDst = vxnode::moddst::kFilter2Mix;
constexpr float kXMorphDepth = -1.0f;
constexpr int kAudioInLevel = 257, kAudioInMode = 258;
constexpr int kWaveform = 1;

// Effect routing: per effect, its "Master->" switch and the per-source
// switches of OSC1, OSC2, OSC3, the sampler and the mini sampler.
struct FxRoute {
  int master;
  int sources[5];
};
constexpr FxRoute kFxRoutes[] = {
    {1356, {882, 895, 908, 821, 649}},    {1357, {877, 890, 903, 816, 440}},    // equalizer, distortion
    {1358, {872, 885, 898, 811, 653}},    {1359, {876, 889, 902, 815, 374}},    // compressor, chorus
    {1360, {874, 887, 900, 813, 654}},    {1361, {873, 886, 899, 812, 16}},     // delay, reverb
    {1362, {878, 891, 904, 817, 650}},    {1363, {881, 894, 907, 820, 652}},    // flanger, phaser
    {1411, {1405, 1406, 1407, 1408, 1409}}, {1364, {880, 893, 906, 819, 441}},  // tremolo, bitcrusher
    {1365, {879, 892, 905, 818, 193}},    {1366, {871, 884, 897, 810, 651}},    // ring modulator, granular
    {1367, {1152, 1155, 1158, 1161, 1285}}, {1368, {1153, 1156, 1159, 1162, 1286}},  // transient, auto wah
    {1369, {1154, 1157, 1160, 1163, 1287}}, {1370, {1209, 1210, 1211, 1212, 1288}},  // gate, filter
};

} // namespace

namespace vxapp {

void EditRules::setDerivedHeld(int paramIdx, double value) {
  const bool wasHeld = plug_.undo_.held();
  plug_.undo_.setHeld(true);
  plug_.setDerivedParam_(paramIdx, value);
  plug_.undo_.setHeld(wasHeld);
  // The undo step captured for the user's change includes the derived value.
  if (!wasHeld) plug_.undo_.amendParam(paramIdx);
}

void EditRules::derivedRules(int paramIdx) {
  if (plug_.undo_.held()) return;
  const double v = plug_.GetParam(paramIdx)->Value();
  if (v >= 0.5 && !fxBindGuard_) {
    fxBindGuard_ = true;
    for (const FxRoute& r : kFxRoutes) {
      if (paramIdx == r.master) {
        for (int s : r.sources)
          if (plug_.GetParam(s)->Value() >= 0.5) setDerivedHeld(s, 0.0);
      } else if (std::find(std::begin(r.sources), std::end(r.sources), paramIdx) != std::end(r.sources)) {
        if (plug_.GetParam(r.master)->Value() >= 0.5) setDerivedHeld(r.master, 0.0);
      }
    }
    fxBindGuard_ = false;
  }
  if (paramIdx == kSampSection && plug_.GetParam(kSamplerOn)->Value() < 0.5) setDerivedHeld(kSamplerOn, 1.0);
  // Switching the X-morph on gives it its two filter-mix routes, unless the
  // user already routed its halves somewhere.
  if (paramIdx == kXMorphOn && v >= 0.5 && !plug_.dsp_.extraRoutes().readsEither(kXMorphA, kXMorphB)) {
    plug_.addExtraModSlot(kXMorphA, kFilter2MixDst, kXMorphDepth);
    plug_.addExtraModSlot(kXMorphB, kFilter1MixDst, kXMorphDepth);
  }
  if (paramIdx >= kSubPitchFirst && paramIdx <= kSubPitchLast) {
    const int subOct = kSubOctFirst + (paramIdx - kSubPitchFirst);
    if (static_cast<int>(plug_.GetParam(subOct)->Value()) != 0) setDerivedHeld(subOct, 0.0);
  }
}

void EditRules::changed(int paramIdx, iplug::EParamSource source) {
  if (paramIdx < 0 || paramIdx >= plug_.NParams()) return;
  if (paramIdx == kWaveform) ++waveformNotices_;
  const int prevInputMode = audioInModePrev_;
  if (paramIdx == kAudioInMode) audioInModePrev_ = static_cast<int>(plug_.GetParam(kAudioInMode)->Value());
  if (source != iplug::kUI) return;
  plug_.undo_.captureParam(paramIdx, vxapp::steadyNowMs(), Corvalith::sOpenGestureSerial ? Corvalith::sOpenGestureSerial(&plug_) : 0);
  if (paramIdx == kAudioInMode) {
    // Choosing a mode with the input turned all the way down would process silence.
    if (prevInputMode == 0 && audioInModePrev_ != 0 && plug_.GetParam(kAudioInLevel)->Value() < 0.001)
      setDerivedHeld(kAudioInLevel, 1.0);
    ++audioInModeEdit_.count;
    audioInModeEdit_.mode = audioInModePrev_;
  }
  derivedRules(paramIdx);
}

} // namespace vxapp
