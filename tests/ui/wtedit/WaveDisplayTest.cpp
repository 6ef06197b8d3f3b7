#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "engine/library/WavetableBank.h"
#include "engine/osc/WaveWarp.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/PlayingEditor.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "support/TestWav.h"
#include "ui/voice/VoiceRules.h"
#include "ui/mod/ModParamMap.h"
#include "ui/voice/VoicePage.h"
#include "ui/wtedit/OscPreview.h"
#include "ui/wtedit/OscUsage.h"
#include "ui/wtedit/VXWaveDisplay.h"
#include "ui/wtedit/WaveDisplayParams.h"
#include "wavetable/WtFiles.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;
using testsupport::RunScript;

namespace {

constexpr float kTwoPi = 6.2831855f;

VXWaveDisplay* DisplayOf(IGraphics& g, int osc) {
  for (int i = 0; i < g.NControls(); ++i)
    if (auto* w = dynamic_cast<VXWaveDisplay*>(g.GetControl(i)); w && w->oscIndex == osc) return w;
  return nullptr;
}

void Set(Corvalith& plug, int param, double plain) { plug.GetParam(param)->Set(plain); }

constexpr int kView3D = 1201;

// Puts a table whose frame k holds only harmonic k + 1 on the oscillator.
void LoadHarmonicTable(OpenEditor& ed, int osc, int count) {
  std::vector<vxnode::Wavetable::Frame> frames(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    for (std::size_t i = 0; i < frames[0].size(); ++i)
      frames[static_cast<std::size_t>(k)][i] = std::sin((k + 1) * kTwoPi * static_cast<float>(i) / 2048.0f);
  const std::string path = ed.dir.path() + "/harmonics.wt";
  std::ofstream(path, std::ios::binary) << vxwav::wtBytes(frames);
  EXPECT_EQ(vxvoice::loadOneFile(*ed.plug, osc, path), "");
}

void Redraw(IGraphics& g, VXWaveDisplay& d) {
  d.SetDirty(false);
  g.Draw();
}

std::vector<std::uint32_t> Pixels(IGraphics& g, const IRECT& r) { return testsupport::FrameArea(g, r); }

// The largest channel difference between two pictures of one area.
int MaxDiff(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int sh = 0; sh < 24; sh += 8)
      worst = std::max(worst, std::abs(static_cast<int>((a[i] >> sh) & 0xFF) - static_cast<int>((b[i] >> sh) & 0xFF)));
  return worst;
}

// Normalised correlation of a cycle with sin(h x) over the points given.
double CorrelationWithHarmonic(const std::vector<float>& v, int h, int period) {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double ref = std::sin(h * kTwoPi * static_cast<double>(i) / period);
    xy += v[i] * ref;
    xx += v[i] * v[i];
    yy += ref * ref;
  }
  return xx > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

} // namespace

// ---- built-in shapes -------------------------------------------------------------------------------------

TEST(WaveDisplayShapes, BuiltInShapesHaveTheirValuesAndBounds) {
  struct Case {
    int shape;
    float phase;
    float value;
  };
  const Case cases[] = {{0, 0.25f, 1.0f},    {1, 0.5f, 0.0f},  {1, 0.75f, -1.0f}, {1, 0.125f, 0.5f},
                        {4, 0.5f, 0.75f},    {4, 0.0f, -0.25f}, {5, 0.0f, 0.0f},   {18, 0.0f, 0.0f},
                        {22, 0.3f, 0.0f},    {23, 0.3f, 0.0f}, {-1, 0.3f, 0.0f},  {2047, 0.3f, 0.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(VXWaveDisplay::SampleWave(c.shape, c.phase), c.value, 0.06f) << "shape " << c.shape << " at " << c.phase;
  for (int i = 0; i < 1000; ++i) {
    const float t = static_cast<float>(i) / 1000.0f;
    EXPECT_EQ(VXWaveDisplay::SampleWave(2, t), VXWaveDisplay::SampleWave(21, t));
    const float fold = VXWaveDisplay::SampleWave(12, t);
    EXPECT_TRUE(fold >= -1.0f && fold <= 1.0f) << t;
    const float steps = VXWaveDisplay::SampleWave(16, t) / 0.125f;
    EXPECT_EQ(steps, std::round(steps)) << t;
    const float noise = VXWaveDisplay::SampleWave(20, t);
    EXPECT_EQ(noise, VXWaveDisplay::SampleWave(20, t));
    EXPECT_TRUE(noise >= -1.0f && noise < 1.0f);
  }
  // The saw rises through zero at mid-cycle and the square sits near +1 in its first half.
  EXPECT_NEAR(VXWaveDisplay::SampleWave(2, 0.5f), 0.0f, 1e-4f);
  EXPECT_NEAR(VXWaveDisplay::SampleWave(2, 0.25f), -0.5f, 0.02f);
  EXPECT_NEAR(VXWaveDisplay::SampleWave(3, 0.25f), 1.0f, 0.05f);
  EXPECT_NEAR(VXWaveDisplay::SampleWave(3, 0.75f), -1.0f, 0.05f);
}

// ---- preview frames --------------------------------------------------------------------------------------

// A table whose frame k holds only harmonic k + 1: the display's feed shows
// that harmonic's cycle at each frame's position.
TEST(WaveDisplayPreview, EachPositionShowsItsFramesHarmonic) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  constexpr int kFrames = 4;
  LoadHarmonicTable(ed, 0, kFrames);
  ASSERT_EQ(plug.displayFrameCount(0, 1), kFrames);
  for (int k = 0; k < kFrames; ++k) {
    std::vector<float> cycle(512);
    vxOscPreviewFeed(plug, 0, static_cast<float>(k) / (kFrames - 1), cycle.data(), 512);
    for (int h = 1; h <= kFrames; ++h) {
      const double c = CorrelationWithHarmonic(cycle, h, 512);
      if (h == k + 1)
        EXPECT_GT(c, 0.99) << "frame " << k;
      else
        EXPECT_LT(std::fabs(c), 0.05) << "frame " << k << " harmonic " << h;
    }
  }
}

// The other oscillators bend the preview: nothing while they are off or
// their amounts are nil, ring modulation scales by 1 + amount x modulator
// (a modulator at -1 silences that point), and frequency modulation moves
// the read point by amount x modulator cycles.
TEST(WaveDisplayPreview, CrossModulationBendsThePreviewCycle) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  constexpr int kCount = 256;
  Set(plug, 1, 2);  // the target: a saw
  Set(plug, 60, 0); // the modulator: a sine, without a spectral morph of its own
  Set(plug, 20, 0);
  std::vector<float> plain(kCount), modulator(kCount), bent(kCount);
  plug.fillFrameForDisplay(0, 1, 0.0f, plain.data(), kCount);
  plug.fillFrameForDisplay(1, 60, static_cast<float>(plug.GetParam(212)->GetNormalized()), modulator.data(), kCount);

  const auto preview = [&] {
    bent = plain;
    vxApplyOscPreviewCross(&plug, 0, bent.data(), kCount);
  };
  Set(plug, 1338, 0);
  Set(plug, 115, 1.0);
  preview();
  EXPECT_EQ(bent, plain) << "a switched-off modulator";

  Set(plug, 1338, 1);
  preview();
  for (int j = 0; j < kCount; ++j) EXPECT_NEAR(bent[j], plain[j] * (1.0f + modulator[j]), 1e-5f) << j;
  const int trough = static_cast<int>(0.75f * (kCount - 1));
  EXPECT_NEAR(modulator[trough], -1.0f, 0.01f);
  EXPECT_NEAR(bent[trough], 0.0f, 0.02f);

  Set(plug, 115, 0.0);
  Set(plug, 171, 0.25);
  preview();
  for (int j = 0; j < kCount; ++j) {
    float p = static_cast<float>(j) / kCount + 0.25f * modulator[j];
    p -= std::floor(p);
    const float x = p * (kCount - 1);
    const int i = static_cast<int>(x);
    const float e = x - static_cast<float>(i);
    EXPECT_NEAR(bent[j], (1.0f - e) * plain[i] + e * plain[(i + 1) % kCount], 1e-5f) << j;
  }
  EXPECT_NE(bent, plain);

  // The modulator's own warp bends it first, with the warp's gain: a
  // windowing warp quiets the ring modulation where its window closes.
  Set(plug, 171, 0.0);
  Set(plug, 115, 1.0);
  Set(plug, vxwavedisp::kWarpType[1][0], 9);
  Set(plug, vxwavedisp::kWarpAmt[1][0], 0.5);
  preview();
  vxnode::WaveWarp w;
  w.stage[0].type = 9;
  w.stage[0].amount = 0.5f;
  w.version = 1;
  for (int j = 0; j < kCount; ++j) {
    const float ph = static_cast<float>(j) / kCount;
    float u = w.warpAt(ph, 1.0f);
    u -= std::floor(u);
    const float x = u * (kCount - 1);
    const int i = static_cast<int>(x);
    const float e = x - static_cast<float>(i);
    const float m = ((1.0f - e) * modulator[i] + e * modulator[(i + 1) % kCount]) * w.gainAt(ph, 1.0f);
    EXPECT_NEAR(bent[j], plain[j] * (1.0f + m), 1e-4f) << j;
  }
  Set(plug, vxwavedisp::kWarpAmt[1][0], 0.0);

  // A modulator's spectral morph of the power kinds keeps every point a
  // number, the cycle's zero crossings too.
  for (int type : {1, 5}) {
    Set(plug, vxwavedisp::kMorphType[1], type);
    Set(plug, vxwavedisp::kMorphAmt[1], 0.5);
    preview();
    for (int j = 0; j < kCount; ++j) ASSERT_TRUE(std::isfinite(bent[j])) << "morph " << type << " at " << j;
  }
}

// OSC 2 ring-modulates OSC 1 with a stack of samples whose position the mod
// wheel moves: OSC 1's preview bends by the entry the moved position plays,
// and redraws when only that movement changes.
TEST(WaveDisplayPreview, ACarrierFollowsItsModulatorsMovingStack) {
  testsupport::PlayingEditor ed;
  testsupport::OfflineRender& render = ed.render;
  Corvalith& plug = *ed.plug;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  constexpr int kN = 300, kCount = 256;
  std::vector<float> up(kN), down(kN), bump(kN);
  for (int i = 0; i < kN; ++i) {
    const float x = static_cast<float>(i) / (kN - 1);
    up[static_cast<std::size_t>(i)] = x;
    down[static_cast<std::size_t>(i)] = -x;
    bump[static_cast<std::size_t>(i)] = std::sin(3.14159265f * x);
  }
  const std::string dir = ed.dir.path();
  plug.loadOscWavStack(1, {testsupport::writeWav(dir + "/up.wav", up), testsupport::writeWav(dir + "/down.wav", down),
                           testsupport::writeWav(dir + "/bump.wav", bump)},
                       false);
  for (int i = 0; i < 2000 && plug.loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  plug.OnIdle();
  ASSERT_EQ(plug.oscContent().stackCount(1), 3);
  Set(plug, 1, 2);                         // the carrier: a saw
  Set(plug, vxwavedisp::kSourceParam[1], 1); // the modulator plays its samples
  Set(plug, vxwavedisp::kPosParam[1], 0.0);
  Set(plug, 1338, 1);
  Set(plug, 115, 1.0);
  for (int p : {1, vxwavedisp::kSourceParam[1], vxwavedisp::kPosParam[1], 1338, 115}) plug.OnParamChange(p);
  constexpr std::uint8_t kModWheel = 8;
  ASSERT_GE(plug.addExtraModSlot(kModWheel, static_cast<std::uint16_t>(vxmoddrag::paramToModDest(vxwavedisp::kPosParam[1])), 1.0f), 0);
  render.noteOn(render.position(), 60);
  render.skip(4800);

  std::vector<float> plain(kCount);
  plug.fillFrameForDisplay(0, 1, 0.0f, plain.data(), kCount);
  const auto preview = [&] {
    std::vector<float> bent = plain;
    vxApplyOscPreviewCross(&plug, 0, bent.data(), kCount);
    return bent;
  };
  const auto knob = [&](double at) {
    Set(plug, vxwavedisp::kPosParam[1], at);
    plug.OnParamChange(vxwavedisp::kPosParam[1]);
  };
  const auto wheel = [&](int value) {
    render.controlChange(render.position(), 1, value);
    render.skip(48000); // the wheel's smoothing settles
  };
  wheel(0);
  const std::vector<float> still = preview();
  // The wheel moves the position as far as the knob at `same` would.
  const struct {
    int wheel;
    double same;
  } cases[] = {{127, 1.0}, {64, 0.5}};
  for (const auto& c : cases) {
    for (int i = 0; i < 8 && d->IsDirty(); ++i) Redraw(g, *d);
    wheel(c.wheel);
    bool asked = false;
    for (int i = 0; i < 4 && !asked; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(35)); // live redraws come at most once per 33 ms
      for (int k = 0; k <= VXChangeGate::kEveryAsks && !asked; ++k) asked = d->IsDirty();
    }
    EXPECT_TRUE(asked) << "wheel " << c.wheel;
    const std::vector<float> moved = preview();
    EXPECT_NE(moved, still) << "wheel " << c.wheel;
    wheel(0);
    knob(c.same);
    EXPECT_EQ(moved, preview()) << "wheel " << c.wheel;
    knob(0.0);
  }
}

// ---- usage badges ----------------------------------------------------------------------------------------

TEST(WaveDisplayUsage, RolesAndVeilsFollowTheCrossModulation) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  const VXWaveDisplay* display = DisplayOf(*ed.g, 0);
  ASSERT_NE(display, nullptr);
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> params; // over: all on, levels 0, no cross amounts
    const char* badge[3];
    bool used[3];
  };
  const Case cases[] = {
      {"FM 2>1 into an audible oscillator 1", {{66, 0.7}, {171, 0.3}}, {"", "FM>1", ""}, {true, true, false}},
      {"a chain 1>2>3", {{68, 0.7}, {114, 0.4}, {172, 0.4}}, {"FM>2", "FM>3", ""}, {true, true, true}},
      {"ring modulation needs both on, not audible", {{115, 0.5}}, {"RMx2", "RMx1", ""}, {true, true, false}},
      {"sync from an audible oscillator 3", {{68, 0.7}, {759, 1.0}}, {"SYNC", "", ""}, {true, false, true}},
      {"FM from a switched-off oscillator", {{66, 0.7}, {1338, 0.0}, {171, 0.3}}, {"", "", ""}, {true, false, false}},
  };
  constexpr int kReset[] = {66, 61, 68, 114, 115, 170, 171, 172, 173, 174, 175, 176, 758, 759};
  for (const Case& c : cases) {
    for (int p : kReset) Set(plug, p, 0.0);
    for (int p : {1337, 1338, 1339}) Set(plug, p, 1.0);
    for (const auto& [p, v] : c.params) Set(plug, p, v);
    const vxoscuse::Usage u = vxoscuse::compute(display);
    for (int o = 0; o < 3; ++o) {
      EXPECT_EQ(vxoscuse::badge(u, o), c.badge[o]) << c.what << ", oscillator " << o + 1;
      EXPECT_EQ(u.used[o], c.used[o]) << c.what << ", oscillator " << o + 1;
    }
  }
  // A silent oscillator whose level is modulated counts as audible.
  for (int p : kReset) Set(plug, p, 0.0);
  Set(plug, 1338, 1.0);
  EXPECT_FALSE(vxoscuse::compute(display).used[1]);
  plug.dsp().params().gmod.modAbs[vxmoddrag::paramToModDest(61)] = 0.3f;
  plug.dsp().publishEditorReadings();
  EXPECT_TRUE(vxoscuse::compute(display).used[1]);
  vxoscuse::Usage u;
  u.fmTo[0] = 6;
  u.rmWith[0] = 4;
  u.sync = true;
  EXPECT_EQ(vxoscuse::badge(u, 0), "FM>23  RMx3  SYNC");
}

// On the display itself: oscillator 2, on but silent and in no role, lies
// under a dark veil; once it frequency-modulates the audible oscillator 1 the
// veil lifts and its corner box names the role.
TEST(WaveDisplayUsage, TheDisplayVeilsAnUnusedOscillatorAndBoxesItsRole) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 1);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->onParam, 1338);
  constexpr int kReset[] = {66, 61, 68, 114, 115, 170, 171, 172, 173, 174, 175, 176, 758, 759};
  for (int p : kReset) Set(plug, p, 0.0);
  for (int p : {1337, 1338, 1339}) Set(plug, p, 1.0);
  Set(plug, 66, 0.7);
  const IRECT& r = d->GetRECT();
  struct Shown {
    int brightest = 0; // the brightest channel below the corner box: the trace
    std::vector<ITextRecord> texts;
  };
  const auto shown = [&] {
    Shown s;
    std::vector<ITextRecord> records;
    g.SetTextRecorder(&records);
    Redraw(g, *d);
    g.SetTextRecorder(nullptr);
    for (const ITextRecord& t : records)
      if (t.control == d) s.texts.push_back(t);
    const std::vector<std::uint32_t> px = Pixels(g, IRECT(r.L + 4, r.T + 45, r.R - 4, r.B - 4));
    for (std::uint32_t w : px)
      for (int shift : {0, 8, 16}) s.brightest = std::max(s.brightest, static_cast<int>((w >> shift) & 0xFF));
    return s;
  };
  const auto badge = [](const Shown& s) -> const ITextRecord* {
    for (const ITextRecord& t : s.texts)
      if (t.text == "FM>1") return &t;
    return nullptr;
  };
  const Shown silent = shown();
  EXPECT_EQ(badge(silent), nullptr);
  Set(plug, 171, 0.3);
  const Shown modulating = shown();
  EXPECT_LT(silent.brightest, modulating.brightest / 2) << "veiled while unused";
  const ITextRecord* box = badge(modulating);
  ASSERT_NE(box, nullptr) << "the role's box";
  EXPECT_FLOAT_EQ(box->bounds.R, r.R - 7);
  EXPECT_FLOAT_EQ(box->bounds.T, r.T + 24);
  EXPECT_FLOAT_EQ(box->bounds.B, r.T + 39);
  EXPECT_NEAR(box->bounds.L, r.R - 19 - box->box.W(), 1.0f) << "as wide as its text and 12 more";
}

// A new role is noticed by the display's redraw poll even when it changes
// nothing else (oscillator 1 was in use already): the editor's frames draw its
// badge without waiting for some other redraw (quiet frames draw nothing).
TEST(WaveDisplayUsage, ANewRoleAsksForARedrawAndShowsItsBadge) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  struct Case {
    const char* what;
    int param;
    double value;
    const char* badge;
  };
  const Case cases[] = {
      {"hard sync from oscillator 3", 759, 1.0, "SYNC"},
      {"ring modulation with oscillator 3", 175, 0.5, "RMx3"},
      {"frequency modulation of oscillator 3", 170, 0.4, "FM>3"},
  };
  constexpr int kReset[] = {66, 61, 68, 114, 115, 170, 171, 172, 173, 174, 175, 176, 758, 759};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int p : kReset) Set(plug, p, 0.0);
    for (int p : {1337, 1338, 1339}) Set(plug, p, 1.0);
    Set(plug, 66, 0.7);
    Set(plug, 68, 0.7);
    // Redrawn whenever it asks, until it stays quiet.
    int quiet = 0;
    for (int i = 0; i < 100 && quiet < 2 * VXChangeGate::kEveryAsks; ++i) {
      if (d->IsDirty()) {
        Redraw(g, *d);
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    ASSERT_EQ(quiet, 2 * VXChangeGate::kEveryAsks) << "quiet before the change";
    Set(plug, c.param, c.value);
    // The editor's own frames, which draw what asks to be drawn.
    std::vector<ITextRecord> records;
    g.SetTextRecorder(&records);
    RunScript(plug, ed.dir.path(), "WAIT " + std::to_string(2 * VXChangeGate::kEveryAsks) + "\n");
    g.SetTextRecorder(nullptr);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const ITextRecord& t) { return t.control == d && t.text == c.badge; }))
        << c.badge;
  }
}

// ---- live modulation shadow -------------------------------------------------------------------------------

// LFO 1 routed to OSC 1's table position while a note sounds: at two
// moments the display shows the modulated position, and its shadow has
// picked that destination and source and holds the engine's newest offset.
TEST(WaveDisplayShadow, FollowsAnLfoOnTheTablePositionWhileANoteSounds) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  plug.SetSampleRate(48000.0);
  plug.SetBlockSize(64);
  plug.OnReset();
  const int dest = vxmoddrag::paramToModDest(211);
  ASSERT_GT(dest, 0);
  Set(plug, 211, 0.5);
  Set(plug, 28, 4.0); // LFO 1 rate, fast enough to move between the two reports
  plug.addExtraModSlot(1, static_cast<std::uint16_t>(dest), 0.5f);
  const auto perStep = [&] {
    for (int i = 0; i < 8; ++i) testsupport::EditorAudioBlock(plug);
    // Live redraws come at most once per 33 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
  };
  const std::vector<std::string> log =
      RunScript(plug, ed.dir.path(), "NOTEON 60 100\nWAIT 8\nWAVEREP 0\nWAIT 6\nWAVEREP 0\n", perStep);
  struct Report {
    float pos = -1, newest = 0, live = 0, scale = 0;
    int dest = 0, source = 0, points = 0;
  };
  std::vector<Report> reports;
  for (const std::string& line : log) {
    Report r;
    if (std::sscanf(line.c_str(), "WAVE osc=0 pos=%f dest=%d source=%d points=%d newest=%f live=%f scale=%f", &r.pos,
                    &r.dest, &r.source, &r.points, &r.newest, &r.live, &r.scale) == 7)
      reports.push_back(r);
  }
  ASSERT_EQ(reports.size(), 2u) << (log.empty() ? "" : log.back());
  for (const Report& r : reports) {
    EXPECT_EQ(r.dest, dest);
    EXPECT_EQ(r.source, 1);
    EXPECT_GE(r.points, 4);
    EXPECT_NEAR(r.newest, r.live, 1e-4f);
    EXPECT_NEAR(r.pos, std::clamp(0.5f + r.live, 0.0f, 1.0f), 1e-3f);
    EXPECT_LE(std::fabs(r.newest), 0.5f + 1e-4f);
    EXPECT_NEAR(r.scale, 0.5f, 1e-3f);
  }
  EXPECT_GT(reports[1].points, reports[0].points);
  EXPECT_GT(std::fabs(reports[1].newest - reports[0].newest), 0.01f);
}

// ---- pictures --------------------------------------------------------------------------------------------

// OSC 1's panel with its factory table, in two themes, against the stored pictures.
TEST(WaveDisplayPicture, OscillatorPanelMatchesItsReferenceInTwoThemes) {
  for (int theme : {0, 1}) {
    OpenEditor ed(false);
    vxprefs::setTheme(theme);
    ed.Open();
    Set(*ed.plug, 1, 70);
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    const IRECT card = vxlayout::voicePage(*ed.g)->GetChild(0)->GetRECT();
    testsupport::ExpectMatchesReference(*ed.g, card, "wtedit", "osc_panel_theme" + std::to_string(theme) + ".png");
  }
}

// OSC 1's panel with its factory table in the 3-D view, in two themes.
TEST(WaveDisplayPicture, ThreeDViewMatchesItsReferenceInTwoThemes) {
  for (int theme : {0, 1}) {
    OpenEditor ed(false);
    vxprefs::setTheme(theme);
    ed.Open();
    LoadHarmonicTable(ed, 0, 8);
    Set(*ed.plug, kView3D, 1.0);
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    const IRECT card = vxlayout::voicePage(*ed.g)->GetChild(0)->GetRECT();
    testsupport::ExpectMatchesReference(*ed.g, card, "wtedit", "osc_panel_3d_theme" + std::to_string(theme) + ".png");
  }
}

// The 3-D view: a single-frame wave stays flat; a table's landscape turns with
// a drag, comes back with a double click and marks the frame at the table
// position, and a redraw with nothing changed copies the kept landscape.
TEST(WaveDisplay3D, LandscapeFollowsCameraAndPositionAndIsKeptOtherwise) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  Set(*ed.plug, 1, 0);
  Set(*ed.plug, kView3D, 1.0);
  Redraw(g, *d);
  EXPECT_EQ(d->shape3D.renders(), 0) << "a single-frame wave has no landscape";

  LoadHarmonicTable(ed, 0, 8);
  Redraw(g, *d);
  ASSERT_TRUE(d->view3D && d->morphable);
  ASSERT_EQ(d->shape3D.renders(), 1);
  const std::vector<std::uint32_t> rest = Pixels(g, d->GetRECT());
  Redraw(g, *d);
  EXPECT_EQ(d->shape3D.renders(), 1);
  EXPECT_EQ(MaxDiff(Pixels(g, d->GetRECT()), rest), 0);

  const IMouseMod left(true);
  const float x = d->GetRECT().MW(), y = d->GetRECT().MH();
  g.OnMouseDown({{x, y, 0.0f, 0.0f, left}});
  g.OnMouseDrag({{x + 40.0f, y + 10.0f, 40.0f, 10.0f, left}});
  g.OnMouseUp({{x + 40.0f, y + 10.0f, 0.0f, 0.0f, left}});
  Redraw(g, *d);
  EXPECT_EQ(d->shape3D.renders(), 2);
  EXPECT_GT(MaxDiff(Pixels(g, d->GetRECT()), rest), 64) << "the drag turns the landscape";

  g.OnMouseDblClick(x, y, left);
  Redraw(g, *d);
  EXPECT_LE(MaxDiff(Pixels(g, d->GetRECT()), rest), 2) << "a double click puts the camera back";

  Set(*ed.plug, 211, 0.8);
  Redraw(g, *d);
  EXPECT_GT(MaxDiff(Pixels(g, d->GetRECT()), rest), 64) << "the marked frame follows the table position";

  // The frames are kept between redraws, and made again for a new table, shaper or morph.
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"a new table", [&] { LoadHarmonicTable(ed, 0, 4); }},
      {"the shaper", [&] { Set(*ed.plug, vxwavedisp::kShapeType[0], 1), Set(*ed.plug, vxwavedisp::kShapeAmt[0], 0.9); }},
      {"the morph amount", [&] { Set(*ed.plug, vxwavedisp::kMorphType[0], 2), Set(*ed.plug, vxwavedisp::kMorphAmt[0], 0.7); }},
  };
  for (const Change& c : changes) {
    Redraw(g, *d);
    const int renders = d->shape3D.renders();
    const std::vector<std::uint32_t> before = Pixels(g, d->GetRECT());
    c.make();
    Redraw(g, *d);
    EXPECT_EQ(d->shape3D.renders(), renders + 1) << c.what;
    EXPECT_GT(MaxDiff(Pixels(g, d->GetRECT()), before), 32) << c.what;
  }
}

// An oscillator's "WT Pos" slider greys out while its wave has nothing to
// scan and comes back when a table is loaded, each oscillator on its own.
TEST(WaveDisplayPosition, TheSliderDimsWhileTheWaveCannotBeScanned) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = vxlayout::voicePage(g);
  ASSERT_NE(page, nullptr);
  constexpr int kWave[3] = {1, 60, 67};
  for (int osc = 0; osc < 3; ++osc) {
    SCOPED_TRACE(osc);
    VXWaveDisplay* d = DisplayOf(g, osc);
    IControl* slider = page->GetChild(97 + osc);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(slider->GetParamIdx(), 211 + osc);
    Set(*ed.plug, kWave[osc], 0);
    Redraw(g, *d);
    EXPECT_TRUE(slider->IsDisabled()) << "a single-frame wave";
    LoadHarmonicTable(ed, osc, 8);
    Redraw(g, *d);
    EXPECT_FALSE(slider->IsDisabled()) << "a table of eight frames";
    for (int other = 0; other < osc; ++other) EXPECT_FALSE(page->GetChild(97 + other)->IsDisabled()) << other;
    Set(*ed.plug, kWave[osc], 0);
    Redraw(g, *d);
    EXPECT_TRUE(slider->IsDisabled()) << "back to a single frame";
    LoadHarmonicTable(ed, osc, 8);
    Redraw(g, *d);
  }
}

// Granular grains as dots: each where it reads in the region and as high as
// its spread; a change of the grain count asks for a redraw.
TEST(WaveDisplayGrains, DotsSitWhereTheGrainsReadAndFollowTheirCount) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  constexpr int kGranMix1 = 27;
  Set(*ed.plug, kGranMix1, 0.5);
  std::vector<VXWaveDisplay::Grain> live;
  d->grainFeed = [&live](int osc, VXWaveDisplay::Grain* out, int max) {
    if (osc != 0) return 0;
    for (int i = 0; out && i < max && i < static_cast<int>(live.size()); ++i) out[i] = live[static_cast<std::size_t>(i)];
    return static_cast<int>(live.size());
  };
  Redraw(g, *d);
  for (int i = 0; i < 4 && d->IsDirty(); ++i) g.Draw();
  const std::vector<std::uint32_t> none = Pixels(g, d->GetRECT());
  EXPECT_FALSE(d->IsDirty() || d->IsDirty());

  // Fed here without a render, which would make the display ask at once:
  // it still asks within the few frames its quiet gate waits at most.
  live = {{0.25f, 0.5f, 0.5f}, {0.75f, 0.5f, -0.5f}};
  bool asked = false;
  for (int i = 0; i <= VXChangeGate::kEveryAsks && !asked; ++i) asked = d->IsDirty();
  EXPECT_TRUE(asked);
  Redraw(g, *d);
  const IRECT& r = d->GetRECT();
  const std::vector<std::uint32_t> dots = Pixels(g, r);
  const int w = static_cast<int>(r.R) - static_cast<int>(r.L);
  auto at = [&](const std::vector<std::uint32_t>& p, float x, float y) {
    return p[static_cast<std::size_t>((static_cast<int>(y) - static_cast<int>(r.T)) * w + static_cast<int>(x) - static_cast<int>(r.L))];
  };
  for (const VXWaveDisplay::Grain& gr : live) {
    const float x = r.L + 8.0f + (r.W() - 16.0f) * gr.read, y = r.MH() + 0.3f * r.H() * gr.spread;
    EXPECT_GT(MaxDiff({at(dots, x, y)}, {at(none, x, y)}), 40) << gr.read;
    // Nothing lands at the mirrored height.
    const float ym = r.MH() - 0.3f * r.H() * gr.spread;
    EXPECT_LE(MaxDiff({at(dots, x, ym)}, {at(none, x, ym)}), 8) << gr.read;
  }
}

// The VOICE page's display is joined to the engine's grains: nothing before
// a note, the live grains of a held granular note (each reading inside its
// region), a count that keeps moving while they play, and the dots drawn.
TEST(WaveDisplayGrains, TheDotsAreTheEnginesGrainsOfAHeldNote) {
  testsupport::PlayingEditor ed;
  testsupport::OfflineRender& render = ed.render;
  Corvalith& plug = *ed.plug;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->grainFeed);
  constexpr int kGranMix1 = 27, kSource1 = 1015, kGranWavetable = 2;
  Set(plug, kSource1, kGranWavetable);
  Set(plug, kGranMix1, 1.0);
  render.skip(256);
  std::vector<VXWaveDisplay::Grain> grains(VXWaveDisplay::kMaxGrains);
  EXPECT_EQ(d->grainFeed(0, grains.data(), VXWaveDisplay::kMaxGrains), 0);
  Redraw(g, *d);
  const std::vector<std::uint32_t> silent = Pixels(g, d->GetRECT());

  // The default grains are sparse: play until some are alive.
  render.noteOn(render.position(), 60);
  int n = 0;
  for (int block = 0; block < 1500 && n == 0; ++block) {
    render.skip(64);
    n = d->grainFeed(0, grains.data(), VXWaveDisplay::kMaxGrains);
  }
  ASSERT_GT(n, 0);
  Redraw(g, *d);
  EXPECT_GT(MaxDiff(Pixels(g, d->GetRECT()), silent), 40) << "the grains are drawn";
  const int first = d->grainFeed(0, nullptr, 0);
  std::uint32_t stamp = 0;
  std::vector<float> pos(VXWaveDisplay::kMaxGrains), ph(VXWaveDisplay::kMaxGrains), bal(VXWaveDisplay::kMaxGrains);
  ASSERT_EQ(plug.dsp().oscGrainVis(0, pos.data(), ph.data(), bal.data(), VXWaveDisplay::kMaxGrains, stamp), n);
  for (int i = 0; i < n; ++i) {
    const VXWaveDisplay::Grain& gr = grains[static_cast<std::size_t>(i)];
    EXPECT_FLOAT_EQ(gr.read, pos[static_cast<std::size_t>(i)]);
    EXPECT_FLOAT_EQ(gr.env, ph[static_cast<std::size_t>(i)]);
    EXPECT_FLOAT_EQ(gr.spread, bal[static_cast<std::size_t>(i)]);
    EXPECT_GE(gr.read, -0.01f);
    EXPECT_LE(gr.read, 1.01f);
  }
  // Another oscillator's grains are its own: OSC 2 has no granular mix.
  EXPECT_EQ(d->grainFeed(1, grains.data(), VXWaveDisplay::kMaxGrains), 0);
  render.skip(960);
  EXPECT_NE(d->grainFeed(0, nullptr, 0), first) << "the count moves while the grains play";
}

// A spectral morph (a high pass at full amount) reshapes the shown cycle of a table source, and changes
// nothing while the oscillator plays a sample.
TEST(WaveDisplayPicture, SpectralMorphReshapesOnlyTableSources) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  const VXWaveDisplay* display = DisplayOf(*ed.g, 0);
  ASSERT_NE(display, nullptr);
  const IRECT area = display->GetRECT();
  const auto picture = [&](double morphType) {
    Set(plug, 214, morphType);
    for (int i = 0; i < 2; ++i) {
      ed.g->SetAllControlsDirty();
      ed.g->Draw();
    }
    return testsupport::AreaPicture(*ed.g, area);
  };
  Set(plug, 1, 70);
  Set(plug, 760, 1.0);
  for (const auto& [source, changes] : {std::pair{0.0, true}, std::pair{1.0, false}}) {
    Set(plug, 1015, source);
    cairo_surface_t* plain = picture(0.0);
    cairo_surface_t* lowPass = picture(8.0);
    const double share = testsupport::DifferingShare(plain, lowPass);
    if (changes)
      EXPECT_GT(share, 0.02) << "a table source";
    else
      EXPECT_EQ(share, 0.0) << "a sample source";
    cairo_surface_destroy(plain);
    cairo_surface_destroy(lowPass);
  }
}

// Two quick clicks on a shape arrow step twice: the window layer gives the
// second as a double click, which the arrow takes as a click.
TEST(WaveDisplayShapes, QuickClicksOnAnArrowEachStepTheShape) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  Set(*ed.plug, 1, 3);
  Redraw(g, *d);
  const vxwavedisp::Areas a(d->GetRECT(), d->onParam >= 0);
  const IMouseMod left(true);
  const auto value = [&] { return static_cast<int>(ed.plug->GetParam(1)->Value()); };
  g.OnMouseDown({{a.right.MW(), a.right.MH(), 0.0f, 0.0f, left}});
  g.OnMouseUp({{a.right.MW(), a.right.MH(), 0.0f, 0.0f, left}});
  g.OnMouseDblClick(a.right.MW(), a.right.MH(), left);
  g.OnMouseUp({{a.right.MW(), a.right.MH(), 0.0f, 0.0f, left}});
  EXPECT_EQ(value(), 5);
  g.OnMouseDown({{a.left.MW(), a.left.MH(), 0.0f, 0.0f, left}});
  g.OnMouseUp({{a.left.MW(), a.left.MH(), 0.0f, 0.0f, left}});
  g.OnMouseDblClick(a.left.MW(), a.left.MH(), left);
  g.OnMouseUp({{a.left.MW(), a.left.MH(), 0.0f, 0.0f, left}});
  EXPECT_EQ(value(), 3);
}

// The arrows walk the library's waves once round: each step lands on an entry
// with a name of its own, none is skipped, and the unfilled indices between
// the factory's pinned slots are never shown as more "Sine"s.
TEST(WaveDisplayShapes, TheArrowsStepOnlyThroughFilledLibraryEntries) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  const vxnode::WavetableBank& bank = vxnode::WavetableBank::get();
  std::vector<int> named;
  for (int i = 0; i < bank.count(); ++i)
    if (!bank.shapeName(i).empty()) named.push_back(i);
  ASSERT_LT(static_cast<int>(named.size()), bank.count()) << "the factory set leaves reserved indices empty";
  Set(*ed.plug, 1, 0);
  Redraw(g, *d);
  const vxwavedisp::Areas a(d->GetRECT(), d->onParam >= 0);
  const IMouseMod left(true);
  const auto click = [&](const IRECT& r) {
    g.OnMouseDown({{r.MW(), r.MH(), 0.0f, 0.0f, left}});
    g.OnMouseUp({{r.MW(), r.MH(), 0.0f, 0.0f, left}});
    return static_cast<int>(ed.plug->GetParam(1)->Value());
  };
  std::vector<int> forward;
  for (std::size_t k = 0; k < named.size(); ++k) forward.push_back(click(a.right));
  std::vector<int> want(named.begin() + 1, named.end());
  want.push_back(named.front());
  EXPECT_EQ(forward, want);
  std::vector<int> back;
  for (std::size_t k = 0; k < named.size(); ++k) back.push_back(click(a.left));
  const std::vector<int> wantBack(named.rbegin(), named.rend());
  EXPECT_EQ(back, wantBack);
}

// ---- titles and badges ----------------------------------------------------------------------------------

// The numbers the display writes: the frame under the table position in the
// 3-D view, the frames of the table range, the sample of a stack under the
// position and the zoom of the region view, each where a rounding or an
// off-by-one would show.
TEST(WaveDisplayBadges, TitlesAndBadgesNumberWhatIsShown) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  constexpr int kPos = 211, kRangeLo = 1299, kRangeHi = 1300, kSource = 1015;
  const auto texts = [&] {
    std::vector<ITextRecord> records;
    g.SetTextRecorder(&records);
    Redraw(g, *d);
    g.SetTextRecorder(nullptr);
    std::vector<std::string> out;
    for (const ITextRecord& t : records)
      if (t.control == d) out.push_back(t.text);
    return out;
  };
  const auto has = [](const std::vector<std::string>& all, const std::string& t) {
    return std::find(all.begin(), all.end(), t) != all.end();
  };
  // A frame badge reads "k / n"; a range badge starts with "Frm ".
  const auto countOf = [](const std::vector<std::string>& all, const char* prefix) {
    return std::count_if(all.begin(), all.end(), [&](const std::string& t) {
      int a = 0, b = 0;
      return std::string(prefix).empty() ? std::sscanf(t.c_str(), "%d / %d", &a, &b) == 2 : t.rfind(prefix, 0) == 0;
    });
  };

  struct Case {
    const char* what;
    int frames;
    bool view3D;
    double pos, lo, hi;
    const char* shown; // the frame badge or the range badge, or "" for neither
  };
  const Case cases[] = {
      {"a 2-frame table halfway: 0.5 rounds up", 2, true, 0.5, 0.0, 1.0, "2 / 2"},
      {"a 2-frame table just below halfway", 2, true, 0.49, 0.0, 1.0, "1 / 2"},
      {"256 frames at the end", 256, true, 1.0, 0.0, 1.0, "256 / 256"},
      {"256 frames at the start", 256, true, 0.0, 0.0, 1.0, "1 / 256"},
      {"a quarter-to-three-quarter range", 256, false, 0.0, 0.25, 0.75, "Frm 65-192"},
      {"a range from the first frame", 256, false, 0.0, 0.0, 0.5, "Frm 1-129"},
      {"the whole range hides the range badge", 256, false, 0.0, 0.0, 1.0, ""},
      {"a single frame stays flat with no frame badge", 1, true, 0.5, 0.0, 1.0, ""},
  };
  int loaded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.frames != loaded) {
      if (c.frames > 1)
        LoadHarmonicTable(ed, 0, c.frames);
      else
        Set(plug, 1, 0);
      loaded = c.frames;
    }
    Set(plug, kView3D, c.view3D ? 1.0 : 0.0);
    Set(plug, kRangeLo, c.lo);
    Set(plug, kRangeHi, c.hi);
    Set(plug, kPos, c.pos);
    const std::vector<std::string> t = texts();
    const bool flat = !(c.view3D && c.frames > 1);
    EXPECT_TRUE(has(t, flat ? "2D" : "3D")) << "the view toggle";
    EXPECT_EQ(countOf(t, ""), flat ? 0 : 1) << "a frame badge only over the landscape";
    EXPECT_EQ(countOf(t, "Frm "), std::string(c.shown).rfind("Frm ", 0) == 0 ? 1 : 0);
    if (*c.shown) {
      EXPECT_TRUE(has(t, c.shown)) << c.shown;
    }
  }

  // Three stacked samples: the title names the sample under the position.
  Set(plug, kRangeLo, 0.0);
  Set(plug, kRangeHi, 1.0);
  Set(plug, kView3D, 0.0);
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i)
    paths.push_back(testsupport::writeWav(ed.dir.path() + "/s" + std::to_string(i) + ".wav",
                                          std::vector<float>(600, 0.2f * static_cast<float>(i + 1))));
  plug.loadOscWavStack(0, paths, false);
  for (int i = 0; i < 4000 && plug.loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  plug.OnIdle();
  ASSERT_EQ(plug.oscContent().stackCount(0), 3);
  Set(plug, kSource, 1);
  // (Each step changes the title: a kept title is not written again.)
  for (const auto& [pos, title] : {std::pair{0.0, "Sample 1 / 3"}, {0.5, "Sample 2 / 3"}, {0.24, "Sample 1 / 3"}, {1.0, "Sample 3 / 3"}}) {
    Set(plug, kPos, pos);
    EXPECT_TRUE(has(texts(), title)) << pos << " " << title;
  }

  // The region view writes its zoom once it is zoomed in.
  for (const auto& [zoom, label] : {std::pair{1.0f, ""}, {1.5f, "1.5x"}, {4.0f, "4.0x"}}) {
    d->zoom = zoom;
    const std::vector<std::string> t = texts();
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& s) {
                float z = 0.0f;
                char unit = 0;
                return std::sscanf(s.c_str(), "%f%c", &z, &unit) == 2 && unit == 'x';
              }),
              *label ? 1 : 0)
        << zoom;
    if (*label) {
      EXPECT_TRUE(has(t, label)) << zoom;
    }
  }
}

// ---- the played region ---------------------------------------------------------------------------------

// The markers of a sampled oscillator keep 0.005 apart and inside 0..1 however
// far the mouse goes; the wheel and a double click zoom and reset the region
// view only while there is a region to show.
TEST(WaveDisplayRegion, MarkersKeepTheirGapAndOnlyARegionZooms) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  constexpr int kSource = 1015, kStart = 1021, kEnd = 1024, kSample = 1, kWavetable = 0;
  Set(*ed.plug, kSource, kSample);
  Set(*ed.plug, kStart, 0.0);
  Set(*ed.plug, kEnd, 1.0);
  Redraw(g, *d);
  const IRECT r = d->GetRECT();
  const float w = r.W() - 16.0f, y = r.MH();
  const auto markerX = [&](double v) { return r.L + 8.0f + w * static_cast<float>(v); };
  const auto value = [&](int p) { return ed.plug->GetParam(p)->Value(); };
  const IMouseMod left(true);
  const auto drag = [&](float from, float to) {
    g.OnMouseDown({{from, y, 0.0f, 0.0f, left}});
    g.OnMouseDrag({{to, y, to - from, 0.0f, left}});
    g.OnMouseUp({{to, y, 0.0f, 0.0f, left}});
  };

  drag(markerX(0.0), markerX(0.5));
  EXPECT_NEAR(value(kStart), 0.5, 1e-6);
  drag(markerX(1.0), r.L - 500.0f);
  EXPECT_NEAR(value(kEnd), 0.505, 1e-6) << "the end stops short of the start";
  drag(markerX(0.5) - 2.0f, r.R + 500.0f);
  EXPECT_NEAR(value(kStart), 0.5, 1e-6) << "the start stops short of the end";
  drag(markerX(0.5) - 2.0f, r.L - 500.0f);
  EXPECT_NEAR(value(kStart), 0.0, 1e-6);
  drag(markerX(0.505) + 2.0f, r.R + 500.0f);
  EXPECT_NEAR(value(kEnd), 1.0, 1e-6);

  g.OnMouseWheel(r.MW(), y, left, 3.0f);
  EXPECT_NEAR(d->zoom, 1.728f, 1e-4f);
  Set(*ed.plug, kSource, kWavetable);
  Redraw(g, *d);
  g.OnMouseWheel(r.MW(), y, left, 3.0f);
  g.OnMouseDblClick(r.MW(), y, left);
  g.OnMouseUp({{r.MW(), y, 0.0f, 0.0f, left}});
  EXPECT_NEAR(d->zoom, 1.728f, 1e-4f) << "a plain wavetable has no region to zoom";
  EXPECT_FLOAT_EQ(d->scale3D, 1.0f);
  Set(*ed.plug, kSource, kSample);
  Redraw(g, *d);
  g.OnMouseDblClick(r.MW(), y, left);
  g.OnMouseUp({{r.MW(), y, 0.0f, 0.0f, left}});
  EXPECT_FLOAT_EQ(d->zoom, 1.0f);
  EXPECT_FLOAT_EQ(d->viewOffset, 0.0f);
}

// ---- dropped files ---------------------------------------------------------------------------------------

// Audio that can become a table waits for the musician's choice; anything
// else goes straight to the oscillator's loader. The next press settles a
// waiting file by its row, whatever lies under it; a right click drops it.
TEST(WaveDisplayDrops, AudioWaitsForAChoiceAndOtherFilesLoadAtOnce) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  VXWaveDisplay* d = DisplayOf(g, 0);
  ASSERT_NE(d, nullptr);
  Redraw(g, *d);
  std::vector<std::string> loaded, converted;
  d->onLoadFile = [&](int, const std::string& p) { loaded.push_back(p); };
  d->onLoadFiles = [&](int, const std::vector<std::string>& ps) { loaded.insert(loaded.end(), ps.begin(), ps.end()); };
  d->onConvertFile = [&](int, const std::string& p, int mode) { converted.push_back(p + "#" + std::to_string(mode)); };

  const struct {
    std::vector<const char*> paths;
    bool waits;
  } cases[] = {
      {{"/x/a.MP3"}, true},  {{"/x/a.Flac"}, true},  {{"/x/a.wav"}, true},          {{"/x/a.aiff"}, false},
      {{"/x/a.wt"}, false},  {{"/x/noext"}, false},  {{"/x/a.mp3", "/x/b.mp3"}, false},
  };
  for (const auto& c : cases) {
    loaded.clear();
    if (c.paths.size() == 1) d->OnDrop(c.paths[0]);
    else d->OnDropMultiple(c.paths);
    EXPECT_EQ(d->convertPending, c.waits) << c.paths[0];
    EXPECT_EQ(loaded.size(), c.waits ? 0u : c.paths.size()) << c.paths[0];
  }
  loaded.clear();
  d->OnDropMultiple({"/x/one.flac"});
  EXPECT_TRUE(d->convertPending) << "one convertible file among a multiple drop waits too";

  const IRECT r = d->GetRECT();
  EXPECT_EQ(d->hoverRow, 1);
  for (const auto& [y, row] : {std::pair{r.T + 0.6f * r.H(), 2}, {r.B - 1.0f, 3}, {r.B + 5.0f, -1}, {r.T, 0}}) {
    d->OnMouseOver(r.MW(), y, {});
    EXPECT_EQ(d->hoverRow, row) << "the row under y " << y - r.T;
  }
  const vxwavedisp::Areas a(r, d->onParam >= 0);
  const IMouseMod left(true), right(false, true);
  g.OnMouseDown({{a.editor.MW(), a.editor.MH(), 0.0f, 0.0f, left}});
  g.OnMouseUp({{a.editor.MW(), a.editor.MH(), 0.0f, 0.0f, left}});
  EXPECT_EQ(converted, std::vector<std::string>{"/x/one.flac#0"}) << "the editor button lies in the top row";
  EXPECT_FALSE(d->convertPending);

  d->OnDrop("/x/two.mp3");
  g.OnMouseDown({{r.MW(), r.T + 0.4f * r.H(), 0.0f, 0.0f, left}});
  g.OnMouseUp({{r.MW(), r.T + 0.4f * r.H(), 0.0f, 0.0f, left}});
  d->OnDrop("/x/three.mp3");
  g.OnMouseDown({{r.MW(), r.T + 0.6f * r.H(), 0.0f, 0.0f, right}});
  g.OnMouseUp({{r.MW(), r.T + 0.6f * r.H(), 0.0f, 0.0f, right}});
  EXPECT_EQ(converted, (std::vector<std::string>{"/x/one.flac#0", "/x/two.mp3#1"}));
  EXPECT_TRUE(loaded.empty()) << "a right click discards the file";
  EXPECT_FALSE(d->convertPending);
  d->OnDrop("/x/four.mp3");
  g.OnMouseDown({{r.MW(), r.B - 0.1f * r.H(), 0.0f, 0.0f, left}});
  g.OnMouseUp({{r.MW(), r.B - 0.1f * r.H(), 0.0f, 0.0f, left}});
  EXPECT_EQ(loaded, std::vector<std::string>{"/x/four.mp3"}) << "the last row loads the file unchanged";
}
