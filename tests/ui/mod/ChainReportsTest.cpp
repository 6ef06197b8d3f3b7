// The script runner's reports of the FX chain strip, the signal-chain map,
// the modulation source meter and the LFO shape editors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/fx/FxHeader.h"
#include "ui/fx/FxPage.h"
#include "ui/mod/FxTables.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/ModDiagram.h"

using namespace iplug::igraphics;

namespace {

// Opens the editor on a chosen tab, sends it script text and compares the report lines that come
// back with strings built from the controls' own fields, so the expected geometry follows the
// layout. Each test gets its lines through Lines, which filters the output of Run, and finds the
// live controls through All. Values set by one script stay set for the later scripts of the same
// test, so the order of the scripts matters.
constexpr int kVoiceTab = 0, kFxTab = 2, kMatrixTab = 3;

struct Editor : testsupport::OpenEditor {
  // The base is built unopened so that the tab is stored before Open runs; the draw gives the
  // controls one pass before any script.
  explicit Editor(int tab) : OpenEditor(false) {
    vxprefs::setLastTab(tab);
    Open();
    g->Draw();
  }
  std::vector<std::string> Run(const std::string& s) { return testsupport::RunScript(*plug, dir.path(), s); }
  // The report lines that start with the head.
  std::vector<std::string> Lines(const std::string& script, const std::string& head) {
    std::vector<std::string> out;
    // rfind from position 0 can match only at the start of a line, so a head found further in does
    // not count.
    for (const std::string& l : Run(script))
      if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
  }
  template <class T>
  std::vector<T*> All() {
    std::vector<T*> out;
    // Results keep the order of the control list, which the strip test needs to pair line i with
    // strip i. Controls marked removed are left out.
    for (int i = 0; i < g->NControls(); ++i)
      if (auto* c = dynamic_cast<T*>(g->GetControl(i)); c && !g->IsRemoved(c)) out.push_back(c);
    return out;
  }
};

std::string Comma(const IRECT& r) {
  char b[80];
  std::snprintf(b, sizeof b, "%.1f,%.1f,%.1f,%.1f", r.L, r.T, r.R, r.B);
  return b;
}

std::string Spaced(float l, float t, float r, float b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %.1f %.1f %.1f", l, t, r, b);
  return buf;
}

} // namespace

TEST(ChainReports, TheFxStripReportsItsChipsTheArpChipAndTheArpeggiatorsSwitches) {
  Editor ed(kFxTab);
  // Arpeggiator 1 on with its mode Off does not run; "FX All On" off turns every switched chip off.
  const auto lines = ed.Lines("SET 1417 1\nSET 43 0\nSET 1418 0\nSET 1355 0\nWAIT 3\nFXSTRIPREP\n", "FXSTRIP");
  const std::vector<VXSignalChain*> strips = ed.All<VXSignalChain>();
  // Both counts must agree before lines is indexed by strip.
  ASSERT_EQ(lines.size(), strips.size());
  ASSERT_GE(strips.size(), 1u);
  // Only a compact strip reports a rectangle for the arp chip, the others a dash, so without one
  // that branch would go unchecked.
  bool sawCompact = false;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    const VXSignalChain& s = *strips[i];
    std::string want = "FXSTRIP strip=" + Comma(s.stripArea) + " arp=" + (s.compact ? Comma(s.arpChip) : "-") +
                       " routed=0 run=0 on1=1 on2=0 m1=0 m2=0 memo=0 pid=1417,1418,43,1183,883,1353 n=" +
                       std::to_string(s.chipCount) + " chips=";
    // Chips are joined by a bar, each as name@left,top,right,bottom@state. The state is 0 for all
    // of them here because 1355 is off.
    for (int k = 0; k < s.chipCount; ++k)
      want += (k ? "|" : "") + std::string(vxfx::slotName(s.chipSlots[static_cast<std::size_t>(k)])) + "@" +
              Comma(s.chipRects[static_cast<std::size_t>(k)]) + "@0";
    EXPECT_EQ(lines[i], want);
    sawCompact = sawCompact || s.compact;
  }
  EXPECT_TRUE(sawCompact);
  // Routed and running, "FX All On" back: the EQ chip follows its own switch.
  const auto on = ed.Lines("SET 883 1\nSET 43 1\nSET 1355 1\nSET 1340 1\nWAIT 3\nFXSTRIPREP\n", "FXSTRIP");
  ASSERT_EQ(on.size(), strips.size());
  for (std::size_t i = 0; i < strips.size(); ++i) {
    // The blanks at both ends make whole fields match, so m2=0 cannot pass as the start of a
    // longer number.
    EXPECT_NE(on[i].find(" routed=1 run=1 on1=1 on2=0 m1=1 m2=0 "), std::string::npos) << on[i];
    const VXSignalChain& s = *strips[i];
    for (int k = 0; k < s.chipCount; ++k) {
      // Slot 0 is the one reported as EQ; the other chips' states are not checked here.
      if (s.chipSlots[static_cast<std::size_t>(k)] != 0) continue;
      EXPECT_NE(on[i].find("EQ@" + Comma(s.chipRects[static_cast<std::size_t>(k)]) + "@1"), std::string::npos) << on[i];
    }
  }
}

TEST(ChainReports, TheChainMapListsItsWiresAliveOrDead) {
  Editor ed(kMatrixTab);
  // Every send off: no destination, no wire, the head and a final space.
  std::string off;
  for (int f = 1; f <= 3; ++f)
    for (int k = 0; k < 5; ++k)
      if (const int p = vxchain::filterBind(f, k); p > 0) off += "SET " + std::to_string(p) + " 0\n";
  int count = 0;
  // The call fills in count, so the loop follows the table's length. Sends that are not positive
  // name no parameter and are skipped.
  const vxchain::ChainSlot* slots = vxchain::chainSlots(count);
  for (int i = 0; i < count; ++i)
    for (int p : slots[i].sends)
      if (p > 0) off += "SET " + std::to_string(p) + " 0\n";
  const auto none = ed.Lines(off + "WAIT 2\nCHAINMAPREP\n", "CHAINMAP");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], "CHAINMAP dst=0 wires=0 ");
  // OSC 1 into the reverb, switched on: one live wire; OSC 1 silent: the wire is dead.
  EXPECT_EQ(ed.Lines("SET 873 1\nSET 1345 1\nSET 1355 1\nWAIT 2\nCHAINMAPREP\n", "CHAINMAP")[0],
            "CHAINMAP dst=1 wires=1 OSC 1>Reverb:canli");
  // The wire set up by the script before is still there: a dead wire stays listed and counted, and
  // only its last word changes from canli to olu.
  EXPECT_EQ(ed.Lines("SET 66 0\nWAIT 2\nCHAINMAPREP\n", "CHAINMAP")[0], "CHAINMAP dst=1 wires=1 OSC 1>Reverb:olu");
  // Only the first map the editor holds reports, and the meter likewise.
  ed.g->AttachControl(new VXSignalChainMap(IRECT(0, 0, 40, 40)));
  ed.g->AttachControl(new VXModSourceMeter(IRECT(0, 0, 40, 40)));
  EXPECT_EQ(ed.Lines("WAIT 2\nCHAINMAPREP\nMETERREP\n", "CHAINMAP"),
            (std::vector<std::string>{"CHAINMAP dst=1 wires=1 OSC 1>Reverb:olu"}));
  EXPECT_EQ(ed.Lines("WAIT 2\nMETERREP\n", "METER").size(), 1u);
}

TEST(ChainReports, TheMeterReportsTheGridOfItsLastDraw) {
  Editor ed(kMatrixTab);
  const auto meters = ed.All<VXModSourceMeter>();
  ASSERT_EQ(meters.size(), 1u);
  const IRECT r = meters[0]->GetRECT();
  const int cols = VXModSourceMeter::columnsFor(r.H());
  // Division rounded up, so a partly filled last row counts: 10 meters in 4 columns would take 3
  // rows.
  const int rows = (VXModSourceMeter::kMeters + cols - 1) / cols;
  // Each row has a 4 px gap below it, plus one above the first. Five rows in a height of 124 get
  // (124 - 24) / 5 = 20 each; the floor of 10 holds when there is less room.
  const float rowH = std::max((r.H() - static_cast<float>(rows * 4 + 4)) / static_cast<float>(rows), 10.0f);
  char want[200];
  std::snprintf(want, sizeof want, "METER n=%d cols=%d rowH=%.2f lastB=%.2f rectT=%.2f rectB=%.2f", rows, cols, rowH,
                r.T + 4.0f + static_cast<float>(rows - 1) * (rowH + 4.0f) + rowH, r.T, r.B);
  EXPECT_EQ(ed.Lines("WAIT 1\nMETERREP\n", "METER")[0], want);
  // The grid stays inside the meter.
  EXPECT_LE(r.T + 4.0f + static_cast<float>(rows - 1) * (rowH + 4.0f) + rowH, r.B + 0.01f);
}

TEST(ChainReports, TheLfoEditorReportsItsShapeStepsAndHeaderControls) {
  Editor ed(kVoiceTab);
  const auto lfos = ed.All<VXLFODisplay>();
  ASSERT_FALSE(lfos.empty());
  VXLFODisplay& d = *lfos[0];
  // Several LFO displays may report, so the line is picked by its parameter; the blank after the
  // number keeps 19 from matching 198. With no match the empty string fails the comparison.
  const auto line = [&] {
    for (const std::string& l : ed.Lines("LFOREP\n", "LFOD"))
      if (l.rfind("LFOD p=" + std::to_string(d.shapeParam) + " ", 0) == 0) return l;
    return std::string();
  };
  const auto want = [&](int ui) {
    const IRECT b = d.GetRECT();
    // The controls' bottom edge as an offset from the top: 15 for a header of 16, and 12 for a
    // header of 10, where the floor applies.
    const float e = std::max(d.headerH - 1.0f, 12.0f);
    char head[160];
    std::snprintf(head, sizeof head, "LFOD p=%d shape=%d steps=%d hidden=%d ui=%d", d.shapeParam,
                  static_cast<int>(ed.plug->GetParam(d.shapeParam)->Value()), d.steps.count, d.IsHidden() ? 1 : 0, ui);
    return std::string(head) + "\tall " + Spaced(b.L + 62, b.T + 2, b.L + 160, b.T + e) + "\tminus " +
           Spaced(b.L + 98, b.T + 2, b.L + 114, b.T + e) + "\tvalue " + Spaced(b.L + 116, b.T + 2, b.L + 142, b.T + e) +
           "\tplus " + Spaced(b.L + 144, b.T + 2, b.L + 160, b.T + e) + "\tdraw " +
           Spaced(b.L + 4, b.T + d.headerH + 6, b.R - 4, b.B - 10);
  };
  EXPECT_EQ(d.headerH, 16.0f);
  EXPECT_EQ(line(), want(1));
  // A header of 10 px keeps the controls 12 px high; an open shape browser hides them.
  d.headerH = 10.0f;
  EXPECT_NE(line().find("\tall " + Spaced(d.GetRECT().L + 62, d.GetRECT().T + 2, d.GetRECT().L + 160, d.GetRECT().T + 12)),
            std::string::npos);
  d.headerH = 16.0f;
  // Only the ui flag drops to 0; the rectangles are still reported unchanged.
  d.browserOpen = true;
  EXPECT_EQ(line(), want(0));
  d.browserOpen = false;
}
