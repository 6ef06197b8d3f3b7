// Established LV2 effect plug-ins from Debian as yardsticks for the effect
// benchmarks (bench_timefx and bench_fx_processors): each plug-in's cost per
// stereo sample in 64-frame blocks of noise at 48 kHz, in the same counter
// the instrument's own effects report. The plug-ins are loaded at run time
// through lilv; only the benchmark uses them.
#include <benchmark/benchmark.h>

#ifdef CORVALITH_BENCH_LV2
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/peers/Lv2Plugin.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

struct Peer {
  const char* name;
  const char* uri;
  peer::Lv2Plugin::Settings settings;
};

// The peers doing the work of the instrument's phaser, delay, filter slot,
// 8-band EQ, distortion and reverb, each with its wet path fully on.
const std::vector<Peer>& peers() {
  static const std::vector<Peer> list = {
      {"calf Phaser", "http://calf.sourceforge.net/plugins/Phaser", {}},
      {"calf Vintage Delay", "http://calf.sourceforge.net/plugins/VintageDelay", {}},
      {"calf Filter", "http://calf.sourceforge.net/plugins/Filter", {}},
      {"x42 fil4 (8 bands on)", "http://gareus.org/oss/lv2/fil4#stereo",
       {{"HighPass", 1}, {"LowPass", 1}, {"LSsec", 1}, {"sec1", 1}, {"sec2", 1}, {"sec3", 1}, {"sec4", 1}, {"HSsec", 1}}},
      {"calf Saturator", "http://calf.sourceforge.net/plugins/Saturator", {}},
      {"dragonfly Hall", "https://github.com/michaelwillis/dragonfly-reverb", {}},
      {"dragonfly Room", "urn:dragonfly:room", {}},
  };
  return list;
}

void BM_Peer(benchmark::State& state) {
  const Peer& peer = peers()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(peer.name);
  peer::Lv2Plugin fx;
  std::string why;
  if (!fx.open(peer.uri, peer.name, kRate, peer.settings, why) || fx.audioInputs() != 2 || fx.audioOutputs() != 2) {
    state.SkipWithError((why.empty() ? std::string(peer.name) + " is not a stereo effect" : why).c_str());
    return;
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> src(kBlock * 64);
  for (float& x : src) x = u(rng);
  std::size_t pos = 0;
  for (auto _ : state) {
    std::memcpy(fx.input(0), src.data() + pos, kBlock * sizeof(float));
    std::memcpy(fx.input(1), src.data() + pos, kBlock * sizeof(float));
    fx.run(kBlock);
    pos = (pos + kBlock) % (src.size() - kBlock);
  }
  const double frames = static_cast<double>(state.iterations()) * kBlock;
  state.counters["ns/stereo-sample"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Peer)->DenseRange(0, 6);

} // namespace
#endif
