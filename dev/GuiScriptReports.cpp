// Commands that look: pop-up menu cells, control rectangles, the quality
// meter's and the matrix list's drawn texts, and redraw activity.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "ui/editor/QualityMeter.h"
#include "ui/fx/EqDisplay.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/voice/VoiceRules.h"

namespace vxdev {

using namespace iplug::igraphics;
using Ctx = GuiScriptRunner::Ctx;

namespace {

// The control with this tag anchors two reports: CTLRECTS lists the children of its parent, and
// DIRTYREP marks the controls whose rectangle meets its own.
constexpr int kTagWaveView = 21;
// DIRTYREP prints at most this many controls, the busiest first; its header line still gives the
// full count.
constexpr int kMaxDirtyLines = 25;
constexpr double kMinDirtySeconds = 0.001;
// A control counts for the rectangle reports when it is at least this big
// and not parked further left than this.
constexpr float kMinVisibleSize = 1.0f;
constexpr float kParkedLeft = -1000.0f;

// The size tests are strict, so a control exactly 1 wide or high does not count, while one whose
// left edge is exactly -1000 does. A hidden parent rules the control out as well.
bool Visible(const IControl& c) {
  const IRECT& r = c.GetRECT();
  return !c.IsHiddenWithParents() && r.W() > kMinVisibleSize && r.H() > kMinVisibleSize && r.L >= kParkedLeft;
}

// The last item cell with the text, centre in x, y.
bool FindMenuCell(IGraphics& g, const std::string& text, float& x, float& y) {
  // With no pop-up control the caller gets false, and x and y keep the values they came in with.
  IPopupMenuControl* pop = g.GetPopupMenuControl();
  if (!pop) return false;
  std::vector<IPopupMenuControl::DevCell> cells;
  pop->DevVisibleCells(cells);
  // Walks backwards so that, when two cells show the same text, the later one in the list wins.
  // Only cells of kind 0 match, and the whole text must be equal, case included.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    if (it->kind == 0 && it->text == text) {
      x = it->rect.MW();
      y = it->rect.MH();
      return true;
    }
  return false;
}

} // namespace

// Lets the installed probe fill out. While no probe is installed, no control counts as a knob and
// out is left untouched.
bool ProbeKnob(IControl& c, KnobView& out) {
  const KnobProbe& probe = knobProbe();
  return probe ? probe(c, out) : false;
}

// Hands out a reference so that other code can install the probe by assigning to it. The static is
// built on the first call, so the order in which source files are initialised does not matter.
KnobProbe& knobProbe() {
  static KnobProbe probe;
  return probe;
}

// Redraws the frame once with a recorder attached, then tests the recorded texts against their own
// bounds and against each other. The pointers in shown lead into recs, so recs must not grow or
// shrink once they are taken.
TextFit TextFitReport(IGraphics& g) {
  // A text may stick out by 0.5 on a side before it counts as cut. Two boxes must share more than
  // 1 in width and more than 2 in height to count as overlapping, so neighbours that merely touch
  // are not reported.
  constexpr float kSlack = 0.5f, kMinOverlapW = 1.0f, kMinOverlapH = 2.0f;
  std::vector<ITextRecord> recs;
  g.SetTextRecorder(&recs);
  // Marks all controls dirty first, so that the draw is not limited to what changed since the last
  // frame.
  g.SetAllControlsDirty();
  g.Draw();
  // The recorder points at a local vector, so it has to come off before the function returns; a
  // later draw would otherwise write into a dead object.
  g.SetTextRecorder(nullptr);
  std::vector<const ITextRecord*> shown;
  // Texts with no control are kept, since there is nothing to ask about visibility. Empty boxes
  // and boxes wholly outside the window are dropped.
  for (const ITextRecord& t : recs)
    if (t.box.W() > 0.0f && (!t.control || Visible(*t.control)) && t.box.Intersects(g.GetBounds())) shown.push_back(&t);
  TextFit fit;
  fit.texts = static_cast<int>(shown.size());
  // Only the left and right sides are tested. With bounds from 10 to 60 and a box from 8 to 61,
  // the text sticks out by 2 on the left and 1 on the right, and the larger, 2, is reported.
  for (const ITextRecord* t : shown)
    if (t->box.L < t->bounds.L - kSlack || t->box.R > t->bounds.R + kSlack)
      fit.cut.push_back({t->text, t->control ? GuiScriptRunner::ClassName(*t->control) : "-",
                         std::max(t->bounds.L - t->box.L, t->box.R - t->bounds.R), t->box, t->bounds});
  // j starts after i, so each pair is looked at once and no text is compared with itself.
  for (std::size_t i = 0; i < shown.size(); ++i)
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      const ITextRecord& a = *shown[i];
      const ITextRecord& b = *shown[j];
      // Texts of one control are not held against each other. Two texts without a control are
      // skipped here too, as both pointers are null and so equal.
      if (a.control == b.control) continue;
      // Boxes of 0 to 50 by 0 to 12 and 48 to 90 by 10 to 22 share an area of 2 by 2: wide enough,
      // but not more than 2 high, so the pair is left out.
      const IRECT o = a.box.Intersect(b.box);
      const auto cls = [](const ITextRecord& t) { return t.control ? GuiScriptRunner::ClassName(*t.control) : std::string("-"); };
      if (o.W() > kMinOverlapW && o.H() > kMinOverlapH) fit.over.push_back({a.text, b.text, cls(a), cls(b)});
    }
  return fit;
}

// MENUDUMP prints the cells a script can aim at; MENUHOVER and MENUCLICK then find one by its text
// through FindMenuCell, and MENUCLOSE clicks the menu away. What a handler returns is its wait.
void addMenuCommands(GuiScriptRunner& r) {
  using R = GuiScriptRunner;
  r.AddCommand("MENUDUMP", [](Ctx& c) {
    // A missing pop-up control still gives a line, with durum=-1 and no cells, which differs from
    // a control that exists but is closed.
    IPopupMenuControl* pop = c.g.GetPopupMenuControl();
    std::vector<IPopupMenuControl::DevCell> cells;
    if (pop) pop->DevVisibleCells(cells);
    const float w = static_cast<float>(c.g.Width()), h = static_cast<float>(c.g.Height());
    int outside = 0;
    // A cell may pass the window's edge by half a pixel before it counts: at a height of 600, a
    // bottom of 600.4 is inside and 600.6 is outside. A cell that leaves on two sides counts once.
    for (const auto& cell : cells)
      if (cell.rect.T < -0.5f || cell.rect.B > h + 0.5f || cell.rect.L < -0.5f || cell.rect.R > w + 0.5f) ++outside;
    c.runner.Log("MENUDUMP " + c.rest + " durum=" + std::to_string(pop ? static_cast<int>(pop->GetState()) : -1) +
                 " hucre=" + std::to_string(cells.size()) + " disarida=" + std::to_string(outside));
    for (const auto& cell : cells) {
      c.runner.Logf("  C p=%d i=%d k=%d s=%d off=%d n=%d r=%.0f,%.0f,%.0f,%.0f '%s'", cell.panel, cell.item, cell.kind,
                    cell.scroller ? 1 : 0, cell.scrollOffset, cell.itemCount, cell.rect.L, cell.rect.T, cell.rect.R,
                    cell.rect.B, cell.text.c_str());
      // Checked cells get an extra line, so the fields of the C line stay the same for all cells.
      if (cell.checked) c.runner.Logf("  CK p=%d i=%d '%s'", cell.panel, cell.item, cell.text.c_str());
    }
    return R::kDefaultWait;
  });
  // Both words share one handler, which differs only in the press at the end. The word is captured
  // by value because the local string dies with each pass of the loop, while the command lives on.
  for (const char* word : {"MENUHOVER", "MENUCLICK"}) {
    const std::string w = word;
    r.AddCommand(word, [w](Ctx& c) {
      float x = 0, y = 0;
      if (!FindMenuCell(c.g, c.rest, x, y)) {
        c.runner.Log(w + " '" + c.rest + "' YOK");
        return R::kDefaultWait;
      }
      // Kept on the runner so that its last pointer position agrees with the move sent below.
      c.runner.lastX = x;
      c.runner.lastY = y;
      // The pointer move goes out for both words, so on MENUCLICK the menu sees the pointer over
      // the cell before the press arrives.
      c.g.OnMouseOver(x, y, IMouseMod());
      if (w == "MENUCLICK") c.runner.Click(c.g, x, y, IMouseMod(true));
      c.runner.Logf("%s '%s' -> %.0f,%.0f", w.c_str(), c.rest.c_str(), x, y);
      return R::kDefaultWait;
    });
  }
  // Closes the menu as a user would, with a click 2 pixels in from the window's bottom left
  // corner. When the menu is already collapsed no click is sent, since it would land on whatever
  // control lies there.
  r.AddCommand("MENUCLOSE", [](Ctx& c) {
    IPopupMenuControl* pop = c.g.GetPopupMenuControl();
    if (pop && pop->GetState() != IPopupMenuControl::kCollapsed)
      c.runner.Click(c.g, 2.0f, static_cast<float>(c.g.Height()) - 2.0f, IMouseMod(true));
    return R::kDefaultWait;
  });
}

// Reports that look up a single control log YOK when it is missing, so a script can tell an absent
// control from a command that did not run. DIRTYSPY and DIRTYREP belong together and must run in
// that order.
void addReportCommands(GuiScriptRunner& r) {
  using R = GuiScriptRunner;
  // EQREP [label]: the FX page's EQ graph as drawn: its rectangle, band 1's
  // handle, the height of +12 dB, the drawn curve at 2 kHz, the rack's
  // scroll and the first band's Q.
  r.AddCommand("EQREP", [](Ctx& c) {
    VXFXRack* rack = vxlayout::fxRack(c.g);
    VXEqBandDisplay* eq = nullptr;
    // Stops at the first child that is an EQ display. A null rack skips the loop, so a missing
    // rack and a rack without an EQ end in the same YOK line.
    for (int i = 0; rack && i < rack->NChildren() && !eq; ++i) eq = dynamic_cast<VXEqBandDisplay*>(rack->GetChild(i));
    if (!eq) {
      c.runner.Log("EQREP " + c.rest + " YOK");
      return R::kDefaultWait;
    }
    float hx = 0.0f, hy = 0.0f;
    eq->handleOf(0, hx, hy);
    const VXEqBandDisplay::Plot p = eq->plot();
    // 1.30103 is log10(20), and the curve spans three decades, 20 Hz to 20 kHz. For 2 kHz this
    // gives (3.30103 - 1.30103) / 3, two thirds of the way along; a curve of 301 points would be
    // read at index 200.
    const int j = static_cast<int>(
        std::lround((std::log10(2000.0) - 1.30103) / 3.0 * (VXEqBandDisplay::kCurvePoints - 1)));
    const IRECT& b = eq->GetRECT();
    // The count is checked before the fixed index is used; with too few parameters q prints as 0.
    const iplug::IParam* q = c.plug.NParams() > 594 ? c.plug.GetParam(594) : nullptr;
    c.runner.Logf("EQREP %s rect=%.1f,%.1f,%.1f,%.1f hidden=%d handle=%.1f,%.1f y12=%.1f curve2k=%.2f scroll=%.1f q=%.4f",
                  c.rest.c_str(), b.L, b.T, b.R, b.B, eq->IsHidden() ? 1 : 0, hx, hy, p.yOf(12.0f),
                  eq->curve[static_cast<std::size_t>(j)], rack->scroll, q ? q->Value() : 0.0);
    return R::kDefaultWait;
  });
  // FXRACKREP: the FX rack's viewport, the edge under its fixed header, and
  // how far it is scrolled of how far it can be.
  r.AddCommand("FXRACKREP", [](Ctx& c) {
    const VXFXRack* rack = vxlayout::fxRack(c.g);
    if (!rack) {
      c.runner.Log("FXRACKREP YOK");
      return R::kDefaultWait;
    }
    const IRECT& v = rack->viewport;
    // clipTop is an absolute position like the viewport's own edges: a top of 100 with an inset of
    // 24 prints as 124.
    c.runner.Logf("FXRACKREP viewport=%.1f,%.1f,%.1f,%.1f clipTop=%.1f scroll=%.1f max=%.1f", v.L, v.T, v.R, v.B,
                  v.T + rack->headerInset, rack->scroll, rack->maxScroll);
    return R::kDefaultWait;
  });
  // TEXTREP: the texts of the whole frame that do not fit (TextFitReport).
  r.AddCommand("TEXTREP", [](Ctx& c) {
    const TextFit fit = TextFitReport(c.g);
    for (const TextFit::Cut& t : fit.cut) c.runner.Logf("  CUT '%s' by=%.1f class=%s", t.text.c_str(), t.by, t.control.c_str());
    for (const TextFit::Over& o : fit.over) c.runner.Logf("  OVER '%s' '%s'", o.a.c_str(), o.b.c_str());
    c.runner.Logf("TEXTREP %s texts=%d cut=%zu over=%zu", c.rest.c_str(), fit.texts, fit.cut.size(), fit.over.size());
    return 0;
  });
  // TAGREP <tag> [tag ...]: the rectangles of the tagged controls on one line, each followed by
  // its hidden flag. A tag without a control prints as YOK and the loop goes on, so the entries
  // keep the order and number of the arguments.
  r.AddCommand("TAGREP", [](Ctx& c) {
    std::string out = "TAGREP";
    // tok[0] is the command word, so the arguments start at 1.
    for (std::size_t i = 1; i < c.tok.size(); ++i) {
      const int tag = R::Int(c.tok[i]);
      const IControl* ctl = c.g.GetControlWithTag(tag);
      if (!ctl) {
        out += Fmt(" %d=YOK", tag);
        continue;
      }
      const IRECT& b = ctl->GetRECT();
      out += Fmt(" %d=%.1f,%.1f,%.1f,%.1f,%d", tag, b.L, b.T, b.R, b.B, ctl->IsHidden() ? 1 : 0);
    }
    c.runner.Log(out);
    return R::kDefaultWait;
  });
  // LRECT <label>: the rectangle of the shown button with that label.
  r.AddCommand("LRECT", [](Ctx& c) {
    const IControl* ctl = R::ControlByLabel(c.g, c.rest);
    if (!ctl) {
      c.runner.Log("LRECT " + c.rest + " YOK");
      return R::kDefaultWait;
    }
    const IRECT& b = ctl->GetRECT();
    c.runner.Logf("LRECT %s=%.1f,%.1f,%.1f,%.1f", c.rest.c_str(), b.L, b.T, b.R, b.B);
    return R::kDefaultWait;
  });
  // PRECTS <param> [param ...]: for each parameter, the rectangles of its visible controls in
  // control order, joined by semicolons, or a dash when there are none.
  r.AddCommand("PRECTS", [](Ctx& c) {
    std::string out = "PRECTS";
    for (std::size_t i = 1; i < c.tok.size(); ++i) {
      const int p = R::Int(c.tok[i]);
      out += Fmt(" %d=", p);
      std::string rects;
      for (int k = 0; k < c.g.NControls(); ++k) {
        const IControl* ctl = c.g.GetControl(k);
        // The removed test comes first, so that ctl is read only while it is still in use. The
        // link test asks about any of the control's values, not just its first parameter.
        if (c.g.IsRemoved(ctl) || ctl->LinkedToParam(p) == kNoValIdx || !Visible(*ctl)) continue;
        const IRECT& b = ctl->GetRECT();
        rects += Fmt("%s%.1f,%.1f,%.1f,%.1f", rects.empty() ? "" : ";", b.L, b.T, b.R, b.B);
      }
      out += rects.empty() ? "-" : rects;
    }
    c.runner.Log(out);
    return R::kDefaultWait;
  });
  // CTLRECTS: the children of the container that holds the wave view, one CR line each.
  r.AddCommand("CTLRECTS", [](Ctx& c) {
    IControl* view = c.g.GetControlWithTag(kTagWaveView);
    // Three misses end as a null parent: no control with the tag, a control without a parent, and
    // a parent that is not a container.
    IContainerBase* parent = view ? dynamic_cast<IContainerBase*>(view->GetParent()) : nullptr;
    if (!parent) {
      c.runner.Log("CTLRECTS sayfa YOK");
      return R::kDefaultWait;
    }
    for (int i = 0; i < parent->NChildren(); ++i) {
      const IControl* ch = parent->GetChild(i);
      // Hidden children are printed too, with their flag set, so i is the child's true position in
      // the container.
      const IRECT& b = ch->GetRECT();
      c.runner.Logf("CR %d %d %d %.2f,%.2f,%.2f,%.2f %s", i, ch->GetParamIdx(0), ch->IsHidden() ? 1 : 0, b.L, b.T, b.R,
                    b.B, R::ClassName(*ch).c_str());
    }
    return R::kDefaultWait;
  });
  // KTEXT <param>: what the knob of that parameter shows, beside the value the control itself
  // holds, so a script can compare the two.
  r.AddCommand("KTEXT", [](Ctx& c) {
    const int p = static_cast<int>(R::NumAt(c.tok, 1));
    IControl* ctl = R::ControlByParam(c.g, p);
    if (!ctl) {
      c.runner.Log("KTEXT " + std::to_string(p) + " YOK");
      return R::kDefaultWait;
    }
    KnobView k;
    // A control that is not a knob still gets its line with ctl filled in; shown is then -1, and k
    // is not read.
    const bool knob = ProbeKnob(*ctl, k);
    c.runner.Logf("KTEXT %d '%s' shown=%.6g ctl=%.6g", p, knob ? k.text.c_str() : "(knob degil)", knob ? k.shown : -1.0,
                  ctl->GetValue(0));
    return R::kDefaultWait;
  });
  // KVREP: three counts, each a part of the one before: visible knobs with a parameter, those
  // showing their value, and those whose unit is st. Eight knobs with three showing a value, one
  // of them in st, give n=8 shown=3 st=1.
  r.AddCommand("KVREP", [](Ctx& c) {
    int n = 0, shown = 0, st = 0;
    for (int i = 0; i < c.g.NControls(); ++i) {
      IControl* ctl = c.g.GetControl(i);
      KnobView k;
      // The probe comes last, after the tests that can rule a control out without it.
      if (c.g.IsRemoved(ctl) || ctl->GetParamIdx(0) < 0 || !Visible(*ctl) || !ProbeKnob(*ctl, k)) continue;
      ++n;
      if (!k.showingValue) continue;
      ++shown;
      if (k.unit == "st") ++st;
    }
    c.runner.Logf("KVREP n=%d shown=%d st=%d", n, shown, st);
    return R::kDefaultWait;
  });
  r.AddCommand("QMREP", [](Ctx& c) {
    bool any = false;
    for (int i = 0; i < c.g.NControls(); ++i) {
      const auto* qm = dynamic_cast<const VXQualityMeter*>(c.g.GetControl(i));
      if (!qm || c.g.IsRemoved(qm)) continue;
      // An empty text means the meter exists but has drawn nothing yet, which is logged apart from
      // having no meter at all.
      c.runner.Log(qm->DevText().empty() ? "QM cizilmedi" : qm->DevText());
      any = true;
    }
    if (!any) c.runner.Log("QM gosterge YOK");
    return R::kDefaultWait;
  });
  r.AddCommand("MXHINTREP", [](Ctx& c) {
    bool any = false;
    for (int i = 0; i < c.g.NControls(); ++i) {
      const auto* list = dynamic_cast<const VXModMatrixList*>(c.g.GetControl(i));
      // Lists that are hidden, themselves or through a parent, are passed over, so MXHINT YOK can
      // also mean that the list is not on the current page.
      if (!list || c.g.IsRemoved(list) || list->IsHiddenWithParents()) continue;
      const IRECT& h = list->hintRect();
      // Whether the hint was drawn is judged by the width of its rectangle alone.
      c.runner.Logf("MXHINT drawn=%d %.1f,%.1f,%.1f,%.1f", h.W() > kMinVisibleSize ? 1 : 0, h.L, h.T, h.R, h.B);
      any = true;
    }
    if (!any) c.runner.Log("MXHINT YOK");
    return R::kDefaultWait;
  });
  // DIRTYSPY: starts counting how often each control is marked dirty, until DIRTYREP ends the
  // count. A second DIRTYSPY starts again from zero.
  r.AddCommand("DIRTYSPY", [](Ctx& c) {
    GuiScriptRunner& run = c.runner;
    run.sCnt.clear();
    run.dirtyCounts = &run.sCnt;
    run.dirtyStart = run.Now();
    // The hook holds the runner by reference, so the runner must outlive it. A null dirtyCounts
    // turns the counting off even if the hook is still called.
    c.g.SetDirtyHook([&run](IControl* ctl) {
      if (run.dirtyCounts) ++(*run.dirtyCounts)[ctl];
    });
    run.Log("DIRTYSPY basladi");
    return R::kDefaultWait;
  });
  r.AddCommand("DIRTYREP", [](Ctx& c) {
    GuiScriptRunner& run = c.runner;
    // The hook comes off before anything else, so nothing the report does is counted.
    c.g.SetDirtyHook(nullptr);
    // Now() is in milliseconds: 2500 between the two commands gives 2.5 s, and a control marked
    // 150 times in that span prints as 60.0/s.
    const double secs =
        std::max(kMinDirtySeconds, static_cast<double>(run.Now() - run.dirtyStart) / 1000.0);
    std::vector<std::pair<IControl*, std::int32_t>> counts;
    // The keys are plain pointers, so controls removed since they were counted are dropped before
    // any is read. Without a DIRTYSPY first, the list is empty.
    if (run.dirtyCounts)
      for (const auto& [ctl, n] : *run.dirtyCounts)
        if (!c.g.IsRemoved(ctl)) counts.emplace_back(ctl, n);
    // Controls with equal counts may come out in any order, as std::sort does not keep it.
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    run.Logf("DIRTYREP sure=%.2f s kontrol=%d", secs, static_cast<int>(counts.size()));
    const IControl* wave = c.g.GetControlWithTag(kTagWaveView);
    // Without a wave view this is an empty rectangle, and dalga prints 0 on each line.
    const IRECT waveR = wave ? wave->GetRECT() : IRECT();
    for (std::size_t i = 0; i < counts.size() && i < static_cast<std::size_t>(kMaxDirtyLines); ++i) {
      const IControl& ctl = *counts[i].first;
      const IRECT& b = ctl.GetRECT();
      const bool onWave = !waveR.Empty() && b.Intersects(waveR);
      run.Logf("  DIRTY %.1f/s n=%d %s tag=%d gizli=%d rect=%.0f,%.0f,%.0f,%.0f dalga=%d",
               static_cast<double>(counts[i].second) / secs, counts[i].second, R::ClassName(ctl).c_str(),
               c.g.GetControlTag(&ctl), ctl.IsHidden() ? 1 : 0, b.L, b.T, b.R, b.B, onWave ? 1 : 0);
    }
    // Closes the span; the counts themselves stay in sCnt until the next DIRTYSPY clears them.
    run.dirtyCounts = nullptr;
    return R::kDefaultWait;
  });
}

} // namespace vxdev
