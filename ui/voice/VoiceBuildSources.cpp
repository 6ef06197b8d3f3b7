// The build's sections from the random card to the sample and grain
// controls: unison editors, the oscillator tab strip with its copy menu,
// sub-page headers, ENV 4-6, sync, glide, warps, unison extras, filter
// extras, LFO extras and the granular sources.
#include <algorithm>
#include <cstdio>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/displays/FilterPopup.h"
#include "ui/displays/UnisonEditor.h"
#include "ui/voice/VoiceRules.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/voice/VoiceSync.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXSelectors.h"
#include "ui/widgets/VXTabStrip.h"

using namespace iplug::igraphics;

namespace vxvoice {

namespace {

// Continues the child list at 311 with two build functions, the first of which has to run before
// the second. Both walk the oscillators, envelopes, filters and LFOs in loops, work out each
// parameter index from a base and a stride, add the control and then tag it with its owner and
// sub-page. Tags go to the control added last, so no other control may come between the two calls.
// The tab strip keeps its selection in state shared through the UI and applies a new tab to the
// page through a callback. Some parameters get a second control here beside the one made earlier.
const std::vector<const char*> kWarpTypes{"Off",     "PhaseDist", "Skew",     "Sync",    "Bend",  "FibFold", "Phi",      "Pi",
                                          "Tesla 3-6-9", "Formant", "Quantize", "Squeeze", "Pulse", "Sync +/-", "Bend +/-"};
// Fifteen icons for fifteen warp types, matched by position; some shapes share an icon, such as
// Sync and Sync +/- with 5.
const std::vector<int> kWarpIcons{23, 1, 14, 5, 6, 28, 29, 30, 31, 5, 1, 14, 23, 5, 6};
const char* const kWarpPrefix[3] = {"W1", "W2", "W3"};
const std::vector<const char*> kStackItems{"Normal", "Octave", "PowerChord", "Major", "Minor", "Harmonic",
                                           "Fibonacci", "Phi", "Pi", "Tesla 3-6-9", "Master"};
const std::vector<const char*> kPlayItems{"Loop", "One-Shot", "Reverse", "Loop Rev", "Loop F-R"};
const std::vector<const char*> kGrainShapes{"Hann", "Gauss", "Rect", "Tukey", "Tri"};
// Room for the copy menu's text: "Copy OSC 1 to OSC 2" takes 19 characters and the closing zero.
constexpr int kCopyLabelChars = 40;

// The extra envelope panels ENV 4-6: editor, ten knobs, loop, loop amount,
// key tracking, retrigger, sync, mode and voicing.
void addExtraEnvPanel(Builder& b, int env) {
  // Each panel owns a block of 17 parameters. ENV 4 is env 3 and uses 516 to 532, env 4 starts at
  // 533 and env 5 at 550, ending at 566. A smaller env would reach below 516 into parameters of
  // other controls.
  const int base = 516 + 17 * (env - 3);
  const int delay = base, attack = base + 1, hold = base + 2, decay = base + 3, sustain = base + 4, release = base + 5;
  const int mix = base + 6, atkPow = base + 7, decPow = base + 8, relPow = base + 9, mode = base + 10, loopAmt = base + 11;
  const int retrig = base + 12, sync = base + 13, loop = base + 14, keyTrk = base + 15, voicing = base + 16;
  VXEnvEditor::Params p;
  p.delay = delay;
  p.attack = attack;
  p.hold = hold;
  p.decay = decay;
  p.sustain = sustain;
  p.release = release;
  p.atkPow = atkPow;
  p.decPow = decPow;
  p.relPow = relPow;
  p.mode = mode;
  // The editor and the knobs below are bound to the same parameters, so both edit one envelope. A
  // panel adds 18 children.
  auto* ed = b.Add(new VXEnvEditor(IRECT(), p));
  ed->syncParam = sync;
  ed->loopParam = loop;
  ed->loopAmtParam = loopAmt;
  b.Env(env);
  const std::pair<int, const char*> knobs[] = {{delay, "Delay"}, {attack, "Attack"}, {hold, "Hold"}, {decay, "Decay"},
                                               {sustain, "Sustain"}, {release, "Release"}, {mix, "Mix"},
                                               {atkPow, "A.Pw"}, {decPow, "D.Pw"}, {relPow, "R.Pw"}};
  for (const auto& [param, caption] : knobs) {
    VXGLKnob3DShader* k = b.Knob(param, caption);
    // Only knobs that hold a time follow tempo sync. Sustain is a level and is not passed to the
    // test.
    if (isEnvTime(param, delay, attack, hold, decay, release)) k->tempoSyncParam = sync;
    b.Env(env);
  }
  b.Pill(loop, "LOOP");
  b.Env(env);
  b.Knob(loopAmt, "LpAmt");
  b.Env(env);
  b.Knob(keyTrk, "KeyTrk");
  b.Env(env);
  b.Drop(retrig, {"Retrig", "Legato"}, 9.0f);
  b.Env(env);
  b.Drop(sync, vxsync::envLabels(), 9.0f)->values = vxsync::order();
  b.Env(env);
  b.Drop(mode, {"ADSR", "MP"}, 9.0f);
  b.Env(env);
  b.Drop(voicing, {"Voice", "Glob"}, 9.0f);
  b.Env(env);
}

} // namespace

// ---- random card, unison editors, oscillator tabs, headers, ENV 4-6 (children 311-396) -----------------

void buildSourcesAndExtraEnvs(Builder& b) {
  b.Card();
  b.Text("", 11.0f, IColor(255, 150, 230, 180));
  for (int gen = 0; gen < 4; ++gen) {
    b.Add(new VXRandPanel(IRECT(), gen));
    // One bit for each generator panel: 1, 2, 4 and 8. Last refers to the newest control, so this
    // has to come straight after the Add.
    b.Last().rand = static_cast<std::uint8_t>(1u << gen);
  }
  for (int n = 0; n < 3; ++n) {
    // Uses the same parameter, 395 to 397, as the oscillator's detune mode drop-down, so the
    // editor and the list share one setting.
    b.Add(new VXUnisonEditor(IRECT(), n, 395 + n));
    b.Osc(n, 1u << kOscSubUnison);
  }
  // The oscillator tab strip with its copy menu.
  Corvalith* plug = &b.plug;
  VXVoiceTabPage* page = &b.page;
  IGraphics* g = b.page.GetUI();
  VXVoiceTabs& tabs = vxVoiceTabsFor(g);
  // The strip works on the tab number held in the UI's shared state, to which it keeps a pointer,
  // so that state has to outlive the strip.
  auto* strip = new VXTabStrip(IRECT(), {"OSC 1", "OSC 2", "OSC 3"}, &tabs.osc, [page](int tab) { applyVoiceOscTab(page, tab); });
  strip->SetTooltip(
      "Click to show an oscillator. Right-click a tab to copy that oscillator (sound, wavetable or sample, and its "
      "modulation) to another one.");
  strip->SetContextMenu(
      [strip](int src, IPopupMenu& menu) {
        auto* owner = vxface::instrument(strip->GetDelegate());
        // Copying is offered only while no loader is running. The rows are still added in that
        // case, only disabled, so their positions do not change.
        const bool enabled = owner && vxface::loadersInFlight(*owner).load() == 0;
        for (int t = 1; t <= 3; ++t) {
          // src counts from 0 and t from 1, so this leaves out the oscillator that was clicked.
          // The menu then has two rows.
          if (t == src + 1) continue;
          char text[kCopyLabelChars];
          std::snprintf(text, sizeof(text), "Copy OSC %d to OSC %d", src + 1, t);
          menu.AddItem(text, -1, enabled ? 0 : IPopupMenu::Item::kDisabled);
        }
      },
      [strip](int src, int item) {
        auto* owner = vxface::instrument(strip->GetDelegate());
        if (!owner) return;
        // Turns the row back into an oscillator by stepping over the source. For OSC 2, src is 1:
        // row 0 stays 0, which is OSC 1, and row 1 becomes 2, which is OSC 3.
        vxface::copyOscillator(*owner, src, item < src ? item : item + 1);
      });
  b.Add(strip, 212);
  (void)plug;
  // Sub-section captions, backdrop plates, wavetable spread, HARM and PH-INV.
  for (const char* caption : {"SHAPER", "UNISON", "WARP"})
    b.Text(caption, 8.5f, IColor(220, 160, 200, 200), EAlign::Center);
  for (const char* caption : {"F 1", "F 2", "F 3"}) b.Text(caption, 9.0f, IColor(220, 130, 200, 230), EAlign::Center);
  for (int i = 0; i < 4; ++i) {
    auto* plate = new VXPanel(IRECT(), IColor(60, 30, 28, 50), IColor(120, 110, 90, 130), 4.0f, 2.0f);
    plate->captionColor = COLOR_TRANSPARENT;
    b.Hidden(plate);
  }
  for (int n = 0; n < 3; ++n) {
    // Spread and its mode alternate: 508 and 509 for oscillator 1, 512 and 513 for oscillator 3.
    b.Knob(508 + 2 * n, "WT Spr");
    b.Osc(n, 1u << kOscSubUnison);
    b.Drop(509 + 2 * n, {"Linear", "Fib", "Random"}, 9.0f, {0, 28, 0});
    b.Osc(n, 1u << kOscSubUnison);
  }
  for (int n = 0; n < 3; ++n) {
    b.Pill(319 + n, "HARM");
    b.Pill(484 + n, "PH-INV");
    b.Osc(n, 1u << kOscSubMain);
  }
  // Envelopes count from 0, so 3 to 5 are ENV 4 to ENV 6. Their 54 children end this section at
  // 396.
  for (int env = 3; env < 6; ++env) addExtraEnvPanel(b, env);
}

// ---- sync, glide, warps, unison and filter extras, LFO extras, granular (children 397-608) ----------

void buildSampleAndRandom(Builder& b) {
  for (int i = 0; i < 3; ++i) b.Clear();
  // Oscillators 2 and 3 have a sync pill and oscillator 1 has none, so these are written out
  // instead of looped.
  b.Pill(758, "SYNC");
  b.Osc(1, 1u << kOscSubMain);
  b.Pill(759, "SYNC");
  b.Osc(2, 1u << kOscSubMain);
  for (int n = 0; n < 3; ++n) {
    b.Pill(752 + n, "SOLO");
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    b.Knob(755 + n, "Glide");
    b.Osc(n, 1u << kOscSubMain);
  }
  // Apart from the two X-FM knobs, these indexes also stand in FilterExtras, so they are among the
  // controls handed to the model rule when a filter's model changes.
  const std::pair<int, const char*> extras1[10] = {{471, "SVF Morph"}, {470, "Comb Crs"}, {487, "F2 X-FM"}, {491, "F3 X-FM"},
                                                   {424, "Vow Mrp"},   {1269, "Vow Mrp"}, {1270, "Vow Mrp"}, {1296, "Vow Y"},
                                                   {1297, "Vow Y"},    {1298, "Vow Y"}};
  for (const auto& [p, caption] : extras1) b.Knob(p, caption);
  // Knobs of the retired spectral-warp slots: never placed.
  b.Knob(215, "SpcMrp");
  b.Knob(412, "Wrp 1");
  b.Knob(414, "Wrp 2");
  b.Knob(416, "Wrp 3");
  for (int n = 0; n < 3; ++n) {
    // Morph has one index for each oscillator, while the warps have three in a row: oscillator 3
    // gets 762 for Morph and 769 to 771 for its warps.
    const std::pair<int, const char*> knobs[4] = {{760 + n, "Morph"}, {763 + 3 * n, "Warp 1"}, {764 + 3 * n, "Warp 2"},
                                                  {765 + 3 * n, "Warp 3"}};
    for (const auto& [p, caption] : knobs) {
      b.Knob(p, caption);
      b.Osc(n, 1u << kOscSubShape);
    }
  }
  const std::pair<int, const char*> proc[12] = {{736, "Jit"},    {737, "V Gate"}, {738, "PSO Sh"}, {739, "PSO Mx"},
                                                {740, "PSO Sn"}, {741, "PV Pit"}, {742, "PV Fmt"}, {743, "PV Mx"},
                                                {744, "LPC Ord"}, {746, "LPC Mx"}, {747, "Klt Vw"}, {748, "Klt Mx"}};
  // Hidden as soon as they are added, but they still take up their places in the child list.
  for (const auto& [p, caption] : proc) b.Knob(p, caption)->Hide(true);
  b.Knob(452, "Vnt Jt");
  b.Clear();
  b.Drop(489, {"Internal", "External"}, 9.0f, {73, 74});
  b.Knob(488, "ModSm");
  for (int n = 0; n < 3; ++n)
    for (int slot = 0; slot < 3; ++slot) {
      // Three slots for each oscillator, so the third slot of oscillator 3 is 772 + 6 + 2 = 780.
      VXDropdownPilot* d = b.Drop(772 + 3 * n + slot, kWarpTypes, 9.0f, kWarpIcons);
      std::vector<int> values(kWarpTypes.size());
      // Each row stands for its own number, 0 to 14, sized from the item list so that a new warp
      // type is covered.
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
      d->values = values;
      d->prefixText = kWarpPrefix[slot];
      b.Osc(n, 1u << kOscSubShape);
    }
  for (int n = 0; n < 3; ++n) {
    b.Knob(781 + 2 * n, "Spectr");
    // No sub-page bit is set, unlike for the other oscillator controls around it.
    b.Osc(n, 0);
  }
  for (int n = 0; n < 3; ++n) {
    b.Knob(782 + 2 * n, "Dist Sp");
    b.Osc(n, 1u << kOscSubUnison);
  }
  // Unison extras.
  for (int n = 0; n < 3; ++n) {
    b.Drop(787 + n, kStackItems, 10.0f);
    b.Osc(n, 1u << kOscSubUnison);
  }
  for (int n = 0; n < 3; ++n) {
    const std::pair<int, const char*> knobs[5] = {{859 + n, "Vel Sens"}, {850 + n, "Random"}, {862 + n, "Stereo"},
                                                  {853 + n, "Drift"},    {856 + n, "Jitter"}};
    for (const auto& [p, caption] : knobs) {
      b.Knob(p, caption);
      // Velocity sensitivity goes to the Main sub-page, and the other four knobs go to Unison.
      b.Osc(n, p == 859 + n ? 1u << kOscSubMain : 1u << kOscSubUnison);
    }
  }
  for (int n = 0; n < 3; ++n) {
    b.Drop(1084 + n, {"Retrig", "Free"}, 9.0f);
    b.Osc(n, 1u << kOscSubUnison);
  }
  for (int n = 0; n < 3; ++n) {
    b.Knob(1087 + n, "WarpSp");
    b.Osc(n, 1u << kOscSubUnison);
  }
  for (int n = 0; n < 3; ++n) {
    b.Knob(1090 + n, "Width");
    b.Osc(n, 1u << kOscSubUnison);
  }
  std::array<VXUnisonSpreadVis*, 3> views{};
  for (int n = 0; n < 3; ++n) {
    views[static_cast<std::size_t>(n)] = new VXUnisonSpreadVis(IRECT());
    views[static_cast<std::size_t>(n)]->osc = n;
  }
  for (int n = 0; n < 3; ++n) {
    b.Add(views[static_cast<std::size_t>(n)], 53 + n);
    b.Osc(n, 1u << kOscSubUnison);
  }
  b.Knob(318, "StkPh");
  // One knob serves all three oscillators. The mask 0x07 has bits 0, 1 and 2 set, so the tag is
  // written directly and not through Osc, which takes a single oscillator.
  b.Last().osc = 0x07;
  b.Last().sub = 1u << kOscSubUnison;
  for (int n = 0; n < 3; ++n) {
    b.Pill(1179 + n, "STEREO");
    b.Osc(n, 1u << kOscSubMain);
  }
  // Filter extras of filters 2 and 3.
  b.Knob(920, "F1 X-FM");
  const char* const kF[2] = {"F2", "F3"};
  for (int f = 0; f < 2; ++f) {
    // Five neighbouring indexes for each filter: 910 to 914 for filter 2 and 915 to 919 for filter
    // 3. Their order is the one FilterExtras uses in columns 2 to 6.
    const int base = 910 + 5 * f;
    const std::string fb = std::string(kF[f]) + " Fdbk", damp = std::string(kF[f]) + " Damp";
    const std::string cross = std::string(kF[f]) + " CmbX", svf = std::string(kF[f]) + " SVF";
    b.Knob(base, fb.c_str());
    b.Knob(base + 1, damp.c_str());
    b.Knob(base + 2, cross.c_str());
    b.Knob(base + 3, svf.c_str());
    b.Drop(base + 4, {"A", "E", "I", "O", "U"}, 11.0f)->icons = DefaultIcon(3);
  }
  // LFO 1-4 extras.
  const char* retrigNames[4] = {"L1R", "L2R", "L3R", "L4R"};
  for (int n = 0; n < 4; ++n) {
    b.Pill(921 + n, retrigNames[n]);
    // The second number differs for each kind of LFO control: 4 phase, 5 smooth, 6 fade, 7 stereo,
    // 11 retrigger, 12 envelope. It does not follow the order in which they are added.
    b.Lfo(n, 11);
    b.Knob(925 + n, "Phase");
    b.Lfo(n, 4);
    b.Knob(929 + n, "Smooth");
    b.Lfo(n, 5);
  }
  for (int n = 0; n < 4; ++n) {
    b.Knob(997 + n, "Fade");
    b.Lfo(n, 6);
  }
  for (int n = 0; n < 4; ++n) {
    b.Knob(1097 + n, "Stereo");
    b.Lfo(n, 7);
  }
  for (int n = 0; n < 4; ++n) {
    b.Pill(1005 + n, "Env");
    b.Lfo(n, 12);
  }
  for (int i = 0; i < 3; ++i) b.Clear();
  for (int e = 0; e < 6; ++e) {
    // Covers all six envelopes with 936 to 941, since the blocks of 17 for ENV 4 to 6 have no
    // entry for this choice.
    b.Drop(936 + e, {"Uni", "Bi"}, 9.0f);
    b.Env(e);
  }
  b.Knob(745, "LPC Car")->Hide(true);
  b.Knob(483, "Voc Rev")->Hide(true);
  // Group frames of the oscillator sub-pages.
  std::array<VXGroupBox*, 3> boxes{};
  // The reference to the pointer is needed: it stores each new box in the array, from which the
  // boxes are added below.
  for (auto*& box : boxes) {
    box = new VXGroupBox(IRECT());
    // The frames surround other controls and must not take their clicks.
    box->SetIgnoreMouse(true);
  }
  b.Add(boxes[0], 29);
  b.Add(boxes[1], 22);
  b.Add(boxes[2], 30);
  // A second drop-down on parameter 214, which buildVoiceAndFilters already uses. Its rows have to
  // stay equal to kMorphItems, or the two would name the same value differently.
  VXDropdownPilot* morph = b.Drop(214, {"Off", "HStretch", "Inharm", "Smear", "Random", "FibShift", "PhiScale", "LowPass",
                                        "HighPass", "PhaseDisp", "Vocode", "FormantSc", "Shepard"},
                                  10.0f, {}, false, 31);
  morph->prefixText = "Mrp";
  b.Last().osc = 0x07;
  b.Last().sub = 1u << kOscSubShape;
  // Sample and grain controls of each oscillator.
  constexpr int kGranDry[3] = {27, 18, 19};
  for (int n = 0; n < 3; ++n) {
    // Tags the newest control for this oscillator's Granular sub-page, so it has to be called
    // after every single one.
    const auto gran = [&] { b.Osc(n, 1u << kOscSubGranular); };
    b.Hidden(new VXOscSrcSwitch(IRECT(), 1015 + n, false));
    gran();
    b.Drop(1027 + n, kPlayItems, 10.0f, {}, true);
    gran();
    b.Drop(1039 + n, kGrainShapes, 10.0f, {}, true);
    gran();
    // Apart from Mix, each index is a base plus n, with three places for each base: Size is 1033,
    // 1034 and 1035.
    const std::pair<int, const char*> knobs[14] = {
        {1018 + n, "Root"},  {1101 + n, "LoopXF"}, {1114 + n, "S.Jit"},   {1030 + n, "Dens"},   {1033 + n, "Size"},
        {1036 + n, "Spray"}, {1042 + n, "Pos"},    {1045 + n, "Scan"},    {1051 + n, "Pitch"},  {1048 + n, "Jitter"},
        {1054 + n, "Shimmer"}, {1057 + n, "Reverse"}, {1060 + n, "Spread"}, {kGranDry[n], "Mix"}};
    for (const auto& [p, caption] : knobs) {
      b.Knob(p, caption, true);
      gran();
    }
  }
  for (int n = 0; n < 3; ++n) {
    b.Knob(1063 + n, "Feedback", true);
    // These three controls share a loop but not a sub-page: Feedback belongs to Shape, while Sub
    // and its pitch belong to Main.
    b.Osc(n, 1u << kOscSubShape);
    b.Knob(1066 + n, "Sub", true);
    b.Osc(n, 1u << kOscSubMain);
    VXGLKnob3DShader* sub = new VXGLKnob3DShader(IRECT(), 1423 + n, "Sub Pitch");
    sub->Hide(true);
    // The shown value depends on two parameters, the knob's own and a second one: 1423 and 1069
    // for oscillator 1, 1425 and 1071 for oscillator 3. It is set up before the knob joins the
    // page.
    installSubPitchShownValue(*sub, 1423 + n, 1069 + n);
    b.Add(sub);
    b.Osc(n, 1u << kOscSubMain);
  }
}

} // namespace vxvoice
