// Source stage of the voice core tick: the three oscillators, their EQ and
// the noise layer, with their preparation and reset.
#include <algorithm>
#include <cmath>

#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

using vxsimd::F8;

void PolyVoiceCore::prepareSources_(double fs) {
  for (OscEq3Poly& eq : oscEq) eq.prepare(fs);
  for (GrainVoice& g : grains) g.prepare(fs);
}

void PolyVoiceCore::resetSources_() {
  std::fill(std::begin(osc.lanePhase), std::end(osc.lanePhase), 0.0);
}

void PolyVoiceCore::panicSources_() {
  std::fill(std::begin(osc.lanePhase), std::end(osc.lanePhase), 0.0);
}

void PolyVoiceCore::tickWarpSmoothing_() {}

void PolyVoiceCore::updateFmMipProvision_() {}

void PolyVoiceCore::setDistOversample(int factor) { (void)factor; }

void PolyVoiceCore::rebuildOscSubVoices_(int lane, int o, bool snap) {
  (void)lane;
  (void)o;
  (void)snap;
}

void PolyVoiceCore::tickSources_(bool steady) {
  (void)steady;
  alignas(32) float out[kOsc][kLanes] = {};
  for (int l = 0; l < kLanes; ++l) {
    if (!laneActive[l]) continue;
    const double inc = laneBaseHz[l] / sampleRate;
    for (int o = 0; o < kOsc; ++o) {
      const int i = l * kOsc + o;
      const float gain = laneGainMode ? laneOscGain[i] : oscGain[o];
      const float* frames = osc.oscFrames[o];
      const int len = osc.oscFrameLength[o];
      if (gain == 0.0f || !frames || len <= 0) continue;
      double& ph = osc.lanePhase[i];
      const double pos = ph * len;
      const int i0 = static_cast<int>(pos);
      const float frac = static_cast<float>(pos - i0);
      const float a = frames[i0 % len];
      const float b = frames[(i0 + 1) % len];
      out[o][l] = (a + (b - a) * frac) * gain * laneVelTarget[l];
      ph += inc;
      ph -= std::floor(ph);
    }
  }
  for (int o = 0; o < kOsc; ++o) {
    stageL[o] = F8::load(out[o]);
    stageR[o] = stageL[o];
  }
}

void PolyVoiceCore::tickOscEq_() {
  for (int o = 0; o < kOsc; ++o)
    if (oscEqOn[o]) oscEq[o].process(stageL[o], stageR[o]);
}

void PolyVoiceCore::tickNoise_() {}

} // namespace vxnode
