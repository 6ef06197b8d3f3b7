// Patch application of the noise layer to the core: type, level, velocity
// amount, colour and pan, the sample region and key tracking, and the safe
// hand-over of a newly published noise sample, and which envelope shapes
// the level of each source group.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/core/TestParams.h"
#include "engine/voice/PatchMath.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

using patchmath::clamp01;

namespace {
constexpr int kMaxNoiseType = 11;
constexpr int kMaxSampleMode = 5;
constexpr float kMinRegion = 0.001f;
constexpr double kMinRateRatio = 0.01;
constexpr double kMaxRateRatio = 16.0;
// The source group of the noise and the mini sampler, and the last
// envelope a group's level may follow (ENV 6).
constexpr int kMiniGroup = 3;
constexpr int kMaxEnvSource = 5;
} // namespace

void PolyTestVoice::applyCoreNoise_() {
  const TestParams& tp = *params_;
  NoiseLayer& noise = core_->osc.noise;
  noise.setType(std::clamp(tp.noiseType.load(std::memory_order_relaxed), 0, kMaxNoiseType));
  // The arpeggiator's routing silences the noise as it does an unrouted oscillator.
  const bool arpRouting = tp.arpAnyActive && !tp.arpUnroutedOscs &&
                          (tp.arpRouteOsc[0] || tp.arpRouteOsc[1] || tp.arpRouteOsc[2] || tp.arpRouteSampler);
  noise.setLevel(arpRouting ? 0.0f : clamp01(tp.noiseLevel));
  noise.setVelAmount(std::clamp(tp.globalVelSens, -1.0f, 1.0f));
  noise.setColor(clamp01(tp.noiseColor));
  noise.setPan(std::clamp(tp.noisePan, -1.0f, 1.0f));
  takeNoiseSample_();
  noise.setSampleMode(std::clamp(tp.noiseSampleMode, 0, kMaxSampleMode));
  const float s = clamp01(tp.noiseSampleStart), e = clamp01(tp.noiseSampleEnd);
  const float start = std::min(s, e);
  noise.setSampleWindow(start, std::max(std::max(s, e), start + kMinRegion));
  core_->setNoiseSampleKeyTrk(tp.noiseSampleKeyTrack);
  core_->patch.noiseRandomStart = tp.noiseSampleRndStart != 0 ? 1 : 0;

  // The envelope that shapes each source group's level: a new choice fades
  // from the level the group had under the old one.
  const int chosen[PolyVoiceCore::kGroups] = {tp.oscAmpEnv[0], tp.oscAmpEnv[1], tp.oscAmpEnv[2], tp.miniEnvSource};
  for (int g : {kMiniGroup, 0, 1, 2}) {
    const int e = std::clamp(chosen[g], 0, kMaxEnvSource);
    if (e == core_->ampEnvChoice[g]) continue;
    core_->ampXfadeStart[g] = core_->ampGroup[g];
    core_->ampXfadeRemain[g] = core_->ampXfadeLen;
    core_->ampEnvChoice[g] = e;
  }
}

void PolyTestVoice::takeNoiseSample_() {
  // The sample the engine took for this block; the one it replaces is freed
  // off the audio thread once the engine has moved on.
  const Handover<TestParams::NoiseSampleBuf>& sample = params_->noiseSample;
  if (sample.takenVersion() == noiseSampleStamp_) return;
  noiseSample_ = sample.taken();
  noiseSampleStamp_ = sample.takenVersion();

  const TestParams::NoiseSampleBuf* buf = noiseSample_;
  if (!buf || buf->left.empty()) {
    core_->setNoiseSample(nullptr, nullptr, 0, 1.0f);
    core_->setNoiseSampleMips(0, nullptr, nullptr, nullptr);
    return;
  }
  const float* left = buf->left.data();
  const float* right = buf->right.empty() ? left : buf->right.data();
  const double ratio = std::clamp(buf->fileRate / sampleRate_, kMinRateRatio, kMaxRateRatio);
  core_->setNoiseSample(left, right, static_cast<int>(buf->left.size()), static_cast<float>(ratio));
  const float* levelLeft[TestParams::NoiseSampleBuf::kMipLevels] = {};
  const float* levelRight[TestParams::NoiseSampleBuf::kMipLevels] = {};
  int lengths[TestParams::NoiseSampleBuf::kMipLevels] = {};
  int count = 0;
  for (int k = 0; k < TestParams::NoiseSampleBuf::kMipLevels && !buf->mipLeft[k].empty(); ++k) {
    levelLeft[k] = buf->mipLeft[k].data();
    levelRight[k] = buf->mipRight[k].empty() ? levelLeft[k] : buf->mipRight[k].data();
    lengths[k] = static_cast<int>(buf->mipLeft[k].size());
    count = k + 1;
  }
  core_->setNoiseSampleMips(count, levelLeft, levelRight, lengths);
}

} // namespace vxnode
