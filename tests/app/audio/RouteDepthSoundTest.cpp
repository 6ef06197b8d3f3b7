// A matrix route heard end to end acts once at its depth: a route from a
// per-note source to a setting the voices apply in their own slots sounds
// as the setting's knob moved by depth x the source's value, not twice
// that, and a route the voices leave to the whole instrument still acts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/Corvalith.h"
#include "engine/core/ModIds.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kHeldNote = 57, kHighNote = 84, kGlideTo = 69;

iplug::IParam* paramNamed(Corvalith& plug, const char* name, int* index = nullptr) {
  for (int i = 0; i < plug.NParams(); ++i)
    if (std::strcmp(plug.GetParam(i)->GetName(), name) == 0) {
      if (index) *index = i;
      return plug.GetParam(i);
    }
  ADD_FAILURE() << "no parameter " << name;
  return nullptr;
}

void setNamed(Corvalith& plug, const char* name, double value) {
  int i = -1;
  if (iplug::IParam* p = paramNamed(plug, name, &i)) {
    p->Set(value);
    plug.OnParamChange(i);
  }
}

struct Route {
  std::uint8_t source;
  int dest; // global destination
  float depth;
  bool bipolarSwitch = false;
};

// One played phrase: a held note (or a legato step for glide) under a
// patch of plain knob settings and routes.
struct Take {
  std::vector<std::pair<const char*, double>> knobs;
  std::vector<Route> routes;
  int note = kHeldNote;
  bool glide = false;     // mono legato from the note to kGlideTo
  bool pressure = false;  // channel pressure 127 after the note
  bool wheel = false;     // mod wheel 127 before the note
  int fillerRoutes = 0;   // routes ahead that take the voices' slots and move nothing
};

testsupport::StereoBuffer play(const Take& t) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  setNamed(plug, "Volume", 3.0);
  setNamed(plug, "Sustain", 100.0);
  for (const auto& [name, value] : t.knobs) setNamed(plug, name, value);
  // Pairs of opposite routes to an unheard oscillator's level cancel.
  const auto unheard = static_cast<std::uint16_t>(vxnode::moddst::kOsc3Level);
  for (int i = 0; i < t.fillerRoutes; ++i)
    EXPECT_GE(plug.addExtraModSlot(vxnode::modsrc::kVelocity, unheard, i % 2 ? -0.001f : 0.001f), 0);
  for (const Route& x : t.routes) {
    const int i = plug.addExtraModSlot(x.source, static_cast<std::uint16_t>(x.dest), x.depth);
    EXPECT_GE(i, 0);
    if (x.bipolarSwitch) plug.setExtraModShaping(i, 1, 0.0f, 0);
  }
  if (t.wheel) r.controlChange(0, 1, 127);
  r.noteOn(0, t.note, 127);
  if (t.pressure) r.midi(64, 0xD0, 127, 0);
  if (t.glide) r.noteOn(static_cast<std::int64_t>(kRate / 2), kGlideTo, 127);
  return r.render(static_cast<std::int64_t>(kRate * 1.2));
}

// The difference of two takes against the second one's level, in dB, over
// the part where the setting shows (the whole take for times and glides).
double differenceDb(const testsupport::StereoBuffer& a, const testsupport::StereoBuffer& b, std::size_t from) {
  double diff = 0.0, ref = 0.0;
  for (std::size_t i = from; i < a.size() && i < b.size(); ++i) {
    const double dl = a.left[i] - b.left[i], dr = a.right[i] - b.right[i];
    diff += dl * dl + dr * dr;
    ref += static_cast<double>(b.left[i]) * b.left[i] + static_cast<double>(b.right[i]) * b.right[i];
  }
  return 10.0 * std::log10((diff + 1e-20) / (ref + 1e-20));
}

// The knob's value moved by `shift` in its normalised position.
double movedKnob(const char* name, double value, double shift) {
  testsupport::OfflineRender r(kRate, 64);
  iplug::IParam* p = paramNamed(r.plug(), name);
  if (!p) return value;
  return p->FromNormalized(std::clamp(p->ToNormalized(value) + shift, 0.0, 1.0));
}

struct Case {
  const char* label;
  std::uint8_t source;
  int voiceDest;
  float depth;
  double sourceValue; // what the source reads on the played note
  const char* knob;   // the setting the route moves
  double knobValue;
  std::vector<std::pair<const char*, double>> patch; // besides the knob
  Take shape;         // note, glide, pressure, wheel
  std::size_t from;   // first sample compared
  bool bipolarSwitch = false; // the route's bipolar switch
};

// The level knob's law: the offset moves the square root of level / 10.
double levelMoved(double level, double shift) {
  const double c = std::clamp(std::sqrt(level / 10.0) + shift, 0.0, 1.0);
  return 10.0 * c * c;
}

// Each route against the knob moved once and twice by depth x value: the
// take with the route matches the once-moved knob, and the twice-moved knob
// differs far more, so a route applied twice cannot pass.
TEST(RouteDepthSound, EachRouteActsOnceAtItsDepth) {
  using namespace vxnode;
  const std::size_t held = static_cast<std::size_t>(kRate * 0.5);
  Take plainNote;
  Take atHigh;
  atHigh.note = kHighNote;
  Take pressed;
  pressed.pressure = true;
  Take wheeled;
  wheeled.wheel = true;
  Take gliding;
  gliding.glide = true;
  const double keyValue = (kHighNote - 60) / 67.0;
  const std::vector<std::pair<const char*, double>> none;
  const std::vector<std::pair<const char*, double>> tremolo = {{"LFO Rate", 3.0}};
  const std::vector<std::pair<const char*, double>> mono = {{"Voice Mode", 2.0}};
  // Four copies start at phases the random amount blends in.
  const std::vector<std::pair<const char*, double>> unison = {{"Unison", 4.0}};
  // A bipolar macro at 0.75 reads +0.5; the route's bipolar switch leaves it so.
  const std::vector<std::pair<const char*, double>> bipolarMacro = {{"Energy", 0.75}, {"Macro 1 Bipolar", 1.0}};
  const Case cases[] = {
      {"ENV1 -> OSC1 Level", modsrc::kEnv1, voicedst::kOscLevel[0], -0.3f, 1.0, "OSC1 Level", 7.0, none, plainNote, held},
      {"velocity -> OSC1 Level", modsrc::kVelocity, voicedst::kOscLevel[0], -0.3f, 1.0, "OSC1 Level", 7.0, none, plainNote, held},
      {"velocity -> OSC1 Level up", modsrc::kVelocity, voicedst::kOscLevel[0], 0.3f, 1.0, "OSC1 Level", 2.0, none, plainNote, held},
      {"keytrack -> OSC1 Level", modsrc::kKeytrack, voicedst::kOscLevel[0], -0.3f, keyValue, "OSC1 Level", 7.0, none, atHigh, held},
      {"aftertouch -> OSC1 Level", modsrc::kAftertouch, voicedst::kOscLevel[0], -0.3f, 1.0, "OSC1 Level", 7.0, none, pressed, held},
      {"mod wheel -> OSC1 Level", modsrc::kModWheel, voicedst::kOscLevel[0], -0.3f, 1.0, "OSC1 Level", 7.0, none, wheeled, held},
      {"velocity -> OSC1 Pan", modsrc::kVelocity, voicedst::kOscPan[0], 0.2f, 1.0, "OSC1 Pan", 0.0, none, plainNote, held},
      {"velocity -> OSC1 WT Pos", modsrc::kVelocity, voicedst::kOscWavetablePosition[0], 0.3f, 1.0, "OSC1 WT Pos", 0.1, none, plainNote, held},
      {"velocity -> Attack", modsrc::kVelocity, voicedst::kEnv1Attack, 0.1f, 1.0, "Attack", 200.0, none, plainNote, 0},
      {"velocity -> LFO1 Depth", modsrc::kVelocity, voicedst::kLfo1Depth, 0.3f, 1.0, "LFO Depth", 0.4, tremolo, plainNote, held},
      {"velocity -> OSC1 Glide", modsrc::kVelocity, voicedst::kOsc1Glide, 0.1f, 1.0, "OSC1 Glide", 100.0, mono, gliding, held},
      {"bipolar macro -> OSC1 Level", modsrc::kMacro1, voicedst::kOscLevel[0], -0.3f, 0.5, "OSC1 Level", 7.0, bipolarMacro, plainNote, held, true},
      {"velocity -> OSC1 RndPh", modsrc::kVelocity, voicedst::kOscRandomPhase[0], 0.3f, 1.0, "OSC1 RndPh", 0.2, unison, plainNote, held},
      {"velocity -> Random Phase", modsrc::kVelocity, voicedst::kGlobalRandomPhase, 0.3f, 1.0, "Random Phase", 0.2, unison, plainNote, held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool level = std::strcmp(c.knob, "OSC1 Level") == 0;
    const double shift = c.depth * c.sourceValue;
    auto moved = [&](double k) { return level ? levelMoved(c.knobValue, k * shift) : movedKnob(c.knob, c.knobValue, k * shift); };
    Take base = c.shape;
    base.knobs = c.patch;
    // the LFO swings the oscillator's level, in the voices
    if (std::strcmp(c.knob, "LFO Depth") == 0)
      base.routes.push_back({modsrc::kLfo1, globalDestOfVoiceDest(voicedst::kOscLevel[0]), -0.4f});
    Take routed = base, once = base, twice = base;
    routed.knobs.emplace_back(c.knob, c.knobValue);
    routed.routes.push_back({c.source, globalDestOfVoiceDest(c.voiceDest), c.depth, c.bipolarSwitch});
    once.knobs.emplace_back(c.knob, moved(1.0));
    twice.knobs.emplace_back(c.knob, moved(2.0));
    const testsupport::StereoBuffer onceOut = play(once), twiceOut = play(twice), routedOut = play(routed);
    const double apart = differenceDb(twiceOut, onceOut, c.from);
    const double off = differenceDb(routedOut, onceOut, c.from);
    // the case tells once from twice at all
    EXPECT_GT(apart, -30.0);
    EXPECT_LT(off, apart - 15.0) << "once-moved " << moved(1.0) << ", twice " << moved(2.0);
  }
}

// The level of the held note in dB.
double levelDb(const testsupport::StereoBuffer& out) {
  const auto half = static_cast<std::size_t>(kRate / 2);
  return 20.0 * std::log10(testsupport::rms(out.left, half, 2 * half) + 1e-12);
}

// A route past the voices' slots is left to the whole instrument, which
// still applies it once: the wheel lowers OSC 1 by its depth behind 96
// routes that take every slot.
TEST(RouteDepthSound, ARoutePastTheVoiceSlotsStillActsOnce) {
  using namespace vxnode;
  Take plain;
  plain.wheel = true;
  plain.fillerRoutes = kVoiceSlots;
  Take routed = plain;
  routed.routes.push_back({modsrc::kModWheel, moddst::kOsc1Level, -0.3f});
  const double s = std::sqrt(0.7);
  EXPECT_NEAR(levelDb(play(routed)) - levelDb(play(plain)), 40.0 * std::log10((s - 0.3) / s), 0.3);
}

} // namespace
