// Patch application of the oscillators' unison layout to the voice's lane:
// how many copies each oscillator plays, sampled with the note's own
// modulation once per note.
#include <algorithm>
#include <cmath>

#include "engine/runtime/TestParams.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

namespace {
// Voice-core destinations of the unison copy count of oscillators 1..3.
constexpr int kDstUnison[PolyTestVoice::kOscs] = {207, 208, 209};
constexpr float kMaxCopies = 16.0f;
constexpr float kCopySpan = kMaxCopies - 1.0f;

bool live(float m) { return m != 0.0f && std::isfinite(m); }
} // namespace

void PolyTestVoice::applyLaneUnison_() {
  for (int o = 0; o < kOscs; ++o) applyLaneCopyCount_(o);
}

void PolyTestVoice::applyLaneCopyCount_(int o) {
  const std::size_t oi = static_cast<std::size_t>(o);
  const TestParams::OscParams& op = params_->osc[oi];
  // The mirrored count carries the shared modulation; the note's own
  // modulation of it is held from the note start on.
  float u = static_cast<float>(op.unisonVoices);
  int n;
  if (u >= 1.0f) {
    if (afterNoteOn_ && !unisonTaken_[oi]) {
      unisonHold_[oi] = laneMod_(kDstUnison[o]);
      unisonTaken_[oi] = 1;
    }
    const float h = unisonHold_[oi];
    if (live(h)) u = std::clamp((u - 1.0f) / kCopySpan + h, 0.0f, 1.0f) * kCopySpan + 1.0f;
    n = static_cast<int>(std::min(std::round(u), kMaxCopies));
  } else {
    n = op.unisonVoices;
  }
  n = std::min({std::max(n, 1), std::max(op.unisonCap, 1), static_cast<int>(kMaxCopies)});
  if (!laneValid()) return;
  int& count = core_->osc.uniVoices[lane_][o];
  if (n == count) return;
  count = n;
  if (core_->laneActive[lane_]) core_->rebuildOscSubVoices_(lane_, o, core_->laneNoteStart[lane_] != 0);
}

} // namespace vxnode
