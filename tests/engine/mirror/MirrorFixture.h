#pragma once
// The mirror tests' fixture: a host with every parameter declared, one pass
// of the mirror stages as the engine runs them, and the checks of one float
// or integer row against its declared parameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/core/FxParams.h"
#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/mirror/GlobalModMirror.h"
#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/ModRead.h"
#include "engine/mirror/ParamMirror.h"
#include "engine/mod/StepSeq.h"
#include "engine/osc/Unison.h"
#include "engine/sampler/PolySamplerLayer.h"
#include "engine/core/SampleView.h"
#include "engine/runtime/EngineFront.h"
#include "engine/core/EngineParamIds.h"
#include "params/ParamFixture.h"
#include "params/ParamSet.h"

namespace mirrortest {

using vxnode::TestParams;

// The engine's view of a fully declared parameter set.
class DeclaredHost final : public vxnode::FrontHost {
public:
  DeclaredHost() {
    vxparams::declareAll(*list.table);
    vxparams::finishDeclarations(*list.table);
  }
  double sampleRate() const override { return rate; }
  int declaredInputs() const override { return 2; }
  int declaredOutputs() const override { return 2; }
  int inputChannelsConnected() const override { return 2; }
  double paramValue(int index) const override {
    const iplug::IParam* p = param(index);
    return p ? p->Value() : 0.0;
  }
  const iplug::IParam* param(int index) const override {
    return (index >= 0 && index < vxnode::pid::kNumParams) ? list.records[static_cast<std::size_t>(index)].get()
                                                            : nullptr;
  }
  void readTransport(vxnode::HostTransport& t) const override { t = transport; }
  void sendMidi(const iplug::IMidiMsg&) override {}
  int engineQuality() const override { return quality; }
  const float* customWave(int slot) const override { return waves[static_cast<std::size_t>(slot)]; }
  const vxnode::StepSeq* stepSeq(int lfo) const override { return seqs[static_cast<std::size_t>(lfo)]; }
  int liveTableValue(int osc) const override { return live[static_cast<std::size_t>(osc)]; }
  const vxnode::SampleView* oscSample(int osc) const override { return samples[static_cast<std::size_t>(osc)]; }
  const vxnode::SampleStack* oscSampleStack(int osc) const override { return stacks[static_cast<std::size_t>(osc)]; }
  int oscSampleVersion(int osc) const override { return versions[static_cast<std::size_t>(osc)]; }
  float oscSourcePitch(int osc) const override { return sourcePitches[static_cast<std::size_t>(osc)]; }
  bool restoreInProgress() const override { return restoring; }
  int refFreqMode() const override { return refMode; }
  double noteToFreq(int note) const override {
    ++noteToFreqCalls;
    return FrontHost::noteToFreq(note);
  }

  std::uint64_t paramChangeCount() const override {
    return counted ? changes.load(std::memory_order_acquire) : kUncountedChanges;
  }
  // From now on value changes are counted, as the instrument counts them.
  void countChanges() {
    for (auto& r : list.records) r->AttachChangeCounter(&changes);
    counted = true;
  }

  void set(int index, double v) { list[index].Set(v); }
  std::string name(int index) const { return list.records[static_cast<std::size_t>(index)]->GetName(); }

  paramtest::ParamList list;
  double rate = 48000.0;
  int quality = 2;
  vxnode::HostTransport transport{};
  std::array<const float*, 11> waves{};
  std::array<const vxnode::StepSeq*, 8> seqs{};
  std::array<int, 3> live{};
  std::array<const vxnode::SampleView*, 3> samples{};
  std::array<const vxnode::SampleStack*, 3> stacks{};
  std::array<int, 3> versions{};
  std::array<float, 3> sourcePitches{};
  bool restoring = false;
  int refMode = 0;
  mutable int noteToFreqCalls = 0;
  std::atomic<std::uint64_t> changes{0};
  bool counted = false;
};

// One pass of the synthesizer's stages and the sampler's, as the engine runs them.
struct Pass {
  DeclaredHost host;
  std::unique_ptr<TestParams> params = std::make_unique<TestParams>();
  vxnode::ParamMirror mirror;
  std::array<float, vxnode::ModReader::kNumDestinations> offsets{};
  // The sums without the voices' own routes, handed over when splitVoices is set.
  std::array<float, vxnode::ModReader::kNumDestinations> voiceOffsets{};
  bool splitVoices = false;
  vxnode::PolySamplerLayer sampler;
  vxnode::SamplerFilterCascade samplerCascade;
  vxnode::SamplerFilterCascade noiseCascade;
  float modWheel = 0.0f;

  vxnode::MirrorInputs inputs() {
    vxnode::MirrorInputs in;
    in.modOffset = offsets.data();
    in.voiceOffset = splitVoices ? voiceOffsets.data() : nullptr;
    in.transport = &host.transport;
    in.sampleRate = host.rate;
    in.engineQuality = host.quality;
    in.sampler = &sampler;
    in.samplerCascade = &samplerCascade;
    in.noiseCascade = &noiseCascade;
    in.modWheel = modWheel;
    return in;
  }
  // The engine's pass: whole or shortened as the change check decides; true when whole.
  bool pass(int frames = 64) { return mirror.pass(host, *params, *fx, inputs(), frames); }
  TestParams& run(int frames = 64) {
    const vxnode::MirrorInputs in = inputs();
    mirror.run(host, *params, in, frames);
    vxnode::mirrorSamplerFx(host, *params, in);
    return *params;
  }
  // The effect stage alone, into a block that starts from the constructor's values.
  vxnode::FxParams& runFx() {
    vxnode::MirrorInputs in;
    in.modOffset = offsets.data();
    in.transport = &host.transport;
    in.sampleRate = host.rate;
    vxnode::mirrorFxBlock(host, *fx, in);
    return *fx;
  }
  std::unique_ptr<vxnode::FxParams> fx = std::make_unique<vxnode::FxParams>();
};

// OSC2 and OSC3 carry OSC1's name with their own number in place of the first 1.
inline std::string renumbered(std::string name, int osc) {
  const auto at = name.find('1');
  if (at != std::string::npos) name[at] = static_cast<char>('1' + osc);
  return name;
}

// A stored value away from the parameter's default, inside its range.
inline double offDefault(iplug::IParam& param) {
  const double lo = param.GetMin(), hi = param.GetMax();
  param.Set(lo + 0.7 * (hi - lo));
  if (param.Value() == param.GetDefault()) param.Set(lo + 0.3 * (hi - lo));
  return param.Value();
}

inline float limited(double v, float lo, float hi) {
  float f = static_cast<float>(v);
  if (f < lo) return lo;
  return std::min(f, hi);
}

inline float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// What a float row holds for stored value v and offset off: its read kind,
// then its scale, then its limits (below lo gives lo, else at most hi).
inline float rowValue(vxnode::mirror::Read read, iplug::IParam& param, double v, float off, double scale, float lo, float hi) {
  namespace m = vxnode::mirror;
  switch (read) {
  case m::Read::kAdd:
    return limited(unit(static_cast<float>(v) + off) * scale, lo, hi);
  case m::Read::kAddWide:
    return limited(std::clamp(v + static_cast<double>(off), 0.0, 1.0) * scale, lo, hi);
  case m::Read::kPct:
    return limited(unit(static_cast<float>(v * 0.01) + off) * scale, lo, hi);
  case m::Read::kMod:
    return limited((off == 0.0f ? v : vxnode::vxModValSlow_(&param, off)) * scale, lo, hi);
  case m::Read::kPlain:
  default:
    return limited(v * scale, lo, hi);
  }
}

// The value an integer row holds for stored value v.
inline int intRowValue(vxnode::mirror::Conv conv, double v, int lo, int hi) {
  namespace m = vxnode::mirror;
  int x = conv == m::Conv::kSwitch     ? (v >= 0.5)
          : conv == m::Conv::kAbove    ? (v > 0.5)
          : conv == m::Conv::kNonZero  ? (v != 0.0)
          : conv == m::Conv::kPositive ? (static_cast<int>(v) > 0)
                                       : static_cast<int>(v);
  if (lo != m::kNoClamp) x = std::clamp(x, lo, hi);
  return x;
}

// One float row of the synthesizer's block: a stored value off its default
// reaches the field after one pass, and an offset on the row's destination
// moves it as the read kind says.
template <class Field>
void checkFloatRow(Pass& pass, int param, int dst, vxnode::mirror::Read read, double scale, float lo, float hi,
                   Field field, const std::string& name) {
  namespace m = vxnode::mirror;
  iplug::IParam& p = pass.host.list[param];
  const double keep = p.Value();
  const double v = offDefault(p);
  const float before = field(pass.run());
  EXPECT_FLOAT_EQ(before, rowValue(read, p, v, 0.0f, scale, lo, hi)) << name;
  if (read != m::Read::kPlain && dst != m::kNoDst) {
    pass.offsets[static_cast<std::size_t>(dst)] = -0.25f;
    const float moved = rowValue(read, p, v, -0.25f, scale, lo, hi);
    EXPECT_FLOAT_EQ(field(pass.run()), moved) << name;
    EXPECT_NE(moved, before) << name << ": the offset should move this row";
    // full-scale offsets drive the value to the ends of its range and into the row's limits
    for (float full : {-2.0f, 2.0f}) {
      pass.offsets[static_cast<std::size_t>(dst)] = full;
      EXPECT_FLOAT_EQ(field(pass.run()), rowValue(read, p, v, full, scale, lo, hi)) << name << " at " << full;
    }
    pass.offsets.fill(0.0f);
  }
  p.Set(keep);
}

// One integer row: the stored extreme away from the default reaches the field.
template <class Field>
void checkIntRow(Pass& pass, int param, vxnode::mirror::Conv conv, int lo, int hi, Field field,
                 const std::string& name) {
  iplug::IParam& p = pass.host.list[param];
  const double keep = p.Value();
  const int atDefault = field(pass.run());
  p.Set(p.GetDefault() == p.GetMax() ? p.GetMin() : p.GetMax());
  const int got = field(pass.run());
  EXPECT_EQ(got, intRowValue(conv, p.Value(), lo, hi)) << name;
  EXPECT_NE(got, atDefault) << name;
  p.Set(keep);
}

} // namespace mirrortest
