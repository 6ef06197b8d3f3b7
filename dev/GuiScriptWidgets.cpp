// Commands that reach the widgets and overlays of the editor: knob texts,
// drop-down picks, the skin editor and Simple view reports, the draw
// counters, the skin-editor switch and undo steps.
#include <sstream>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/editor/EditorOverlays.h"
#include "ui/editor/EditorState.h"
#include "ui/editor/SimpleView.h"
#include "ui/editor/SkinEditor.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXWidgetBase.h"
#include "ui/wtedit/OscUsage.h"
#include "ui/wtedit/VXWaveDisplay.h"

namespace vxdev {

using namespace iplug::igraphics;
using Ctx = GuiScriptRunner::Ctx;
using R = GuiScriptRunner;

namespace {

// Every report below finds its controls through these tags, so each number must equal the tag the
// editor attaches the control with. A tag that matches nothing comes back as null and is reported
// as absent.
constexpr int kTagKeyboard = 6;
constexpr int kTagPages = 9;
constexpr int kTagPitchWheel = 18;
constexpr int kTagModWheel = 19;
constexpr int kTagPadGrid = 168;
constexpr int kTagSimpleOverlay = 231;
constexpr int kTagSkinEditor = 167;
constexpr int kTagOctDown = 235;
constexpr int kTagOctUp = 236;

// Fills the view for knobs of the one shader class. For another control it returns false and
// leaves out as it was, so the caller must test the result before it reads a field.
bool KnobView_(IControl& c, KnobView& out) {
  auto* k = dynamic_cast<VXGLKnob3DShader*>(&c);
  if (!k) return false;
  out.text = k->DevValueText();
  out.shown = k->ShownPosition();
  out.showingValue = k->ValueShown();
  // A knob can be without a parameter; its unit is then the empty text.
  const iplug::IParam* p = k->GetParam();
  out.unit = p ? p->GetLabel() : "";
  return true;
}

// Walks from the last control to the first, so the latest of several overlays wins, and passes
// over one that is marked removed. Null when none is left, which both tip commands test for.
VXTooltipOverlay* TooltipOverlay_(IGraphics& g) {
  for (int i = g.NControls() - 1; i >= 0; --i)
    if (auto* o = dynamic_cast<VXTooltipOverlay*>(g.GetControl(i)); o && !g.IsRemoved(o)) return o;
  return nullptr;
}


} // namespace

void addWidgetCommands(GuiScriptRunner& r) {
  // Set only while the hook is empty, so a probe installed earlier stays and a second call of this
  // function changes nothing here.
  if (!knobProbe()) knobProbe() = KnobView_;
  // TIPDELAY ms: the rest before a tooltip shows. TIPREP: the tip of the last
  // drawn frame, its box and the class of the control it describes.
  r.AddCommand("TIPDELAY", [](Ctx& c) {
    // Without an overlay the delay is dropped silently: no line goes to the log.
    if (VXTooltipOverlay* o = TooltipOverlay_(c.g)) o->delayMs = R::IntAt(c.tok, 1);
    return 0;
  });
  r.AddCommand("TIPREP", [](Ctx& c) {
    // The draw comes before the overlay is looked up and read. Reading first would report the tip
    // as it stood before this draw.
    c.g.Draw();
    const VXTooltipOverlay* o = TooltipOverlay_(c.g);
    const IControl* over = o ? o->DrawnFor() : nullptr;
    // A missing overlay and an overlay that describes no control give the same shown=0 line. The
    // words after the command are echoed in both lines, so a script can tell its reports apart.
    if (!over) {
      c.runner.Log("TIPREP " + c.rest + " shown=0");
      return 0;
    }
    const IRECT& b = o->DrawnBox();
    c.runner.Logf("TIPREP %s shown=1 box=%.0f,%.0f,%.0f,%.0f class=%s tip='%s'", c.rest.c_str(), b.L, b.T, b.R, b.B,
                  R::ClassName(*over).c_str(), over->GetTooltip());
    return 0;
  });

  r.AddCommand("DDPICK", [](Ctx& c) {
    const std::string text = c.rest;
    // Only the last control counts as the open list, so a control attached above it makes the pick
    // fail. The count is tested first because an empty editor would ask for index -1.
    auto* list = c.g.NControls() > 0 ? dynamic_cast<VXDropdownList*>(c.g.GetControl(c.g.NControls() - 1)) : nullptr;
    float x = 0.0f, y = 0.0f;
    // The order of the tests matters: the row is looked up only on a list that exists and is not
    // marked removed, and x and y are used only when the lookup succeeded.
    if (!list || c.g.IsRemoved(list) || !list->rowCenterOf(text.c_str(), x, y)) {
      c.runner.Log("DDPICK '" + text + "' YOK");
      return R::kDefaultWait;
    }
    c.runner.Logf("DDPICK '%s' -> %.0f,%.0f", text.c_str(), x, y);
    // The pick is a left click at the row's centre through the runner, so it takes the pointer's
    // way to the list instead of setting a value directly.
    c.runner.Click(c.g, x, y, IMouseMod(true));
    return R::kDefaultWait;
  });

  r.AddCommand("SKINREP", [](Ctx& c) {
    auto* ed = dynamic_cast<VXSkinEditor*>(c.g.GetControlWithTag(kTagSkinEditor));
    if (!ed) {
      c.runner.Log("SKINREP kaplama YOK");
      return R::kDefaultWait;
    }
    LogLines(c.runner, ed->DevReport(static_cast<float>(R::NumAt(c.tok, 1)), static_cast<float>(R::NumAt(c.tok, 2))));
    return R::kDefaultWait;
  });

  r.AddCommand("SKINMODE", [](Ctx& c) {
    vxui::EditorState& st = vxui::stateFor(c.plug);
    // The command opens nothing itself. It stores the wish and raises the sync flag next to it,
    // and both are needed for a request. Numbers above 0.5 mean on: "SKINMODE 1" asks for the
    // editor, "SKINMODE 0" for its closing.
    st.skinEditorWanted = R::NumAt(c.tok, 1) > 0.5;
    st.skinEditorSync = true;
    return 3;
  });

  // WAVEREP osc: what the oscillator's wave display last drew: the table
  // position it shows, its shadow (destination, source, points, newest offset)
  // and its usage badge.
  r.AddCommand("WAVEREP", [](Ctx& c) {
    const int osc = R::IntAt(c.tok, 1);
    for (int i = 0; i < c.g.NControls(); ++i) {
      auto* w = dynamic_cast<VXWaveDisplay*>(c.g.GetControl(i));
      // The first display of that oscillator that is not marked removed is reported and ends the
      // search; the "none" line is reached only when no control matched.
      if (!w || w->oscIndex != osc || c.g.IsRemoved(w)) continue;
      const vxlive::Shadow& s = w->shadow;
      // writeIndex is the slot written next, so the newest point lies one before it. Adding
      // kHistory first keeps the remainder from going negative: writeIndex 0 gives slot kHistory -
      // 1, writeIndex 5 gives slot 4. An empty history reads as 0.
      const float newest = s.count > 0 ? s.history[static_cast<std::size_t>((s.writeIndex + vxlive::Shadow::kHistory - 1) %
                                                                            vxlive::Shadow::kHistory)]
                                       : 0.0f;
      const IRECT& b = w->GetRECT();
      c.runner.Logf("WAVE osc=%d pos=%.4f dest=%d source=%d points=%d newest=%.4f live=%.4f scale=%.4f badge=%s "
                    "rect=%.1f,%.1f,%.1f,%.1f",
                    osc,
                    static_cast<double>(w->shownPosition_()), s.dest, s.source, s.count, static_cast<double>(newest),
                    static_cast<double>(vxlive::liveOffset(w, s)), static_cast<double>(s.scale),
                    vxoscuse::badge(vxoscuse::compute(w), osc).c_str(), b.L, b.T, b.R, b.B);
      return R::kDefaultWait;
    }
    c.runner.Logf("WAVE osc=%d none", osc);
    return R::kDefaultWait;
  });

  r.AddCommand("VSCOPEREP", [](Ctx& c) {
    auto& draws = vxDevDraws();
    // The casts make the arguments fit %lld whatever integer type the counters have.
    c.runner.Logf("VSCOPE lissajous=%lld scope=%lld", static_cast<long long>(draws["lissajous"]),
                  static_cast<long long>(draws["scope"]));
    return R::kDefaultWait;
  });

  r.AddCommand("SIMPLEVIEWREP", [](Ctx& c) {
    IControl* ov = c.g.GetControlWithTag(kTagSimpleOverlay);
    if (!ov) {
      c.runner.Log("SV YOK");
      return R::kDefaultWait;
    }
    IControl* pages = c.g.GetControlWithTag(kTagPages);
    IControl* keys = c.g.GetControlWithTag(kTagKeyboard);
    const IControl* pads = c.g.GetControlWithTag(kTagPadGrid);
    // 1 means that neither keyboard nor pad grid is on show. A visible keyboard gives 0 at once;
    // with it hidden or missing, a visible pad grid still gives 0, and a hidden or missing one
    // gives 1.
    const int k = keys && !keys->IsHidden() ? 0 : (pads ? (pads->IsHidden() ? 1 : 0) : 1);
    int n = 0;
    // Counts the pages that are not hidden. A missing control or one that is no container fails
    // the cast, and the count stays 0.
    if (auto* cont = dynamic_cast<IContainerBase*>(pages))
      for (int i = 0; i < cont->NChildren(); ++i) n += cont->GetChild(i)->IsHidden() ? 0 : 1;
    const IRECT& a = ov->GetRECT();
    c.runner.Logf("SV hidden=%d", ov->IsHidden() ? 1 : 0);
    // tabs=1 says the page control exists and is hidden. A missing one prints 0, the same as a
    // visible one.
    c.runner.Logf("SV state tabs=%d keys=%d pages=%d", pages && pages->IsHidden() ? 1 : 0, k, n);
    c.runner.Logf("SV area %.1f,%.1f,%.1f,%.1f", a.L, a.T, a.R, a.B);
    const IControl* pw = c.g.GetControlWithTag(kTagPitchWheel);
    const IControl* mw = c.g.GetControlWithTag(kTagModWheel);
    // The line needs both wheels, so its absence from the log means at least one is missing. The
    // two vis digits are pitch first, then modulation: vis=10 is a pitch wheel shown alone.
    if (pw && mw) {
      const IRECT &p = pw->GetRECT(), &m = mw->GetRECT();
      c.runner.Logf("SV wheels p=%.1f,%.1f,%.1f,%.1f m=%.1f,%.1f,%.1f,%.1f vis=%d%d winH=%d", p.L, p.T, p.R, p.B, m.L,
                    m.T, m.R, m.B, pw->IsHidden() ? 0 : 1, mw->IsHidden() ? 0 : 1, c.g.Height());
    }
    // The cast also fails on a null pointer, so no separate test for a missing keyboard is needed.
    // The oct digits stand for down and up, 1 when that button exists and is visible.
    if (auto* kb = dynamic_cast<VXMiniKeys*>(keys)) {
      const IRECT& b = kb->GetRECT();
      const IControl* down = c.g.GetControlWithTag(kTagOctDown);
      const IControl* up = c.g.GetControlWithTag(kTagOctUp);
      c.runner.Logf("SV kb %.1f,%.1f,%.1f,%.1f lo=%d hi=%d vis=%d oct=%d%d", b.L, b.T, b.R, b.B, kb->LowKey(),
                    kb->HighKey(), kb->IsHidden() ? 0 : 1, down && !down->IsHidden() ? 1 : 0,
                    up && !up->IsHidden() ? 1 : 0);
    }
    // What the overlay shows: its cards, knobs, XY pads and graphs, or "SV bos" when nothing.
    if (auto* sv = dynamic_cast<VXSimpleOverlay*>(ov)) {
      // The lines are collected before any is logged, because "SV bos" may be written only when
      // all four kinds of widget gave nothing.
      std::vector<std::string> lines;
      const auto add = [&lines](const std::string& head, const IRECT& r) {
        lines.push_back(head + Fmt(" %.1f,%.1f,%.1f,%.1f", r.L, r.T, r.R, r.B));
      };
      for (const VXPanel* card : sv->cards)
        if (card && !card->IsHidden()) add("SV card " + card->caption, card->GetRECT());
      // Knobs are named by the index of their parameter, not by their place in the list, so the
      // line keeps its name when the order changes.
      for (const VXGLKnob3DShader* knob : sv->knobs)
        if (knob && !knob->IsHidden()) add(Fmt("SV knob %d", knob->GetParamIdx(0)), knob->GetRECT());
      // The number is the slot plus one, not a count of the visible pads: with the first hidden
      // and the second shown, the single line reads "SV xy 2". The graphs below are numbered the
      // same way within their kind.
      for (std::size_t i = 0; i < sv->pads.size(); ++i)
        if (sv->pads[i] && !sv->pads[i]->IsHidden()) add(Fmt("SV xy %d", static_cast<int>(i) + 1), sv->pads[i]->GetRECT());
      // The names follow the first index of sv->graphs. A new kind needs its name here in the same
      // place; a larger kKinds alone still compiles but leaves a null name for %s.
      static constexpr const char* kGraphNames[VXSimpleOverlay::kKinds] = {"osc", "filter", "env", "lfo"};
      for (int kind = 0; kind < VXSimpleOverlay::kKinds; ++kind) {
        const auto& list = sv->graphs[static_cast<std::size_t>(kind)];
        for (std::size_t i = 0; i < list.size(); ++i)
          if (list[i] && !list[i]->IsHidden())
            add(Fmt("SV graph %s %d", kGraphNames[kind], static_cast<int>(i) + 1), list[i]->GetRECT());
      }
      if (lines.empty()) lines.emplace_back("SV bos");
      for (const std::string& line : lines) c.runner.Log(line);
    }
    return R::kDefaultWait;
  });

  for (const char* word : {"UNDO", "REDO"}) {
    // Worked out here and captured by value, so the command holds a plain flag and depends on no
    // loop variable when it runs later.
    const bool undo = std::string(word) == "UNDO";
    r.AddCommand(word, [undo](Ctx& c) {
      vxui::undoStep(c.plug, undo ? -1 : 1);
      return R::kDefaultWait;
    });
  }
}

} // namespace vxdev
