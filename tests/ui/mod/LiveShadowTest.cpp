// The live-modulation shadow's trace, drawn off screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "engine/core/ModIds.h"
#include "ui/mod/LiveShadow.h"
#include "ui/mod/ModParamMap.h"

using namespace iplug::igraphics;

namespace {

// A black box with a shadow trace over it (in the whole box unless told a
// band inside it), as a display draws one.
struct ShadowProbe : IControl {
  vxlive::Shadow shadow;
  IRECT traceIn;
  bool withLabel = false;
  explicit ShadowProbe(const IRECT& r, const IRECT& inner = IRECT()) : IControl(r), traceIn(inner.Empty() ? r : inner) {}
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 0, 0, 0), mRECT);
    vxlive::shadowDraw(g, traceIn, shadow, withLabel);
  }
};

int Channel(std::uint32_t word, int shift) { return static_cast<int>((word >> shift) & 0xFF); }

} // namespace

// The trace of a routed source takes the colour that source has on its
// routes, knob rings and matrix rows, so the picture says which source moves
// the oscillator; without a known source it is the neutral blue-grey. The
// line is drawn at alpha 165 over the black box.
TEST(LiveShadow, TheTraceTakesTheColourOfItsSource) {
  testsupport::OpenEditor ed;
  const IRECT box(100, 100, 300, 160);
  auto* probe = new ShadowProbe(box);
  ed.g->AttachControl(probe);
  probe->shadow.dest = 1;
  probe->shadow.scale = 1.0f;
  probe->shadow.count = 8;
  probe->shadow.writeIndex = 8; // eight zero offsets: a flat line through the middle
  for (int source : {1, 3, 23, 53, -1}) {
    SCOPED_TRACE(source);
    probe->shadow.source = source;
    probe->SetDirty(false);
    const IColor want = source > 0 ? vxModSrcColor(source) : IColor(255, 180, 200, 220);
    const std::uint32_t px = testsupport::FramePixel(*ed.g, 200, 129);
    EXPECT_NEAR(Channel(px, 16), want.R * 165 / 255, 6);
    EXPECT_NEAR(Channel(px, 8), want.G * 165 / 255, 6);
    EXPECT_NEAR(Channel(px, 0), want.B * 165 / 255, 6);
  }
}

// Each oscillator's shadow follows that oscillator's own settings: every
// candidate is a modulation destination (the shadow follows nothing else),
// named for that oscillator (its own FM and ring modulation of the others
// too; the first one's oldest names carry no number),
// and none is offered twice.
TEST(LiveShadow, EachOscillatorsCandidatesAreItsOwnModulatedSettings) {
  testsupport::OpenEditor ed;
  const auto startsWith = [](const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; };
  for (int osc = 0; osc < 3; ++osc) {
    int count = 0;
    const vxlive::Cand* cands = vxlive::oscCands(osc, count);
    ASSERT_GT(count, 10);
    std::set<int> seen;
    for (int i = 0; i < count; ++i) {
      const int p = cands[i].param;
      const std::string name = ed.plug->GetParam(p)->GetName();
      SCOPED_TRACE(std::to_string(osc) + ": " + std::to_string(p) + " " + name);
      EXPECT_GE(vxmoddrag::paramToModDest(p), 1);
      EXPECT_TRUE(seen.insert(p).second);
      for (int other = 0; other < 3; ++other) {
        const std::string n = std::to_string(other + 1);
        const bool named = startsWith(name, "OSC" + n) || startsWith(name, "O" + n + " ") ||
                           startsWith(name, "FM " + n) || startsWith(name, "RM " + n);
        if (other == osc && osc > 0) {
          EXPECT_TRUE(named);
        } else if (other != osc) {
          EXPECT_FALSE(named);
        }
      }
    }
  }
}

// The trace stays inside the band of 0.46 of its height above and below its
// middle whatever the offsets, and shows only from its fourth value on.
TEST(LiveShadow, TheTraceKeepsToItsBandAndWaitsForFourValues) {
  testsupport::OpenEditor ed;
  const IRECT box(100, 40, 300, 220), band(100, 100, 300, 160);
  auto* probe = new ShadowProbe(box, band);
  ed.g->AttachControl(probe);
  vxlive::Shadow& sh = probe->shadow;
  sh.dest = 1;
  sh.source = -1;
  sh.scale = 0.01f;
  const auto lit = [&](const IRECT& r) {
    probe->SetDirty(false);
    ed.g->Draw();
    int n = 0;
    for (std::uint32_t px : testsupport::FrameArea(*ed.g, r))
      if (Channel(px, 16) + Channel(px, 8) + Channel(px, 0) > 24) ++n;
    return n;
  };
  // Offsets far beyond the depth, up and down in turn.
  for (int k = 0; k < vxlive::Shadow::kHistory; ++k) sh.push(k % 2 ? -3.0f : 3.0f);
  const float m = 0.5f * (band.T + band.B), a = 0.46f * band.H();
  EXPECT_EQ(lit(IRECT(box.L, box.T, box.R, m - a - 3.0f)), 0) << "above the band";
  EXPECT_EQ(lit(IRECT(box.L, m + a + 3.0f, box.R, box.B)), 0) << "below the band";
  EXPECT_GT(lit(IRECT(box.L, m - a - 1.0f, box.R, m - a + 1.0f)), 0) << "the peaks reach the band's top";
  EXPECT_GT(lit(IRECT(box.L, m + a - 1.0f, box.R, m + a + 1.0f)), 0) << "and its bottom";

  // A new destination starts an empty history.
  sh.count = sh.writeIndex = 0;
  for (int k = 1; k <= 4; ++k) {
    sh.push(0.005f);
    EXPECT_EQ(lit(band) > 0, k >= 4) << k << " values";
  }
}

// Among an oscillator's settings the trace follows the one modulated most
// deeply (the earlier one when two are moved as deeply), and its colour and
// label follow the route to that setting with the largest depth either way
// (the earlier one on a tie), skipping bypassed routes and routes elsewhere.
// A route added later shows within 30 frames.
TEST(LiveShadow, TheTraceFollowsTheDeepestSettingAndTheRouteThatMovesItMost) {
  testsupport::OpenEditor ed;
  Corvalith& plug = *ed.plug;
  auto* probe = new ShadowProbe(IRECT(100, 100, 300, 160));
  ed.g->AttachControl(probe);
  int count = 0;
  const vxlive::Cand* cands = vxlive::oscCands(0, count);
  const int level = vxmoddrag::paramToModDest(66), position = vxmoddrag::paramToModDest(211);
  ASSERT_GT(level, 0);
  ASSERT_GT(position, 0);
  const auto modulate = [&](std::initializer_list<std::pair<int, float>> depths) {
    auto& abs = plug.dsp().params().gmod.modAbs;
    abs.fill(0.0f);
    for (const auto& [dest, depth] : depths) abs[static_cast<std::size_t>(dest)] = depth;
    plug.dsp().publishEditorReadings();
  };
  struct Depths {
    const char* what;
    float level, position;
    int dest;
    float scale;
  };
  const Depths picks[] = {
      {"equal depths: the earlier setting", 0.3f, 0.3f, level, 0.3f},
      {"the deeper setting", 0.2f, 0.5f, position, 0.5f},
      {"depths too small to count", 0.00005f, 0.0f, -1, 0.0001f},
  };
  for (const Depths& d : picks) {
    SCOPED_TRACE(d.what);
    modulate({{level, d.level}, {position, d.position}});
    vxlive::Shadow sh;
    vxlive::shadowPick(probe, cands, count, sh);
    EXPECT_EQ(sh.dest, d.dest);
    EXPECT_FLOAT_EQ(sh.scale, d.scale);
  }

  modulate({{position, 0.5f}});
  struct Route {
    std::uint8_t source;
    int dest;
    float depth;
    bool bypassed;
  };
  struct Routes {
    const char* what;
    std::vector<Route> routes;
    int source;
  };
  const Routes cases[] = {
      {"the larger depth, downwards", {{1, position, 0.3f, false}, {3, position, -0.6f, false}}, 3},
      {"a tie: the earlier route", {{1, position, 0.4f, false}, {3, position, -0.4f, false}}, 1},
      {"a bypassed route counts not", {{1, position, 0.9f, true}, {3, position, 0.2f, false}}, 3},
      {"nor one to another setting", {{1, level, 0.9f, false}, {3, position, 0.2f, false}}, 3},
      {"no route: no source", {{1, level, 0.9f, false}}, -1},
  };
  for (const Routes& c : cases) {
    SCOPED_TRACE(c.what);
    plug.clearExtraModSlots();
    for (const Route& r : c.routes) {
      const int i = plug.addExtraModSlot(r.source, static_cast<std::uint16_t>(r.dest), r.depth);
      plug.setExtraModBypass(i, r.bypassed ? 1 : 0);
    }
    vxlive::Shadow sh;
    vxlive::shadowPick(probe, cands, count, sh);
    EXPECT_EQ(sh.source, c.source);
  }

  plug.clearExtraModSlots();
  plug.addExtraModSlot(1, static_cast<std::uint16_t>(position), 0.3f);
  vxlive::Shadow sh;
  vxlive::shadowPick(probe, cands, count, sh);
  ASSERT_EQ(sh.source, 1);
  plug.addExtraModSlot(3, static_cast<std::uint16_t>(position), 0.8f);
  for (int frame = 2; frame <= 30; ++frame) {
    vxlive::shadowPick(probe, cands, count, sh);
    EXPECT_EQ(sh.source, 1) << "frame " << frame;
  }
  vxlive::shadowPick(probe, cands, count, sh);
  EXPECT_EQ(sh.source, 3) << "the 31st frame looks again";
}

// The trace's label names what moves what, in the trace's top-left corner:
// the route's source and the destination, or "mod" when no route was found.
TEST(LiveShadow, TheLabelNamesTheSourceAndTheDestination) {
  testsupport::OpenEditor ed;
  const IRECT box(100, 100, 300, 160);
  auto* probe = new ShadowProbe(box);
  probe->withLabel = true;
  ed.g->AttachControl(probe);
  vxlive::Shadow& sh = probe->shadow;
  sh.scale = 1.0f;
  for (int k = 0; k < 8; ++k) sh.push(0.1f);
  const int dest = vxmoddrag::paramToModDest(211);
  ASSERT_GT(dest, 0);
  const std::string to = std::string(" \xE2\x86\x92 ") + vxnode::modDestShortLabel(dest);
  struct Case {
    int source;
    std::string label;
  };
  const Case cases[] = {
      {1, vxnode::modSourceShortLabel(1) + to},
      {69, vxnode::modSourceShortLabel(69) + to},
      {200, vxnode::modSourceShortLabel(69) + to},
      {0, "mod" + to},
      {-1, "mod" + to},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    sh.dest = dest;
    sh.source = c.source;
    std::vector<ITextRecord> texts;
    ed.g->SetTextRecorder(&texts);
    probe->SetDirty(false);
    ed.g->Draw();
    ed.g->SetTextRecorder(nullptr);
    const ITextRecord* label = nullptr;
    for (const ITextRecord& t : texts)
      if (t.control == probe) label = &t;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, c.label);
    EXPECT_FLOAT_EQ(label->bounds.L, box.L + 2);
    EXPECT_FLOAT_EQ(label->bounds.T, box.T + 1);
    EXPECT_FLOAT_EQ(label->bounds.R, box.R);
    EXPECT_FLOAT_EQ(label->bounds.B, box.T + 12);
    EXPECT_FLOAT_EQ(label->box.L, box.L + 2) << "aligned left";
  }
}
