// The ARPEGGIATOR section of the FX page: the controls of both
// arpeggiators in their fixed order, the engine tab, the chord and
// note-source drop-downs, Save, Load and Capture, and the section layout.
#include "ui/fx/FxArpCard.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "app/EditorFace.h"
#include "app/KeyState.h"
#include "framework/plugin/IParam.h"
#include "framework/graphics/IGraphics.h"
#include "io/ArpPatternFile.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/arp/ArpControls.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/arp/VXArpTransport.h"
#include "ui/arp/VXArpXMorph.h"
#include "ui/arp/VXMidiDragBtn.h"
#include "ui/fx/FxBuild.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/widgets/EditorWindow.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXFaders.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXTabStrip.h"
#include "ui/widgets/VXWidgetBase.h"
#include "ui/widgets/VXSaveFailure.h"

using namespace iplug::igraphics;

namespace vxfx {

namespace {

// ---- parameters -----------------------------------------------------------------------------------------

struct ArpRowParams {
  // The kRows initializers fill these fields by position and all of them are plain ints, so a
  // field added or moved here without the same change in both rows still compiles and silently
  // binds controls to the wrong parameters.
  int mode, pattern, vel, rate, oct, swing, gate, steps, pulses, rotate, rest, transpose, latch, chordShape, order,
      gateCurve, follow, restart, startDelay, on, speed, accent, fixed, keyTranspose, chord;
};
// Index 0 is ARP 1 and index 1 is ARP 2, the same numbering as the engine tab. The two rows are
// not a fixed offset apart (mode goes 43 to 1183, pattern 220 to 1189), so a twin parameter has to
// be looked up here and cannot be computed.
constexpr ArpRowParams kRows[2] = {
    {43, 220, 223, 44, 45, 221, 222, 224, 225, 226, 720, 734, 721, 1432, 723, 735, 1178, 1182, 1415, 1417, 1475, 1503,
     1505, 1519, 722},
    {1183, 1189, 1188, 1184, 1185, 1186, 1187, 1190, 1191, 1192, 1193, 1197, 1194, 1433, 1196, 1198, 1199, 1200, 1416,
     1418, 1476, 1504, 1506, 1520, 1195},
};
constexpr int kUnroutedParam = 203;
constexpr int kMidiOutParam = 1521;

// ARP 2 tags of the per-arpeggiator rows 1..18 in row order.
enum : int { kT2Mode = 88, kT2Pattern, kT2Vel, kT2Rate, kT2Oct, kT2Swing, kT2Gate, kT2Steps, kT2Pulses, kT2Rotate,
             // The values run on from 88, so a tag is 87 plus its row number: Rest, row 11, is 98
             // and Restart, row 18, is 105. A name inserted in the middle shifts all tags after
             // it. The layout and the tab swap reach rows 17 and 18 as kTagArp2NoteSource and
             // kTagArp2Restart, which have to match the last two.
             kT2Rest, kT2Transpose, kT2LatchDrop, kT2Chord, kT2Order, kT2GateCurve, kT2NoteSrc, kT2Restart };

// "Off" has to stay at index 0, because the dots on the engine tabs treat mode 0 as not playing.
const std::vector<const char*> kModeItems = {"Off", "Up", "Down", "Up Down", "Random", "Down Up", "Converge", "Diverge"};
const std::vector<const char*> kPatternItems = {"Free", "Euclid", "Fibonacci", "Skip 2", "Skip 3", "Stutter", "Ping Pong",
                                                "Spiral"};
const std::vector<const char*> kVelItems = {"Fixed", "Accent", "Ramp", "Random", "Fibonacci"};
const std::vector<const char*> kLatchItems = {"Free", "Latch"};
const std::vector<const char*> kOrderItems = {"As Played", "Pitch Up"};
const std::vector<const char*> kGateCurveItems = {"Even", "Decay", "Build", "Pump"};
const std::vector<const char*> kRestartItems = {"Free Run", "Restart"};
// The position is the value of the chord shape parameter, so entries cannot be reordered freely.
// "My Chord" sits at index 18, and captureMyChord selects it through kMyChordShape.
const std::vector<const char*> kChordItems = {"Solo",  "Triad", "Fifth",    "Phi",      "Octave", "Minor", "Min 7",
                                              "Maj 7", "Dom 7", "Dim",      "Dim 7",    "Half-Dim", "Aug", "Sus 2",
                                              "Sus 4", "Add 9", "6th",      "Min 6",    "My Chord"};
// These four choices stand for combinations of three switches, not for the values of one
// parameter. vxMkArpNoteSrcDrop_ translates in both directions and relies on this order.
const std::vector<const char*> kNoteSourceItems = {"Classic Arpeggiator", "Follow MIDI Pattern", "Fixed Note Pattern",
                                                   "Fixed Pattern + Key"};
const std::vector<const char*> kUnroutedItems = {"Unrouted: Mute", "Unrouted: Play"};
constexpr int kPopupIconArp = 7;
// The rates from slowest to fastest.
const std::vector<int> kRateOrder = {6, 5, 4, 14, 3, 13, 10, 2, 12, 9, 1, 11, 8, 0, 7};

const char* const kSpeedTip =
    "Arp Speed: speeds the arpeggio up or slows it down smoothly, on top of the Rate (middle = 1.00x, top = 8x faster, "
    "bottom = 8x slower). Drag up / down (Shift = fine), double-click = 1.00x, right-click = Modulate with / MIDI Learn: "
    "route the Mod Wheel to it to play the speed by hand.";
const char* const kAccentTip =
    "Arp Accent: steps marked in the ACCENT lane keep their velocity, all other steps are turned down by this amount "
    "(0% = off). Mark steps in the pattern editor's ACCENT tab, or right-click a step > Accent. Drag up / down (Shift = "
    "fine), double-click = 0%, right-click = MIDI Learn. (Not the 'Accent' choice of the Vel box, which accents the "
    "first note of each run.)";
const char* const kTabsTip =
    "Two independent arpeggiators. ARP 1 and ARP 2 each have their own mode, rate, pattern, octaves, gate, swing and "
    "chord, and both play the sources routed to this card. A lit dot means that arp is on.";
const char* const kSaveTip =
    "Save the pattern you are editing (the selected PATTERN box) to a .vxarp file. Right-click any PATTERN box to save "
    "or load that pattern directly.";
const char* const kLoadTip =
    "Load a .vxarp file into the pattern you are editing (the selected PATTERN box); the other patterns are not "
    "changed. Right-click any PATTERN box to load into that pattern directly.";
const char* const kCaptureTip =
    "Arp Capture: play or hold a chord and click: this arpeggiator plays your chord from one key (chord shape 'My "
    "Chord'). Only this arp gets the chord; the VOICE page's My Chord switch is not changed.";
const char* const kCaptureRefusal =
    "Play or hold a chord (2 to 4 keys), then click Capture.\n\nThe arpeggiator then plays your chord from one key "
    "(chord shape 'My Chord').";

// A missing delegate or an index out of range reads as 0.0, which the callers here take as "off"
// or as the first entry.
double PlainOf(const iplug::IEditorDelegate* d, int param) {
  return d && param >= 0 && param < d->NParams() ? d->GetParam(param)->Value() : 0.0;
}

IVStyle ArpButtonStyle(bool filled, float textSize) {
  IVStyle s = DEFAULT_STYLE.WithDrawShadows(false).WithRoundness(0.28f).WithFrameThickness(1.1f);
  const IColor button = vxskin::through(vxskin::kGroupButton, IColor(255, 30, 28, 34));
  // An unfilled button gets a fully transparent background, so the panel shows through; the other
  // colours do not depend on the flag.
  s.colorSpec.SetColor(kBG, filled ? button : IColor(0, 0, 0, 0));
  s.colorSpec.SetColor(kFG, button);
  s.colorSpec.SetColor(kPR, IColor(255, 235, 190, 110));
  s.colorSpec.SetColor(kFR, vxskin::through(vxskin::kGroupFrame, IColor(255, 110, 105, 120)));
  s.colorSpec.SetColor(kHL, vxskin::through(vxskin::kGroupButton, IColor(255, 55, 50, 62)));
  s.colorSpec.SetColor(kX1, IColor(255, 235, 190, 110));
  s.labelText = IText(textSize, vxskin::through(vxskin::kGroupText, IColor(255, 225, 225, 235)), "Roboto-Regular",
                      EAlign::Center, EVAlign::Middle);
  s.valueText = s.labelText;
  return s;
}

// The button never stays lit.
void Unlight(IControl* c) {
  // SetDirty(false) asks for a redraw without running the action. With true, the button's action
  // function would be called again from inside itself.
  c->SetValue(0.0);
  c->SetDirty(false);
}

// Yields nullptr for a null graphics pointer or an unused tag. applyArpEngineTab depends on that,
// since it also runs while part of the section is not built yet.
IControl* Tagged(IGraphics* g, int tag) { return g ? g->GetControlWithTag(tag) : nullptr; }

VXArpPatternEditor* EditorOf(IGraphics* g) { return dynamic_cast<VXArpPatternEditor*>(Tagged(g, kTagArpEditor)); }

void SaveAction(Corvalith* plug, IControl* c) {
  IGraphics* g = c->GetUI();
  if (g) {
    std::string dir = vxprefs::dirGet_("fxArp");
    std::string file = vxui::proposedFileName(vxface::presetName(*plug), "Arp", "vxarp");
    // The prompt changes file in place: it goes in as the proposed name and comes back empty when
    // the user cancels, in which case nothing is written and no message appears.
    g->PromptForFile(file, dir, EFileAction::Save, "vxarp", "Save Arp Pattern");
    if (!file.empty()) {
      std::string why;
      if (!vxface::arpPatterns(*plug).savePatternFile(file, arpEngineTab(g), -1, why))
        g->ShowMessageBox(vxarpfile::kSaveFailedText, "Corvalith", kMB_OK);
    }
  }
  // Outside the branches on purpose: the button goes dark after a save, a failure and a cancel
  // alike.
  Unlight(c);
}

void LoadAction(Corvalith* plug, IControl* c) {
  IGraphics* g = c->GetUI();
  if (g) {
    std::string file, dir = vxprefs::dirGet_("fxArp");
    g->PromptForFile(file, dir, EFileAction::Open, "vxarp", "Load Arp Pattern");
    if (!file.empty()) {
      std::string why;
      if (!vxface::arpPatterns(*plug).loadPatternFile(file, arpEngineTab(g), -1, why)) {
        g->ShowMessageBox(vxarpfile::kLoadFailedText, "Corvalith", kMB_OK);
      } else {
        // Reached only after a successful load, so a cancelled or refused file adds no undo step.
        vxface::pushAuxUndo(*plug, true);
        if (IControl* ed = Tagged(g, kTagArpEditor)) ed->SetDirty(false);
      }
    }
  }
  Unlight(c);
}

// ---- layout --------------------------------------------------------------------------------------------

constexpr float kKnobW = 72.0f;
constexpr float kKnobH = 76.0f;
// Transpose moves left and Start Delay moves right of their cell centres by these amounts, which
// opens the space for the MIDI column between them.
constexpr float kTransposeShift = 22.0f;
constexpr float kStartDelayShift = 20.0f;
constexpr float kFaderW = 36.0f;
constexpr float kMidiGap = 4.0f;
// With kMidiGap on both sides, the MIDI column needs 24 + 2 * 4 = 32 px between the two knobs
// before they have to narrow.
constexpr float kMidiMinW = 24.0f;
constexpr float kKnobGap = 2.0f;

} // namespace

// Computes the rectangle of each control for a section of bounds s, without touching any control.
// An entry names ARP 1's control by parameter or by tag and its ARP 2 twin by tag, with -1 for a
// handle that does not apply. Twins share one rectangle, because applyArpEngineTab shows one of
// them at a time.
std::vector<ArpPlace> arpSectionPlaces(const IRECT& s) {
  const float L = s.L, T = s.T, R = s.R, B = s.B;
  // The editor takes 56% of the inner width and the controls share the rest, as five knob cells of
  // width C or four drop-down columns of width D. With L = 0 and R = 1212, ER is 678, X0 is 686, G
  // is 520, C is 104, D is 130 and the knob width K reaches its cap of 72.
  const float ER = L + 6 + 0.56f * (R - L - 12);
  const float X0 = ER + 8, G = (R - 6) - X0, C = G / 5, D = G / 4;
  const float K = std::min(C - 2, kKnobW);
  const auto cellMid = [&](int i) { return X0 + (static_cast<float>(i) + 0.5f) * C; };
  const auto knob = [&](float cx, float top) { return IRECT(cx - K / 2, top, cx + K / 2, top + kKnobH); };
  const auto col = [&](int j, float top, float bottom) {
    return IRECT(X0 + static_cast<float>(j) * D + 2, top, X0 + static_cast<float>(j + 1) * D - 2, bottom);
  };
  std::vector<ArpPlace> out;
  const auto byParam = [&](int a1, int t2, const IRECT& r) { out.push_back({a1, -1, t2, r}); };
  const auto byTag = [&](int t1, int t2, const IRECT& r) { out.push_back({-1, t1, t2, r}); };

  byTag(kTagArpTabs, -1, IRECT(R - 150, T + 2, R - 8, T + 24));
  byTag(kTagArpUnrouted, -1, IRECT(R - 400, T + 2, R - 262, T + 24));
  byTag(kTagArpOnPill[0], kTagArpOnPill[1], IRECT(R - 520, T + 2, R - 408, T + 24));
  byTag(kTagArpRouting, -1, IRECT(R - 254, T + 2, R - 158, T + 24));
  // The header pills are anchored right and the editor left: when they would
  // reach into it, the editor starts below them.
  const float editorTop = R - 520 < ER + kMidiGap ? T + 26 : T + 2;
  byTag(kTagArpEditor, -1, IRECT(L + 6, editorTop, ER, B - 44));
  byTag(kTagArpXMorph, -1, IRECT(L + 6, B - 40, R - 6, B - 4));

  const ArpRowParams& a = kRows[0];
  const int row1[5][2] = {{a.rate, kT2Rate}, {a.oct, kT2Oct}, {a.swing, kT2Swing}, {a.gate, kT2Gate}, {a.steps, kT2Steps}};
  for (int i = 0; i < 5; ++i) byParam(row1[i][0], row1[i][1], knob(cellMid(i), T + 26));
  byParam(a.pulses, kT2Pulses, knob(cellMid(0), T + 106));
  byParam(a.rotate, kT2Rotate, knob(cellMid(1), T + 106));
  const IRECT rest = knob(cellMid(2), T + 106);
  byParam(a.rest, kT2Rest, rest);
  // Transpose and Start Delay move apart to make room for the MIDI column,
  // but never over Rest or past the grid's right edge; when the column would
  // get too narrow both knobs narrow instead.
  const float gridR = R - 6;
  // At R - L = 1212 Transpose spans 992 to 1064 and Start Delay 1134 to 1206, which leaves 70 px
  // and needs no narrowing. At 912 the knobs would stand 12 px apart, less than 32, so the 156 px
  // between Rest and the grid edge are split again: two knobs of 62 px and a MIDI column of
  // exactly 24.
  float tL = std::max(cellMid(3) - kTransposeShift - K / 2, rest.R + kKnobGap), tW = K;
  float sR = std::min(cellMid(4) + kStartDelayShift + K / 2, gridR), sW = K;
  if ((sR - sW) - (tL + tW) < kMidiMinW + 2 * kMidiGap) {
    const float room = gridR - (rest.R + kKnobGap);
    tW = sW = std::max(0.0f, (room - kMidiMinW - 2 * kMidiGap) / 2);
    tL = rest.R + kKnobGap;
    sR = gridR;
  }
  byParam(a.transpose, kT2Transpose, IRECT(tL, T + 106, tL + tW, T + 106 + kKnobH));
  byTag(kTagArpStartDelay[0], kTagArpStartDelay[1], IRECT(sR - sW, T + 106, sR, T + 106 + kKnobH));
  const float midiL = tL + tW + kMidiGap, midiR = sR - sW - kMidiGap;
  byTag(kTagArpMidiOut, -1, IRECT(midiL, T + 119, midiR, T + 141));
  byTag(kTagArpMidiDrag, -1, IRECT(midiL, T + 147, midiR, T + 169));
  // The faders sit on the cell borders, in the gap the knobs leave.
  const float fw = std::max(0.0f, std::min(kFaderW, C - K - 2 * kKnobGap));
  // Speed straddles the border between the first two cells and Accent the one between the last
  // two. With C = 104 and K = 72 a fader is 104 - 72 - 4 = 28 px wide; at C = 76 or less the width
  // is clamped to zero, so the rectangle never turns inside out.
  byTag(kTagArpSpeed[0], kTagArpSpeed[1], IRECT(X0 + C - fw / 2, T + 30, X0 + C + fw / 2, T + 102));
  byTag(kTagArpAccent[0], kTagArpAccent[1], IRECT(X0 + 4 * C - fw / 2, T + 30, X0 + 4 * C + fw / 2, T + 102));

  byParam(a.mode, kT2Mode, col(0, T + 186, T + 208));
  byParam(a.pattern, kT2Pattern, col(1, T + 186, T + 208));
  byParam(a.vel, kT2Vel, col(2, T + 186, T + 208));
  // The latch drop-down gets an empty rectangle and takes no space; the LATCH pill on the same
  // parameter occupies the column instead.
  byParam(a.latch, kT2LatchDrop, IRECT());
  byTag(kTagArpLatch[0], kTagArpLatch[1], col(3, T + 186, T + 208));
  byParam(a.chordShape, kT2Chord, col(0, T + 212, T + 234));
  byParam(a.order, kT2Order, col(1, T + 212, T + 234));
  byParam(a.gateCurve, kT2GateCurve, col(2, T + 212, T + 234));
  byTag(kTagArpRestart, kTagArp2Restart, col(3, T + 212, T + 234));
  byTag(kTagArpSave, -1, col(0, T + 240, T + 266));
  byTag(kTagArpLoad, -1, col(1, T + 240, T + 266));
  byTag(kTagArpNoteSource, kTagArp2NoteSource, col(2, T + 241, T + 265));
  byTag(kTagArpCapture, -1, col(3, T + 240, T + 266));
  byTag(kTagArpTransport, -1, IRECT(X0 + 2, T + 272, R - 8, T + 330));
  return out;
}

// ---- the engine tab -------------------------------------------------------------------------------------

namespace {
// The engine tab the arpeggiator card shows in one window.
struct ArpEngineTab {
  // 0 is ARP 1; applyArpEngineTab takes any other value as ARP 2.
  int tab = 0;
};
} // namespace

// Returns a reference into the window's own state, so two open editors can show different tabs.
// The tab strip is handed the address of this int, so the entry must not be dropped while the
// strip can still use it.
int& arpEngineTab(const IGraphics* g) { return vxui::EditorWindow::of(g).get<ArpEngineTab>().tab; }
void forgetArpEngineTab(const IGraphics* g) {
  // Uses find instead of of, and does nothing when there is no entry for this window.
  if (vxui::EditorWindow* window = vxui::EditorWindow::find(g)) window->drop<ArpEngineTab>();
}

// Puts the controls of the selected arpeggiator into the visible slots and parks their twins. It
// does nothing if the container is not a VXFXRack or has no graphics yet. Running it again with
// the same tab gives the same result, so it can be called after any rebuild.
void applyArpEngineTab(IContainerBase* container) {
  auto* rack = dynamic_cast<VXFXRack*>(container);
  IGraphics* g = rack ? rack->GetUI() : nullptr;
  if (!g) return;
  const int sel = arpEngineTab(g) != 0 ? 1 : 0;
  const ArpRowParams& a = kRows[0];
  struct Pair {
    int param, tag1, tag2;
  };
  // ARP 1's rows 1 to 16 carry no tag, so those are found by parameter. Latch has to go by tag
  // although it is one of these rows: a drop-down and a pill are both bound to its parameter, and
  // it is the pill that must swap.
  const Pair pairs[] = {
      {a.rate, -1, kT2Rate},        {a.oct, -1, kT2Oct},         {a.swing, -1, kT2Swing},
      {a.gate, -1, kT2Gate},        {a.steps, -1, kT2Steps},     {a.pulses, -1, kT2Pulses},
      {a.rotate, -1, kT2Rotate},    {a.rest, -1, kT2Rest},       {a.transpose, -1, kT2Transpose},
      {a.mode, -1, kT2Mode},        {a.pattern, -1, kT2Pattern}, {a.vel, -1, kT2Vel},
      {a.chordShape, -1, kT2Chord}, {a.order, -1, kT2Order},     {a.gateCurve, -1, kT2GateCurve},
      {-1, kTagArpLatch[0], kTagArpLatch[1]},           {-1, kTagArpNoteSource, kTagArp2NoteSource},
      {-1, kTagArpRestart, kTagArp2Restart},             {-1, kTagArpStartDelay[0], kTagArpStartDelay[1]},
      {-1, kTagArpOnPill[0], kTagArpOnPill[1]},         {-1, kTagArpSpeed[0], kTagArpSpeed[1]},
      {-1, kTagArpAccent[0], kTagArpAccent[1]},
  };
  // The recorded home of a rack child, or an empty rectangle for an index the rack does not
  // manage. The empty one has L = 0 and therefore counts as not parked below.
  const auto home = [rack](int i) {
    return i >= 0 && i < static_cast<int>(rack->homes.size()) && rack->managed[static_cast<std::size_t>(i)]
               ? rack->homes[static_cast<std::size_t>(i)]
               : IRECT();
  };
  for (const Pair& p : pairs) {
    IControl* c1 = p.param >= 0 ? byParam(rack, p.param) : Tagged(g, p.tag1);
    IControl* c2 = Tagged(g, p.tag2);
    const int i1 = c1 ? rack->IndexOf(c1) : -1, i2 = c2 ? rack->IndexOf(c2) : -1;
    // A pair is skipped unless both twins are in the rack. That matters for the call inside
    // buildArpSection, which runs before the Start Delay knobs, the pills and the faders have been
    // added.
    if (i1 < 0 || i2 < 0) continue;
    const IRECT r1 = home(i1), r2 = home(i2);
    // One twin of a pair holds the real slot while the other is parked far to the left, so the
    // slot is read from whichever is not parked. Going from ARP 1 to ARP 2 takes r1 and parks ARP
    // 1's control; going back finds r1 parked and takes r2.
    const IRECT slot = r1.L > -95000.0f ? r1 : r2;
    rack->Register(sel ? i2 : i1, slot);
    rack->Register(sel ? i1 : i2, VXFXRack::kParkedRect);
  }
  // Comes after the loop, so the scroll offset is applied once to the complete set of new homes.
  rack->ApplyScroll();
  // The pattern editor and the transport exist once for both arpeggiators, so they are told which
  // one to show instead of being swapped.
  if (VXArpPatternEditor* ed = EditorOf(g)) ed->setArp(sel);
  if (auto* t = dynamic_cast<VXArpTransport*>(Tagged(g, kTagArpTransport))) t->setArp(sel);
  g->SetAllControlsDirty();
}

// ---- factories ------------------------------------------------------------------------------------------

VXGLKnob3DShader* vxMkArpRateKnob_(int rateParam) {
  auto* k = new VXGLKnob3DShader(IRECT(), rateParam, "Rate");
  // The parameter's values are not in order of speed, so the knob steps through 6, 5, 4, 14 and so
  // on up to 7, while the parameter keeps its own numbering.
  k->SetDisplayOrder(kRateOrder);
  return k;
}

VXDropdownPilot* vxMkArpChordDrop_(int shapeParam, int chordParam) {
  auto* d = new VXDropdownPilot(IRECT(), shapeParam, kChordItems, 9.0f);
  const int last = static_cast<int>(kChordItems.size()) - 1;
  // Two parameters can hold the chord. A shape above 0 wins, otherwise the chord parameter is
  // shown: shape 5 with chord 2 shows "Minor", shape 0 with chord 2 shows "Fifth". The clamp keeps
  // a value beyond the list on its last entry.
  d->indexProvider = [d, shapeParam, chordParam, last] {
    const iplug::IEditorDelegate* dlg = d->GetDelegate();
    if (!dlg) return 0;
    const int shape = static_cast<int>(PlainOf(dlg, shapeParam));
    const int shown = shape > 0 ? shape : static_cast<int>(PlainOf(dlg, chordParam));
    return std::clamp(shown, 0, last);
  };
  // Clears the chord parameter after a choice. Otherwise picking "Solo", which is shape 0, would
  // fall back to the old chord and the box would seem to ignore the click.
  d->afterChange = [d, chordParam] {
    iplug::IEditorDelegate* dlg = d->GetDelegate();
    if (dlg && static_cast<int>(PlainOf(dlg, chordParam)) != 0) vxarpui::sendPlain(*dlg, d->GetUI(), chordParam, 0.0);
  };
  return d;
}

VXDropdownPilot* vxMkArpNoteSrcDrop_(int followParam, int fixedParam, int keyParam) {
  auto* d = new VXDropdownPilot(IRECT(), followParam, kNoteSourceItems, 11.0f);
  d->indexProvider = [d, followParam, fixedParam, keyParam] {
    const iplug::IEditorDelegate* dlg = d->GetDelegate();
    if (!dlg) return 0;
    // The fixed switch outranks follow, and the key switch counts only while fixed is on. Follow
    // off with fixed on therefore still shows one of the two fixed entries.
    if (PlainOf(dlg, fixedParam) >= 0.5) return static_cast<int>(PlainOf(dlg, keyParam)) != 0 ? 3 : 2;
    return PlainOf(dlg, followParam) >= 0.5 ? 1 : 0;
  };
  d->customSelect = [d, followParam, fixedParam, keyParam](int i) {
    iplug::IEditorDelegate* dlg = d->GetDelegate();
    if (!dlg) return;
    // Each choice switches on everything the previous one did plus one more: entry 1 gives 1, 0,
    // 0, entry 2 gives 1, 1, 0 and entry 3 gives 1, 1, 1. The provider above reads each
    // combination back as the same entry. Switches already at their target are not sent again.
    const double targets[3] = {i >= 1 ? 1.0 : 0.0, i >= 2 ? 1.0 : 0.0, i == 3 ? 1.0 : 0.0};
    const int params[3] = {followParam, fixedParam, keyParam};
    for (int k = 0; k < 3; ++k)
      if (PlainOf(dlg, params[k]) != targets[k]) vxarpui::sendPlain(*dlg, d->GetUI(), params[k], targets[k]);
    // The control is bound to the follow parameter, so its own value must be that switch's 0 or 1
    // and not the index of the entry. SetDirty(false) redraws it without sending the value a
    // second time.
    d->SetValue(targets[0]);
    d->SetDirty(false);
  };
  return d;
}

// ---- capture ---------------------------------------------------------------------------------------------

bool chordIntervals(const std::array<bool, 128>& keys, int (&intervals)[3]) {
  // The lowest key becomes the root, and the next keys up to 36 semitones above it give at most
  // three ascending intervals; unused places stay 0. Keys 48, 52 and 55 give 4, 7, 0. A single
  // key, or 48 with 90 (42 apart), finds nothing and returns false.
  intervals[0] = intervals[1] = intervals[2] = 0;
  int root = -1, found = 0;
  for (int n = 0; n < 128 && found < 3; ++n) {
    if (!keys[static_cast<std::size_t>(n)]) continue;
    if (root < 0) {
      root = n;
      continue;
    }
    if (n - root >= 1 && n - root <= 36) intervals[found++] = n - root;
  }
  return found > 0;
}

bool captureMyChord(Corvalith& plug, IGraphics* g, int arp) {
  int iv[3];
  // Keys held now take precedence over the last chord played. The second attempt clears iv again,
  // so nothing of the first one is left over. On refusal no parameter has been changed.
  if (!chordIntervals(vxface::keys(plug).held(), iv) && !chordIntervals(vxface::keys(plug).lastChord(), iv)) {
    if (g) g->ShowMessageBox(kCaptureRefusal, "Arp: My Chord", kMB_OK);
    return false;
  }
  const int a = arp != 0 ? 1 : 0;
  // The notes go out before the shape, so they are in place when "My Chord" is selected. They have
  // no index per arpeggiator, unlike the shape and the chord parameter, and unused places are sent
  // as 0 to remove notes of an earlier, larger chord.
  for (int k = 0; k < 3; ++k) vxarpui::sendPlain(vxface::delegate(plug), g, kMyChordNote2 + k, iv[k]);
  vxarpui::sendPlain(vxface::delegate(plug), g, kArpChordShape[a], kMyChordShape);
  vxarpui::sendPlain(vxface::delegate(plug), g, kArpChordLegacy[a], 0.0);
  if (g) g->SetAllControlsDirty();
  return true;
}

// Pulses can't exceed the steps: 12 pulses at 8 steps show as 8. A step count below 1 is taken as
// 1.
int euclidPulsesShown(int pulses, int steps) { return std::min(pulses, std::max(1, steps)); }
int euclidRotateShown(int rotate, int steps) {
  // At least 1, so the remainder below never divides by zero. In C++ the remainder keeps the sign
  // of the rotation, hence the second wrap: with 8 steps, 9 becomes 1 and -1 becomes 7.
  const int m = std::max(1, steps);
  return ((rotate % m) + m) % m;
}

// ---- build ----------------------------------------------------------------------------------------------

void buildArpSection(Builder& b) {
  // Controls are created with empty rectangles and found later by the tag or parameter given here,
  // so those must agree with arpSectionPlaces and applyArpEngineTab. The button callbacks keep
  // this pointer, so the plug-in object has to outlive the controls.
  Corvalith* plug = &b.plug;
  VXFXRack* rack = &b.rack;
  // Handed to the knobs and the panel so that turning the wheel over them scrolls the rack. A
  // positive d lowers the scroll position, by kButtonStep for each unit.
  const auto wheel = [rack](float d) { rack->ScrollTo(rack->scroll - VXFXRack::kButtonStep * d); };
  // The card's panel came after the page's wheel wiring.
  if (auto* panel = dynamic_cast<VXPanel*>(rack->GetChild(rack->refs.cards[kArpCard].panel))) panel->onWheel = wheel;
  const auto knob = [&](int param, const char* caption, int tag) {
    auto* k = tag >= 0 ? b.Add(new VXGLKnob3DShader(IRECT(), param, caption), tag) : b.Knob(param, caption);
    k->onWheel = wheel;
    return k;
  };
  const auto drop = [&](int param, const std::vector<const char*>& items, float size, int tag, bool icon) {
    VXDropdownPilot* d = b.Drop(param, items, size, {}, nullptr, tag);
    if (icon) d->icons = vxvoice::DefaultIcon(kPopupIconArp);
    return d;
  };
  // The Euclid knobs show their values as the Steps knob bounds them.
  const auto euclidText = [plug](VXGLKnob3DShader* k, int a, bool pulses) {
    // Changes the displayed text and not the parameter: 12 pulses read as 8 while Steps is 8, and
    // as 12 again once Steps is raised to 16. Steps is read at each call, so the text follows that
    // knob.
    k->shownValue = [plug, a, pulses](double plain) {
      const int steps = static_cast<int>(std::lround(vxface::param(*plug, kArpEucSteps[a])->Value()));
      const int v = static_cast<int>(std::lround(plain));
      return std::to_string(pulses ? euclidPulsesShown(v, steps) : euclidRotateShown(v, steps));
    };
  };
  // Rows 1..18 of arpeggiator a in their order; ARP 1's rows 1..16 carry no tag.
  const auto rows = [&](int a, int first, int last) {
    const ArpRowParams& p = kRows[a];
    const auto tag = [a](int t2, int t1 = -1) { return a == 0 ? t1 : t2; };
    // The break in a case leaves the switch and not the loop, so the loop goes on to the next row.
    for (int row = first; row <= last; ++row) switch (row) {
      case 1: drop(p.mode, kModeItems, 8.0f, tag(kT2Mode), true); break;
      case 2: drop(p.pattern, kPatternItems, 8.0f, tag(kT2Pattern), true); break;
      case 3: drop(p.vel, kVelItems, 8.0f, tag(kT2Vel), true); break;
      case 4: {
        // Built by its own factory for the display order, which bypasses the knob helper, so the
        // wheel handler has to be set by hand.
        VXGLKnob3DShader* k = vxMkArpRateKnob_(p.rate);
        k->onWheel = wheel;
        b.Add(k, tag(kT2Rate));
        break;
      }
      case 5: knob(p.oct, "Octaves", tag(kT2Oct)); break;
      case 6: knob(p.swing, "Swing", tag(kT2Swing)); break;
      case 7: knob(p.gate, "Gate", tag(kT2Gate)); break;
      case 8: knob(p.steps, "Steps", tag(kT2Steps)); break;
      case 9: euclidText(knob(p.pulses, "Pulses", tag(kT2Pulses)), a, true); break;
      case 10: euclidText(knob(p.rotate, "Rotate", tag(kT2Rotate)), a, false); break;
      case 11: knob(p.rest, "Rest", tag(kT2Rest)); break;
      case 12: knob(p.transpose, "Transpose", tag(kT2Transpose)); break;
      case 13: drop(p.latch, kLatchItems, 9.0f, tag(kT2LatchDrop), false); break;
      case 14: b.Add(vxMkArpChordDrop_(p.chordShape, p.chord), tag(kT2Chord)); break;
      case 15: drop(p.order, kOrderItems, 9.0f, tag(kT2Order), false); break;
      case 16: drop(p.gateCurve, kGateCurveItems, 9.0f, tag(kT2GateCurve), false); break;
      case 17: b.Add(vxMkArpNoteSrcDrop_(p.follow, p.fixed, p.keyTranspose), tag(kT2NoteSrc, kTagArpNoteSource)); break;
      case 18: drop(p.restart, kRestartItems, 11.0f, tag(kT2Restart, kTagArpRestart), false); break;
      default: break;
      }
  };
  // Split in two calls so that the pattern editor comes between rows 16 and 17 in the order of
  // adding.
  rows(0, 1, 16);
  b.Add(new VXArpPatternEditor(IRECT()), kTagArpEditor);
  rows(0, 17, 18);
  auto* save = b.Add(new IVButtonControl(IRECT(), [plug](IControl* c) { SaveAction(plug, c); }, "Save",
                                         ArpButtonStyle(false, 11.0f)),
                     kTagArpSave);
  save->SetTooltip(kSaveTip);
  auto* load = b.Add(new IVButtonControl(IRECT(), [plug](IControl* c) { LoadAction(plug, c); }, "Load",
                                         ArpButtonStyle(false, 11.0f)),
                     kTagArpLoad);
  load->SetTooltip(kLoadTip);
  IGraphics* g = rack->GetUI();
  // The callback ignores its argument and applyArpEngineTab reads the stored tab, so the strip
  // must have written the new tab through the pointer before it calls back.
  auto* tabs = b.Add(new VXTabStrip(IRECT(), {"ARP 1", "ARP 2"}, &arpEngineTab(g), [rack](int) { applyArpEngineTab(rack); }),
                     kTagArpTabs);
  tabs->SetTooltip(kTabsTip);
  tabs->activeProvider = [tabs] {
    const iplug::IEditorDelegate* d = tabs->GetDelegate();
    if (!d) return 0;
    int mask = 0;
    // One bit per arpeggiator, set when its mode is not "Off" and its ON switch is on: ARP 2 alone
    // gives 2, both give 3.
    for (int a = 0; a < 2; ++a)
      if (static_cast<int>(PlainOf(d, kRows[a].mode)) != 0 && PlainOf(d, kRows[a].on) >= 0.5) mask |= 1 << a;
    return mask;
  };
  rows(1, 1, 18);
  drop(kUnroutedParam, kUnroutedItems, 10.0f, kTagArpUnrouted, false);
  // Needs rows 1 to 18 of both arpeggiators in the rack, since a pair with a missing twin is left
  // alone.
  applyArpEngineTab(rack);
  for (int a = 0; a < 2; ++a) knob(kRows[a].startDelay, "Start Delay", kTagArpStartDelay[a]);
  for (int a = 0; a < 2; ++a) {
    auto* pill = b.Add(new VXPowerPill(IRECT(), kRows[a].on, a == 0 ? "ARP 1 ON" : "ARP 2 ON",
                                       a == 0 ? "ARP 1 OFF" : "ARP 2 OFF", VXStyle::glPillOn),
                       kTagArpOnPill[a]);
    // A quick second click switches the pill again instead of being handled as a double-click; the
    // MIDI OUT and LATCH pills are set the same way.
    pill->SetDblAsSingleClick(true);
  }
  for (int a = 0; a < 2; ++a) b.Add(new VXMiniVFader(IRECT(), kRows[a].speed, "Speed", true), kTagArpSpeed[a])->SetTooltip(kSpeedTip);
  // The button goes dark first, because a refused capture opens a message box. The tab is read at
  // the click, so the chord goes to the arpeggiator shown at that moment.
  auto* capture = b.Add(new IVButtonControl(IRECT(), [plug](IControl* c) {
    Unlight(c);
    captureMyChord(*plug, c->GetUI(), arpEngineTab(c->GetUI()));
  }, "Capture", ArpButtonStyle(true, 10.0f)), kTagArpCapture);
  capture->SetTooltip(kCaptureTip);
  b.Add(new VXMidiDragBtn(IRECT()), kTagArpMidiDrag);
  for (int a = 0; a < 2; ++a) b.Add(new VXMiniVFader(IRECT(), kRows[a].accent, "Accent", false), kTagArpAccent[a])->SetTooltip(kAccentTip);
  b.Add(new VXArpTransport(IRECT()), kTagArpTransport);
  auto* midiOut = b.Add(new VXPowerPill(IRECT(), kMidiOutParam, "MIDI OUT", "MIDI OUT", VXStyle::glPillOn), kTagArpMidiOut);
  midiOut->SetDblAsSingleClick(true);
  for (int a = 0; a < 2; ++a) {
    // Both captions are the same, so the pill's look and not its text tells whether latch is on.
    auto* pill = b.Add(new VXPowerPill(IRECT(), kRows[a].latch, "LATCH", "LATCH", VXStyle::glPillOn), kTagArpLatch[a]);
    pill->SetDblAsSingleClick(true);
  }
  b.Add(new VXArpXMorph(IRECT()), kTagArpXMorph);
  // The page build applied the tab before the transport existed.
  if (auto* t = dynamic_cast<VXArpTransport*>(Tagged(g, kTagArpTransport))) t->setArp(arpEngineTab(g));
}

} // namespace vxfx
