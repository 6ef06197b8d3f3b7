// Each of the instrument's effects beside the established LV2 plug-ins from
// Debian that do the same work (calf, x42, lsp, dragonfly): every peer's cost
// per stereo sample in 64-frame blocks of noise at 48 kHz, then the
// instrument's own effect on the same input, with its cost as a multiple of
// the cheapest peer that ran ("x_peer"). An effect no Debian plug-in matches
// runs alone. Where a peer does less than our effect's richest settings
// (no flutter, drive or barber pole), ours runs with the peer's settings, the
// same as in the turn-about rows below, so every row compares like with like.
// The plug-ins are loaded at run time through lilv; only the
// benchmark uses them. The convolver's yardstick, zita-convolver, is in
// bench_timefx.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchKit.h"
#include "bench/PacedBlocks.h"
#include "app/Corvalith.h"
#include "bench/EffectRigs.h"
#include "bench/ParamByName.h"
#include "framework/plugin/IMidiMsg.h"

#ifdef CORVALITH_BENCH_LV2
#include "bench/peers/Lv2Plugin.h"
#endif

namespace {

using benchfx::kBlock;
using benchfx::kRate;
using benchfx::Rig;

struct Peer {
  const char* name;
  const char* uri;
  std::vector<std::pair<const char*, float>> settings;
};

struct Comparison {
  const char* effect;
  benchfx::Block (*make)();
  std::vector<Peer> peers;
};

constexpr const char* kCalf = "http://calf.sourceforge.net/plugins/";
constexpr const char* kLsp = "http://lsp-plug.in/plugins/lv2/";

[[maybe_unused]] std::string uriOf(const Peer& p) {
  const std::string u = p.uri;
  if (u.rfind("calf:", 0) == 0) return kCalf + u.substr(5);
  if (u.rfind("lsp:", 0) == 0) return kLsp + u.substr(4);
  return u;
}

// The LSP parametric equalizer with its first eight bands on as bells of
// +-6 dB, as the instrument's EQ runs in the benchmarks.
std::vector<std::pair<const char*, float>> lspEightBands() {
  static const char* const types[] = {"ft_0", "ft_1", "ft_2", "ft_3", "ft_4", "ft_5", "ft_6", "ft_7"};
  static const char* const gains[] = {"g_0", "g_1", "g_2", "g_3", "g_4", "g_5", "g_6", "g_7"};
  std::vector<std::pair<const char*, float>> s;
  for (int b = 0; b < 8; ++b) {
    s.emplace_back(types[b], 1.0f);
    s.emplace_back(gains[b], b % 2 ? 2.0f : 0.5f);
  }
  return s;
}

const std::vector<Comparison>& comparisons() {
  static const std::vector<Comparison> list = {
      {"Phaser", benchfx::phaserAsPeer, {{"calf Phaser", "calf:Phaser", {}}}},
      {"Delay", benchfx::delayAsPeer, {{"calf Vintage Delay", "calf:VintageDelay", {}}}},
      {"Chorus (4 voices)",
       [] { return benchfx::chorus(4); },
       {{"calf Multi Chorus", "calf:MultiChorus", {}}}},
      {"Flanger", benchfx::flangerAsPeer, {{"calf Flanger", "calf:Flanger", {}}}},
      {"Reverb",
       [] { return benchfx::reverb(false); },
       {{"dragonfly Hall", "https://github.com/michaelwillis/dragonfly-reverb", {}},
        {"dragonfly Room", "urn:dragonfly:room", {}},
        {"calf Reverb", "calf:Reverb", {}}}},
      {"Rotary", [] { return benchfx::rotary(); }, {{"calf Rotary Speaker", "calf:RotarySpeaker", {}}}},
      {"Tremolo", benchfx::tremoloAsPeer, {{"calf Pulsator", "calf:Pulsator", {}}}},
      {"Ring modulator", [] { return benchfx::ringMod(); }, {{"calf Ring Modulator", "calf:RingModulator", {}}}},
      {"Granular", [] { return benchfx::granular(); }, {}},
      {"EQ (8 bands)",
       [] { return benchfx::slot(Rig::kEq); },
       {{"x42 fil4 (8 bands on)",
         "http://gareus.org/oss/lv2/fil4#stereo",
         {{"HighPass", 1}, {"LowPass", 1}, {"LSsec", 1}, {"sec1", 1}, {"sec2", 1}, {"sec3", 1}, {"sec4", 1}, {"HSsec", 1}}},
        {"calf Equalizer 8 Band (all on)",
         "calf:Equalizer8Band",
         {{"hp_active", 1}, {"lp_active", 1}, {"ls_active", 1}, {"hs_active", 1},
          {"p1_active", 1}, {"p2_active", 1}, {"p3_active", 1}, {"p4_active", 1}}},
        {"lsp Parametric EQ x16 (8 bands on)", "lsp:para_equalizer_x16_stereo", lspEightBands()}}},
      {"Distortion (2x)", benchfx::distortionAsPeer, {{"calf Saturator", "calf:Saturator", {}}}},
      {"Compressor",
       [] { return benchfx::slot(Rig::kComp); },
       {{"calf Compressor (-24 dB)", "calf:Compressor", {{"threshold", 0.0631f}}},
        {"lsp Compressor (-24 dB)", "lsp:compressor_stereo", {{"al", 0.0631f}}}}},
      // The instrument's ceiling is a true peak: the peers' true-peak or
      // oversampled modes, at the same -3 dB.
      {"Limiter (true peak)",
       [] { return benchfx::slot(Rig::kLimiter); },
       {{"x42 dpl (true peak)", "http://gareus.org/oss/lv2/dpl#stereo", {{"truepeak", 1}, {"threshold", -3}}},
        {"calf Limiter (oversampled)", "calf:Limiter", {{"limit", 0.7079f}}},
        {"lsp Limiter", "lsp:limiter_stereo", {{"th", 0.7079f}}}}},
      {"Gate",
       [] { return benchfx::slot(Rig::kGate); },
       {{"calf Gate", "calf:Gate", {}}, {"lsp Gate", "lsp:gate_stereo", {}}}},
      {"Transient shaper",
       [] { return benchfx::slot(Rig::kTransient); },
       {{"calf Transient Designer", "calf:TransientDesigner", {}}}},
      {"Auto-wah", [] { return benchfx::slot(Rig::kWah); }, {{"calf Envelope Filter", "calf:EnvelopeFilter", {}}}},
      {"Filter slot (undriven)",
       [] { return benchfx::slot(Rig::kFilter, true); },
       {{"calf Filter", "calf:Filter", {}}}},
      {"Bitcrusher", [] { return benchfx::slot(Rig::kCrush); }, {{"calf Crusher", "calf:Crusher", {}}}},
      {"Stereo tool", [] { return benchfx::slot(Rig::kStereo); }, {{"calf Stereo Tools", "calf:StereoTools", {}}}},
  };
  return list;
}

double threadSeconds() { return 1e-6 * benchsupport::threadCpuUs(); }

// The cheapest peer's figure of each comparison, from its last timed run.
std::vector<double>& cheapest() {
  static std::vector<double> v(comparisons().size(), std::numeric_limits<double>::infinity());
  return v;
}

const std::vector<float>& source() {
  static const std::vector<float> src = benchfx::noise(kBlock * 64, 7);
  return src;
}

// Thread CPU time per stereo sample of the timed loop.
double nsPerFrame(const benchmark::State& state, double seconds) {
  return seconds * 1e9 / (static_cast<double>(state.iterations()) * kBlock);
}

#ifdef CORVALITH_BENCH_LV2
void runPeer(benchmark::State& state, std::size_t which, std::size_t index) {
  const Peer& peer = comparisons()[which].peers[index];
  state.SetLabel(peer.name);
  double& best = cheapest()[which];
  if (index == 0) best = std::numeric_limits<double>::infinity();
  peer::Lv2Plugin fx;
  std::string why;
  const std::string uri = uriOf(peer);
  if (!fx.open(uri.c_str(), peer.name, kRate, peer.settings, why) || fx.audioInputs() != 2 || fx.audioOutputs() != 2) {
    state.SkipWithError((why.empty() ? std::string(peer.name) + " is not a stereo effect" : why).c_str());
    return;
  }
  const auto& src = source();
  std::size_t pos = 0;
  const double t0 = threadSeconds();
  for (auto _ : state) {
    std::memcpy(fx.input(0), src.data() + pos, kBlock * sizeof(float));
    std::memcpy(fx.input(1), src.data() + pos, kBlock * sizeof(float));
    fx.run(kBlock);
    pos = (pos + kBlock) % (src.size() - kBlock);
  }
  const double ns = nsPerFrame(state, threadSeconds() - t0);
  state.counters["ns/stereo-sample"] = ns;
  best = std::min(best, ns);
}
#endif

void runOurs(benchmark::State& state, std::size_t which) {
  const Comparison& c = comparisons()[which];
  state.SetLabel(std::string("Corvalith ") + c.effect);
  const benchfx::Block run = c.make();
  const auto& src = source();
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t pos = 0;
  const double t0 = threadSeconds();
  for (auto _ : state) {
    std::memcpy(l.data(), src.data() + pos, kBlock * sizeof(float));
    std::memcpy(r.data(), src.data() + pos, kBlock * sizeof(float));
    run(l.data(), r.data());
    benchmark::DoNotOptimize(l.data());
    pos = (pos + kBlock) % (src.size() - kBlock);
  }
  const double ns = nsPerFrame(state, threadSeconds() - t0);
  state.counters["ns/stereo-sample"] = ns;
  const double best = cheapest()[which];
  if (best < std::numeric_limits<double>::infinity()) state.counters["x_peer"] = ns / best;
}

// Turn about: each of the eight effects beside its peers in one process,
// in rounds that alternate peer, the effect alone and the effect through
// the rack, each timed by this thread's CPU time; the medians of the rounds.
// Through the rack is what a musician pays: `Corvalith`'s ProcessBlock with
// one held note, the effect's send from OSC1 on and its mix up, less the
// same instrument with the effect off, at the instrument's defaults for
// everything else (the count a peer fixes, chorus voices and EQ bands, set
// to the peer's).
struct Turn {
  const char* effect;
  benchfx::Block (*make)();
  std::vector<Peer> peers;
  std::vector<std::pair<const char*, double>> rack;
};

const std::vector<Turn>& turns() {
  static const std::vector<Turn> list = {
      {"Phaser", benchfx::phaserAsPeer, {{"calf Phaser", "calf:Phaser", {}}}, {{"Master→Phaser", 1}, {"Phaser Mix", 0.5}}},
      {"Delay", benchfx::delayAsPeer, {{"calf Vintage Delay", "calf:VintageDelay", {}}}, {{"Master→Delay", 1}, {"Pi Delay", 0.5}}},
      {"Chorus", [] { return benchfx::chorus(4); }, {{"calf Multi Chorus", "calf:MultiChorus", {}}},
       {{"Master→Chorus", 1}, {"Chorus Mix", 0.5}, {"Chorus Voices", 4}}},
      {"Flanger", benchfx::flangerAsPeer, {{"calf Flanger", "calf:Flanger", {}}}, {{"Master→Flanger", 1}, {"Flanger Mix", 0.5}}},
      {"Tremolo", benchfx::tremoloAsPeer, {{"calf Pulsator", "calf:Pulsator", {}}}, {{"Master→Trem", 1}, {"Tremolo Mix", 100}}},
      {"EQ",
       benchfx::eqAsPeer,
       {{"x42 fil4 (8 sections on)",
         "http://gareus.org/oss/lv2/fil4#stereo",
         {{"HighPass", 1}, {"LowPass", 1}, {"LSsec", 1}, {"sec1", 1}, {"sec2", 1}, {"sec3", 1}, {"sec4", 1}, {"HSsec", 1}}},
        {"lsp Parametric EQ x16 (8 bands on)", "lsp:para_equalizer_x16_stereo", lspEightBands()}},
       {{"Master→EQ", 1}, {"EQ B0 On", 1}, {"EQ B1 On", 1}, {"EQ B2 On", 1}, {"EQ B3 On", 1}, {"EQ B4 On", 1},
        {"EQ B5 On", 1}, {"EQ B6 On", 1}, {"EQ B7 On", 1}, {"EQ B1 Gain", 6}, {"EQ B2 Gain", -6}, {"EQ B3 Gain", 6},
        {"EQ B4 Gain", -6}, {"EQ B5 Gain", 6}, {"EQ B7 Gain", -6}}},
      {"Distortion (2x)", benchfx::distortionAsPeer, {{"calf Saturator", "calf:Saturator", {}}},
       {{"Master→Dist", 1}, {"Tesla Dist", 0.5}, {"Dist Mix", 1}}},
      {"Reverb", [] { return benchfx::reverb(false); }, {{"calf Reverb", "calf:Reverb", {}}},
       {{"Master→Reverb", 1}, {"Fib Reverb", 0.5}}},
  };
  return list;
}

constexpr int kTurnRounds = 21;
constexpr int kTurnBlocks = 300;

using benchsupport::median;

// The instrument with one held note, the effect on or off.
class RackRig {
public:
  RackRig(const Turn& t, bool on) : plug_(benchsupport::makeInstrument(kRate, kBlock)) {
    if (on)
      for (const auto& [name, value] : t.rack) set(name, value);
    plug_->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 57, 100));
    run(kTurnBlocks);
  }
  // Thread seconds of n blocks.
  double run(int n) {
    iplug::sample* ins[2] = {il_, ir_};
    iplug::sample* outs[2] = {l_, r_};
    const double t0 = threadSeconds();
    for (int b = 0; b < n; ++b) plug_->ProcessBlock(ins, outs, kBlock);
    benchmark::DoNotOptimize(l_);
    return threadSeconds() - t0;
  }

private:
  void set(const char* name, double value) {
    if (benchsupport::setParamByName(*plug_, name, value)) return;
    std::fprintf(stderr, "fx_peers: no parameter named \"%s\"\n", name);
    std::exit(1);
  }
  std::unique_ptr<Corvalith> plug_;
  iplug::sample l_[kBlock]{}, r_[kBlock]{}, il_[kBlock]{}, ir_[kBlock]{};
};

void runTurns(benchmark::State& state, std::size_t which) {
  const Turn& t = turns()[which];
  state.SetLabel(t.effect);
  const auto& src = source();
#ifdef CORVALITH_BENCH_LV2
  std::vector<std::unique_ptr<peer::Lv2Plugin>> peers;
  for (const Peer& p : t.peers) {
    auto fx = std::make_unique<peer::Lv2Plugin>();
    std::string why;
    const std::string uri = uriOf(p);
    if (fx->open(uri.c_str(), p.name, kRate, p.settings, why) && fx->audioInputs() == 2 && fx->audioOutputs() == 2)
      peers.push_back(std::move(fx));
  }
#endif
  const benchfx::Block ours = t.make();
  RackRig off(t, false), on(t, true);
  std::vector<float> l(kBlock), r(kBlock);
  const double frames = static_cast<double>(kTurnBlocks) * kBlock;
  std::vector<std::vector<double>> peerNs(t.peers.size());
  std::vector<double> oursNs, rackNs;
  for (auto _ : state) {
    for (int round = 0; round <= kTurnRounds; ++round) {
      std::size_t pos = 0;
#ifdef CORVALITH_BENCH_LV2
      for (std::size_t p = 0; p < peers.size(); ++p) {
        const double t0 = threadSeconds();
        for (int b = 0; b < kTurnBlocks; ++b) {
          std::memcpy(peers[p]->input(0), src.data() + pos, kBlock * sizeof(float));
          std::memcpy(peers[p]->input(1), src.data() + pos, kBlock * sizeof(float));
          peers[p]->run(kBlock);
          pos = (pos + kBlock) % (src.size() - kBlock);
        }
        if (round > 0) peerNs[p].push_back((threadSeconds() - t0) * 1e9 / frames);
      }
#endif
      const double t0 = threadSeconds();
      for (int b = 0; b < kTurnBlocks; ++b) {
        std::memcpy(l.data(), src.data() + pos, kBlock * sizeof(float));
        std::memcpy(r.data(), src.data() + pos, kBlock * sizeof(float));
        ours(l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
        pos = (pos + kBlock) % (src.size() - kBlock);
      }
      const double alone = threadSeconds() - t0;
      // Off and on take turns at going first.
      const double offS = round % 2 ? off.run(kTurnBlocks) : 0.0;
      const double onS = on.run(kTurnBlocks);
      const double offS2 = round % 2 ? offS : off.run(kTurnBlocks);
      if (round == 0) continue;  // warming up
      oursNs.push_back(alone * 1e9 / frames);
      rackNs.push_back((onS - offS2) * 1e9 / frames);
    }
  }
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t p = 0; p < peerNs.size(); ++p) {
    if (peerNs[p].empty()) continue;
    const double ns = median(peerNs[p]);
    state.counters[std::string("peer") + std::to_string(p) + "_ns"] = ns;
    best = std::min(best, ns);
  }
  const double alone = median(oursNs), rack = median(rackNs);
  state.counters["alone_ns"] = alone;
  state.counters["rack_ns"] = rack;
  if (best < std::numeric_limits<double>::infinity()) {
    state.counters["alone_x_peer"] = alone / best;
    state.counters["rack_x_peer"] = rack / best;
  }
}

// Each comparison's peers first, then the instrument's effect: one table,
// in the order above.
const bool registered = [] {
  for (std::size_t w = 0; w < comparisons().size(); ++w) {
#ifdef CORVALITH_BENCH_LV2
    const Comparison& c = comparisons()[w];
    for (std::size_t p = 0; p < c.peers.size(); ++p)
      benchmark::RegisterBenchmark((std::string("BM_Fx/") + std::to_string(w) + "/peer" + std::to_string(p)).c_str(),
                                   [w, p](benchmark::State& s) { runPeer(s, w, p); });
#endif
    benchmark::RegisterBenchmark((std::string("BM_Fx/") + std::to_string(w) + "/ours").c_str(),
                                 [w](benchmark::State& s) { runOurs(s, w); });
  }
  for (std::size_t w = 0; w < turns().size(); ++w)
    benchmark::RegisterBenchmark((std::string("BM_FxTurns/") + turns()[w].effect).c_str(),
                                 [w](benchmark::State& s) { runTurns(s, w); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

} // namespace
