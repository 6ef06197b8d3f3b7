// The live-modulation shadow's trace, drawn off screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "ui/mod/LiveShadow.h"
#include "ui/mod/ModParamMap.h"

using namespace iplug::igraphics;

namespace {

// A black box with a shadow trace over it, as a display draws one.
struct ShadowProbe : IControl {
  vxlive::Shadow shadow;
  explicit ShadowProbe(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 0, 0, 0), mRECT);
    vxlive::shadowDraw(g, mRECT, shadow, false);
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
