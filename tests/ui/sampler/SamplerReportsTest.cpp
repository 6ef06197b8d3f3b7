// The script runner's reports of the SAMPLER page: the sample view, the
// toolbar, the playback controls, the zone inspector and the pad grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/sampler/ZoneMatrix.h"

using iplug::igraphics::IControl;

namespace {

// The tab choice is stored before Open(), and the single Draw() matters to the reports: a sample
// view that has drawn says pbf=-1 pbx=-1.0, while one that never drew says -9 in both.
struct ReportEditor : testsupport::OpenEditor {
  ReportEditor() : OpenEditor(false) {
    vxprefs::setLastTab(1);
    Open();
    g->Draw();
  }
  std::vector<std::string> Run(const std::string& script) { return testsupport::RunScript(*plug, dir.path(), script); }
};

// Keeps, in log order, each line that contains head, cut to begin at its first occurrence: "x
// SMPTB n=24" with head "SMPTB " gives "SMPTB n=24". The trailing space in the callers' heads
// matters, since "SAMPOV " doesn't match the command name SAMPOVREP.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& head) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.find(head) != std::string::npos) out.push_back(l.substr(l.find(head)));
  return out;
}

} // namespace

TEST(SamplerReports, EachReportKeepsItsShape) {
  ReportEditor ed;
  {
    vxnode::PolySamplerLayer& layer = ed.plug->dsp().samplerLayer();
    // The lock ends with this block, before the script asks for its reports. The inspector leaves
    // out part of its report while a writer is pending, as the next test shows.
    vxnode::PolySamplerLayer::WriteLock w(layer);
    layer.addZone(std::vector<float>(4800, 0.25f), {}, vxnode::PolySamplerLayer::ZoneArgs{});
  }
  const auto log = ed.Run("SAMPOVREP\nSMPTBREP\nSMPPBREP\nZINSPREP\nSLICEREP\nPADREP\nWAIT 2\n");
  const auto ov = Starting(log, "SAMPOV ");
  ASSERT_EQ(ov.size(), 1u);
  EXPECT_NE(ov[0].find("zi=0 streamed=0 total=4800 ovOk=0 pending=0"), std::string::npos) << ov[0];
  EXPECT_NE(ov[0].find("ready=0 bins=0 dolu=0 son=-1 tepe=0.0000 aralik=0-0"), std::string::npos) << ov[0];
  EXPECT_NE(ov[0].find(" pbf=-1 pbx=-1.0 lstop=0 lane=0 cur=0"), std::string::npos) << ov[0];

  const auto tb = Starting(log, "SMPTB ");
  ASSERT_EQ(tb.size(), 1u);
  // 24 tools with a bar between neighbours make 23 bars.
  EXPECT_EQ(std::count(tb[0].begin(), tb[0].end(), '|'), 23);
  EXPECT_NE(tb[0].find("n=24 Cut@"), std::string::npos) << tb[0];
  EXPECT_NE(tb[0].find("|Fit@"), std::string::npos);
  // The label size the toolbar draws at its width (9.52 on the default page's 1120.16 px).
  const auto* bar = dynamic_cast<VXSmpToolbar*>(ed.g->GetControlWithTag(VXSmpToolbar::kTag));
  ASSERT_NE(bar, nullptr);
  char font[32];
  // Rounded to two decimals like the report, so a size of 9.517 is looked for as " font=9.52 ".
  // The spaces on both sides stop a match inside a longer number.
  std::snprintf(font, sizeof(font), " font=%.2f ", static_cast<double>(bar->labelSize()));
  EXPECT_NE(tb[0].find(font), std::string::npos) << tb[0];

  const auto pb = Starting(log, "SMPPB ");
  // The lines are read by position below: M, then Chops, then the one control with segments.
  ASSERT_EQ(pb.size(), 3u);
  EXPECT_NE(pb[0].find("role=M "), std::string::npos);
  EXPECT_NE(pb[1].find("role=Chops "), std::string::npos);
  EXPECT_EQ(pb[0].find(" segs="), std::string::npos);
  const std::string& modes = pb[2];
  ASSERT_NE(modes.find(" segs=Off@"), std::string::npos) << modes;
  // Counting starts at " segs=" so that bars earlier in the line don't count; five bars separate
  // six segments. The assertion above guards the iterator offset, which would be out of range if
  // find returned npos.
  EXPECT_EQ(std::count(modes.begin() + static_cast<long>(modes.find(" segs=")), modes.end(), '|'), 5);
  EXPECT_NE(modes.find("|Loop F-R@"), std::string::npos);
  EXPECT_NE(modes.find("sel=-1"), std::string::npos);

  const auto zi = Starting(log, "ZINSP ");
  ASSERT_EQ(zi.size(), 1u);
  // A zone is loaded, yet the report says -1 because nothing has called SetActiveZone. The 20
  // cells are listed all the same.
  EXPECT_EQ(zi[0], "ZINSP zone=-1 cells=20");
  EXPECT_EQ(Starting(log, "ZCELL ").size(), 20u);
  EXPECT_EQ(Starting(log, "ZKEYB ").size(), 1u);

  const auto sl = Starting(log, "SLICEREP ");
  ASSERT_EQ(sl.size(), 1u);
  EXPECT_NE(sl[0].find("\tN 0\thover -1 0\tmode 0\tslices -"), std::string::npos) << sl[0];

  EXPECT_EQ(Starting(log, "PADS ").size(), 1u);
  ASSERT_EQ(Starting(log, "PADSTATE ").size(), 1u);
  EXPECT_NE(Starting(log, "PADSTATE ")[0].find("lo=0000000000000000 hi=0000000000000000"), std::string::npos);
}

TEST(SamplerReports, TheInspectorShowsItsZoneOnlyForTheCurrentListAndNotWhileLoading) {
  ReportEditor ed;
  vxnode::PolySamplerLayer& layer = ed.plug->dsp().samplerLayer();
  {
    vxnode::PolySamplerLayer::WriteLock w(layer);
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.keyLo = 40;
    a.keyHi = 50;
    layer.addZone(std::vector<float>(4800, 0.25f), {}, a);
  }
  auto* matrix = dynamic_cast<VXSamplerZoneMatrix*>(ed.g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
  auto* inspector = dynamic_cast<VXZoneInspector*>(ed.g->GetControlWithTag(VXZoneInspector::kTag));
  ASSERT_TRUE(matrix && inspector);
  matrix->SetActiveZone(0);
  std::string rep = inspector->DevReport();
  // rfind with position 0 can match only at the start, so this is a "begins with" check.
  EXPECT_EQ(rep.rfind("ZINSP zone=0 cells=20\n", 0), 0u) << rep;
  EXPECT_NE(rep.find("ZPAD key=40-50 "), std::string::npos) << rep;
  // While a writer holds the layer: no ZPAD line, KEY/B off, the cells still there.
  layer.writerPending.fetch_add(1);
  // Only the pending counter is raised and no lock is taken, so this same thread can ask for the
  // report. The counter goes back down before the checks, ahead of the WriteLocks further on.
  rep = inspector->DevReport();
  layer.writerPending.fetch_sub(1);
  EXPECT_EQ(rep.find("ZPAD"), std::string::npos);
  EXPECT_NE(rep.find("en=0"), std::string::npos);
  // 22 lines: the ZINSP head, 20 cells and the KEY/B line.
  EXPECT_EQ(std::count(rep.begin(), rep.end(), '\n'), 22);
  // The zones reloaded after the choice: no zone.
  {
    vxnode::PolySamplerLayer::WriteLock w(layer);
    layer.addZone(std::vector<float>(100, 0.25f), {}, vxnode::PolySamplerLayer::ZoneArgs{});
  }
  // Index 0 still exists, as a zone was only added. The choice lapses because it was made on the
  // earlier list.
  EXPECT_EQ(inspector->DevReport().rfind("ZINSP zone=-1", 0), 0u);
  // A choice one past the last zone of the current list (after a longer one was shown): no zone.
  {
    vxnode::PolySamplerLayer::WriteLock w(layer);
    layer.addZone(std::vector<float>(100, 0.25f), {}, vxnode::PolySamplerLayer::ZoneArgs{});
  }
  // Choosing again ties the choice to the new list of three zones, where 2 is the last index.
  matrix->SetActiveZone(2);
  EXPECT_EQ(inspector->DevReport().rfind("ZINSP zone=2", 0), 0u);
  {
    vxnode::PolySamplerLayer::WriteLock w(layer);
    ASSERT_TRUE(layer.removeZone(2));
  }
  // The choice is renewed after the removal, so the -1 comes from index 2 lying past the two zones
  // left and not from an outdated choice.
  matrix->SetActiveZone(2);
  EXPECT_EQ(inspector->DevReport().rfind("ZINSP zone=-1", 0), 0u);
}

// A page built but never shown: its sample view never drew and reports so.
TEST(SamplerReports, ASampleViewThatNeverDrewSaysSo) {
  // ReportEditor won't do here, because its constructor selects tab 1.
  testsupport::OpenEditor ed(false);
  vxprefs::setLastTab(0);
  ed.Open();
  ed.g->Draw();
  VXSamplerTabPage* page = nullptr;
  for (int i = 0; i < ed.g->NControls() && !page; ++i) page = dynamic_cast<VXSamplerTabPage*>(ed.g->GetControl(i));
  ASSERT_NE(page, nullptr);
  // Builds the page's controls without showing them. No Draw() follows, which keeps draws=0 true.
  page->BuildIfNeeded();
  const auto ov = Starting(testsupport::RunScript(*ed.plug, ed.dir.path(), "SAMPOVREP\nWAIT 2\n"), "SAMPOV ");
  ASSERT_EQ(ov.size(), 1u);
  for (const char* part : {"zi=-1 ", " draws=0 ", " ready=0 bins=0 ", " son=-1 ", " aralik=0-0 ", " pbf=-9 pbx=-9.0 "})
    EXPECT_NE(ov[0].find(part), std::string::npos) << part << " in " << ov[0];
  EXPECT_EQ(ov[0].find(" b10="), std::string::npos) << "no bin items";
}

// Without a sample view the playback controls name no slice and the
// toolbar no zoom; a playback control without a label has no label line.
TEST(SamplerReports, WithoutASampleViewThePlaybackAndToolbarReportsSayNone) {
  ReportEditor ed;
  IControl* view = ed.g->GetControlWithTag(21);
  ASSERT_NE(view, nullptr);
  auto* play = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(219));
  ASSERT_NE(play, nullptr);
  play->labelText.clear();
  play->labelHeight = 0.0f;
  // Checked before the view is removed, so the empty label alone accounts for the empty report.
  EXPECT_EQ(play->DevLabelReport(), "");
  ed.g->RemoveControl(view);
  ASSERT_EQ(ed.g->GetControlWithTag(21), nullptr);
  const auto log = ed.Run("SMPPBREP\nSMPTBREP\nWAIT 2\n");
  const auto pb = Starting(log, "SMPPB ");
  ASSERT_EQ(pb.size(), 3u);
  // -2 means there is no sample view at all; with the view present and no slice selected, the
  // first test gets -1.
  for (const std::string& l : pb) EXPECT_NE(l.find(" sel=-2 "), std::string::npos) << l;
  const auto tb = Starting(log, "SMPTB ");
  ASSERT_EQ(tb.size(), 1u);
  EXPECT_NE(tb[0].find(" zoom=-1.000 "), std::string::npos) << tb[0];
  EXPECT_EQ(std::count(tb[0].begin(), tb[0].end(), '|'), 23);
  for (int i = 0; i < VXSmpToolbar::kTools; ++i) EXPECT_FALSE(dynamic_cast<VXSmpToolbar*>(ed.g->GetControlWithTag(VXSmpToolbar::kTag))->enabled(i)) << i;
}
