// The arpeggiators' cost per 64-frame sub-block: both running 16 held keys at
// 1/32 with ratchets and chords on every step, through a host that takes
// the note calls and counts them.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "engine/arp/ArpEngine.h"
#include "engine/core/TestParams.h"

namespace {

// Two arpeggiator engines, each handed the other as its peer, hold the same 16 keys and run block
// after block against a host that makes no sound. The host answers parameter reads from a plain
// array and adds up note and envelope calls, so little but the arpeggiators' own work is timed.
// Parameters, step lanes and held keys are all filled in before the timed loop, and engine state
// carries over from one iteration to the next.
class CountingHost final : public vxnode::ArpHost {
public:
  CountingHost() {
    for (int a = 0; a < 2; ++a) {
      const vxnode::ArpEngineIds& ids = vxnode::kArpIds[a];
      p[ids.modeId] = 3;   // UpDn
      p[ids.rateId] = 0;   // 1/32
      p[ids.octaveId] = 2;
      p[ids.gateId] = 0.8;
      p[ids.eucStepsId] = 8;
      p[ids.eucPulsesId] = 5;
      p[ids.orderId] = 1;
      p[ids.speedId] = 1;
      p[ids.loopId] = 1;
      p[ids.syncId] = 1;
      p[ids.tempoId] = 120;
      p[ids.swingId] = 0.3;
      p[ids.chordShapeId] = 8; // Dom 7
    }
  }
  // An index outside the table reads as 0.0, but the constructor writes unchecked, so the ids it
  // takes from kArpIds must stay below kParams.
  double param(int index) const override { return index >= 0 && index < kParams ? p[static_cast<std::size_t>(index)] : 0.0; }
  double modulated(int index, int) const override { return param(index); }
  float modOffset(int) const override { return 0.0f; }
  void noteOn(int, float) override { ++calls; }
  void noteOff(int) override { ++calls; }
  void releaseGlobalEnv(int) override { ++calls; }
  void setEventOffset(int o) override { offset = o; }
  int eventOffset() const override { return offset; }
  int droneNote() const override { return -1; }
  void setDetune(int key, float cents, bool) override { cents_[static_cast<std::size_t>(key & 127)] = cents; }
  float detune(int key) const override { return cents_[static_cast<std::size_t>(key & 127)]; }
  void setChordMarker(int, bool) override {}
  void sendModOut(int, float) override {}

  static constexpr int kParams = 1532;
  std::array<double, kParams> p{};
  std::array<float, 128> cents_{};
  int offset = -1;
  long calls = 0;
};

void BM_TwoArpsSixteenKeysRatchetsChords(benchmark::State& state) {
  CountingHost host;
  auto tp = std::make_unique<vxnode::TestParams>();
  vxnode::ArpXMorph xm;
  vxnode::ArpEngine arps[2] = {vxnode::ArpEngine(0), vxnode::ArpEngine(1)};
  for (int a = 0; a < 2; ++a) {
    const auto l = tp->arpLanesAt(a, 0);
    for (int s = 0; s < 16; ++s) {
      // Ratchets cycle through 2, 3 and 4: step 2 gets 4, step 3 gets 2 again.
      l.ratchet[s] = 2 + s % 3;
      l.chance[s] = 90;
    }
    arps[a].mode = 3;
  }
  vxnode::ArpContext ctx{host, *tp, xm};
  ctx.sampleRate = 48000.0;
  ctx.hostTempo = 120.0;
  for (int a = 0; a < 2; ++a)
    for (int k = 0; k < 16; ++k) {
      vxnode::captureArpMidiKey(arps[a], 48 + 2 * k, 48 + 2 * k, true, 1, 0.8f);
      vxnode::rebuildArpNotes(arps[a], a, ctx);
    }
  constexpr int kBlock = 64;
  // A 1/32 at 120 BPM lasts 62.5 ms, or 3,000 frames, about 47 blocks, so the mean time blends
  // blocks that start a step with many that do not.
  for (auto _ : state) {
    vxnode::xmUpdate(xm, kBlock, ctx, arps[0].playCount, arps[1].playCount);
    vxnode::processArpEngine(arps[0], arps[1], vxnode::kArpIds[0], 0, true, kBlock, 0, ctx);
    vxnode::processArpEngine(arps[1], arps[0], vxnode::kArpIds[1], 1, true, kBlock, 0, ctx);
    benchmark::DoNotOptimize(host.calls);
  }
  // 64 frames at 48 kHz last 1,333 us; the share is reported in percent.
  state.counters["budget_pct"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlock / (48000.0 * 100.0),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Scaled to audio time, not run time: 750 iterations make one second.
  state.counters["note_calls_per_s_audio"] =
      static_cast<double>(host.calls) / (static_cast<double>(state.iterations()) * kBlock / 48000.0);
}
BENCHMARK(BM_TwoArpsSixteenKeysRatchetsChords);

} // namespace
