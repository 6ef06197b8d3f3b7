// Cost of one mirror pass over the declared parameter set, the sampler's
// layer, cascades and borrowed unison included, unmodulated and with every
// destination carrying an offset; and of the engine's pass when nothing
// changed since the last one.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/core/FxParams.h"
#include "engine/mirror/ModRead.h"
#include "engine/mirror/ParamMirror.h"
#include "engine/runtime/EngineFront.h"
#include "engine/core/EngineParamIds.h"
#include "engine/sampler/PolySamplerLayer.h"
#include "params/ParamSet.h"
#include "params/ParamTable.h"

namespace {

// Answers the mirror's host queries from parameter records it declares itself, so a pass reads
// real declarations without a plug-in around it. Sample rate and channel counts are fixed, the
// transport is always a default one, and outgoing MIDI is dropped.
class DeclaredHost final : public vxnode::FrontHost {
public:
  DeclaredHost() {
    for (int i = 0; i < vxnode::pid::kNumParams; ++i) records.push_back(std::make_unique<iplug::IParam>());
    // The table reaches each record through this callback, so all records must exist before
    // declareAll runs.
    vxparams::ParamTable table([this](int i) { return records[static_cast<std::size_t>(i)].get(); },
                               vxnode::pid::kNumParams);
    vxparams::declareAll(table);
    vxparams::finishDeclarations(table);
  }
  double sampleRate() const override { return 48000.0; }
  int declaredInputs() const override { return 2; }
  int declaredOutputs() const override { return 2; }
  int inputChannelsConnected() const override { return 2; }
  // Does no range check, unlike param(), which answers null outside the set: the index must lie
  // between 0 and kNumParams - 1.
  double paramValue(int index) const override { return records[static_cast<std::size_t>(index)]->Value(); }
  const iplug::IParam* param(int index) const override {
    return (index >= 0 && index < vxnode::pid::kNumParams) ? records[static_cast<std::size_t>(index)].get() : nullptr;
  }
  void readTransport(vxnode::HostTransport& t) const override { t = vxnode::HostTransport{}; }
  void sendMidi(const iplug::IMidiMsg&) override {}
  // Returns kUncountedChanges in place of a count until countChanges() has been called.
  std::uint64_t paramChangeCount() const override {
    return counted ? changes.load(std::memory_order_acquire) : kUncountedChanges;
  }
  // Gives every record the same counter, so one number covers a change to any parameter.
  void countChanges() {
    for (auto& r : records) r->AttachChangeCounter(&changes);
    counted = true;
  }
  std::vector<std::unique_ptr<iplug::IParam>> records;
  std::atomic<std::uint64_t> changes{0};
  bool counted = false;
};

// Arg 0 unmodulated, 1 every destination modulated, 2 the engine's pass
// with nothing changed.
void mirrorPass(benchmark::State& state) {
  DeclaredHost host;
  const bool unchanged = state.range(0) == 2;
  if (unchanged) host.countChanges();
  auto params = std::make_unique<vxnode::TestParams>();
  vxnode::FxParams fx;
  vxnode::ParamMirror mirror;
  vxnode::PolySamplerLayer sampler;
  vxnode::SamplerFilterCascade samplerCascade, noiseCascade;
  // the costliest sampler paths: the noise-sample cascade follows, unison
  // and grains are borrowed from an oscillator with eight copies
  constexpr int kNoiseType = 288, kSampGranularOsc = 1119, kSampUnisonOsc = 1120, kUnison = 37;
  constexpr double kNoiseTypeSample = 11.0, kEightCopies = 8.0;
  // Set ahead of the loop, and in the counted case after the counter is attached, so the first
  // pass already meets these values and no later pass sees a new one.
  host.records[kNoiseType]->Set(kNoiseTypeSample);
  host.records[kSampGranularOsc]->Set(1.0);
  host.records[kSampUnisonOsc]->Set(1.0);
  host.records[kUnison]->Set(kEightCopies);
  // Starts as zeros, so the unmodulated cases still read a full array of offsets, not a null
  // pointer.
  std::array<float, vxnode::ModReader::kNumDestinations> offsets{};
  if (state.range(0) == 1) offsets.fill(0.01f);
  vxnode::HostTransport transport;
  transport.running = true;
  transport.ppqPos = 0.0;
  vxnode::MirrorInputs in;
  in.modOffset = offsets.data();
  in.transport = &transport;
  in.sampleRate = 48000.0;
  in.sampler = &sampler;
  in.samplerCascade = &samplerCascade;
  in.noiseCascade = &noiseCascade;
  for (auto _ : state) {
    if (unchanged) {
      // No record is set inside the loop, so the change count is the same at every pass; only the
      // transport moves.
      mirror.pass(host, *params, fx, in, 64);
    } else {
      mirror.run(host, *params, in, 64);
      vxnode::mirrorFxBlock(host, fx, in);
      vxnode::mirrorSamplerFx(host, *params, in);
    }
    // Advances the song by one 64-frame block at 120 beats a minute: 7680 / 2880000 is about
    // 0.00267 beats, so 375 passes make one beat. The inputs point at this transport, so the next
    // pass sees the new position.
    transport.ppqPos += 120.0 * 64 / (48000.0 * 60.0);
    // One value from each output object is marked as used, so the compiler can't discard the work
    // that produced it.
    benchmark::DoNotOptimize(params->osc[0].wtPos);
    benchmark::DoNotOptimize(fx.compRatio);
    benchmark::DoNotOptimize(sampler.uniSubGain[0]);
    benchmark::DoNotOptimize(noiseCascade.slotCutoffHz[0]);
  }
  // Indexed by the benchmark argument, so a further Arg needs a label here too.
  static const char* const kLabels[] = {"unmodulated", "every destination modulated", "nothing changed"};
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(mirrorPass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
