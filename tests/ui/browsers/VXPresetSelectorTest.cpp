// The header's preset-name box stays a visible box under every skin: its
// edge stands out from the header around it, and the Neon skin's header
// matches its stored picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"

using namespace iplug::igraphics;

namespace {

const IRECT kNameBox(709, 16, 894, 48);
const IRECT kHeaderAround(600, 0, 1000, 64);
constexpr int kNeon = 4;
// Channel levels an edge must differ from the header beside it by, at least.
constexpr int kMinEdgeStep = 24;

int Channel(std::uint32_t w, int shift) { return static_cast<int>((w >> shift) & 0xFFu); }

int LargestStep(std::uint32_t a, std::uint32_t b) {
  int m = 0;
  for (int s : {0, 8, 16}) m = std::max(m, std::abs(Channel(a, s) - Channel(b, s)));
  return m;
}

} // namespace

TEST(PresetSelector, TheNameBoxEdgeStandsOutUnderEverySkin) {
  for (const vxskin::FactorySkin& skin : vxskin::factorySkins()) {
    SCOPED_TRACE(skin.name);
    testsupport::OpenEditor e(false);
    vxprefs::setSkin(skin.name, skin.spec);
    e.Open();
    const int midY = static_cast<int>(kNameBox.MH()), midX = static_cast<int>(kNameBox.MW());
    const std::uint32_t above = testsupport::FramePixel(*e.g, midX, static_cast<int>(kNameBox.T) - 4);
    const std::uint32_t topEdge = testsupport::FramePixel(*e.g, midX, static_cast<int>(kNameBox.T));
    const std::uint32_t leftEdge = testsupport::FramePixel(*e.g, static_cast<int>(kNameBox.L), midY);
    EXPECT_GE(LargestStep(topEdge, above), kMinEdgeStep);
    EXPECT_GE(LargestStep(leftEdge, above), kMinEdgeStep);
    if (&skin == &vxskin::factorySkins()[kNeon]) {
      for (int i = 0; i < 3; ++i) e.g->Draw();
      testsupport::ExpectMatchesReference(*e.g, kHeaderAround, "browsers", "preset_name_neon.png");
    }
  }
}
