#pragma once
// The instrument's effects as the effect benchmarks run them: each with
// settings that make it work, processing one 64-frame block of both
// channels in place at 48 kHz. bench_timefx, bench_fx_processors and
// bench_fx_peers share them, so that the LV2 peers are set against the same
// work the instrument's own rows measure.
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/fx/AutoWah.h"
#include "engine/fx/Bitcrush.h"
#include "engine/fx/CompressorSlot.h"
#include "engine/fx/DistortionSlot.h"
#include "engine/fx/EqSlot.h"
#include "engine/fx/FilterFx.h"
#include "engine/fx/Gate.h"
#include "engine/fx/Limiter.h"
#include "engine/fx/StereoTool.h"
#include "engine/fx/TransientShaper.h"
#include "engine/timefx/Chorus.h"
#include "engine/timefx/Delay.h"
#include "engine/timefx/Flanger.h"
#include "engine/timefx/Granular.h"
#include "engine/timefx/Phaser.h"
#include "engine/timefx/Reverb.h"
#include "engine/timefx/RingMod.h"
#include "engine/timefx/Rotary.h"
#include "engine/timefx/Tremolo.h"

namespace benchfx {

inline constexpr double kRate = 48000.0;
inline constexpr int kBlock = 64;

// One block of both channels, in place.
using Block = std::function<void(float* left, float* right)>;

inline std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> v(n);
  for (auto& x : v) x = u(rng);
  return v;
}

// The time-based effects.
inline Block reverb(bool modulated) {
  auto rv = std::make_shared<vxnode::timefx::Reverb>();
  vxnode::timefx::ReverbSettings s;
  s.mix = 0.5f;
  s.modDepth = modulated ? 0.5f : 0.0f;
  s.shimmer = modulated ? 0.5f : 0.0f;
  rv->setSettings(s);
  rv->prepare(kRate);
  return [rv, s](float* l, float* r) {
    rv->setSettings(s);
    rv->processBlock(l, r, kBlock);
  };
}

inline Block delay() {
  auto d = std::make_shared<vxnode::timefx::Delay>();
  vxnode::timefx::DelaySettings s;
  s.mix = 0.5f;
  s.flutter = 0.3f;
  s.drive = 0.3f;
  d->setSettings(s);
  d->prepare(kRate, 8.0f);
  return [d](float* l, float* r) { d->process(l, r, kBlock); };
}

inline Block chorus(int voices) {
  auto c = std::make_shared<vxnode::timefx::Chorus>();
  c->prepare(kRate);
  vxnode::timefx::ChorusSettings s;
  s.mix = 0.5f;
  s.voices = voices;
  c->setSettings(s);
  c->reset();
  return [c](float* l, float* r) { c->process(l, r, kBlock); };
}

inline Block flanger() {
  auto f = std::make_shared<vxnode::timefx::Flanger>();
  vxnode::timefx::FlangerSettings s;
  s.mix = 0.5f;
  s.barber = 0.3f;
  f->setSettings(s);
  f->prepare(kRate);
  return [f](float* l, float* r) { f->process(l, r, kBlock); };
}

// stagesIndex 2 is six stages.
inline Block phaser(int stagesIndex) {
  auto p = std::make_shared<vxnode::timefx::Phaser>();
  vxnode::timefx::PhaserSettings s;
  s.mix = 0.5f;
  s.stagesIndex = stagesIndex;
  p->prepare(kRate);
  p->setSettings(s);
  p->reset();
  return [p](float* l, float* r) { p->process(l, r, kBlock); };
}

inline Block rotary() {
  auto rot = std::make_shared<vxnode::timefx::Rotary>();
  rot->mix = 1.0f;
  rot->prepare(kRate);
  return [rot](float* l, float* r) { rot->processBlock(l, r, kBlock); };
}

inline Block tremolo() {
  auto t = std::make_shared<vxnode::timefx::Tremolo>();
  t->prepare(kRate);
  t->mix = 1.0f;
  t->vibCents = 50.0f;
  return [t](float* l, float* r) { t->processBlock(l, r, kBlock); };
}

inline Block ringMod() {
  auto m = std::make_shared<vxnode::timefx::RingMod>();
  vxnode::timefx::RingSettings s;
  s.mix = 1.0f;
  s.numberSet = 3;
  m->prepare(kRate);
  m->setSettings(s);
  return [m](float* l, float* r) { m->process(l, r, kBlock); };
}

inline Block granular() {
  auto g = std::make_shared<vxnode::timefx::Granular>();
  g->prepare(kRate);
  vxnode::timefx::GranularSettings s;
  s.mix = 1.0f;
  s.density = 40.0f;
  g->setSettings(s);
  return [g](float* l, float* r) { g->process(l, r, kBlock); };
}

// The dynamics, EQ, colour and stereo slots: settings that switch every one
// of them on and working.
inline vxnode::FxParams busyParams() {
  vxnode::FxParams fx;
  for (int b = 0; b < 8; ++b) {
    fx.eqBandOn[b] = 1;
    fx.eqBandType[b] = b % 7;
    fx.eqBandGainDb[b] = (b % 2 ? 6.0f : -6.0f);
    fx.eqBandSlope[b] = 1;
  }
  fx.eqTiltDb = 3.0f;
  fx.eqAutoGain = 1;
  fx.distMix = 1.0f;
  fx.distDrive = 0.5f;
  fx.distOversample = 1;
  fx.distToneHz = 9000.0f;
  fx.distFilter = 1;
  fx.compAmount = 1.0f;
  fx.compThresholdDb = -24.0f;
  fx.compLookaheadMs = 2.0f;
  fx.gateMix = 1.0f;
  fx.gateThresholdDb = -60.0f;
  fx.tsMix = 1.0f;
  fx.tsAttack = 0.5f;
  fx.wahMix = 1.0f;
  fx.fltFxMix = 1.0f;
  fx.fltFxDrive = 6.0f;
  fx.fltFxResonance = 0.5f;
  fx.crushMix = 1.0f;
  fx.crushRate = 0.3f;
  fx.crushBits = 0.5f;
  fx.crushAa = 1;
  fx.stMix = 1.0f;
  fx.stWidth = 1.4f;
  fx.stBassMonoHz = 120.0f;
  fx.limMix = 1.0f;
  fx.limCeilingDb = -3.0f;
  return fx;
}

struct Rig {
  enum Slot { kEq, kDist, kComp, kLimiter, kGate, kTransient, kWah, kFilter, kCrush, kStereo, kSlots };
  static constexpr const char* kNames[kSlots] = {"EQ8",     "Distortion2x", "Compressor", "Limiter",  "Gate",
                                                 "Transient", "AutoWah",    "FilterFx",   "Bitcrush", "StereoTool"};

  vxnode::FxParams fx = busyParams();
  std::unique_ptr<vxnode::EqSlot> eq = std::make_unique<vxnode::EqSlot>();
  std::unique_ptr<vxnode::DistortionSlot> dist = std::make_unique<vxnode::DistortionSlot>();
  std::unique_ptr<vxnode::CompressorSlot> comp = std::make_unique<vxnode::CompressorSlot>();
  std::unique_ptr<vxnode::Limiter> lim = std::make_unique<vxnode::Limiter>();
  std::unique_ptr<vxnode::Gate> gate = std::make_unique<vxnode::Gate>();
  std::unique_ptr<vxnode::TransientShaper> ts = std::make_unique<vxnode::TransientShaper>();
  std::unique_ptr<vxnode::AutoWah> wah = std::make_unique<vxnode::AutoWah>();
  std::unique_ptr<vxnode::FilterFx> flt = std::make_unique<vxnode::FilterFx>();
  std::unique_ptr<vxnode::Bitcrush> crush = std::make_unique<vxnode::Bitcrush>();
  std::unique_ptr<vxnode::StereoTool> st = std::make_unique<vxnode::StereoTool>();
  Rig() {
    eq->prepare(kRate);
    dist->prepare(kRate);
    comp->prepare(kRate);
    lim->prepare(kRate);
    gate->prepare(kRate);
    ts->prepare(kRate);
    wah->prepare(kRate);
    flt->prepare(kRate, 8192);
    crush->prepare(kRate);
    st->width = fx.stWidth;
    st->mix = 1.0f;
    st->setBassMonoHz(fx.stBassMonoHz);
    st->prepare(kRate);
  }
  void run(int which, float* l, float* r) {
    const vxnode::FxSlotContext ctx{};
    switch (which) {
    case kEq: eq->process(fx, ctx, l, r, kBlock); break;
    case kDist: dist->process(fx, ctx, l, r, kBlock); break;
    case kComp: comp->process(fx, ctx, l, r, kBlock); break;
    case kLimiter: lim->processSlot(fx, ctx, l, r, kBlock); break;
    case kGate: gate->processSlot(fx, ctx, l, r, kBlock); break;
    case kTransient: ts->processSlot(fx, ctx, l, r, kBlock); break;
    case kWah: wah->processSlot(fx, ctx, l, r, kBlock); break;
    case kFilter: flt->processSlot(fx, ctx, l, r, kBlock); break;
    case kCrush: crush->processSlot(fx, ctx, l, r, kBlock); break;
    case kStereo: st->processChunk_(l, r, kBlock); break;
    default: break;
    }
  }
};

// One slot alone on a rig of its own; the filter slot undriven, as the
// peers' filters work, when asked.
inline Block slot(int which, bool undrivenFilter = false) {
  auto rig = std::make_shared<Rig>();
  if (undrivenFilter) rig->fx.fltFxDrive = 0.0f;
  return [rig, which](float* l, float* r) { rig->run(which, l, r); };
}

// The seven effects set to the work their LV2 peers do at the peers'
// defaults, for the turn-about rows of bench_fx_peers: the same stages,
// voices, bands, oversampling, feedback and stereo offset, and none of the
// extras a peer lacks (flutter, drive, barber pole, vibrato, tilt).
inline Block phaserAsPeer() {  // calf Phaser
  auto p = std::make_shared<vxnode::timefx::Phaser>();
  vxnode::timefx::PhaserSettings s;
  s.mix = 0.5f;
  s.stagesIndex = 2;  // six stages
  s.feedback = 0.5f;
  s.rateHz = 0.1f;
  s.stereo = 0.5f;  // right LFO half a cycle behind
  p->prepare(kRate);
  p->setSettings(s);
  p->reset();
  return [p](float* l, float* r) { p->process(l, r, kBlock); };
}

inline Block delayAsPeer() {  // calf Vintage Delay: 3 and 5 sixteenths at 120 bpm
  auto d = std::make_shared<vxnode::timefx::Delay>();
  vxnode::timefx::DelaySettings s;
  s.mix = 0.5f;
  s.feedback = 0.5f;
  s.timeMs = 375.0f;
  s.timeRightMs = 625.0f;
  s.rightMode = 6;
  d->setSettings(s);
  d->prepare(kRate, 8.0f);
  return [d](float* l, float* r) { d->process(l, r, kBlock); };
}

inline Block flangerAsPeer() {  // calf Flanger
  auto f = std::make_shared<vxnode::timefx::Flanger>();
  vxnode::timefx::FlangerSettings s;
  s.mix = 0.5f;
  s.feedback = 0.8f;
  s.rateHz = 0.1f;
  s.stereo = 0.25f;  // a quarter cycle
  f->setSettings(s);
  f->prepare(kRate);
  return [f](float* l, float* r) { f->process(l, r, kBlock); };
}

inline Block tremoloAsPeer() {  // calf Pulsator: sine, full depth, auto-pan at 2 Hz
  auto t = std::make_shared<vxnode::timefx::Tremolo>();
  t->prepare(kRate);
  t->mix = 1.0f;
  t->depth = 1.0f;
  t->stereo = 1.0f;
  t->rate = 2.0f;
  t->reset();
  return [t](float* l, float* r) { t->processBlock(l, r, kBlock); };
}

// The EQ's eight bands on at their default types (high-pass, low shelf, five
// bells, high shelf, low-pass) and 12 dB slopes, +-6 dB: what x42 fil4 runs
// with every section on and lsp's eight bells.
inline Block eqAsPeer() {
  auto rig = std::make_shared<Rig>();
  static constexpr int kDefaultType[8] = {4, 1, 0, 0, 0, 2, 3, 0};
  for (int b = 0; b < 8; ++b) {
    rig->fx.eqBandType[b] = kDefaultType[b];
    rig->fx.eqBandSlope[b] = 0;
  }
  rig->fx.eqTiltDb = 0.0f;
  rig->fx.eqAutoGain = 0;
  return [rig](float* l, float* r) { rig->run(Rig::kEq, l, r); };
}

inline Block distortionAsPeer() {  // calf Saturator: 2x, tone filter, no extra filter
  auto rig = std::make_shared<Rig>();
  rig->fx.distFilter = 0;
  return [rig](float* l, float* r) { rig->run(Rig::kDist, l, r); };
}

} // namespace benchfx
