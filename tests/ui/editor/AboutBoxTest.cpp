// The about box: opened from the main menu or the host's About command,
// closed by any click that then reaches nothing beneath it, counted as an
// open overlay while it shows, and listing the licences of the components.
#include <gtest/gtest.h>

#include <string>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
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
