// The sample view: its gain and peaks, the pictures it draws (per theme),
// marker picks, zoom, drops, named actions and its reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/FramePixels.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "support/TestWav.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/widgets/VXKeys.h"
#include "framework/platform/UiClock.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "tests/support/SamplerDeskAccess.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;

namespace {

constexpr int kSamplerTab = 1;
using Layer = vxnode::PolySamplerLayer;

// The engine as a test scripts it: zones it holds, a load it pretends to run,
// lanes it plays, an edit serial it moves.
class FakeHost final : public vxsview::Host {
public:
  std::vector<vxsview::Zone> zones;
  bool busy = false;
  int done = 0, total = 0;
  int gen = 1;
  std::uint64_t serial = 0;
  std::int64_t streamTotal = 0;
  std::vector<float> ovMin, ovMax;
  std::int64_t ovFirst = 0, ovEnd = 0;
  std::vector<vxsview::LaneView> lanes = std::vector<vxsview::LaneView>(vxsview::kLanes);
  int overviewRequests = 0;

  bool loading() const override { return busy; }
  bool writerActive() const override { return busy; }
  void loadProgress(int& d, int& t) const override {
    d = done;
    t = total;
  }
  int zoneCount() const override { return static_cast<int>(zones.size()); }
  int zoneGeneration() const override { return gen; }
  bool snapshotZones(std::vector<vxsview::Zone>& out) override {
    out = zones;
    return true;
  }
  bool zoneStreamed(int, std::int64_t& t) override {
    if (streamTotal <= 0) return false;
    t = streamTotal;
    return true;
  }
  std::int64_t askedFirst = -1, askedEnd = -1;
  int askedColumns = 0;
  void requestOverview(int, int columns, std::int64_t first, std::int64_t end) override {
    ++overviewRequests;
    askedColumns = columns;
    askedFirst = first;
    askedEnd = end;
  }
  bool overview(int, std::vector<float>& mn, std::vector<float>& mx, std::int64_t& t, std::int64_t& f,
                std::int64_t& e) override {
    if (ovMin.empty()) return false;
    mn = ovMin;
    mx = ovMax;
    t = streamTotal;
    f = ovFirst;
    e = ovEnd;
    return true;
  }
  bool streamWorker() const override { return false; }
  std::uint64_t lastPlayed = 0;
  std::uint64_t lastPlayedZone() const override { return lastPlayed; }
  int keySwitch() const override { return -1; }
  std::uint32_t artBits(const std::vector<vxsview::Zone>&) const override { return 255; }
  bool passesGate(const vxsview::Zone& z, std::uint32_t art) const override { return (z.artMask & art) != 0; }
  bool playRegion01(int, float& a, float& b) const override {
    a = 0.0f;
    b = 1.0f;
    return true;
  }
  bool lane(int i, vxsview::LaneView& out) const override {
    out = lanes[static_cast<std::size_t>(i)];
    return true;
  }
  std::vector<std::array<float, 3>> grainList; // position, phase, spread of the sampler lanes' grains
  int grains(float* pos, float* phase, float* spread, int capacity) const override {
    if (!pos) return static_cast<int>(grainList.size());
    const int n = std::min(capacity, static_cast<int>(grainList.size()));
    for (int i = 0; i < n; ++i) {
      pos[i] = grainList[static_cast<std::size_t>(i)][0];
      phase[i] = grainList[static_cast<std::size_t>(i)][1];
      spread[i] = grainList[static_cast<std::size_t>(i)][2];
    }
    return n;
  }
  int oscGrains(int, float*, float*, float*, int) const override { return 0; }
  int previewSlice = -1, previewKey = -1;
  void setDropPreview(int slice, int key) override {
    previewSlice = slice;
    previewKey = key;
  }
  int dropPreviewSlice() const override { return previewSlice; }
  std::vector<float> spectrumBins; // empty: one loud bin over a quiet floor
  bool spectrum(float* bins) override {
    for (int i = 0; i < vxsview::kSpectrumBins; ++i)
      bins[i] = spectrumBins.empty() ? (i == 40 ? 1.0f : 0.02f) : spectrumBins[static_cast<std::size_t>(i)];
    return true;
  }
  std::uint64_t editSerial() const override { return serial; }
};

// A sine of a given peak over n frames.
std::vector<float> Tone(int n, float peak, double cycles = 40.0) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = peak * static_cast<float>(std::sin(2.0 * M_PI * cycles * i / n));
  return v;
}

vxsview::Zone ZoneOf(std::vector<float> left) {
  vxsview::Zone z;
  z.block = Layer::makeBlock(std::move(left), {}, false);
  return z;
}

// An editor on the SAMPLER page whose sample view reads a fake engine.
struct ViewEditor : OpenEditor {
  VXSamplerDisplay* view = nullptr;
  FakeHost* host = nullptr;
  explicit ViewEditor(int theme = 0) : OpenEditor(false) {
    vxprefs::setTheme(theme);
    vxprefs::setLastTab(kSamplerTab);
    Open();
    view = dynamic_cast<VXSamplerDisplay*>(g->GetControlWithTag(VXSamplerDisplay::kTag));
    auto h = std::make_unique<FakeHost>();
    host = h.get();
    if (view) view->host = std::move(h);
    g->Draw();
  }
  void SetParam(int idx, double normalized) {
    plug->GetParam(idx)->SetNormalized(normalized);
    plug->OnParamChange(idx);
  }
  // A slice source of 30000 frames cut into three pieces, with the slice view on.
  void SliceInThree() {
    plug->sampler().setSlices(Layer::makeBlock(Tone(30000, 0.4f, 9.0), {}, false), 48000.0,
                              {{0, 8000}, {8000, 19000}, {19000, 30000}});
    SetParam(1122, 1.0);
  }
  void Show(std::vector<float> left) {
    host->zones = {ZoneOf(std::move(left))};
    ++host->gen;
    view->SetDirty(false);
    g->Draw();
  }
  // The drawn frame's pixel at a point of the editor's own coordinates.
  std::uint32_t Pixel(float x, float y) const {
    const float scale = static_cast<float>(g->GetFrame().width) / static_cast<float>(g->Width());
    const IFrame f = g->GetFrame();
    const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
    return *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(py) * f.stride + 4 * px);
  }
};

} // namespace

// ---- gain and peaks -----------------------------------------------------------------------------------

TEST(SampleViewGain, QuietSamplesAreShownLouderAndSaySoOnTheirBadge) {
  const struct {
    float peak;
    float gain;
    const char* badge;
  } kCases[] = {
      {0.0f, 1.0f, ""},       {0.05f, 16.0f, "view +24 dB"}, {0.5f, 1.8f, "view +5 dB"},
      {0.76f, 0.9f / 0.76f, ""}, {1.2f, 1.0f, ""},            {NAN, 1.0f, ""},
      {0.001f, 16.0f, "view +24 dB"},
  };
  for (const auto& c : kCases) {
    const float g = vxsview::viewGainFromPeak(c.peak);
    EXPECT_NEAR(g, c.gain, 1e-4f) << c.peak;
    EXPECT_EQ(vxsview::gainBadgeText(g), c.badge) << c.peak;
  }
  // Non-finite samples are skipped by the peak; columns of them draw as 0.
  const std::vector<float> x = {0.1f, NAN, -0.3f, INFINITY, 0.2f};
  EXPECT_FLOAT_EQ(vxsview::bufferPeak(x.data(), 5), 0.3f);
  std::vector<float> mn, mx;
  vxsview::reducePeaks(x.data(), 5, 1, 0, 5, mn, mx);
  EXPECT_EQ(mn[0], 0.0f);
  EXPECT_EQ(mx[0], 0.0f);
}

TEST(SampleViewGain, ColumnsCoverTheirFramesAndDeepZoomInterpolates) {
  std::vector<float> x(1000);
  for (int i = 0; i < 1000; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(i) / 1000.0f;
  std::vector<float> mn, mx;
  EXPECT_DOUBLE_EQ(vxsview::reducePeaks(x.data(), 1000, 10, 0, 1000, mn, mx), 100.0);
  EXPECT_FLOAT_EQ(mn[3], 0.3f);
  EXPECT_FLOAT_EQ(mx[3], 0.399f);
  // Four columns over two frames: one interpolated value each, min equal to max.
  vxsview::reducePeaks(x.data(), 1000, 4, 500, 502, mn, mx);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mn[static_cast<std::size_t>(i)], mx[static_cast<std::size_t>(i)]);
  EXPECT_NEAR(mx[0], 0.50025f, 1e-5f);
  // An empty range or a missing source gives zero columns.
  vxsview::reducePeaks(x.data(), 1000, 5, 700, 700, mn, mx);
  EXPECT_EQ(mx, std::vector<float>(5, 0.0f));
  vxsview::reducePeaks(nullptr, 0, 5, 0, 10, mn, mx);
  EXPECT_EQ(mx, std::vector<float>(5, 0.0f));
}

// A streamed zone whose overview so far covers only part of it: the gain
// comes from that overview, an infinite column in it skipped as in the
// sample's own peak, so a quiet sample is still shown louder.
TEST(SampleViewGain, APartialOverviewGivesTheGainOfItsFiniteColumns) {
  ViewEditor ed;
  ed.host->streamTotal = 480000;
  ed.host->ovMin.assign(64, -0.05f);
  ed.host->ovMax.assign(64, 0.05f);
  ed.host->ovMax[10] = INFINITY;
  ed.host->ovMin[20] = -INFINITY;
  ed.host->ovFirst = 0;
  ed.host->ovEnd = 240000;
  ed.Show(Tone(4800, 0.5f));
  ASSERT_TRUE(ed.view->shownOverviewReady);
  EXPECT_FLOAT_EQ(ed.view->viewGain, 16.0f);
  EXPECT_EQ(vxsview::gainBadgeText(ed.view->viewGain), "view +24 dB");
}

// A destructive edit that keeps the sample's length and address must still
// repaint: the peaks are keyed on the edit serial too.
TEST(SampleViewGain, AnEditInPlaceOfTheSameLengthRedrawsWithNewPeaks) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ed.Show(Tone(48000, 0.05f));
  EXPECT_FLOAT_EQ(ed.view->viewGain, 16.0f);
  const float before = *std::max_element(ed.view->peakMaxs.begin(), ed.view->peakMaxs.end());
  const std::uint64_t renders = ed.view->waveRenders;
  ed.g->Draw();
  EXPECT_EQ(ed.view->waveRenders, renders) << "an unchanged view repaints nothing";
  // Normalise the very same buffer in place, as an edit that reuses the block's memory would leave it.
  auto* data = const_cast<float*>(ed.host->zones[0].block->left.data());
  for (int i = 0; i < 48000; ++i) data[i] *= 18.0f;
  ++ed.host->serial;
  ed.view->SetDirty(false);
  ed.g->Draw();
  const float after = *std::max_element(ed.view->peakMaxs.begin(), ed.view->peakMaxs.end());
  EXPECT_NEAR(before, 0.05f, 1e-3f);
  EXPECT_NEAR(after, 0.9f, 1e-2f);
  EXPECT_FLOAT_EQ(ed.view->viewGain, 1.0f);
  EXPECT_EQ(ed.view->waveRenders, renders + 1);
}

// The columns and the view gain's peak of a long sample come from one worker
// job; until the peak arrives the view keeps the gain it had, then the badge
// follows the new sample.
TEST(SampleViewGain, ALongSampleIsReducedOnAWorkerWhileTheViewKeepsDrawing) {
  ViewEditor ed;
  ed.Show(Tone(48000, 0.5f));
  EXPECT_NEAR(ed.view->viewGain, 1.8f, 1e-4f);
  const std::uint64_t syncRebuilds = ed.view->peakRebuilds;
  ed.Show(Tone(11520000, 0.05f, 3000.0));
  EXPECT_NEAR(ed.view->viewGain, 1.8f, 1e-4f) << "the previous gain until the worker's peak arrives";
  EXPECT_EQ(ed.view->asyncPeakScans, 0u);
  for (int i = 0; i < 4000 && (ed.view->asyncPeakRebuilds == 0 || ed.view->asyncPeakScans == 0); ++i) { // up to 20 s under load
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ed.g->Draw(); // the view asks for its own redraws while the job runs
  }
  ASSERT_EQ(ed.view->asyncPeakRebuilds, 1u);
  ASSERT_EQ(ed.view->asyncPeakScans, 1u) << "the redraw polls while the job runs and takes its peak";
  for (int i = 0; i < 3; ++i) {
    ed.view->SetDirty(false);
    ed.g->Draw();
  }
  EXPECT_EQ(ed.view->asyncPeakScans, 1u) << "the peak is taken once";
  EXPECT_EQ(ed.view->peakRebuilds, syncRebuilds) << "never on the editor thread";
  EXPECT_NEAR(*std::max_element(ed.view->peakMaxs.begin(), ed.view->peakMaxs.end()), 0.05f, 1e-4f);
  EXPECT_FLOAT_EQ(ed.view->viewGain, 16.0f);
  EXPECT_EQ(vxsview::gainBadgeText(ed.view->viewGain), "view +24 dB");
  // Zoomed in, the columns are few frames each and are built on the editor
  // thread, but the whole-sample peak of an edited sample still goes to the worker.
  ed.view->zoom = 1024.0f;
  auto* data = const_cast<float*>(ed.host->zones[0].block->left.data());
  for (int i = 0; i < 11520000; i += 7) data[i] *= 10.0f;
  ++ed.host->serial;
  ed.view->SetDirty(false);
  ed.g->Draw();
  EXPECT_EQ(ed.view->peakRebuilds, syncRebuilds + 1);
  EXPECT_FLOAT_EQ(ed.view->viewGain, 16.0f) << "the old peak until the new one arrives";
  for (int i = 0; i < 4000 && ed.view->asyncPeakScans == 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ed.g->Draw(); // the view asks for its own redraws while the job runs
  }
  ASSERT_EQ(ed.view->asyncPeakScans, 2u);
  EXPECT_NEAR(ed.view->viewGain, 0.9f / 0.5f, 1e-3f);
}

// Returning a long sample's pages takes milliseconds: the editor's copies let
// go of a replaced sample, but the editor never frees it; it is freed soon
// after, also when several zones shared it.
TEST(SampleViewHost, AReplacedSampleIsFreedSoonButNeverByAnEditorFrame) {
  OpenEditor ed(false);
  vxprefs::setLastTab(kSamplerTab);
  ed.Open();
  Layer& layer = ed.plug->dsp().samplerLayer();
  auto* view = dynamic_cast<VXSamplerDisplay*>(ed.g->GetControlWithTag(VXSamplerDisplay::kTag));
  ASSERT_NE(view, nullptr);
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      view->SetDirty(false);
      ed.g->Draw();
    }
  };
  for (int shared : {1, 3}) {
    std::weak_ptr<const Layer::SampleBlock> old;
    {
      Layer::WriteLock write(layer);
      layer.clearZones();
      layer.addZone(Tone(1 << 20, 0.5f), {}, Layer::ZoneArgs{});
      const std::vector<vxsview::Zone> zones = layer.cloneZones();
      old = zones[0].block;
      for (int i = 1; i < shared; ++i) layer.addZoneSharing(zones[0].block, Layer::ZoneArgs{});
    }
    frames(3);
    ASSERT_FALSE(old.expired());
    {
      Layer::WriteLock write(layer);
      layer.clearZones();
      layer.addZone(Tone(4800, 0.5f), {}, Layer::ZoneArgs{});
    }
    frames(1);
    EXPECT_FALSE(old.expired()) << shared << " zones: the frame that let go of the sample did not free it";
    for (int i = 0; i < 400 && !old.expired(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frames(1);
    }
    EXPECT_TRUE(old.expired()) << shared << " zones: the replaced sample is kept";
  }
}

// While granular notes play, each grain is a dot over the waveform at its
// place in the zone's play region, brightest in the middle of its life; the
// view asks for the frame that shows them and for the one that clears them.
TEST(SampleViewPictures, GrainsShowAsDotsWhereTheyPlayAndGoWithThem) {
  ViewEditor ed;
  ed.Show(std::vector<float>(48000, 0.0f)); // a silent zone: the dots stand on the background
  ed.plug->GetParam(1119)->Set(1.0); // the sampler's granular source: oscillator 1
  ed.plug->OnParamChange(1119);
  const IRECT r = ed.view->GetRECT();
  auto pixel = [&](float x, float y) { return ed.Pixel(x, y); };
  auto channelGap = [](std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int sh = 0; sh < 24; sh += 8)
      worst = std::max(worst, std::abs(static_cast<int>((a >> sh) & 0xFF) - static_cast<int>((b >> sh) & 0xFF)));
    return worst;
  };
  auto asksForAFrame = [&] {
    for (int i = 0; i < 100; ++i) {
      if (ed.view->IsDirty()) {
        ed.view->SetDirty(false); // as the frame marks a control that asked
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ed.view->SetDirty(false);
  ed.g->Draw();
  const float quarter = r.L + 0.25f * r.W(), threeQuarters = r.L + 0.75f * r.W();
  const float high = r.MH() - 0.14f * r.H(), low = r.MH() + 0.14f * r.H();
  const std::uint32_t before[] = {pixel(quarter, high), pixel(threeQuarters, low), pixel(r.MW(), low)};
  ed.host->grainList = {{0.25f, 0.5f, -0.5f}, {0.75f, 0.5f, 0.5f}};
  ASSERT_TRUE(asksForAFrame());
  ed.g->Draw();
  EXPECT_GT(channelGap(pixel(quarter, high), before[0]), 60) << "a dot where the first grain plays, raised by its spread";
  EXPECT_GT(channelGap(pixel(threeQuarters, low), before[1]), 60) << "the second, lowered by its spread";
  EXPECT_EQ(pixel(r.MW(), low), before[2]) << "nothing between them";
  ed.host->grainList.clear();
  ASSERT_TRUE(asksForAFrame());
  ed.g->Draw();
  EXPECT_EQ(pixel(quarter, high), before[0]) << "the dots go with their grains";
  EXPECT_EQ(pixel(threeQuarters, low), before[1]);
}

// One voice's playhead at most: the highest lane on the shown zone, measured
// against the shown length; without one, the highest lane that lands in the
// view, measured against its own length. The played part is veiled: left of
// the playhead going forwards, right of it in reverse.
TEST(SampleViewPictures, OneVoicePlayheadShowsTheHighestLaneThatFits) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  constexpr int kFrames = 10000;
  ed.Show(std::vector<float>(kFrames, 0.0f)); // silent: the playhead stands on the background
  const IRECT r = ed.view->GetRECT();
  const float y = r.MH() + 0.2f * r.H();
  auto rgb = [&](float x, int shift) { return static_cast<int>((ed.Pixel(x, y) >> shift) & 0xFF); };
  // The brightest yellow of the row, clear of the start and end marker lines.
  auto playheadX = [&]() -> float {
    float best = -1.0f;
    int bestScore = 120;
    for (float x = r.L + 8.0f; x < r.R - 8.0f; x += 1.0f) {
      const int score = rgb(x, 16) + rgb(x, 8) - 2 * rgb(x, 0);
      if (score > bestScore) {
        bestScore = score;
        best = x;
      }
    }
    return best;
  };
  struct LaneSet {
    int lane, zone;
    double pos;
    std::int64_t domain = 0;
    bool looping = false;
    std::int64_t loopStart = 0, loopEnd = 0;
    bool reverse = false;
  };
  struct Case {
    const char* what;
    std::vector<LaneSet> lanes;
    float at; // of the view's width; below 0: no playhead
    bool reverse;
  };
  const Case cases[] = {
      {"the higher of two lanes on the shown zone, not a higher one elsewhere",
       {{5, 0, 2500}, {9, 0, 7500}, {40, 3, 100, 1000}}, 0.75f, false},
      {"the shown zone's lane against the shown length, not its own", {{3, 0, 5000, 20000}}, 0.5f, false},
      {"other zones only: the highest that lands in the view, against its own length",
       {{12, 3, 300, 1000}, {30, 4, 200, 1000}, {50, 3, 5000, 1000}}, 0.2f, false},
      {"another zone's lane without a length of its own, against the shown one", {{2, 5, 8000}}, 0.8f, false},
      {"a looping lane past its loop end, inside the loop", {{7, 0, 9000, 0, true, 2000, 4000}}, 0.3f, false},
      {"a reversed lane", {{7, 0, 4000, 0, false, 0, 0, true}}, 0.4f, true},
      {"no lane lands in the view", {{50, 3, 5000, 1000}}, -1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ed.host->lanes.assign(vxsview::kLanes, vxsview::LaneView{});
    for (const LaneSet& s : c.lanes) {
      vxsview::LaneView& l = ed.host->lanes[static_cast<std::size_t>(s.lane)];
      l.active = true;
      l.zone = s.zone;
      l.pos = s.pos;
      l.domain = s.domain;
      l.looping = s.looping;
      l.loopStart = s.loopStart;
      l.loopEnd = s.loopEnd;
      l.reverse = s.reverse;
    }
    ed.view->SetDirty(false);
    ed.g->Draw();
    const float x = playheadX();
    if (c.at < 0.0f) {
      EXPECT_LT(x, 0.0f) << "no playhead";
      continue;
    }
    const float want = r.L + c.at * r.W();
    EXPECT_NEAR(x, want, 2.0f);
    // Half way between the playhead's glow and the view's end on either side.
    const float leftProbe = (r.L + want - 30.0f) / 2.0f, rightProbe = (want + 30.0f + r.R) / 2.0f;
    const int leftBlue = rgb(leftProbe, 0), rightBlue = rgb(rightProbe, 0);
    if (c.reverse)
      EXPECT_GT(rightBlue - leftBlue, 30) << "veiled right of the playhead";
    else
      EXPECT_GT(leftBlue - rightBlue, 30) << "veiled left of the playhead";
  }
}

// The spectrum overlay rises at once to each bin's level (+24 dB of tilt
// across the bins, 48 dB shown) and falls back quickly, its peak line slowly;
// switched off it keeps both and resumes from them.
TEST(SampleViewPictures, TheSpectrumOverlayRisesAtOnceAndItsPeaksFallSlowly) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ed.Show(Tone(10000, 0.5f));
  VXSamplerDisplay& v = *ed.view;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      v.SetDirty(false);
      ed.g->Draw();
    }
  };
  std::vector<float> bins(vxsview::kSpectrumBins, 0.001f); // -60 dB: below the view everywhere
  bins[0] = 1.0f;                                          // full scale at the low end
  bins[255] = 0.0316228f;                                  // -30 dB at the top, lifted by the tilt
  ed.host->spectrumBins = bins;
  v.fftOn = true;
  frames(1);
  EXPECT_NEAR(v.fftFast[0], 0.625f, 1e-4f);
  EXPECT_NEAR(v.fftSlow[0], 0.625f, 1e-4f);
  EXPECT_NEAR(v.fftFast[255], 0.5f, 1e-4f);
  EXPECT_EQ(v.fftFast[100], 0.0f);
  ed.host->spectrumBins.assign(vxsview::kSpectrumBins, 0.0f);
  frames(10);
  EXPECT_NEAR(v.fftFast[0], 0.025f, 1e-4f) << "the spectrum falls 0.06 a frame";
  EXPECT_NEAR(v.fftSlow[0], 0.525f, 1e-4f) << "its peaks 0.01";
  v.fftOn = false;
  frames(5);
  EXPECT_NEAR(v.fftSlow[0], 0.525f, 1e-4f) << "kept while the overlay is off";
  v.fftOn = true;
  frames(1);
  EXPECT_EQ(v.fftFast[0], 0.0f);
  EXPECT_NEAR(v.fftSlow[0], 0.515f, 1e-4f) << "and resumed from there";
}

// A zoomed view of a sample in memory shows where it is on a scroll bar whose
// thumb stays at least 14 px wide; the whole sample, or one streamed from
// disk, shows none.
TEST(SampleViewPictures, TheScrollBarShowsOnlyAZoomedSampleInMemory) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ed.Show(std::vector<float>(10000, 0.0f));
  const IRECT r = ed.view->GetRECT();
  const float trackW = r.W() - 4.0f, y = r.B - 3.5f;
  auto blue = [&](float x) { return static_cast<int>(ed.Pixel(x, y) & 0xFF); };
  struct Case {
    const char* what;
    float zoom;
    std::int64_t streamed;
    bool bar;
  };
  const Case cases[] = {
      {"the whole sample", 1.0f, 0, false},
      {"zoomed far in", 1024.0f, 0, true},
      {"zoomed in on a streamed sample", 4.0f, 48000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ed.host->streamTotal = c.streamed;
    ed.view->zoom = c.zoom;
    ed.view->scroll = 0.5f * (1.0f - 1.0f / c.zoom);
    ed.view->SetDirty(false);
    ed.g->Draw();
    const float thumbL = r.L + 2.0f + trackW * ed.view->scroll;
    const int onThumb = blue(thumbL + 11.0f), pastThumb = blue(thumbL + 20.0f);
    const int background = static_cast<int>(ed.Pixel(thumbL + 20.0f, r.B - 9.0f) & 0xFF); // just above the bar
    if (c.bar) {
      EXPECT_GT(onThumb, 150) << "the thumb reaches 14 px however far the view zooms";
      EXPECT_LT(pastThumb, 80) << "and ends there, on the track";
      EXPECT_GT(pastThumb, background) << "the track shows past it";
    } else {
      EXPECT_EQ(onThumb, background) << "no thumb";
      EXPECT_EQ(pastThumb, background) << "no track";
    }
  }
}

// A zone's own loop shows the crossfade it plays: the layer's where the zone
// sets none, none where the loop plays as its file stores it.
TEST(SampleViewPictures, TheLoopShowsTheCrossfadeItPlays) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ed.SetParam(1121, 1.0 / 5.0); // Loop
  ed.Show(std::vector<float>(48000, 0.0f));
  const IRECT r = ed.view->GetRECT();
  auto pixel = [&](float x, float y) { return ed.Pixel(x, y); };
  // The loop over the middle half; the layer's crossfade (0.15) draws bands
  // of 7.5 % of it inside either end.
  const float inBand = r.L + (0.25f + 0.5f * 0.035f) * r.W(), middle = r.MW(), y = r.T + 0.3f * r.H();
  for (const int frames : {0, vxapp::kSamplerNoLoopCrossfade}) {
    vxsview::Zone& z = ed.host->zones[0];
    z.loopStart = 12000;
    z.loopEnd = 36000;
    z.loopMode = 1;
    z.loopCrossfadeFrames = frames;
    ++ed.host->gen;
    ed.view->SetDirty(false);
    ed.g->Draw();
    if (frames == 0)
      EXPECT_NE(pixel(inBand, y), pixel(middle, y)) << "the layer's crossfade shows";
    else
      EXPECT_EQ(pixel(inBand, y), pixel(middle, y)) << "a loop played as stored shows no crossfade";
  }
}

// A zone that plays reversed plays no loop, its own or the layer's, and the
// view shows none over it.
TEST(SampleViewPictures, AZoneThatPlaysReversedShowsNoLoop) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ed.SetParam(1121, 1.0 / 5.0); // Loop
  ed.Show(std::vector<float>(48000, 0.0f));
  const IRECT r = ed.view->GetRECT();
  const float inLoop = r.MW(), outside = r.L + 0.1f * r.W(), y = r.T + 0.3f * r.H();
  for (const int ownMode : {1, -1})
    for (const bool reversed : {false, true}) {
      vxsview::Zone& z = ed.host->zones[0];
      z.loopStart = 12000;
      z.loopEnd = 36000;
      z.loopMode = ownMode;
      z.reverse = reversed ? 1 : 0;
      ++ed.host->gen;
      ed.view->SetDirty(false);
      ed.g->Draw();
      if (reversed)
        EXPECT_EQ(ed.Pixel(inLoop, y), ed.Pixel(outside, y)) << "zone mode " << ownMode << ": no loop shows";
      else
        EXPECT_NE(ed.Pixel(inLoop, y), ed.Pixel(outside, y)) << "zone mode " << ownMode << ": the loop shows";
    }
}

// A streamed zone's loop that ends inside the part held in memory plays from
// memory, ping-pong too, and the view shows it; past that part only a forward
// loop plays, streamed, and only that one shows.
TEST(SampleViewPictures, AStreamedZoneShowsTheLoopItPlays) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ed.host->streamTotal = 480000;
  ed.host->ovMin.assign(64, -0.05f);
  ed.host->ovMax.assign(64, 0.05f);
  ed.host->ovFirst = 0;
  ed.host->ovEnd = 480000;
  ed.Show(std::vector<float>(48000, 0.0f)); // the head held in memory
  const IRECT r = ed.view->GetRECT();
  const float y = r.T + 0.3f * r.H();
  const struct {
    const char* what;
    int mode, start, end;
    bool shows;
  } cases[] = {
      {"ping-pong in the head", 2, 12000, 36000, true},
      {"forward in the head", 1, 12000, 36000, true},
      {"ping-pong past the head", 2, 120000, 360000, false},
      {"forward past the head", 1, 120000, 360000, true},
  };
  auto drawLoop = [&](int mode, int start, int end) {
    vxsview::Zone& z = ed.host->zones[0];
    z.loopStart = start;
    z.loopEnd = end;
    z.loopMode = mode;
    ++ed.host->gen;
    ed.view->SetDirty(false);
    ed.g->Draw();
  };
  for (const auto& c : cases) {
    const float inLoop = r.L + static_cast<float>((c.start + c.end) / 2) / 480000.0f * r.W();
    drawLoop(0, c.start, c.end);
    const auto without = ed.Pixel(inLoop, y);
    drawLoop(c.mode, c.start, c.end);
    EXPECT_EQ(ed.Pixel(inLoop, y) != without, c.shows) << c.what;
  }
}

// The layer's loop markers can be grabbed over a zone that loops, and not
// over one that plays once or reversed, which the view shows without a loop.
TEST(SampleViewMouse, LoopMarkersArePickedOnlyWhereTheZoneLoops) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ed.SetParam(295, 0.0);
  ed.SetParam(296, 1.0);
  ed.SetParam(298, 0.25);
  ed.SetParam(299, 0.75);
  ed.Show(std::vector<float>(48000, 0.0f));
  VXSamplerDisplay& v = *ed.view;
  const struct {
    const char* name;
    int playMode, zoneMode; // "Samp Play Mode" entry; the zone's own loop mode
    bool oneShot, reversed;
    int want;
  } cases[] = {
      {"layer loop", 1, -1, false, false, 2},
      {"zone loop", 0, 1, false, false, 2},
      {"one-shot zone", 1, -1, true, false, -1},
      {"reversed zone", 1, -1, false, true, -1},
      {"layer one-shot over a zone loop", 2, 1, false, false, -1},
  };
  for (const auto& c : cases) {
    ed.SetParam(1121, c.playMode / 5.0);
    vxsview::Zone& z = ed.host->zones[0];
    z.loopMode = c.zoneMode;
    z.oneShot = c.oneShot ? 1 : 0;
    z.reverse = c.reversed ? 1 : 0;
    ++ed.host->gen;
    ed.g->Draw();
    EXPECT_EQ(v.pickTarget(v.paramX(298)), c.want) << c.name;
  }
}

// ---- pictures -----------------------------------------------------------------------------------------

// Every theme: the empty view, the loading card at 3 / 7, a quiet waveform
// with its badge and a loop, and the spectrum over it.
TEST(SampleViewPictures, EachThemeMatchesItsReferencePictures) {
  vxplatform::setUiClock([] { return 1000.0; });
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    ViewEditor ed(theme);
    ASSERT_NE(ed.view, nullptr);
    const IRECT area = ed.view->GetRECT();
    ASSERT_GT(area.W(), 100.0f);
    const std::string t = std::to_string(theme);
    ed.host->zones.clear();
    ed.view->SetDirty(false);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "view_empty_theme" + t + ".png");
    ed.host->busy = true;
    ed.host->done = 3;
    ed.host->total = 7;
    ed.view->SetDirty(false);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "view_loading_theme" + t + ".png");
    ed.host->busy = false;
    ed.SetParam(1121, 1.0 / 5.0); // Loop
    ed.SetParam(298, 0.4);
    ed.SetParam(299, 0.7);
    ed.Show(Tone(24000, 0.05f, 12.0));
    EXPECT_FLOAT_EQ(ed.view->viewGain, 16.0f);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "view_wave_theme" + t + ".png");
    ed.view->fftOn = true;
    ed.view->SetDirty(false);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "view_spectrum_theme" + t + ".png");
    ed.view->fftOn = false;
    // Three pieces, the second selected, in the slice view; then a live chop of the same source.
    ed.SliceInThree();
    ed.view->selectedSlice = 1;
    ed.view->SetDirty(false);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "view_slices_theme" + t + ".png");
    ASSERT_TRUE(ed.plug->sampler().liveChopStart());
    ed.plug->sampler().liveChopTapAt(12000);
    ed.view->SetDirty(false);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "view_livechop_theme" + t + ".png");
    ed.plug->sampler().liveChopCancel();
  }
  vxplatform::setUiClock(nullptr);
}

TEST(SampleViewPictures, TheLoadingCardCountsAndAStreamedZoneWaitsForItsOverview) {
  ViewEditor ed;
  ed.host->busy = true;
  ed.host->done = 3;
  ed.host->total = 7;
  ed.view->SetDirty(false);
  ed.g->Draw();
  EXPECT_EQ(ed.view->drawCount, 0u) << "the card replaces the waveform";
  ed.host->busy = false;
  ed.host->streamTotal = 480000;
  ed.Show(Tone(4800, 0.5f));
  EXPECT_TRUE(ed.view->awaitingOverview);
  EXPECT_GT(ed.host->overviewRequests, 0);
  EXPECT_EQ(ed.view->peakMins.size(), static_cast<std::size_t>(ed.view->GetRECT().W() / 100.0f));
  EXPECT_TRUE(ed.view->IsDirty()) << "a waiting view keeps polling";
  // The overview arrives: drawn from it, no longer waiting; its peak sets the gain.
  ed.host->ovMin.assign(64, -0.05f);
  ed.host->ovMax.assign(64, 0.05f);
  ed.host->ovFirst = 0;
  ed.host->ovEnd = 480000;
  ed.view->SetDirty(false);
  ed.g->Draw();
  EXPECT_FALSE(ed.view->awaitingOverview);
  EXPECT_TRUE(ed.view->shownOverviewReady);
  EXPECT_FLOAT_EQ(ed.view->viewGain, 16.0f);
}

// The same streamed sample cleared and shown again: the view waits for its
// overview anew, polling as at its first showing.
TEST(SampleViewPictures, AStreamedZoneShownAgainWaitsForItsOverviewAnew) {
  vxplatform::ManualUiClock clock;
  ViewEditor ed;
  ed.host->streamTotal = 480000;
  const auto polls = [&] {
    for (int i = 0; i < 4; ++i)
      if (ed.view->IsDirty()) ed.g->Draw();
    clock.advanceMs(100.0);
    return ed.view->IsDirty();
  };
  ed.Show(Tone(4800, 0.5f));
  ASSERT_TRUE(ed.view->awaitingOverview);
  EXPECT_TRUE(polls());
  ed.host->zones.clear();
  ++ed.host->gen;
  ed.view->SetDirty(false);
  ed.g->Draw();
  EXPECT_FALSE(ed.view->awaitingOverview);
  clock.advanceMs(20000.0);
  ed.Show(Tone(4800, 0.5f));
  ASSERT_TRUE(ed.view->awaitingOverview);
  EXPECT_TRUE(polls()) << "a waiting view keeps polling";
}

// The Start, End and loop labels stay inside the view: at its right edge a
// label sits left of its line instead of over the controls beside the view.
TEST(SampleViewPictures, MarkerLabelsStayInsideTheView) {
  ViewEditor ed;
  ed.SetParam(297, 1.0); // a forward loop shows the loop markers
  ed.SetParam(295, 0.0);
  ed.SetParam(298, 0.0);
  const IRECT r = ed.view->GetRECT();
  // Right of the line's glow, which is the marker's own.
  const IRECT beside(r.R + 4.0f, r.T, std::min(r.R + 70.0f, static_cast<float>(ed.g->Width())), r.T + 30.0f);
  ASSERT_GT(beside.W(), 10.0f);
  const auto besideWith = [&](double end) {
    ed.SetParam(296, end);
    ed.SetParam(299, end);
    ed.Show(Tone(48000, 0.5f));
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    return testsupport::FrameArea(*ed.g, beside);
  };
  const std::vector<std::uint32_t> away = besideWith(0.5);
  EXPECT_EQ(besideWith(1.0), away) << "labels at the right edge reach beyond the view";
}

// ---- markers, zoom and scroll -------------------------------------------------------------------------

TEST(SampleViewMouse, MarkersArePickedWithinEightPixelsTheNearestFirst) {
  ViewEditor ed;
  ed.SetParam(295, 0.0);
  ed.SetParam(296, 1.0);
  ed.Show(Tone(1000, 0.5f));
  VXSamplerDisplay& v = *ed.view;
  const IRECT r = v.GetRECT();
  const float sx = v.paramX(295), ex = v.paramX(296);
  EXPECT_FLOAT_EQ(sx, r.L);
  EXPECT_NEAR(ex, r.R, 0.01f);
  EXPECT_EQ(v.pickTarget(r.L + 7.9f), 0);
  EXPECT_EQ(v.pickTarget(r.L + 8.0f), -1);
  EXPECT_EQ(v.pickTarget(r.R - 3.0f), 1);
  EXPECT_EQ(v.pickTarget(r.R + 1.0f), -1) << "outside the view";
  // Start and end 10 px apart: a press halfway grabs the start.
  ed.SetParam(296, 10.0 / r.W());
  ed.g->Draw();
  EXPECT_EQ(v.pickTarget(r.L + v.paramX(296) - r.L - 5.0f), 0);
  // A drag moves the grabbed marker with the pointer.
  v.OnMouseDown(r.L + 2.0f, r.MH(), IMouseMod(true));
  v.OnMouseDrag(r.L + r.W() * 0.25f, r.MH(), 1.0f, 0.0f, IMouseMod(true));
  v.OnMouseUp(r.L + r.W() * 0.25f, r.MH(), IMouseMod(true));
  EXPECT_NEAR(ed.plug->GetParam(295)->GetNormalized(), 0.25, 0.002);
}

// Zoomed in, a marker outside the part shown is off screen and cannot be
// grabbed; one inside sits where the zoom puts it.
TEST(SampleViewMouse, AMarkerZoomedOutOfViewCannotBeGrabbed) {
  ViewEditor ed;
  ed.SetParam(295, 0.1);
  ed.SetParam(296, 0.9);
  ed.Show(Tone(1000, 0.5f));
  VXSamplerDisplay& v = *ed.view;
  const IRECT r = v.GetRECT();
  v.zoom = 4.0f;
  v.scroll = 0.0f;
  EXPECT_NEAR(v.paramX(295), r.L + 0.4f * r.W(), 0.01f);
  EXPECT_EQ(v.paramX(296), -1e9f) << "past the right edge";
  v.scroll = 0.75f;
  EXPECT_EQ(v.paramX(295), -1e9f) << "before the left edge";
  EXPECT_NEAR(v.paramX(296), r.L + 0.6f * r.W(), 0.01f);
  EXPECT_EQ(v.pickTarget(r.L + 2.0f), -1);
  EXPECT_EQ(v.pickTarget(r.L + 0.6f * r.W() + 3.0f), 1);
}

// The spectrum button answers presses inside L+4..L+34 and B-16..B-2, its
// edges included, while the slice view is off.
TEST(SampleViewMouse, TheSpectrumButtonTakesPressesOnItsEdges) {
  ViewEditor ed;
  ed.Show(Tone(1000, 0.5f));
  VXSamplerDisplay& v = *ed.view;
  const IRECT r = v.GetRECT();
  const struct {
    float x, y;
    bool toggles;
  } kCases[] = {{r.L + 4.0f, r.B - 16.0f, true},  {r.L + 34.0f, r.B - 2.0f, true},  {r.L + 3.5f, r.B - 10.0f, false},
                {r.L + 34.5f, r.B - 10.0f, false}, {r.L + 20.0f, r.B - 16.5f, false}, {r.L + 20.0f, r.B - 1.5f, false}};
  for (const auto& c : kCases) {
    v.fftOn = false;
    v.OnMouseDown(c.x, c.y, IMouseMod(true));
    v.OnMouseUp(c.x, c.y, IMouseMod(true));
    EXPECT_EQ(v.fftOn, c.toggles) << "at " << c.x - r.L << ", " << c.y - r.B;
  }
}

TEST(SampleViewMouse, TheWheelZoomsAboutThePointerWithinItsBounds) {
  ViewEditor ed;
  ed.Show(Tone(100000, 0.5f));
  VXSamplerDisplay& v = *ed.view;
  const IRECT r = v.GetRECT();
  const float x = r.L + 0.3f * r.W();
  const float under = v.pxToSampleFr(x);
  v.OnMouseWheel(x, r.MH(), IMouseMod(), 1.0f);
  EXPECT_FLOAT_EQ(v.zoom, 1.5f);
  EXPECT_NEAR(v.pxToSampleFr(x), under, 1e-5f);
  for (int i = 0; i < 40; ++i) v.OnMouseWheel(x, r.MH(), IMouseMod(), 1.0f);
  EXPECT_FLOAT_EQ(v.zoom, 1024.0f);
  v.OnMouseWheel(x, r.MH(), IMouseMod(), 0.0f);
  EXPECT_NEAR(v.zoom, 1024.0f / 1.5f, 0.01f) << "a delta of 0 zooms out";
  for (int i = 0; i < 40; ++i) v.OnMouseWheel(x, r.MH(), IMouseMod(), -1.0f);
  EXPECT_FLOAT_EQ(v.zoom, 1.0f);
  EXPECT_FLOAT_EQ(v.scroll, 0.0f);
  // Ctrl and the wheel only switch snapping.
  v.OnMouseWheel(x, r.MH(), IMouseMod(false, false, false, true), 1.0f);
  EXPECT_TRUE(v.zcSnap);
  EXPECT_FLOAT_EQ(v.zoom, 1.0f);
}

TEST(SampleViewMouse, SnappingFindsTheNearestZeroCrossingWithin64Frames) {
  ViewEditor ed;
  std::vector<float> x(1000, 0.5f);
  x[400] = -0.5f; // crossings at 400 (down) and 401 (up)
  ed.Show(x);
  VXSamplerDisplay& v = *ed.view;
  v.zcSnap = true;
  const IRECT r = v.GetRECT();
  v.dragTarget = 0;
  v.updateParamFromX(r.L + r.W() * 0.43f, IMouseMod()); // frame 430: 30 away from 401, 29 from... 401 is nearest
  EXPECT_NEAR(ed.plug->GetParam(295)->GetNormalized(), 0.401, 1e-4);
  v.updateParamFromX(r.L + r.W() * 0.6f, IMouseMod()); // nothing within 64 frames: unsnapped
  EXPECT_NEAR(ed.plug->GetParam(295)->GetNormalized(), 0.6, 2e-3);
  v.updateParamFromX(r.L + r.W() * 0.43f, IMouseMod(true, false, false, true)); // Ctrl: unsnapped
  EXPECT_NEAR(ed.plug->GetParam(295)->GetNormalized(), 0.43, 2e-3);
  v.dragTarget = -1;
}

// ---- drops and actions --------------------------------------------------------------------------------

// In the slice view a press within eight pixels of a cut drags that cut: a
// start drags the end of the piece before it along, unless Alt is held; the
// last piece's end drags alone. A press further away takes the piece instead.
TEST(SampleViewMouse, SliceCutsDragByMouseTheNeighbourAlongUnlessAlt) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  ed.SliceInThree();
  ed.view->SetDirty(false);
  ed.g->Draw();
  const IRECT r = v.GetRECT();
  const float y = r.MH();
  auto xOf = [&](int frame) { return r.L + r.W() * static_cast<float>(frame) / 30000.0f; };
  auto drag = [&](float from, float to, bool alt) {
    v.OnMouseDown(from, y, IMouseMod(true, false, false, false, alt));
    v.OnMouseDrag(to, y, to - from, 0.0f, IMouseMod(true, false, false, false, alt));
    v.OnMouseUp(to, y, IMouseMod(true, false, false, false, alt));
  };
  using Slices = std::vector<vxnode::SliceRange>;
  const int f1 = v.frameAtX_(xOf(10000));
  drag(xOf(8000) + 5.0f, xOf(10000), false);
  EXPECT_EQ(ed.plug->sliceSnapshot(), (Slices{{0, f1}, {f1, 19000}, {19000, 30000}})) << "the cut moves both pieces";
  EXPECT_EQ(v.selectedSlice, 1);
  const int f2 = v.frameAtX_(xOf(12000));
  drag(xOf(f1) - 5.0f, xOf(12000), true);
  EXPECT_EQ(ed.plug->sliceSnapshot(), (Slices{{0, f1}, {f2, 19000}, {19000, 30000}})) << "with Alt the piece's start alone";
  const int f3 = v.frameAtX_(xOf(27000));
  drag(r.R - 2.0f, xOf(27000), false);
  EXPECT_EQ(ed.plug->sliceSnapshot(), (Slices{{0, f1}, {f2, 19000}, {19000, f3}})) << "the last piece's end";
  EXPECT_EQ(v.selectedSlice, 2);
  drag(xOf(19000) + 12.0f, xOf(25000), false);
  EXPECT_EQ(ed.plug->sliceSnapshot(), (Slices{{0, f1}, {f2, 19000}, {19000, f3}})) << "beyond eight pixels no cut moves";
  EXPECT_EQ(v.selectedSlice, 2) << "the piece under the press is taken";
}

// The pointer over a cut (within eight pixels, the last piece's end too)
// shows the left-right cursor, elsewhere the arrow; over the scroll bar of a
// zoomed view no cut is hovered, and leaving the view clears the hover.
TEST(SampleViewMouse, ACutUnderThePointerShowsTheResizeCursor) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  ed.SliceInThree();
  const IRECT r = v.GetRECT();
  auto xOf = [&](int frame) { return r.L + r.W() * static_cast<float>(frame) / 30000.0f; };
  const struct {
    const char* where;
    float x, y, zoom;
    int slice, side;
  } kCases[] = {
      {"the first piece's start", r.L + 3.0f, r.MH(), 1.0f, 0, 0},
      {"between cuts", xOf(14000), r.MH(), 1.0f, -1, 0},
      {"the third piece's start", xOf(19000) - 4.0f, r.MH(), 1.0f, 2, 0},
      {"the last piece's end", r.R - 2.0f, r.MH(), 1.0f, 2, 1},
      {"the first cut, zoomed", r.L + 3.0f, r.MH(), 2.0f, 0, 0},
      {"the scroll bar over the first cut", r.L + 3.0f, r.B - 3.0f, 2.0f, -1, 0},
  };
  for (const auto& c : kCases) {
    v.zoom = c.zoom;
    v.scroll = 0.0f;
    v.OnMouseOver(c.x, c.y, IMouseMod());
    EXPECT_EQ(v.hoverEdgeSlice, c.slice) << c.where;
    EXPECT_EQ(v.hoverEdgeSide, c.side) << c.where;
    EXPECT_EQ(ed.g->GetMouseCursor(), c.slice >= 0 ? ECursor::SIZEWE : ECursor::ARROW) << c.where;
  }
  v.OnMouseOver(r.L + 3.0f, r.MH(), IMouseMod());
  ASSERT_EQ(v.hoverEdgeSlice, 0);
  v.OnMouseOut();
  EXPECT_EQ(v.hoverEdgeSlice, -1);
  EXPECT_EQ(ed.g->GetMouseCursor(), ECursor::ARROW);
}

// The snap looks 64 frames back from the pointer's frame and 63 on: a lone
// crossing just inside either end is taken, one just beyond is not.
TEST(SampleViewMouse, SnappingReachesSixtyFourFramesBackAndSixtyThreeOn) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  v.zcSnap = true;
  const IRECT r = v.GetRECT();
  const struct {
    int crossing;
    double want; // start marker after a press on frame 500
  } kCases[] = {{436, 0.436}, {435, 0.5}, {563, 0.563}, {564, 0.5}};
  for (const auto& c : kCases) {
    std::vector<float> step(1000, 0.5f);
    std::fill(step.begin() + c.crossing, step.end(), -0.5f);
    ed.Show(step);
    v.dragTarget = 0;
    v.updateParamFromX(r.L + r.W() * 0.5005f, IMouseMod());
    EXPECT_NEAR(ed.plug->GetParam(295)->GetNormalized(), c.want, 2e-4) << "a crossing at " << c.crossing;
  }
  v.dragTarget = -1;
}

TEST(SampleViewDrops, FilesGoWhereTheirExtensionsSayInAnyCase) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  std::vector<std::pair<std::string, bool>> single;
  std::vector<std::vector<std::string>> multi;
  v.onDropFile = [&](const std::string& p, bool instrument) { single.emplace_back(p, instrument); };
  v.onDropFiles = [&](std::vector<std::string> p) { multi.push_back(std::move(p)); };
  for (const char* p : {"/x/a.SFZ", "/x/b.AIFC", "/x/c.txt", "/x/d.Sf2", "", "/x/e.dspreset"}) v.OnDrop(p);
  ASSERT_EQ(single.size(), 4u);
  EXPECT_EQ(single[0], std::make_pair(std::string("/x/a.SFZ"), true));
  EXPECT_EQ(single[1], std::make_pair(std::string("/x/b.AIFC"), false));
  EXPECT_EQ(single[2], std::make_pair(std::string("/x/d.Sf2"), true));
  single.clear();
  v.OnDropMultiple({"/x/1.wav", "/x/k.sfz", "/x/2.WAV"});
  ASSERT_EQ(multi.size(), 1u);
  EXPECT_EQ(multi[0], (std::vector<std::string>{"/x/1.wav", "/x/2.WAV"}));
  v.OnDropMultiple({"/x/k.sfz", "/x/1.wav"});
  v.OnDropMultiple({"/x/k.sfz", "/x/e.exs"});
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[0].first, "/x/1.wav") << "audio wins over an instrument";
  EXPECT_EQ(single[1].first, "/x/k.sfz") << "the first of two instruments";
  // A folder, whatever its name says, loads as a folder; among several paths
  // a file to load goes first, else the first folder.
  std::vector<std::string> folders;
  v.onDropFolder = [&](const std::string& f) { folders.push_back(f); };
  const std::string kit = ed.dir.path() + "/Kit.SFZ", other = ed.dir.path() + "/other";
  std::filesystem::create_directories(kit);
  std::filesystem::create_directories(other);
  single.clear();
  v.OnDrop(kit.c_str());
  v.OnDropMultiple({"/x/c.txt", other.c_str()});
  v.OnDropMultiple({kit.c_str(), "/x/3.wav"});
  EXPECT_EQ(folders, (std::vector<std::string>{kit, other}));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].first, "/x/3.wav");
}

// A right-click offers the destructive edits only on a lone sample: an
// instrument of several zones gets the slicing menu without them, and
// without slice mode no menu at all.
TEST(SampleViewActions, TheEditsAreOfferedOnlyOnALoneSample) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  v.onSliceRequest = [](float, float) {};
  {
    std::vector<float> wave(4800, 0.25f);
    std::lock_guard<std::mutex> lock(vxtest::samplerBook(*ed.plug).nameMutex);
    vxtest::samplerBook(*ed.plug).sourceLeft = wave;
    vxtest::samplerBook(*ed.plug).sourceRight = wave;
    vxtest::samplerBook(*ed.plug).sourceRate = 48000.0;
  }
  const struct {
    int zones;
    bool sliceMode, menu, edits;
  } kCases[] = {{1, false, true, true}, {2, false, false, false}, {1, true, true, true}, {2, true, true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.zones) + (c.sliceMode ? " zones, slice mode" : " zones"));
    ed.SetParam(1122, c.sliceMode ? 1.0 : 0.0);
    ed.host->zones.assign(static_cast<std::size_t>(c.zones), ZoneOf(Tone(4800, 0.25f)));
    ++ed.host->gen;
    v.menu.Clear();
    const IRECT r = v.GetRECT();
    v.OnMouseDown(r.MW(), r.MH(), IMouseMod(false, true));
    std::vector<std::string> items;
    for (int i = 0; i < v.menu.NItems(); ++i) items.push_back(v.menu.GetItem(i)->GetText());
    EXPECT_EQ(!items.empty(), c.menu) << ::testing::PrintToString(items);
    EXPECT_EQ(std::find(items.begin(), items.end(), "Normalize") != items.end(), c.edits) << ::testing::PrintToString(items);
    // The chops offer the pieces the toolbar's menus offer.
    const auto subItems = [&](const char* title) {
      std::vector<std::string> out;
      for (int i = 0; i < v.menu.NItems(); ++i)
        if (const IPopupMenu* sub = v.menu.GetItem(i)->GetSubmenu(); sub && v.menu.GetItem(i)->GetText() == std::string(title))
          for (int k = 0; k < sub->NItems(); ++k) out.push_back(sub->GetItem(k)->GetText());
      return out;
    };
    if (c.sliceMode) {
      EXPECT_EQ(subItems("Random chop"), (std::vector<std::string>{"Random chop: 8 pieces", "Random chop: 16 pieces",
                                                                  "Random chop: 32 pieces"}));
      EXPECT_EQ(subItems("Chop into equal pieces").size(), 6u);
    }
    if (IPopupMenuControl* pop = ed.g->GetPopupMenuControl()) pop->Dismiss();
  }
}

// Each edit of the menu changes a lone sample its own way: a tone of 0.5
// peak riding on an offset of 0.25.
TEST(SampleViewActions, EachEditItemMakesItsOwnEdit) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  constexpr int kN = 4800;
  std::vector<float> wave(kN);
  for (int i = 0; i < kN; ++i) wave[static_cast<std::size_t>(i)] = 0.25f + 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 10.0 * i / kN));
  auto& book = vxtest::samplerBook(*ed.plug);
  const struct {
    const char* item;
    float mean, peak, first, last; // of the edited left channel; a mean below 0 is not looked at
  } kCases[] = {
      {"Remove DC Offset", 0.0f, 0.25f, 0.0f, wave.back() - 0.25f},
      {"-6 dB", 0.1253f, 0.2506f, 0.1253f, wave.back() * 0.5012f},
      {"Reverse (Permanent)", 0.25f, 0.5f, wave.back(), wave.front()},
      {"Fade In (30 ms)", -1.0f, 0.5f, 0.0f, wave.back()},
      {"Fade Out (30 ms)", -1.0f, 0.5f, wave.front(), 0.0f},
  };
  for (const auto& c : kCases) {
    {
      std::lock_guard<std::mutex> lock(book.nameMutex);
      book.sourceLeft = wave;
      book.sourceRight = wave;
      book.sourceRate = 48000.0;
    }
    v.doAction(c.item);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ed.plug->loadersInFlight().load() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<float> got;
    {
      std::lock_guard<std::mutex> lock(book.nameMutex);
      got = book.sourceLeft;
    }
    ASSERT_EQ(got.size(), wave.size()) << c.item;
    double sum = 0.0;
    float peak = 0.0f;
    for (float x : got) {
      sum += x;
      peak = std::max(peak, std::fabs(x));
    }
    if (c.mean >= 0.0f) {
      EXPECT_NEAR(sum / kN, c.mean, 1e-3) << c.item;
    }
    EXPECT_NEAR(peak, c.peak, 2e-3) << c.item;
    EXPECT_NEAR(got.front(), c.first, 1e-3) << c.item;
    EXPECT_NEAR(got.back(), c.last, 1e-3) << c.item;
  }
}

TEST(SampleViewActions, SliceRequestsCarryTheirKindsAndTheRangeRulesHold) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  std::vector<std::pair<float, float>> asked;
  v.onSliceRequest = [&](float a, float b) { asked.emplace_back(a, b); };
  v.chopTempoBpm = 120.0;
  for (const char* t : {"Slice", "Slice: fewer hits", "Slice: more hits", "Chop into 1 equal pieces",
                        "Chop into 2 equal pieces", "Random chop: 1 pieces", "Chop to nothing"})
    v.doAction(t);
  const std::vector<std::pair<float, float>> want = {{0.6f, 35.0f}, {0.25f, 60.0f}, {1.0f, 25.0f}, {-2.0f, 0.0f}};
  EXPECT_EQ(asked, want);
  asked.clear();
  v.doAction("Chop to bars");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(-1.0f, 0.0f));
  EXPECT_DOUBLE_EQ(ed.plug->pendingChop().lenSec, 2.0);
  EXPECT_EQ(ed.plug->pendingChop().kind, vxnode::ChopPlan::kFixedLength);
  // Ranges: sorted, not empty, and not the whole sample for a cut.
  const struct {
    double start, end;
    bool copy, cut;
  } kRanges[] = {{0.2, 0.2, false, false}, {0.0, 1.0, true, false}, {0.0, 0.5, true, true}, {0.8, 0.3, true, true}};
  for (const auto& c : kRanges) {
    ed.SetParam(295, c.start);
    ed.SetParam(296, c.end);
    EXPECT_EQ(v.tbRangeValid(true), c.copy) << c.start << " " << c.end;
    EXPECT_EQ(v.tbRangeValid(false), c.cut) << c.start << " " << c.end;
  }
  ed.SetParam(295, 0.2);
  ed.SetParam(296, 0.2);
  v.doAction("Copy Start/End Range");
  EXPECT_STREQ(v.HintText(), "Set a Start / End range first");
  ed.SetParam(296, 1.0);
  ed.SetParam(295, 0.0);
  v.doAction("Cut Start/End Range");
  EXPECT_STREQ(v.HintText(), "Set a Start / End range (not the whole sample)");
}

// A piece pressed in the slice view and dragged onto a key of the footer
// keyboard plays from that key; a drag that ends over nothing places nothing.
TEST(SampleViewActions, APieceDraggedOntoAKeyPlaysFromIt) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  ed.SliceInThree();
  auto* keys = ed.g->GetControlWithTag(6);
  ASSERT_NE(keys, nullptr);
  ASSERT_FALSE(keys->IsHidden());
  const IRECT r = v.GetRECT(), k = keys->GetRECT();
  const float x = r.L + r.W() * 0.5f, y = r.MH(); // inside the second piece
  auto drag = [&](float toX, float toY) {
    v.OnMouseDown(x, y, IMouseMod(true));
    v.OnMouseDrag(x + 20.0f, y, 20.0f, 0.0f, IMouseMod(true));
    v.OnMouseDrag(toX, toY, 0.0f, 0.0f, IMouseMod(true));
    v.OnMouseUp(toX, toY, IMouseMod(true));
  };
  auto zonesAt = [&](int key) {
    std::vector<Layer::Zone> zones;
    EXPECT_TRUE(ed.plug->dsp().samplerLayer().snapshotZones(zones));
    std::vector<Layer::Zone> at;
    for (const auto& z : zones)
      if (z.keyLo == key && z.keyHi == key) at.push_back(z);
    return at;
  };
  EXPECT_EQ(v.selectedSlice, -1);
  drag(r.R + 400.0f, r.T - 40.0f); // over no keyboard
  EXPECT_EQ(v.selectedSlice, 1);
  const int key = ed.g->GetControlWithTag(6) ? dynamic_cast<VXMiniKeys*>(keys)->KeyAtXY(k.MW(), k.B - 4.0f) : -1;
  ASSERT_GE(key, 0);
  EXPECT_TRUE(zonesAt(key).empty());
  drag(k.MW(), k.B - 4.0f);
  const auto placed = zonesAt(key);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].startFrame, 8000);
  EXPECT_EQ(placed[0].endFrame, 19000);
  // Dropped on the zone matrix beside the shown keyboard: the matrix's key under the pointer.
  auto* matrix = dynamic_cast<VXSamplerZoneMatrix*>(ed.g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
  ASSERT_NE(matrix, nullptr);
  const IRECT m = matrix->GetRECT();
  ASSERT_FALSE(m.Contains(k.MW(), k.B - 4.0f));
  const float mx = m.L + m.W() * 0.3f;
  const int matrixKey = matrix->xToKey(mx);
  ASSERT_NE(matrixKey, key);
  ASSERT_TRUE(zonesAt(matrixKey).empty());
  drag(mx, m.MH());
  ASSERT_EQ(zonesAt(matrixKey).size(), 1u);
  EXPECT_EQ(zonesAt(matrixKey)[0].startFrame, 8000);
}

// With the pads in the footer the keyboard is hidden under them: a piece
// dropped there lands on no key the user cannot see, and the drop preview
// clears; with the keys shown again the same drop places it.
TEST(SampleViewActions, APieceDroppedOnThePadsLandsOnNoHiddenKey) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  ed.SliceInThree();
  auto* keys = dynamic_cast<VXMiniKeys*>(ed.g->GetControlWithTag(6));
  IControl* pads = ed.g->GetControlWithTag(168);
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(pads, nullptr);
  const IRECT r = v.GetRECT(), k = keys->GetRECT();
  const float x = r.L + r.W() * 0.5f, y = r.MH(), toX = k.MW(), toY = k.B - 4.0f;
  const int key = keys->KeyAtXY(toX, toY);
  ASSERT_GE(key, 0);
  auto zonesAtKey = [&] {
    std::vector<Layer::Zone> zones;
    EXPECT_TRUE(ed.plug->dsp().samplerLayer().snapshotZones(zones));
    return std::count_if(zones.begin(), zones.end(), [&](const Layer::Zone& z) { return z.keyLo == key && z.keyHi == key; });
  };
  // The preview while the piece hangs over the drop point, and the drop.
  auto drop = [&](int wantPreviewKey) {
    v.OnMouseDown(x, y, IMouseMod(true));
    v.OnMouseDrag(x + 20.0f, y, 20.0f, 0.0f, IMouseMod(true));
    v.OnMouseDrag(toX, toY, 0.0f, 0.0f, IMouseMod(true));
    EXPECT_EQ(ed.host->previewSlice, 1);
    EXPECT_EQ(ed.host->previewKey, wantPreviewKey);
    v.OnMouseUp(toX, toY, IMouseMod(true));
    EXPECT_EQ(ed.host->previewSlice, -1) << "the preview clears at the release";
    EXPECT_EQ(ed.host->previewKey, -1);
    EXPECT_FALSE(v.sliceDragArmed);
  };
  vxSetStripPads_(*ed.g, true);
  ASSERT_TRUE(keys->IsHidden());
  ASSERT_FALSE(pads->IsHidden());
  ASSERT_TRUE(pads->GetRECT().Contains(toX, toY)) << "the drop point is on the pads";
  drop(-1);
  EXPECT_EQ(zonesAtKey(), 0) << "dropped on the pads";
  vxSetStripPads_(*ed.g, false);
  ASSERT_FALSE(keys->IsHidden());
  drop(key);
  EXPECT_EQ(zonesAtKey(), 1) << "dropped on the keys shown";
}

TEST(SampleViewZones, TheRepresentativeZoneIsTheOneNearestMiddleCAtThreeQuarterVelocity) {
  ViewEditor ed;
  auto zone = [](int lo, int hi, float vlo, float vhi) {
    vxsview::Zone z;
    z.keyLo = lo;
    z.keyHi = hi;
    z.velLo = vlo;
    z.velHi = vhi;
    return z;
  };
  const struct {
    std::vector<vxsview::Zone> zones;
    int want;
  } kCases[] = {
      {{}, 0},
      {{zone(72, 84, 0.9f, 1.0f), zone(48, 72, 0.0f, 1.0f)}, 1},
      {{zone(0, 127, 0.0f, 1.0f), zone(0, 127, 0.0f, 1.0f)}, 0},
      {{zone(72, 84, 0.9f, 1.0f), zone(80, 90, 0.0f, 1.0f)}, 0}, // 15.6 beats 20
  };
  for (const auto& c : kCases) EXPECT_EQ(ed.view->representativeZone_(c.zones), c.want);
  std::vector<vxsview::Zone> gated = {zone(0, 10, 0, 1), zone(48, 72, 0, 1)};
  gated[1].artMask = 0; // fails the gate
  EXPECT_EQ(ed.view->representativeZone_(gated), 0);
  std::vector<vxsview::Zone> release = {zone(0, 10, 0, 1), zone(48, 72, 0, 1)};
  release[0].trigger = 1;
  release[1].trigger = 1;
  EXPECT_EQ(ed.view->representativeZone_(release), 0) << "none scored: the first passing zone";
}

// ---- reports ------------------------------------------------------------------------------------------

TEST(SampleViewReports, TheSliceAndOverviewReportsFollowTheirFormats) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  std::string rep = v.DevReport();
  (void)rep;
  // A view that never drew a zone.
  VXSamplerDisplay fresh(IRECT(0, 0, 100, 50), 295, 296, 298, 299, 297, 515);
  EXPECT_EQ(fresh.DevReport(),
            "SAMPOV zi=-1 streamed=0 total=0 ovOk=0 pending=0 draws=0 ready=0 bins=0 dolu=0 son=-1 tepe=0.0000 "
            "aralik=0-0 zoom=1.000 bas=0.0000 worker=0 since=-1 vg=1.000 wrend=0 pbf=-9 pbx=-9.0 lstop=0 lane=0 cur=0");
  EXPECT_EQ(fresh.DevSliceReport(), "SLICEREP rect 0.0 0.0 100.0 50.0\tview 0 1\tN 0\thover -1 0\tmode 0\tslices -");
  // 48000 frames in three slices, zoom 4 and a scroll past its end.
  ed.plug->sampler().setSlices(Layer::makeBlock(Tone(48000, 0.5f), {}, false), 48000.0, {{0, 1000}, {1000, 5000}, {5000, 48000}});
  ed.SetParam(1122, 1.0);
  v.zoom = 4.0f;
  v.scroll = 0.9f;
  rep = v.DevSliceReport();
  EXPECT_FLOAT_EQ(v.scroll, 0.75f);
  EXPECT_NE(rep.find("\tview 36000 48000\tN 48000\thover -1 0\tmode 1\tslices 0-1000,1000-5000,5000-48000"),
            std::string::npos)
      << rep;
  // An overview of 40 bins lists the bins 10 and 30 only.
  ed.host->streamTotal = 100;
  ed.host->ovMin.assign(40, -0.25f);
  ed.host->ovMax.assign(40, 0.5f);
  ed.host->ovEnd = 100;
  ed.SetParam(1122, 0.0);
  ed.Show(Tone(100, 0.5f));
  rep = v.DevReport();
  EXPECT_NE(rep.find("ready=1 bins=40 dolu=40 son=39 tepe=0.5000 aralik=0-100"), std::string::npos) << rep;
  EXPECT_NE(rep.find(" b10=-0.2500/0.5000 b30=-0.2500/0.5000"), std::string::npos) << rep;
  EXPECT_EQ(rep.find(" b50="), std::string::npos);
}

// The view follows the zone played last, also while Shift-dragging pans it;
// a pinned view stays.
TEST(SampleViewReports, APlayedZoneIsFollowedWhilePanning) {
  ViewEditor ed;
  VXSamplerDisplay& v = *ed.view;
  const auto settle = [&] {
    for (int i = 0; i < 4; ++i)
      if (v.IsDirty()) ed.g->Draw();
  };
  ed.host->zones = {ZoneOf(Tone(4800, 0.5f)), ZoneOf(Tone(4800, 0.25f))};
  ++ed.host->gen;
  v.zoom = 4.0f;
  v.SetDirty(false);
  settle();
  ASSERT_EQ(v.shownZone, 0);
  const IRECT r = v.GetRECT();
  v.OnMouseDown(r.MW(), r.MH(), IMouseMod(true, false, true));
  v.OnMouseDrag(r.MW() - 20.0f, r.MH(), -20.0f, 0.0f, IMouseMod(true, false, true));
  settle();
  ed.host->lastPlayed = (static_cast<std::uint64_t>(ed.host->gen) << 32) | 1u;
  settle();
  EXPECT_EQ(v.shownZone, 1);
  v.OnMouseUp(r.MW() - 20.0f, r.MH(), IMouseMod(true, false, true));
  v.zonePinned = true;
  ed.host->lastPlayed = static_cast<std::uint64_t>(ed.host->gen) << 32;
  settle();
  EXPECT_EQ(v.shownZone, 1);
}

TEST(SampleViewReports, AnIdleViewAsksForNoRedraw) {
  ViewEditor ed;
  ed.Show(Tone(48000, 0.5f));
  // The first checks take in the zone count, key switch and section.
  for (int i = 0; i < 3; ++i)
    if (ed.view->IsDirty()) ed.g->Draw();
  int dirty = 0;
  for (int i = 0; i < 50; ++i) dirty += ed.view->IsDirty() ? 1 : 0;
  EXPECT_EQ(dirty, 0);
  // A voice playing on the shown zone draws its playhead; its end is one more frame.
  ed.host->lanes[5].active = true;
  ed.host->lanes[5].zone = 0;
  ed.host->lanes[5].pos = 24000.0;
  ed.view->SetDirty(false);
  ed.g->Draw();
  ed.view->IsDirty();
  ed.host->lanes[5].active = false;
  EXPECT_TRUE(ed.view->IsDirty());
  EXPECT_EQ(ed.view->playheadStops, 1u);
  EXPECT_FALSE(ed.view->IsDirty());
}

// A live chop that waits (its source not playing) asks for a frame only when
// its taps change.
TEST(SampleViewReports, AWaitingLiveChopRedrawsOnlyWhenItsTapsChange) {
  ViewEditor ed;
  ed.SliceInThree();
  ASSERT_TRUE(ed.plug->sampler().liveChopStart());
  ed.plug->sampler().previewStop();
  ASSERT_TRUE(ed.plug->sampler().liveChopActive());
  ASSERT_FALSE(ed.plug->sampler().liveChopPlaying());
  for (int i = 0; i < 3; ++i)
    if (ed.view->IsDirty()) ed.g->Draw();
  int dirty = 0;
  for (int i = 0; i < 20; ++i) dirty += ed.view->IsDirty() ? 1 : 0;
  EXPECT_EQ(dirty, 0);
  ASSERT_EQ(ed.plug->sampler().liveChopTapAt(12000), 1);
  EXPECT_TRUE(ed.view->IsDirty()) << "a new tap";
  EXPECT_FALSE(ed.view->IsDirty());
  ed.plug->sampler().liveChopCancel();
}

// A hint of an idle view asks for no frame while it shows and for one when it
// has run out, so it goes from the screen though nothing plays.
TEST(SampleViewReports, AHintThatRanOutIsDrawnAwayWhileNothingPlays) {
  vxplatform::ManualUiClock clock;
  ViewEditor ed;
  ed.Show(Tone(48000, 0.5f));
  for (int i = 0; i < 3; ++i)
    if (ed.view->IsDirty()) ed.g->Draw();
  ed.view->ShowHint("Slicing...");
  ed.g->Draw();
  clock.advanceMs(VXSamplerDisplay::kHintMs - 1.0);
  EXPECT_FALSE(ed.view->IsDirty());
  EXPECT_STREQ(ed.view->HintText(), "Slicing...");
  clock.advanceMs(2.0);
  EXPECT_TRUE(ed.view->IsDirty()) << "the hint stays drawn";
  EXPECT_STREQ(ed.view->HintText(), "");
  EXPECT_FALSE(ed.view->IsDirty());
}

// A hint holds at most its 95 characters, cut between whole ones: a file
// name in another script keeps as many letters as a plain one and never ends
// on half a character.
TEST(SampleViewReports, AHintKeepsItsFirstCharactersWhole) {
  ViewEditor ed;
  ed.Show(Tone(48000, 0.5f));
  std::string accents, plain(94, 'a');
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
  const struct {
    std::string text, shown;
  } cases[] = {
      {std::string(100, 'a'), std::string(95, 'a')},
      {accents, accents.substr(0, 190)},
      {plain + "\xE2\x82\xAC" + "xyz", plain + "\xE2\x82\xAC"},
      {"Short", "Short"},
  };
  for (const auto& c : cases) {
    ed.view->ShowHint(c.text.c_str());
    EXPECT_EQ(std::string(ed.view->HintText()), c.shown) << c.text.size() << " bytes";
  }
}

// ---- zoom and scroll ----------------------------------------------------------------------------------

namespace testsupport {

// Which pixel columns inside the view show waveform ink away from the centre
// line (the frame as it stands; labels and the bottom strip left out).
std::vector<bool> InkedColumns(IGraphics& g, const IControl& view) {
  const IRECT r = view.GetRECT();
  const IFrame f = g.GetFrame();
  const float scale = static_cast<float>(f.width) / g.Width();
  const int top = static_cast<int>((r.T + 16.0f) * scale), bottom = static_cast<int>((r.B - 20.0f) * scale);
  const int mid = static_cast<int>(r.MH() * scale);
  std::vector<bool> out;
  for (int x = static_cast<int>((r.L + 3.0f) * scale); x < static_cast<int>((r.R - 3.0f) * scale); ++x) {
    bool ink = false;
    for (int y = top; y < bottom && !ink; ++y) {
      if (std::abs(y - mid) <= 2) continue;
      const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x);
      ink = ((p >> 8) & 0xFF) > 60;
    }
    out.push_back(ink);
  }
  return out;
}

// The widest run of columns without ink: the view drew the sample across
// itself when no gap is wider than a few columns of anti-aliased thin line.
int WidestGap(const std::vector<bool>& cols) {
  int widest = 0, run = 0;
  for (bool ink : cols) {
    run = ink ? 0 : run + 1;
    widest = std::max(widest, run);
  }
  return widest;
}

} // namespace testsupport

namespace {

constexpr int kMaxGap = 8;

// The page of a real instrument: files loaded through it, pieces chopped,
// the view's frame read back column by column.
struct PageEditor : OpenEditor {
  VXSamplerDisplay* view = nullptr;
  PageEditor() : OpenEditor(false) {
    vxprefs::setLastTab(kSamplerTab);
    Open();
    view = dynamic_cast<VXSamplerDisplay*>(g->GetControlWithTag(VXSamplerDisplay::kTag));
    g->Draw();
  }
  void Settle() {
    for (int i = 0; i < 5000 && (plug->loadersInFlight().load() > 0 || plug->sliceJobRunning()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      plug->OnIdle();
    }
    plug->OnIdle();
    g->SetAllControlsDirty();
    g->Draw();
  }
  // A WAV of these frames written into the editor's folder and loaded as the instrument.
  bool LoadWav(const std::string& name, std::vector<float> frames) {
    const bool ok = vxsmp::dropFile(*plug, testsupport::writeWav(dir.path() + "/" + name, frames), false, false);
    Settle();
    return ok;
  }
  // The shown sample cut into pieces of a quarter second.
  void ChopQuarterSeconds() {
    plug->pendingChop().kind = vxnode::ChopPlan::kFixedLength;
    plug->pendingChop().lenSec = 0.25;
    vxsmp::sliceRequest(*plug, nullptr, -1.0f, 0.0f);
    Settle();
  }
  std::vector<bool> InkedColumns() {
    g->Draw();
    return testsupport::InkedColumns(*g, *view);
  }
};

std::string Coverage(const std::vector<bool>& cols) {
  std::string gaps;
  for (int i = 0; i < static_cast<int>(cols.size()); ++i)
    if (!cols[static_cast<std::size_t>(i)] && gaps.size() < 80) gaps += " " + std::to_string(i);
  int first = -1, last = -1, n = 0;
  for (int i = 0; i < static_cast<int>(cols.size()); ++i)
    if (cols[static_cast<std::size_t>(i)]) {
      if (first < 0) first = i;
      last = i;
      ++n;
    }
  char t[96];
  std::snprintf(t, sizeof(t), "%d of %d columns inked, from %d to %d", n, static_cast<int>(cols.size()), first, last);
  return t + (gaps.empty() ? std::string() : ", empty:" + gaps);
}

} // namespace

// A kick sliced with another zone loaded, its slices shown or not: three
// presses of + and the wheel down to the whole sample, Shift and the wheel
// scrolling the zoomed view, then Fit; every column of the view shows the
// sample after every step.
TEST(SampleViewZoom, EveryColumnIsDrawnAtEveryZoomStepOfASlicedKick) {
  for (const bool sliceView : {false, true}) {
    SCOPED_TRACE(sliceView ? "slice view" : "zone view");
    PageEditor ed;
    ASSERT_NE(ed.view, nullptr);
    // Four hits over a raised floor: every column of it has ink off the centre line.
    std::vector<float> kick(48000);
    for (int i = 0; i < 48000; ++i) {
      const double t = (i % 12000) / 48000.0;
      kick[static_cast<std::size_t>(i)] = static_cast<float>(0.4 + 0.3 * std::exp(-t / 0.05) * std::sin(2.0 * M_PI * 60.0 * t));
    }
    const std::string dir = ed.dir.path();
    ASSERT_TRUE(vxsmp::dropFile(*ed.plug, testsupport::writeWav(dir + "/kick.wav", kick), false, false));
    ed.Settle();
    ASSERT_TRUE(vxsmp::dropFileAtKey(*ed.plug, testsupport::writeWav(dir + "/snare.wav", Tone(24000, 0.6f)), 72));
    ed.Settle();
    ed.ChopQuarterSeconds();
    ASSERT_EQ(ed.plug->sliceCount(), 4);
    ed.plug->GetParam(1122)->Set(sliceView ? 1.0 : 0.0);
    ed.g->SetAllControlsDirty();
    auto* bar = dynamic_cast<VXSmpToolbar*>(ed.g->GetControlWithTag(VXSmpToolbar::kTag));
    ASSERT_NE(bar, nullptr);
    const auto expectWhole = [&](const char* step) {
      const std::vector<bool> cols = ed.InkedColumns();
      EXPECT_LE(testsupport::WidestGap(cols), kMaxGap) << step << " at " << ed.view->zoom << "x: " << Coverage(cols);
    };
    const auto click = [&](int tool) {
      const IRECT t = bar->ToolRect(tool);
      ed.g->OnMouseDown({IMouseInfo{t.MW(), t.MH(), 0.0f, 0.0f, IMouseMod(true)}});
      ed.g->OnMouseUp({IMouseInfo{t.MW(), t.MH(), 0.0f, 0.0f, IMouseMod(true)}});
    };
    expectWhole("sliced");
    for (int i = 0; i < 3; ++i) {
      click(22);
      expectWhole("+");
    }
    EXPECT_FLOAT_EQ(ed.view->zoom, 8.0f);
    const IRECT r = ed.view->GetRECT();
    const float before = ed.view->scroll;
    ed.g->OnMouseWheel(r.MW(), r.MH(), IMouseMod(false, false, true), -1.0f);
    EXPECT_FLOAT_EQ(ed.view->zoom, 8.0f) << "Shift and the wheel scroll";
    EXPECT_NEAR(ed.view->scroll, before - 0.15f / 8.0f, 1e-6f);
    expectWhole("Shift+wheel");
    for (int i = 0; i < 6; ++i) {
      ed.g->OnMouseWheel(r.MW(), r.MH(), IMouseMod(), -1.0f);
      expectWhole("wheel");
    }
    click(22);
    click(23);
    EXPECT_FLOAT_EQ(ed.view->zoom, 1.0f);
    expectWhole("Fit");
  }
}

// A streamed zone is drawn from overviews the streaming worker builds: after
// every zoom step the view keeps asking until the overview of what it now
// shows arrives, then draws it across the whole view (it drew the previous
// window's overview squeezed into part of it, and stopped there).
TEST(SampleViewZoom, AStreamedZoneRedrawsWholeOnceTheOverviewOfItsWindowArrives) {
  ViewEditor ed;
  ASSERT_NE(ed.view, nullptr);
  {
    Layer::WriteLock write(ed.plug->dsp().samplerLayer());
    ed.plug->dsp().samplerLayer().addZone(std::vector<float>(100, 0.1f), {}, Layer::ZoneArgs{});
  }
  ed.host->streamTotal = 4800000;
  ed.Show(Tone(4800, 0.5f));
  // The worker answers the newest request with columns of ink away from the centre line.
  const auto answer = [&] {
    ed.host->ovFirst = ed.host->askedFirst;
    ed.host->ovEnd = ed.host->askedEnd;
    ed.host->ovMin.assign(static_cast<std::size_t>(ed.host->askedColumns), 0.3f);
    ed.host->ovMax.assign(static_cast<std::size_t>(ed.host->askedColumns), 0.6f);
  };
  // The editor's frames, which draw the view when it asks, until ink covers it (at most 20 s under load).
  const auto settledWhole = [&] {
    std::vector<bool> cols;
    for (int i = 0; i < 4000; ++i) {
      ed.g->Draw(); // draws what asks for it
      cols = testsupport::InkedColumns(*ed.g, *ed.view);
      if (testsupport::WidestGap(cols) <= kMaxGap) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << Coverage(cols);
    return false;
  };
  answer();
  ed.view->SetDirty(false);
  ed.g->Draw();
  EXPECT_FALSE(ed.view->awaitingOverview);
  auto* bar = dynamic_cast<VXSmpToolbar*>(ed.g->GetControlWithTag(VXSmpToolbar::kTag));
  ASSERT_NE(bar, nullptr);
  const IRECT r = ed.view->GetRECT();
  const auto step = [&](const std::function<void()>& gesture, const char* what) {
    SCOPED_TRACE(what);
    gesture();
    ed.g->Draw(); // the old window's overview meanwhile
    EXPECT_TRUE(ed.view->awaitingOverview) << "at " << ed.view->zoom << "x";
    answer();
    EXPECT_TRUE(settledWhole()) << "at " << ed.view->zoom << "x";
  };
  const auto click = [&](int tool) {
    const IRECT t = bar->ToolRect(tool);
    ed.g->OnMouseDown({IMouseInfo{t.MW(), t.MH(), 0.0f, 0.0f, IMouseMod(true)}});
    ed.g->OnMouseUp({IMouseInfo{t.MW(), t.MH(), 0.0f, 0.0f, IMouseMod(true)}});
  };
  for (int i = 0; i < 3; ++i) step([&] { click(22); }, "+");
  for (int i = 0; i < 2; ++i) step([&] { ed.g->OnMouseWheel(r.MW(), r.MH(), IMouseMod(), -1.0f); }, "wheel");
  step([&] { click(23); }, "Fit");
}

namespace {

// The texts of the frame that run over a text of the control, as "a over b".
std::vector<std::string> TextsOver(IGraphics& g, const IControl& c) {
  std::vector<ITextRecord> recs;
  g.SetTextRecorder(&recs);
  g.SetAllControlsDirty();
  g.Draw();
  g.SetTextRecorder(nullptr);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < recs.size(); ++i)
    for (std::size_t j = i + 1; j < recs.size(); ++j) {
      const ITextRecord &a = recs[i], &b = recs[j];
      if (a.control != &c && b.control != &c) continue;
      if (a.control && a.control->IsHidden()) continue;
      if (b.control && b.control->IsHidden()) continue;
      const IRECT o = a.box.Intersect(b.box);
      if (o.W() > 1.0f && o.H() > 2.0f) out.push_back("'" + a.text + "' over '" + b.text + "'");
    }
  return out;
}

} // namespace

// A sliced kick shown whole: its End label once sat under the instrument's
// name at the view's right edge. No text of the view (marker labels, the
// zoom readout, a piece's number, the gain badge of a quiet sample) runs
// over the name, another of its texts or the buttons beside the view, in the
// zone and the slice view, shown whole or zoomed to its end, at the
// smallest, the design and the largest scale.
TEST(SampleViewPictures, NoTextOfTheViewMeetsTheNameOrTheButtonsBesideIt) {
  PageEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ASSERT_TRUE(ed.LoadWav("Kick Room Long.wav", Tone(48000, 0.05f)));
  ed.ChopQuarterSeconds();
  ASSERT_EQ(ed.plug->sliceCount(), 4);
  ed.view->selectedSlice = 3;
  const int w = ed.g->Width(), h = ed.g->Height();
  for (const bool sliceView : {false, true}) {
    ed.plug->GetParam(1122)->Set(sliceView ? 1.0 : 0.0);
    for (const float scale : {0.7f, 1.0f, 1.6f}) {
      ed.g->Resize(w, h, scale);
      for (const float zoom : {1.0f, 8.0f}) {
        vxsmplink::setZoomScroll(ed.view, zoom, 1.0f - 1.0f / zoom);
        ed.Settle();
        for (const std::string& o : TextsOver(*ed.g, *ed.view))
          ADD_FAILURE() << (sliceView ? "slice view" : "zone view") << ", scale " << scale << ", " << zoom << "x: " << o;
      }
    }
  }
}

// Another instrument is shown whole: a view zoomed into one sample goes back
// to Fit when a new file loads, but stays as zoomed through an edit and a
// slice of the same sample.
TEST(SampleViewZoom, ANewInstrumentIsShownWholeAndAnEditKeepsTheZoom) {
  PageEditor ed;
  ASSERT_NE(ed.view, nullptr);
  ASSERT_TRUE(ed.LoadWav("kick.wav", Tone(48000, 0.3f)));
  auto* bar = dynamic_cast<VXSmpToolbar*>(ed.g->GetControlWithTag(VXSmpToolbar::kTag));
  ASSERT_NE(bar, nullptr);
  vxsmplink::setZoomScroll(ed.view, 8.0f, 0.5f);
  const IRECT normalize = bar->ToolRect(4);
  ed.g->OnMouseDown({IMouseInfo{normalize.MW(), normalize.MH(), 0.0f, 0.0f, IMouseMod(true)}});
  ed.g->OnMouseUp({IMouseInfo{normalize.MW(), normalize.MH(), 0.0f, 0.0f, IMouseMod(true)}});
  ed.Settle();
  ed.ChopQuarterSeconds();
  ASSERT_EQ(ed.plug->sliceCount(), 4);
  EXPECT_FLOAT_EQ(ed.view->zoom, 8.0f);
  EXPECT_FLOAT_EQ(ed.view->scroll, 0.5f);
  ASSERT_TRUE(ed.LoadWav("snare.wav", Tone(24000, 0.6f)));
  EXPECT_FLOAT_EQ(ed.view->zoom, 1.0f);
  EXPECT_FLOAT_EQ(ed.view->scroll, 0.0f);
}
