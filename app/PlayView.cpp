/*
 * Answers the editor's questions by reading the engine's atomics and published value blocks at the
 * moment of the call, storing nothing itself. The wheels, gliding key and legato time come from
 * one published block, fetched anew by each getter, so two getters in a row may see different
 * publications. Where a frequency is not usable, a fallback stands in.
 */
#include "app/PlayView.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/DspCoreRuntime.h"
#include "framework/dsp/MathConstants.h"

namespace vxapp {

namespace {
constexpr float kMinRefHz = 1.0f;
constexpr float kMiddleCHz = 261.626f;
} // namespace

int PlayView::soundingVoices() const { return dsp_.scopeTap().soundingVoices(); }

int PlayView::voiceLimit() const { return dsp_.params().polyphony.load(std::memory_order_relaxed); }

bool PlayView::anyVoiceSounding() const { return soundingVoices() > 0; }

bool PlayView::soundingForUI() const { return dsp_.soundingForUI(); }

float PlayView::lastNoteHz() const { return dsp_.lastNoteHz(); }

float PlayView::keyTrackCentreHz() const {
  const vxnode::TestParams& p = dsp_.params();
  float centre = p.voice.tuningActive && p.voice.tuningRefHz > kMinRefHz ? p.voice.tuningRefHz : kMiddleCHz;
  // Master tune is taken out of the transpose before the centre moves. With 1200 cents of
  // transpose and no master tune, 261.626 Hz is halved to about 130.8 Hz.
  const float shift = p.transposeCents.load(std::memory_order_relaxed) - p.masterTuneCents.load(std::memory_order_relaxed);
  if (shift != 0.0f) centre *= std::exp2(-shift / vxmath::single::kCentsPerOctave);
  return centre > kMinRefHz ? centre : kMiddleCHz;
}

std::shared_ptr<const vxnode::TestParams::NoiseSampleBuf> PlayView::noiseSample() const {
  return dsp_.params().noiseSample.shared();
}

int PlayView::noiseSampleVersion() const { return dsp_.params().noiseSample.version(); }

int PlayView::grains(int osc, float* position, float* phase, float* balance, int capacity, std::uint32_t& stamp) const {
  return dsp_.oscGrainVis(osc, position, phase, balance, capacity, stamp);
}

float PlayView::gateReductionDb() const {
  vxnode::FxMeterValues m;
  dsp_.fxMeterValues().read(m);
  return m.gateGrDb;
}

namespace {
vxnode::PlayUiValues playValues(const vxnode::DspCoreRuntime& dsp) {
  vxnode::PlayUiValues v;
  dsp.playUiValues().read(v);
  return v;
}
} // namespace

// Offset from the centre over the centre: with a centre of 8192, 0 gives -1 and 16383 gives about
// 0.9999.
float PlayView::pitchBend() const {
  const float centre = static_cast<float>(vxnode::DspCoreRuntime::kBendCentre);
  return std::clamp((static_cast<float>(playValues(dsp_).pitchBend14) - centre) / centre, -1.0f, 1.0f);
}

// At or below 1 Hz the published key counts as none, and the last note's frequency is used.
float PlayView::keyHz() const {
  const float gliding = playValues(dsp_).keyHz;
  return gliding > kMinRefHz ? gliding : lastNoteHz();
}

float PlayView::modWheel() const { return playValues(dsp_).modWheel; }

float PlayView::samplerLegatoMs() const { return playValues(dsp_).samplerLegatoMs; }

const vxnode::UnisonTable& PlayView::unisonTable(int o) const { return dsp_.unisonTables().custom(o); }

const vxnode::UnisonTables::Preview& PlayView::unisonSpread(int o) const {
  return dsp_.unisonTables().preview(o);
}

} // namespace vxapp
