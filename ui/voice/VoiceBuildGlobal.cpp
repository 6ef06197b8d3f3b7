// The build's middle sections: the global strip, the voice settings with the
// filter pop-up and filter panels, unison, envelope extras, macros, audio
// input, chakra, random card and the oscillator sub-page headers.
#include <algorithm>

#include "app/EditorFace.h"
#include "app/KeyState.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/analysers/VXChakraFigure.h"
#include "ui/displays/FilterPopup.h"
#include "ui/displays/UnisonEditor.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/voice/VoiceRules.h"
#include "ui/voice/VoiceSync.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXPanelIcon.h"
#include "ui/widgets/VXTabStrip.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace vxvoice {

// Fills the middle run of the voice page's child list with controls bound to parameter indexes.
// The three build functions append to one Builder and have to run in the order they stand in,
// because a control's place in the list matters later: the filter pop-up is added by the second
// function and found again by the third as child 188. Calls such as Osc and Env tag the control
// added just before them, so they follow it directly. Several drop-downs carry callbacks that tie
// one parameter to another, such as chord type to chord stack. Item and icon lists pair up by
// position.
const std::vector<const char*>& filterModelItems() {
  static const std::vector<const char*> items{"SVF",  "Ladder", "Comb", "Formant", "Diode", "SVF2x", "Smooth", "Acid", "Scream",
                                              "Fib",  "Fib+",   "FibInv", "Phi",   "PhiPow", "369",  "369+",   "Pi",   "PiDig",
                                              "Sqrt2", "Sqrt3", "Sqrt5", "Lucas", "Prime",  "Morph", "Phaser"};
  return items;
}
const std::vector<const char*>& filterTypeItems() {
  static const std::vector<const char*> items{"LP", "HP", "BP", "Notch", "Peak", "AP"};
  return items;
}
// One icon for each row of filterTypeItems, matched by position: Notch at index 3 gets 82. A type
// added there needs its icon at the same place here.
const std::vector<int>& filterTypeIcons() {
  static const std::vector<int> icons{37, 38, 81, 82, 83, 84};
  return icons;
}
const std::vector<const char*>& filterSlopeItems() {
  static const std::vector<const char*> items{"12dB", "24dB"};
  return items;
}
const std::vector<int>& filterSlopeIcons() {
  static const std::vector<int> icons{39, 40};
  return icons;
}

namespace {

// Fallback for the chord drop-down: it is shown while kChordType is 0 and set to 0 once a chord is
// picked.
constexpr int kChordStack = 33;
constexpr int kChordType = 1373;
constexpr int kMyChordOn = 1419;
constexpr int kVoiceMode = 236;
// Position of Round Robin in the priority drop-down, counted from 0. It has to follow that list if
// rows are added or moved.
constexpr int kRoundRobinRow = 4;
constexpr int kPitchQuantize = 494;

const std::vector<const char*> kShaperItems{"Off", "Clip", "Fold", "Crush", "FM"};
const std::vector<int> kShaperIcons{23, 24, 25, 26, 27};
// A reference to the function's own list, not a copy. That list is built on the first call, so the
// binding holds however early this initialiser runs.
const std::vector<const char*>& kModelItems = filterModelItems();
// Twenty-five icons for twenty-five models, matched by position: Fib at index 9 gets 28, Pi at
// index 16 gets 30. Inserting a model without an icon at the same place shifts the icons of the
// models after it.
const std::vector<int> kModelIcons{1, 88, 89, 90, 91, 92, 93, 94, 95, 28, 110, 111, 29, 112, 31, 113, 30, 114, 115, 116, 117, 35, 34, 101, 1};
const std::vector<const char*>& kTypeItems = filterTypeItems();
const std::vector<int>& kTypeIcons = filterTypeIcons();
const std::vector<const char*>& kSlopeItems = filterSlopeItems();
const std::vector<int>& kSlopeIcons = filterSlopeIcons();
const std::vector<const char*> kMorphItems{"Off",    "HStretch", "Inharm", "Smear",     "Random", "FibShift", "PhiScale",
                                           "LowPass", "HighPass", "PhaseDisp", "Vocode", "FormantSc", "Shepard"};
const std::vector<const char*> kVowels{"A", "E", "I", "O", "U"};
const std::vector<const char*> kDetuneModes{"Standard", "Fibonacci", "Tesla369", "Prime", "Pi", "Lucas", "Wide", "Custom", "DetHarm"};
const std::vector<int> kDetuneIcons{32, 28, 31, 34, 30, 35, 33, 32, 28};

// Every parameter's value of one filter that the model rule needs.
std::array<int, 11> FilterExtras(int f) {
  // Holds parameter indexes, not current values. A column has the same role in all three rows,
  // since the caller receives the array by position: column 0 is the filter type (24, 307, 336),
  // column 1 the slope (311, 323, 338) and column 6 the vowel (314, 914, 919).
  static const std::array<int, 11> kTable[3] = {{24, 311, 312, 313, 470, 471, 314, 424, 1012, 376, 1296},
                                                {307, 323, 910, 911, 912, 913, 914, 1269, 1013, 377, 1297},
                                                {336, 338, 915, 916, 917, 918, 919, 1270, 1014, 379, 1298}};
  // The filter number counts from 0, and one outside 0 to 2 is clamped, so 5 gives the third row
  // instead of reading past the table.
  return kTable[std::clamp(f, 0, 2)];
}

// Reads a parameter as a whole number by cutting off the fraction, so 2.9 gives 2. An index below
// 0 or past the last parameter gives 0, which the callers treat like a parameter set to its first
// choice.
int Truncated(Corvalith& plug, int p) {
  return p >= 0 && p < vxface::paramCount(plug) ? static_cast<int>(vxface::param(plug, p)->Value()) : 0;
}

// A plain value through the UI parameter path as one gesture; every control bound to it follows.
void SendPlain(Corvalith& plug, int p, double plain) {
  // The parameter is needed to turn the plain value into a normalised one, so an index that has
  // none ends here with nothing sent.
  const iplug::IParam* param = vxface::param(plug, p);
  if (!param) return;
  vxface::sendParamGestured(plug, p, vxNormalizedOf(*param, plain));
  // Without an open UI the parameter is still set and only the refresh is skipped.
  if (IGraphics* g = vxface::ui(plug))
    g->ForAllControls([&](IControl& c) {
      // LinkedToParam gives the control's value slot bound to p, or kNoValIdx if there is none.
      // The value is read back from the parameter, so several controls on one index show the same
      // stored state.
      if (c.LinkedToParam(p) != kNoValIdx) c.SetValueFromDelegate(param->GetNormalized(), c.LinkedToParam(p));
    });
}

} // namespace

// ---- the global strip (children 111-167) --------------------------------------------------------------

void buildGlobalStrip(Builder& b) {
  // Starts children 111 to 167, one for each control added. Rectangles stay empty here. A control
  // inserted anywhere in this function moves the ones after it and with them the pop-up that is
  // later looked up as child 188.
  b.Card();
  b.Text("NOISE  |  PB  |  PER-OSC  |  FM  |  RM  |  MACROS", 10.0f, IColor(255, 180, 180, 200));
  b.Drop(288, {"White", "Pink", "Brown", "Blue", "Violet", "Wind", "Ocean", "Water", "Rustle", "Crackle", "Leaves", "Sample"}, 11.0f)
      ->icons = DefaultIcon(11);
  b.Knob(289, "N Lvl");
  b.Knob(290, "N Pan");
  b.Knob(291, "N Color");
  b.Knob(252, "PB Up");
  b.Knob(281, "PB Down");
  for (int n = 0; n < 3; ++n) {
    // Parameters come in threes, one for each oscillator, here 282 to 284. The tag gives the
    // oscillator, counted from 0, and a bit for the sub-page the knob belongs to.
    b.Knob(282 + n, "Keytrack");
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    b.Knob(285 + n, "Rnd Phase");
    b.Osc(n, 1u << kOscSubShape);
  }
  for (int i = 0; i < 6; ++i) b.Add(new VXInsetFrame(IRECT(), 4.0f));
  Corvalith* plug = &b.plug;
  IGraphics* g = b.page.GetUI();
  // Drag-to-modulate: a dropped source re-enables a bypassed route of the
  // same pair (one undo step) instead of adding a second one.
  vxmoddrag::installRouteCallbacks(*plug, g);
  vxmoddrag::ModDragManager& drag = vxmoddrag::ModDragManager::forUI(g);
  // The drag manager is looked up by UI and not built with the page, so it is set back to no drag
  // and no source before the new overlay is added.
  drag.active = false;
  drag.sourceId = 0;
  // Transparent panels that take up children 131 to 138, which puts the overlay at 139.
  for (int i = 0; i < 8; ++i) b.Clear();
  auto* overlay = b.Add(new vxmoddrag::VXModDragOverlay(IRECT()));
  // Otherwise the overlay could take clicks meant for the controls beneath it.
  overlay->SetIgnoreMouse(true);
  for (int i = 0; i < 6; ++i) b.Clear();
  for (int n = 0; n < 3; ++n) {
    // Drop-down and knob indexes alternate: 116 and 117 for oscillator 1, 120 and 121 for
    // oscillator 3.
    b.Drop(116 + 2 * n, kShaperItems, 9.0f, kShaperIcons)->prefixText = "Shp";
    b.Osc(n, 1u << kOscSubShape);
    b.Knob(117 + 2 * n, "Shape");
    b.Osc(n, 1u << kOscSubShape);
  }
  const std::pair<int, const char*> fm[] = {{114, "FM 1>2"}, {170, "FM 1>3"}, {171, "FM 2>1"}, {172, "FM 2>3"},
                                            {173, "FM 3>1"}, {174, "FM 3>2"}, {115, "RM 1x2"}, {175, "RM 1x3"},
                                            {176, "RM 2x3"}};
  // Entry i is the oscillator, counted from 0, whose Shape sub-page holds fm[i]: the left one of
  // each caption. FM 2>3 is entry 3 and gets 1, which is oscillator 2. The two arrays have to be
  // reordered together.
  constexpr int kFmOsc[9] = {0, 0, 1, 1, 2, 2, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    b.Knob(fm[i].first, fm[i].second);
    b.Osc(kFmOsc[i], 1u << kOscSubShape);
  }
  b.Card();
  b.Text("", 11.0f, IColor(255, 150, 230, 180));
  b.Knob(34, "Mstr Tune");
  b.Knob(35, "Vel Sens");
  std::vector<const char*> chords{"Chord Off", "5th",  "Major", "5th+Oct", "Minor", "Octave", "Phi Duo 833c",
                                  "Phi Trio",  "Min 7", "Maj 7", "Dom 7",  "Dim",   "Dim 7",  "Half-Dim",
                                  "Aug",       "Sus 2", "Sus 4", "Add 9",  "6th",   "Min 6"};
  VXDropdownPilot* chord = b.Drop(kChordType, chords, 10.0f);
  chord->icons = DefaultIcon(8);
  // Two parameters can hold the chord, so the shown row is worked out here. A kChordType above 0
  // wins, otherwise kChordStack is used: type 0 with stack 3 shows 5th+Oct. The result is capped
  // at the last row, 19, and is -1 while no instrument is reachable.
  chord->indexProvider = [chord] {
    auto* p = vxface::instrument(chord->GetDelegate());
    if (!p) return -1;
    const int type = Truncated(*p, kChordType);
    return std::min(type > 0 ? type : Truncated(*p, kChordStack), static_cast<int>(chord->items.size()) - 1);
  };
  chord->afterChange = [chord] {
    auto* p = vxface::instrument(chord->GetDelegate());
    if (!p) return;
    // Picking a row here ends the separate kMyChordOn state. Both sends are skipped when the
    // parameter is already off, so no needless gesture is made.
    if (vxface::param(*p, kMyChordOn)->Value() >= 0.5) SendPlain(*p, kMyChordOn, 0.0);
    // A leftover stack value would show through as soon as the type is 0: with stack 3 still set,
    // picking Chord Off would show 5th+Oct again.
    if (Truncated(*p, kChordStack) != 0) SendPlain(*p, kChordStack, 0.0);
  };
  VXDropdownPilot* octave = b.Drop(11, {"-2 oct", "-1 oct", "0 oct", "+1 oct", "+2 oct"}, 10.0f);
  // Maps rows to plain values, because the range starts below zero: row 0 stands for -2 and row 3
  // for +1. It needs one entry for each label.
  octave->values = {-2, -1, 0, 1, 2};
  octave->icons = DefaultIcon(8);
  b.Clear(true);
}

// ---- voice settings, routing, filter pop-up and filter panels (children 168-214) ----------------------

void buildVoiceAndFilters(Builder& b) {
  b.Knob(382, "Width");
  b.Knob(99, "Rnd Ph");
  b.Drop(100, {"Normal", "Octave", "PowerChord", "Major", "Minor", "Harmonic", "Fibonacci", "Phi", "Pi", "Tesla 3-6-9"},
         10.0f, {41, 42, 43, 44, 45, 46, 28, 29, 30, 31});
  b.Drop(kVoiceMode, {"Poly", "Mono", "Legato"}, 10.0f, {47, 48, 49});
  VXDropdownPilot* priority = b.Drop(279, {"Highest", "Lowest", "Newest", "Oldest", "Round Robin"}, 10.0f, {50, 51, 52, 53, 54});
  // Round Robin can be picked only while the voice mode is 0, Poly. The mode is read on each call,
  // so the row follows later changes. With no instrument every row stays enabled.
  priority->rowDisabled = [priority](int row) {
    auto* p = vxface::instrument(priority->GetDelegate());
    return p && row == kRoundRobinRow && Truncated(*p, kVoiceMode) != 0;
  };
  b.Drop(870, {"Release", "Steal"}, 10.0f)->icons = DefaultIcon(8);
  b.Drop(280, {"Legato", "Always"}, 10.0f)->icons = DefaultIcon(8);
  b.Card();
  b.Text("", 11.0f, IColor(255, 80, 220, 255));
  b.Drop(216, {"1x", "2x", "4x", "8x", "Auto"}, 10.0f, {54, 55, 56, 57, 58});
  b.Add(new VXNumStepper(IRECT(), 217, "Voices"));
  b.Knob(218, "Osc Drft");
  b.Drop(219, {"Linear", "Cubic"}, 10.0f, {63, 64});
  auto* popup = new VXFilterPopup(IRECT());
  // Rows are oscillators and columns are filters: oscillator 2 into filter 3 is kFiltBind[1][2],
  // parameter 343.
  constexpr int kFiltBind[3][3] = {{327, 330, 342}, {328, 331, 343}, {329, 332, 344}};
  for (int n = 0; n < 3; ++n) {
    auto* m = new VXMultiCheck(IRECT(), {{kFiltBind[n][0], "Filter 1", {}}, {kFiltBind[n][1], "Filter 2", {}},
                                         {kFiltBind[n][2], "Filter 3", {}}});
    m->textSize = 10.0f;
    m->button = true;
    m->label = "Filter";
    b.Add(m);
    b.Osc(n, 1u << kOscSubMain);
  }
  // Rows are oscillators, and columns follow fxNames, not the order of the indexes. Reverb is
  // column 13, so it is 873, 886 and 899 for the three oscillators. A wrong column would put a
  // caption on another effect's switch.
  constexpr int kFx[3][17] = {{883, 1153, 880, 876, 872, 874, 877, 882, 1209, 878, 1154, 871, 881, 873, 879, 1152, 1405},
                              {896, 1156, 893, 889, 885, 887, 890, 895, 1210, 891, 1157, 884, 894, 886, 892, 1155, 1406},
                              {909, 1159, 906, 902, 898, 900, 903, 908, 1211, 904, 1160, 897, 907, 899, 905, 1158, 1407}};
  const char* fxNames[17] = {"Arpeggiator", "Auto Wah", "Bitcrusher", "Chorus",  "Compressor", "Delay",
                             "Distortion",  "EQ",       "Filter",     "Flanger", "Gate",       "Granular",
                             "Phaser",      "Reverb",   "Ring Mod",   "Transient Shaper", "Tremolo / Auto-Pan"};
  for (int n = 0; n < 3; ++n) {
    std::vector<VXCheckRow> rows;
    for (int i = 0; i < 17; ++i) rows.push_back({kFx[n][i], fxNames[i], {}});
    auto* m = new VXMultiCheck(IRECT(), std::move(rows));
    m->textSize = 9.0f;
    m->horizontal = true;
    m->button = true;
    m->label = "FX";
    b.Add(m);
    b.Osc(n, 1u << kOscSubMain);
  }
  b.Clear(true);
  // Twenty children, 168 to 187, come before this one, which makes the pop-up child 188.
  // buildUnisonAndExtras relies on that number.
  b.Add(popup);
  // Inline on this page: always open, no mouse actions of its own.
  popup->open = true;
  popup->compact = true;
  popup->Hide(false);
  for (int i = 0; i < 4; ++i) b.Clear(true);
  b.Drop(214, kMorphItems, 9.0f, {}, true, 36)->icons = DefaultIcon(21);
  b.Knob(215, "Morph Amt", true);
  VXVoiceTabPage* page = &b.page;
  const auto model = [&](int param, int f) {
    VXDropdownPilot* d = b.Drop(param, kModelItems, 9.0f, kModelIcons, true);
    // The callback outlives this function, so it captures the control, page and filter number by
    // value and not the Builder. The new model decides which of the filter's extra controls are
    // visible.
    d->afterChange = [d, page, f] {
      // A drop-down that is not bound to a parameter has no model to apply.
      if (d->GetParamIdx() < 0 || !d->GetParam()) return;
      applyFilterModelVis(page, static_cast<int>(d->GetParam()->Value()), FilterExtras(f));
    };
  };
  b.Knob(22, "F1 Cut", true);
  b.Knob(23, "F1 Res", true);
  b.Drop(24, kTypeItems, 11.0f, kTypeIcons, true);
  // The second argument counts filters from 0, while the captions count from 1.
  model(177, 0);
  b.Knob(238, "F1 Drv", true);
  b.Drop(311, kSlopeItems, 11.0f, kSlopeIcons, true);
  b.Knob(178, "KT", true);
  b.Knob(25, "Amt", true);
  b.Knob(26, "Dec", true);
  // Made here but added only after the filter 3 controls, so that these two become children 216
  // and 217 instead of sitting beside their own filters.
  auto* slope2 = new VXDropdownPilot(IRECT(), 323, kSlopeItems, 11.0f);
  auto* slope3 = new VXDropdownPilot(IRECT(), 338, kSlopeItems, 11.0f);
  for (VXDropdownPilot* s : {slope2, slope3}) {
    s->icons = IconsOf(kSlopeIcons);
    s->Hide(true);
  }
  // Cutoff, resonance and drive of each filter. Drive is added last, after the type and model
  // drop-downs, so the child order differs from the index order.
  const int kF2[3] = {304, 305, 306}, kF3[3] = {333, 334, 335};
  b.Knob(kF2[0], "F2 Cut", true);
  b.Knob(kF2[1], "F2 Res", true);
  b.Drop(307, kTypeItems, 11.0f, kTypeIcons, true);
  model(322, 1);
  b.Knob(kF2[2], "F2 Drv", true);
  b.Knob(kF3[0], "F3 Cut", true);
  b.Knob(kF3[1], "F3 Res", true);
  b.Drop(336, kTypeItems, 11.0f, kTypeIcons, true);
  model(337, 2);
  b.Knob(kF3[2], "F3 Drv", true);
  b.Drop(345, {"Linear", "Exp", "Log", "Power"}, 10.0f)->icons = DefaultIcon(5);
  // The unison run starts with the two slope drop-downs between transparent panels.
  b.Clear();
  b.Add(slope2);
  b.Add(slope3);
  b.Clear();
}

// ---- unison, envelope extras, macros, audio input, warp, chakra (children 219-310) ---------------------

void buildUnisonAndExtras(Builder& b) {
  for (int n = 0; n < 3; ++n) {
    // Each kind of knob has three neighbouring indexes, one for each oscillator. Oscillator 3 gets
    // 385, 388, 391 and 394, and its mode drop-down below gets 397.
    const std::pair<int, const char*> knobs[4] = {{383 + n, "Detune"}, {386 + n, "Blend"}, {389 + n, "PanSp"}, {392 + n, "DetPw"}};
    for (const auto& [p, caption] : knobs) {
      b.Knob(p, caption);
      b.Osc(n, 1u << kOscSubUnison);
    }
    b.Drop(395 + n, kDetuneModes, 10.0f, kDetuneIcons);
    b.Osc(n, 1u << kOscSubUnison);
  }
  b.Clear(true);
  b.Knob(310, "Uni Drft");
  b.Knob(312, "CombFB", true);
  b.Knob(313, "CombDmp", true);
  // The pointer is kept because the pop-up takes this control over directly further down, not
  // through the parameter search.
  VXDropdownPilot* vowel = b.Drop(314, kVowels, 11.0f, {}, true);
  vowel->icons = DefaultIcon(3);
  constexpr int kLoop[3] = {401, 403, 405};
  for (int n = 0; n < 3; ++n) {
    b.Pill(kLoop[n], "LOOP");
    b.Env(n);
    // Loop and key tracking alternate: 401 and 402 for the first envelope, 405 and 406 for the
    // third.
    b.Knob(402 + 2 * n, "KeyTrk");
    b.Env(n);
  }
  for (int i = 0; i < 5; ++i) {
    auto* plate = new VXPanel(IRECT(), IColor(140, 120, 120, 140), IColor(140, 120, 120, 140), 0.0f, 2.0f);
    plate->captionColor = COLOR_TRANSPARENT;
    b.Add(plate);
  }
  // Macros.
  b.Text("MACROS", 10.0f, VXStyle::cMagenta);
  const char* macroNames[4] = {"Macro 1", "Macro 2", "Macro 3", "Macro 4"};
  std::array<VXGLKnob3DShader*, 4> macros{};
  for (int m = 0; m < 4; ++m) {
    macros[static_cast<std::size_t>(m)] = new VXGLKnob3DShader(IRECT(), 46 + m, macroNames[m]);
    // The four macros use drag sources 12 to 15 in knob order, while macroIndex counts them from
    // 0.
    macros[static_cast<std::size_t>(m)]->dragSource = static_cast<std::uint8_t>(12 + m);
    macros[static_cast<std::size_t>(m)]->macroIndex = m;
    macros[static_cast<std::size_t>(m)]->macroFallback = macroNames[m];
  }
  for (VXGLKnob3DShader* k : macros) b.Add(k);
  // Audio input.
  const IColor inColor(255, 100, 220, 160), warpColor(255, 220, 160, 100);
  b.Card("AUDIO IN", inColor);
  b.Text("", 11.0f, inColor);
  b.Knob(257, "Level");
  b.Drop(258, {"Off", "Mix", "Replace", "PitchTrack", "Vocoder", "HardTune", "PVShift", "LPCVoc", "KlattVow"}, 9.0f,
         {66, 72, 73, 74, 21, 21, 73, 74, 72});
  // The indexes jump from 400 to 407 because 401 to 406 are the envelope loop and key tracking
  // controls above.
  const std::pair<int, const char*> inKnobs[7] = {{398, "Thresh"}, {399, "Smooth"},  {400, "Glide"},  {407, "Voc Mix"},
                                                  {408, "Voc Atk"}, {409, "Voc Rel"}, {410, "Voc Sib"}};
  for (const auto& [p, caption] : inKnobs) b.Knob(p, caption);
  // Spectral warp: three slots bound to reserved parameters.
  b.Card("SPEC WARP", warpColor);
  b.Text("", 11.0f, warpColor);
  // The unused rows hold their places so that Skew, Sync and Bend stay at rows 2, 3 and 4. The
  // icon list keeps eight entries for the same reason.
  const std::vector<const char*> warpItems{"Off", "(off)", "Skew", "Sync", "Bend", "(off)", "(off)", "(off)"};
  const std::vector<int> warpIcons{23, 27, 14, 5, 6, 28, 30, 29};
  const std::pair<int, int> slots[3] = {{411, 412}, {413, 414}, {415, 416}};
  const char* warpNames[3] = {"W1", "W2", "W3"};
  for (int i = 0; i < 3; ++i) {
    b.Drop(slots[i].first, warpItems, 9.0f, warpIcons);
    b.Knob(slots[i].second, warpNames[i]);
  }
  b.Add(new VXPanelIcon(IRECT(), 7, inColor));
  b.Add(new VXPanelIcon(IRECT(), 7, warpColor));
  // Markers and the chakra card.
  for (int i = 0; i < 3; ++i) b.Clear();
  const IColor markers[7] = {IColor(255, 110, 230, 200), IColor(255, 220, 160, 60), IColor(255, 255, 130, 100),
                             IColor(255, 220, 180, 120), IColor(255, 20, 200, 210), VXStyle::cBlue,
                             IColor(255, 100, 220, 160)};
  for (const IColor& c : markers) b.Add(new VXPanelIcon(IRECT(), 7, c));
  b.Card();
  const IColor chakraColor(255, 255, 180, 220);
  b.Text("CHAKRA", 11.0f, chakraColor);
  b.Add(new VXPanelIcon(IRECT(), 1, chakraColor));
  Corvalith* plug = &b.plug;
  // The figure gets its state through callbacks: one switches a chakra and the other asks the
  // instrument whether it is on.
  b.Add(new VXChakraFigure(IRECT(), [plug](int i, bool on) { vxface::toggleChakra(*plug, i, on); },
                           [plug](int i) { return vxface::keys(*plug).chakraOn(i); }));
  b.Knob(417, "Vol");
  b.Drop(418, {"OSC 1", "OSC 2", "OSC 3", "All"}, 9.0f);
  // The filter pop-up hosts the filter controls from here on.
  if (auto* popup = dynamic_cast<VXFilterPopup*>(b.page.GetChild(188))) {
    constexpr int kHosted[23] = {22,  23,  24,  177, 238, 311, 178, 25,  26,  304, 305, 307,
                                                            322, 306, 323, 333, 334, 336, 337, 335, 338, 312, 313};
    int count = 0;
    for (int p : kHosted)
      if (IControl* c = byParam(&b.page, p)) popup->children[static_cast<std::size_t>(count++)] = c;
    popup->children[static_cast<std::size_t>(count++)] = vowel;
    popup->childCount = count;
  }
  // An empty, hidden text that still counts as a child and keeps the following positions in place.
  b.Hidden(new ITextControl(IRECT(), ""));
  b.Pill(423, "MPE OFF")->onText = "MPE ON";
  // Envelope extras: loop amount, retrigger, sync and mode, and the preset buttons.
  for (int n = 0; n < 3; ++n) {
    b.Knob(425 + n, "LpAmt");
    b.Env(n);
  }
  for (int n = 0; n < 3; ++n) {
    b.Drop(428 + n, {"Retrig", "Legato"}, 9.0f);
    b.Env(n);
  }
  for (int n = 0; n < 3; ++n) {
    // Labels and values both come from vxsync and match row by row, so the parameter gets the
    // value listed for a row and not the row number.
    b.Drop(431 + n, vxsync::envLabels(), 9.0f)->values = vxsync::order();
    b.Env(n);
  }
  for (int n = 0; n < 3; ++n) {
    b.Drop(419 + n, {"ADSR", "MP"}, 9.0f);
    b.Env(n);
  }
  const IVStyle style = PresetButtonStyle(10.0f, IColor(255, 130, 255, 200));
  IGraphics* g = b.page.GetUI();
  // Save and Load share one handler, and the last argument tells them apart: true saves, false
  // loads.
  b.Add(new IVButtonControl(IRECT(), [plug, g](IControl* c) { envPresetAction(*plug, g, c, true); }, "Save", style), 65);
  b.Add(new IVButtonControl(IRECT(), [plug, g](IControl* c) { envPresetAction(*plug, g, c, false); }, "Load", style), 66);
  b.Clear();
  // Pitch quantize: the root is dimmed while the scale is off.
  VXDropdownPilot* scale = new VXDropdownPilot(IRECT(), kPitchQuantize,
                                               {"Scale Off", "Major", "Minor", "Dorian", "Phrygian", "Lydian", "Mixo",
                                                "Locrian", "Penta", "Fib", "369", "528"},
                                               9.0f);
  scale->icons = IconsOf({32, 32, 32, 32, 32, 32, 32, 32, 36, 75, 76, 77});
  VXDropdownPilot* root = new VXDropdownPilot(IRECT(), 495, {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, 9.0f);
  root->icons = DefaultIcon(80);
  // The root has to exist before this callback is set, since the callback keeps its pointer.
  scale->afterChange = [root] { updateQuantizeRootDimming(root); };
  b.Add(scale);
  b.Add(root);
  // The callback runs only on a change, so this call sets the dimming that fits the scale already
  // stored.
  updateQuantizeRootDimming(root);
}

} // namespace vxvoice
