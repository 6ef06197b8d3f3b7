// Sameness of the rendered sound across speed work: five scenarios of the
// default patch through ProcessMidiMsg and ProcessBlock, 600 host blocks each
// (32 held notes; drift and tolerance with bend and wheel moving; notes and
// parameter changes; every oscillator off, then the first on; two off, then all
// notes off and new notes), and the sampler playing the General MIDI bank's
// piano (FluidR3_GM, skipped when not installed) with a new note every 25 ms
// over four octaves, each held 400 ms, the synthesizer's oscillators off. Each
// prints a hash of its output bits and its peak level. With CORVALITH_RENDER_DUMP set to a folder, each scenario's samples
// are also written there as raw 32-bit floats (left then right, interleaved),
// so two builds can be compared in dB when their hashes differ:
//   scripts/compare-renders OLD_DIR NEW_DIR
// With CORVALITH_RENDER_HELPERS set to a number, every scenario renders with
// that many helper threads, which must not change a bit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchKit.h"
#include "app/Corvalith.h"
#include "bench/ParamByName.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 64;
constexpr int kBlocks = 600;

// The helper count CORVALITH_RENDER_HELPERS forces, else the stored one.
int forcedHelpers() {
  const char* helpers = std::getenv("CORVALITH_RENDER_HELPERS");
  return helpers ? std::atoi(helpers) : benchsupport::kStored;
}

class Driver {
public:
  Driver() : plug_(benchsupport::makeInstrument(kRate, kFrames, benchsupport::kStored, forcedHelpers())) {}

  void set(const char* name, double value) {
    if (benchsupport::setParamByName(*plug_, name, value)) return;
    std::fprintf(stderr, "render_sameness: no parameter named \"%s\"\n", name);
    std::exit(1);
  }
  void midi(int offset, int status, int d1, int d2) {
    plug_->ProcessMidiMsg(iplug::IMidiMsg(offset, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
                                          static_cast<std::uint8_t>(d2)));
  }
  void setId(int id, double value) { plug_->GetParam(id)->Set(value); }
  bool loadSf2(const char* path) { return plug_->loadSf2(path, true, -1, 255, 0) >= 0; }
  void noteOn(int note, int velocity = 100) { midi(0, 0x90, note, velocity); }
  void noteOff(int note) { midi(0, 0x80, note, 0); }
  void bend(int value14) { midi(0, 0xE0, value14 & 0x7F, (value14 >> 7) & 0x7F); }

  void block() {
    iplug::sample* ins[2] = {il_, ir_};
    iplug::sample* outs[2] = {l_, r_};
    plug_->ProcessBlock(ins, outs, kFrames);
    for (int i = 0; i < kFrames; ++i) {
      out_.push_back(static_cast<float>(l_[i]));
      out_.push_back(static_cast<float>(r_[i]));
    }
  }
  const std::vector<float>& out() const { return out_; }

private:
  std::unique_ptr<Corvalith> plug_;
  iplug::sample l_[kFrames]{}, r_[kFrames]{}, il_[kFrames]{}, ir_[kFrames]{};
  std::vector<float> out_;
};

struct Scenario {
  const char* name;
  std::function<void(Driver&, int)> beforeBlock;
};

const char* const kGmBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kSamplerOn = 292, kMaxVoices = 217, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
// The dense phrase's notes in one block of 64 frames at 48 kHz: one starts
// every 25 ms (1200 frames) at its own offset and ends 400 ms later.
void densePhrase(Driver& d, int b) {
  constexpr int kStep = 1200, kHold = 19200;
  const int at = b * kFrames;
  for (int f = (at + kStep - 1) / kStep * kStep; f < at + kFrames; f += kStep) {
    const int i = f / kStep;
    d.midi(f - at, 0x90, 36 + (i * 7) % 48, 40 + (i * 13) % 80);
  }
  for (int f = (at - kHold + kStep - 1) / kStep * kStep; f + kHold < at + kFrames; f += kStep)
    if (f >= 0 && f + kHold >= at) d.midi(f + kHold - at, 0x80, 36 + (f / kStep * 7) % 48, 0);
}

const Scenario kScenarios[] = {
    {"held32",
     [](Driver& d, int b) {
       if (b == 0)
         for (int k = 0; k < 32; ++k) d.noteOn(36 + k);
     }},
    {"drift_bend_wheel",
     [](Driver& d, int b) {
       if (b == 0) {
         d.set("Osc Drift", 0.7);
         d.set("Voice Tolerance", 0.6);
         for (int k = 0; k < 12; ++k) d.noteOn(40 + 3 * k);
       }
       d.bend(8192 + static_cast<int>(3000.0 * std::sin(0.05 * b)));
       d.midi(0, 0xB0, 1, (b * 3) % 128);
     }},
    {"notes_and_changes",
     [](Driver& d, int b) {
       if (b % 40 == 0) d.noteOn(48 + (b / 40) % 24, 60 + (b / 40) % 60);
       if (b % 40 == 30) d.noteOff(48 + (b / 40) % 24);
       if (b % 50 == 10) d.set("Filter Cutoff", 0.2 + 0.6 * ((b / 50) % 4) / 3.0);
       if (b % 90 == 20) d.set("OSC1 WT Pos", ((b / 90) % 5) / 4.0);
       if (b % 70 == 5) d.set("OSC1 Level", 0.3 + 0.1 * ((b / 70) % 5));
     }},
    {"all_off_then_one_on",
     [](Driver& d, int b) {
       if (b == 0) {
         d.set("OSC1 On", 0.0);
         d.set("OSC2 On", 0.0);
         d.set("OSC3 On", 0.0);
         for (int k = 0; k < 16; ++k) d.noteOn(38 + 2 * k);
       }
       if (b == 200) d.set("OSC1 On", 1.0);
     }},
    {"two_off_all_notes_off_new_notes",
     [](Driver& d, int b) {
       if (b == 0) {
         d.set("OSC2 On", 0.0);
         d.set("OSC3 On", 0.0);
         for (int k = 0; k < 20; ++k) d.noteOn(36 + k);
       }
       if (b == 250) d.midi(0, 0xB0, 123, 0);
       if (b == 300)
         for (int k = 0; k < 10; ++k) d.noteOn(60 + k, 90);
     }},
    {"sampler_piano_phrase",
     [](Driver& d, int b) {
       if (b == 0) {
         for (int p : {kOsc1On, kOsc2On, kOsc3On}) d.setId(p, 0.0);
         d.setId(kSamplerOn, 1.0);
         d.setId(kMaxVoices, 1.0);
         d.loadSf2(kGmBank);
       }
       densePhrase(d, b);
     }},
};

std::uint64_t fnv1a(const std::vector<float>& v) {
  std::uint64_t h = 1469598103934665603ull;
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  for (std::size_t i = 0; i < v.size() * sizeof(float); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

void BM_RenderSameness(benchmark::State& state) {
  const Scenario& s = kScenarios[state.range(0)];
  if (std::strncmp(s.name, "sampler", 7) == 0 && !std::filesystem::exists(kGmBank)) {
    state.SkipWithError("FluidR3_GM is not installed");
    return;
  }
  std::uint64_t hash = 0;
  float peak = 0.0f;
  for (auto _ : state) {
    Driver d;
    for (int b = 0; b < kBlocks; ++b) {
      s.beforeBlock(d, b);
      d.block();
    }
    hash = fnv1a(d.out());
    peak = 0.0f;
    for (float x : d.out()) peak = std::fmax(peak, std::fabs(x));
    if (const char* dir = std::getenv("CORVALITH_RENDER_DUMP")) {
      const std::string path = std::string(dir) + "/" + s.name + ".f32";
      if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(d.out().data(), sizeof(float), d.out().size(), f);
        std::fclose(f);
      }
    }
  }
  char label[96];
  std::snprintf(label, sizeof label, "%s hash=%016llx peak=%.2f dBFS", s.name, static_cast<unsigned long long>(hash),
                20.0 * std::log10(std::fmax(peak, 1e-30f)));
  state.SetLabel(label);
}
BENCHMARK(BM_RenderSameness)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
