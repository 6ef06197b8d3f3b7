// The about box: opened from the main menu or the host's About command,
// closed by any click that then reaches nothing beneath it, counted as an
// open overlay while it shows, and listing the licences of the components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/editor/LicenseCredits.h"
#include "ui/editor/VXAbout.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

VXAbout* aboutOf(IGraphics& g) { return dynamic_cast<VXAbout*>(g.GetControlWithTag(VXAbout::kTag)); }

TEST(AboutBox, OpensFromTheMenuAndAnyClickClosesIt) {
  testsupport::OpenEditor ed;
  VXAbout* about = aboutOf(*ed.g);
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->IsHidden());
  EXPECT_FALSE(vxOverlayUp(ed.g));
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 1007 32\nMENUCLICK About Corvalith\u2026\n");
  EXPECT_TRUE(about->IsOpen());
  EXPECT_FALSE(about->IsHidden());
  EXPECT_TRUE(vxOverlayUp(ed.g));
  // A rule that shows every control leaves the box as it is; drawn, it names the product.
  about->Hide(false);
  EXPECT_TRUE(about->IsOpen());
  ASSERT_TRUE(ed.g->WritePNG(ed.dir.path() + "/about.png"));
  // A click on the FX tab lands on the box and closes it; the VOICE page stays.
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(ed.g->GetControlWithTag(9));
  ASSERT_NE(pages, nullptr);
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 550 32\n");
  EXPECT_FALSE(about->IsOpen());
  EXPECT_TRUE(about->IsHidden());
  EXPECT_FALSE(vxOverlayUp(ed.g));
  EXPECT_FALSE(pages->GetPage(0)->IsHidden());
  // It covers the whole window: a click on the very top row closes it too.
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 1007 32\nMENUCLICK About Corvalith\u2026\n");
  ASSERT_TRUE(about->IsOpen());
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 700 0\n");
  EXPECT_FALSE(about->IsOpen());
  // A closed box stays hidden when every control is shown.
  about->Hide(false);
  EXPECT_TRUE(about->IsHidden());
}

TEST(AboutBox, TheHostsAboutCommandTogglesItOnlyWithAnEditor) {
  testsupport::OpenEditor ed(false);
  ed.plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  EXPECT_FALSE(ed.plug->OnHostRequestingAboutBox());
  ed.g = ed.plug->OpenWindow(nullptr);
  ASSERT_NE(ed.g, nullptr);
  EXPECT_TRUE(ed.plug->OnHostRequestingAboutBox());
  EXPECT_TRUE(aboutOf(*ed.g)->IsOpen());
  EXPECT_TRUE(ed.plug->OnHostRequestingAboutBox());
  EXPECT_FALSE(aboutOf(*ed.g)->IsOpen());
  // Toggling twice gives the count back: the editor has no open overlay left.
  EXPECT_FALSE(vxOverlayUp(ed.g));
}

// The card's lines as a user reads them: each text centred across the card
// in its own band, the gaps between the bands empty, the hint below the
// licences frame. Ink is what differs from the card face beside the text.
TEST(AboutBox, TheCardDrawsEachLineCentredInItsBand) {
  testsupport::OpenEditor ed;
  VXAbout* about = aboutOf(*ed.g);
  ASSERT_NE(about, nullptr);
  about->Toggle();
  ASSERT_TRUE(about->IsOpen());
  // The 540 x 468 card centred on the 1590 x 906 editor.
  const IRECT c(525, 219, 1065, 687);
  testsupport::FramePixel(*ed.g, 0, 0);
  const int left = static_cast<int>(c.L) + 24, right = static_cast<int>(c.R) - 24;
  const auto differs = [](std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d > 60;
  };
  // The card's accent outline runs along its edges, the face just inside them.
  const auto at = [&](float x, float y) { return testsupport::FrameArea(*ed.g, IRECT(x, y, x + 1, y + 1))[0]; };
  const struct {
    float x, y, inX, inY;
  } kEdges[] = {{c.L, c.MH(), c.L + 6, c.MH()}, {c.R - 1, c.MH(), c.R - 7, c.MH()}, {c.MW(), c.T, c.MW(), c.T + 6},
                {c.MW(), c.B - 1, c.MW(), c.B - 7}};
  for (const auto& e : kEdges) EXPECT_TRUE(differs(at(e.x, e.y), at(e.inX, e.inY))) << e.x << "," << e.y;
  // The ink of the card rows [top, bottom) from the card's top: its count and its left and right ends.
  struct Ink {
    int count = 0, minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
  };
  const auto inkOf = [&](int top, int bottom) {
    Ink ink;
    for (int y = static_cast<int>(c.T) + top; y < static_cast<int>(c.T) + bottom; ++y) {
      const std::uint32_t face = testsupport::FrameArea(*ed.g, IRECT(c.L + 10, y, c.L + 11, y + 1))[0];
      const auto row = testsupport::FrameArea(*ed.g, IRECT(left, y, right, y + 1));
      for (std::size_t i = 0; i < row.size(); ++i)
        if (differs(row[i], face)) {
          const int x = left + static_cast<int>(i);
          ++ink.count;
          ink.minX = std::min(ink.minX, x);
          ink.maxX = std::max(ink.maxX, x);
          ink.minY = std::min(ink.minY, y);
          ink.maxY = std::max(ink.maxY, y);
        }
    }
    return ink;
  };
  const struct {
    const char* what;
    int top, bottom;
  } kLines[] = {{"name", 96, 128}, {"description", 130, 146}, {"version", 156, 176}, {"author", 178, 196},
                {"build", 198, 214}, {"hint", 468 - 26, 468 - 12}};
  for (const auto& l : kLines) {
    const Ink ink = inkOf(l.top, l.bottom);
    EXPECT_GT(ink.count, 20) << l.what;
    EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, c.MW(), 3.0) << l.what << " centred across the card";
    EXPECT_NEAR((ink.minY + ink.maxY) / 2.0 - c.T, (l.top + l.bottom) / 2.0, 3.0) << l.what << " centred in its band";
  }
  // The name is drawn at 30: "Corvalith" runs over 100 across (at 20 it would not).
  const Ink name = inkOf(96, 128);
  EXPECT_GT(name.maxX - name.minX, 100);
  const struct {
    const char* what;
    int top, bottom;
  } kGaps[] = {{"between description and version", 148, 155}, {"between build and licences", 216, 232},
               {"between licences and hint", 468 - 37, 468 - 28}};
  for (const auto& gap : kGaps) EXPECT_EQ(inkOf(gap.top, gap.bottom).count, 0) << gap.what;
  // The licences: thirteen lines 13 apart from 12 inside the frame's top,
  // the second, fourth and eleventh empty, the others centred in the frame.
  constexpr int kFirstLine = 240 + 12, kStep = 13;
  for (int line = 0; line < 13; ++line) {
    const Ink ink = inkOf(kFirstLine + kStep * line + 2, kFirstLine + kStep * line + 11);
    if (line == 1 || line == 3 || line == 10) {
      EXPECT_EQ(ink.count, 0) << "licence line " << line;
      continue;
    }
    EXPECT_GT(ink.count, 20) << "licence line " << line;
    EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, c.MW(), 3.0) << "licence line " << line << " centred across the card";
  }
}

// The credits come from the packages' copyright files at build time; the
// section keeps its shape: maker, intro, five credit lines with the
// trademark notice third, warranty and the licences file.
TEST(AboutBox, TheLicencesSectionCreditsTheLinkedLibraries) {
  const auto& credits = vxabout::credits();
  bool rtaudio = false, zlib = false;
  for (const auto& c : credits) {
    EXPECT_STRNE(c.licence, "");
    rtaudio = rtaudio || std::string(c.name) == "RtAudio";
    zlib = zlib || std::string(c.name) == "zlib";
  }
  EXPECT_TRUE(rtaudio);
  EXPECT_TRUE(zlib);
  const auto lines = VXAbout::licenceLines();
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_TRUE(lines[1].empty());
  EXPECT_TRUE(lines[3].empty());
  EXPECT_NE(lines[6].find("trademark"), std::string::npos);
  EXPECT_TRUE(lines[10].empty());
  EXPECT_NE(lines[12].find(vxabout::kLicencesFile), std::string::npos);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  for (const auto& c : credits) EXPECT_NE(all.find(c.name), std::string::npos) << c.name;
}

} // namespace
