// The build's last sections: RAND 1-4, the filter tab strip and envelope
// knobs, LFO 5-8, the noise mini sampler, XMorph, chord capture, meters and
// the per-oscillator pitch, range, source and EQ controls.
#include <algorithm>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/voice/VoiceRules.h"
#include "ui/voice/VoiceSync.h"
#include "ui/widgets/VXBoxes.h"
#include "ui/widgets/VXFaders.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXMeters.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXNoiseMiniSampler.h"
#include "ui/widgets/VXSelectors.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXTabStrip.h"

using namespace iplug::igraphics;

namespace vxvoice {

namespace {

const std::vector<const char*> kRandModes{"Perlin", "S&H", "Lorenz", "Gauss", "Walk", "Phi"};
// These two lists repeat the ones used for LFO 1-4. A new shape has to go into both copies, or LFO
// 5-8 would offer a different choice.
const std::vector<const char*> kLfoShapes{"Sine", "Saw", "Square", "Triangle", "S&H", "Custom", "Step", "Saw Dn", "Rnd LP"};
const std::vector<int> kLfoShapeIcons{19, 14, 15, 13, 16, 65, 85, 86, 87};
const std::vector<const char*> kEnvNames{"ENV 1", "ENV 2", "ENV 3", "ENV 4", "ENV 5", "ENV 6"};

// One random generator's mode, sync, rate, stereo, polarity and smoothing.
void RandGroup(Builder& b, int tab, int mode, int sync, int rate, int stereo, int pol, int smooth) {
  // Rand is called straight after each control with the tab that shows it: 0-3 are R 1 to R 4 on
  // the RAND / XY strip, and 4 and 5 are the two pads.
  b.Drop(mode, kRandModes, 9.0f);
  b.Rand(tab);
  VXDropdownPilot* syncDrop = b.Drop(sync, vxsync::randLabels(), 9.0f);
  // Pairs each label with a parameter value, so the list can be shown in an order other than the
  // parameter's own numbering. The labels, values and menu texts have to stay in step row by row.
  syncDrop->values = vxsync::randOrder();
  syncDrop->popupItems = vxsync::randMenuLabels();
  b.Rand(tab);
  b.Knob(rate, "Rate");
  b.Rand(tab);
  b.Knob(stereo, "Stereo");
  b.Rand(tab);
  b.Drop(pol, {"Bi", "Uni"}, 9.0f);
  b.Rand(tab);
  b.Knob(smooth, "Smooth");
  b.Rand(tab);
}

vxmoddrag::VXModSource* Chip(Builder& b, int source, const char* label, const IColor& color, int tag) {
  auto* chip = new vxmoddrag::VXModSource(IRECT());
  chip->sourceId = static_cast<std::uint8_t>(source);
  chip->label = label;
  chip->color = color;
  Corvalith* plug = &b.plug;
  // The window's add callback as registered now (the page registers it first).
  chip->onDrop = vxmoddrag::routesForUI(b.page.GetUI()).add;
  chip->onRightClick = [plug](std::uint8_t s) { vxface::removeExtraModSlotsBySrc(*plug, s); };
  chip->shown = true;
  return b.Add(chip, tag);
}

} // namespace

// ---- RAND 1-2 to the noise section and XMorph (children 609-781) ------------------------------------

void buildMasterLfo58Noise(Builder& b) {
  // The arguments run mode, sync, rate, but the ids run mode, rate, sync, so the offsets look
  // swapped on purpose. For i = 1 the group gets mode 1073, sync 1077, rate 1075, stereo 1079,
  // polarity 1081 and smoothing 1083.
  for (int i = 0; i < 2; ++i) RandGroup(b, i, 1072 + i, 1076 + i, 1074 + i, 1078 + i, 1080 + i, 1082 + i);
  b.Drop(308, {"Serial", "Parallel", "Split"}, 9.0f);
  for (int f = 0; f < 3; ++f) b.Knob(1009 + f, f == 0 ? "F1 Mix" : f == 1 ? "F2 Mix" : "F3 Mix");
  // Filter-envelope knobs and the filter tab strip.
  b.Knob(324, "KT");
  b.Knob(339, "KT");
  const std::pair<int, const char*> envKnobs[9] = {{790, "Atk"},  {1104, "Sus"}, {1107, "Rel"}, {791, "Atk"}, {1105, "Sus"},
                                                   {1108, "Rel"}, {792, "Atk"},  {1106, "Sus"}, {1109, "Rel"}};
  for (const auto& [p, caption] : envKnobs) b.Knob(p, caption, true);
  b.Knob(325, "Amt", true);
  b.Knob(326, "Dec", true);
  b.Knob(340, "Amt", true);
  b.Knob(341, "Dec", true);
  VXVoiceTabPage* page = &b.page;
  IGraphics* g = b.page.GetUI();
  VXVoiceTabs& tabs = vxVoiceTabsFor(g);
  auto* filterTabs = new VXTabStrip(IRECT(), {"F1", "F2", "F3"}, &tabs.filterMain, [page](int t) { selectFilterTab(page, t); });
  // Hands over a function instead of a fixed mask, so the dimmed tabs can follow later routing
  // changes without a rebuild of the strip.
  filterTabs->dimmedProvider = [page] { return static_cast<int>(unfedFilterMask(page)); };
  b.Add(filterTabs);
  // Next is the index the following child will get, so this line must stay directly behind the
  // Add. With the section starting at 609, the strip is its 32nd child and the stored number is
  // 640.
  sFilterEnvTabChildIdx = b.Next() - 1;
  // LFO 1-4 sync and trigger drop-downs, the LFO preset buttons.
  for (int n = 0; n < 4; ++n) {
    b.Drop(253 + n, vxsync::lfoLabels(), 10.0f)->values = vxsync::order();
    b.Lfo(n, 9);
  }
  for (int n = 0; n < 4; ++n) {
    b.Add(new VXTriggerDropdown(IRECT(), 921 + n, 1005 + n, 1110 + n));
    b.Lfo(n, 10);
    sTrigDropIdx[static_cast<std::size_t>(n)] = b.Next() - 1;
  }
  Corvalith* plug = &b.plug;
  const IVStyle lfoStyle = PresetButtonStyle(9.0f, IColor(255, 130, 255, 200));
  auto* save = new IVButtonControl(IRECT(), [plug, g](IControl* c) { lfoPresetAction(*plug, g, c, LfoAction::kSave); }, "Save", lfoStyle);
  auto* load = new IVButtonControl(IRECT(), [plug, g](IControl* c) { lfoPresetAction(*plug, g, c, LfoAction::kLoad); }, "Load", lfoStyle);
  auto* shapes = new IVButtonControl(IRECT(), [plug, g](IControl* c) { lfoPresetAction(*plug, g, c, LfoAction::kShapes); }, "Shapes", lfoStyle);
  // The order of adding sets the child indices and differs from the order of the tags, so sorting
  // these three lines by tag would renumber the buttons.
  b.Add(shapes, 34);
  b.Add(save, 32);
  b.Add(load, 33);
  for (int p : {1012, 376, 377, 379, 1013, 1014}) b.Drop(p, {"+", "-"}, 9.0f, {}, true);
  // Sub-page tabs, master knobs, RAND / XY strip, pads, RAND 3-4, pad chips.
  auto* subTabs = new VXTabStrip(IRECT(), {"MAIN", "SHAPE & MOD", "UNISON", "GRANULAR"}, &tabs.oscSub,
                                 [page](int) {
                                   // The layout depends on the sub-page, so the page is laid out
                                   // again first. The oscillator rule then runs with the unchanged
                                   // oscillator, because a control shows only when both its
                                   // oscillator and its sub-page are chosen.
                                   page->OnResize();
                                   if (IGraphics* ui = page->GetUI()) applyVoiceOscTab(page, vxVoiceTabsFor(ui).osc);
                                 });
  subTabs->suffixProvider = [page] {
    const IGraphics* ui = page->GetUI();
    std::string suffix;
    // Adds a space and the one-based oscillator number, so oscillator index 0 gives the suffix "
    // 1". Without a window the suffix stays empty.
    if (ui) suffix.append(1, ' ').append(std::to_string(vxVoiceTabsFor(ui).osc + 1));
    return suffix;
  };
  b.Add(subTabs, 73);
  b.Knob(2, "Mstr Vol");
  b.Knob(32, "Glide");
  b.Knob(9, "Binaural");
  // The tab order has to match the numbers passed to Rand. The callback ignores its argument
  // because applyVoiceRandTab works from the page's shared tab state.
  b.Add(new VXTabStrip(IRECT(), {"R 1", "R 2", "R 3", "R 4", "XY 1", "XY 2"}, &tabs.randXy,
                       [page](int) { applyVoiceRandTab(page); }, {}, {33, 34, 35, 36, 18, 50}),
        74);
  // The last two ids are the parameters of this pad's ON and RETURN pills, built in
  // buildOscillatorDetails: 1481 and 1483 here, 1482 and 1484 for the second pad. The mod source
  // numbers must equal those of the X and Y chips below.
  auto* xy1 = new VXXYPad(IRECT(), 346, 347, 1481, 1483);
  xy1->SetModSources(18, 19);
  b.Add(xy1, 75);
  b.Rand(4);
  auto* xy2 = new VXXYPad(IRECT(), 1176, 1177, 1482, 1484);
  xy2->SetModSources(50, 51);
  b.Add(xy2, 76);
  b.Rand(5);
  for (int i = 0; i < 2; ++i) RandGroup(b, 2 + i, 1164 + i, 1168 + i, 1166 + i, 1170 + i, 1172 + i, 1174 + i);
  const IColor pad1(255, 0, 200, 160), pad2(255, 90, 210, 255);
  Chip(b, 18, "X", pad1, 77);
  b.Rand(4);
  Chip(b, 19, "Y", pad1, 78);
  b.Rand(4);
  Chip(b, 50, "X", pad2, 79);
  b.Rand(5);
  Chip(b, 51, "Y", pad2, 80);
  b.Rand(5);
  // LFO 5-8 and the envelope shape button.
  auto* envShapes = new IVButtonControl(IRECT(), [page, g](IControl* c) {
    const int tab = std::clamp(vxVoiceTabsFor(g).env, 0, 5);
    // Child positions of the six envelope editors by tab. The first three follow from 37 + 11 * n;
    // the others are 18 apart. A position that holds something else fails the cast and the click
    // opens nothing, so update this table whenever children are added ahead of an editor.
    constexpr int kEditorAt[6] = {37, 48, 59, 343, 361, 379};
    if (auto* ed = dynamic_cast<VXEnvEditor*>(page->GetChild(kEditorAt[tab]))) ed->openShapeBrowser();
    // Puts the button back to its released state; the false on the next line repaints it without
    // running this action a second time.
    c->SetValue(0.0);
    c->SetDirty(false);
  }, "Shapes", PresetButtonStyle(9.0f, IColor(255, 130, 255, 200)));
  b.Add(envShapes, 81);
  for (int n = 5; n <= 8; ++n) {
    // Each of these LFOs owns a block of 14 consecutive ids: LFO 5 starts at 1213, LFO 6 at 1227,
    // LFO 7 at 1241 and LFO 8 at 1255. The variable lfo is zero-based, so LFO 5 is marked as 4.
    const int base = 1213 + 14 * (n - 5), lfo = n - 1;
    // The array order gives the slots 0-3, the same as for LFO 1-4. The delay sits at offset 9 of
    // the block, so the ids here are not in rising order.
    const std::pair<int, const char*> first[4] = {{base, "Rate"}, {base + 1, "Depth"}, {base + 9, "Dly"}, {base + 3, "Width"}};
    for (int k = 0; k < 4; ++k) {
      b.Knob(first[k].first, first[k].second);
      b.Lfo(lfo, k);
    }
    b.Drop(base + 2, kLfoShapes, 10.0f, kLfoShapeIcons);
    b.Lfo(lfo, 8);
    b.Drop(base + 4, vxsync::lfoLabels(), 10.0f)->values = vxsync::order();
    b.Lfo(lfo, 9);
    const std::pair<int, const char*> second[4] = {{base + 6, "Phase"}, {base + 7, "Smooth"}, {base + 8, "Fade"}, {base + 12, "Stereo"}};
    for (int k = 0; k < 4; ++k) {
      b.Knob(second[k].first, second[k].second);
      b.Lfo(lfo, 4 + k);
    }
    b.Add(new VXTriggerDropdown(IRECT(), base + 5, base + 10, base + 13));
    b.Lfo(lfo, 10);
    // Kept apart from the LFO 1-4 indices and counted from 0, so LFO 5 is stored in entry 0.
    sTrigDropIdx58[static_cast<std::size_t>(n - 5)] = b.Next() - 1;
  }
  int* lfoTab = &sLfoTabFor(g);
  const char* names[4] = {"LFO 5", "LFO 6", "LFO 7", "LFO 8"};
  for (int n = 5; n <= 8; ++n) {
    const int base = 1213 + 14 * (n - 5);
    // With n starting at 5, n + 2 continues the series that LFO 1-4 began with a zero-based n + 3:
    // LFO 4 passes 6 and LFO 5 passes 7.
    auto* d = new VXLFODisplay(IRECT(), base + 2, IColor(255, 120, 220, 255), IColor(25, 100, 200, 255), names[n - 5], n + 2,
                               base, base + 1);
    configureLfoDisplay(*plug, *d, lfoTab, n - 1);
    b.Add(d);
    b.Lfo(n - 1, kLfoDisplaySlot);
  }
  b.Add(new VXRoutingRail(IRECT()));
  // The noise mini sampler and its routing.
  b.Add(new VXNoiseMiniSampler(IRECT()));
  b.Drop(1272, {"Off", "Loop", "One-Shot", "Reverse", "Loop Rev", "Loop F-R"}, 10.0f);
  b.Knob(261, "KeyTrk");
  auto* filters = new VXMultiCheck(IRECT(), {{207, "Filter 1", {}}, {209, "Filter 2", {}}, {239, "Filter 3", {}}});
  filters->button = true;
  filters->label = "Filter";
  filters->textSize = 10.0f;
  b.Add(filters);
  // Rows are in label order, unrelated to the ids. Keep the bound equal to the number of rows: a
  // larger one would add rows with parameter 0 and a null label.
  const std::pair<int, const char*> fx[16] = {{1286, "Auto Wah"}, {441, "Bitcrusher"}, {374, "Chorus"}, {653, "Compressor"},
                                              {654, "Delay"},     {440, "Distortion"}, {649, "EQ"},     {1288, "Filter"},
                                              {650, "Flanger"},   {1287, "Gate"},      {651, "Granular"}, {652, "Phaser"},
                                              {16, "Reverb"},     {193, "Ring Mod"},   {1285, "Transient Shaper"},
                                              {1409, "Tremolo / Auto-Pan"}};
  std::vector<VXCheckRow> fxRows;
  for (const auto& [p, label] : fx) fxRows.push_back({p, label, {}});
  auto* fxList = new VXMultiCheck(IRECT(), std::move(fxRows));
  fxList->button = true;
  fxList->horizontal = true;
  fxList->label = "FX";
  fxList->textSize = 9.0f;
  b.Add(fxList);
  b.Drop(262, kEnvNames, 10.0f);
  b.Add(new VXPanelFrames(IRECT()));
  // Unison pan, live-value strips, tune and random start, filter-envelope shapes.
  b.Drop(381, {"Classic", "Modern"}, 9.0f);
  // One drop-down serves the three oscillators, so the mask is written directly with bits 0, 1 and
  // 2 set. Osc takes a single oscillator number and could not express this.
  b.Last().osc = 0x07;
  b.Last().sub = 1u << kOscSubUnison;
  for (int n = 0; n < 3; ++n) b.Add(new vxlive::VXLiveValueStrip(IRECT(), n));
  b.Knob(204, "Tune");
  b.Add(new VXPowerPill(IRECT(), 205, "RND", "RND", IColor(255, 120, 220, 255)));
  for (int k = 0; k < 3; ++k) {
    // Five ids per filter without gaps: 1321-1325, 1326-1330 and 1331-1335.
    const std::pair<int, const char*> shapesK[5] = {{1321 + 5 * k, "Dly"}, {1322 + 5 * k, "Hold"}, {1323 + 5 * k, "A.Pw"},
                                                    {1324 + 5 * k, "D.Pw"}, {1325 + 5 * k, "R.Pw"}};
    for (const auto& [p, caption] : shapesK) b.Knob(p, caption, true);
  }
  for (int n = 0; n < 3; ++n) {
    b.Pill(1293 + n, "SPEC UNI", true);
    b.Osc(n, 1u << kOscSubUnison);
  }
  b.Knob(1336, "Tolerance");
  for (int n = 0; n < 3; ++n) {
    VXPowerPill* follow = b.Pill(1015 + n, "FOLLOW", true);
    // The pill shares its parameter with the oscillator's source switch, so it must keep the
    // source while toggling. Values 4 and 5 count as lit. Odd values carry kind 1 and even ones
    // kind 0: turning on takes 0 to 4 and 1 to 5, turning off takes 5 back to 1.
    follow->SetBitMode([](int v) { return v == 4 || v == 5; },
                       [](int v, bool on) {
                         const int kind = (v == 1 || v == 3 || v == 5) ? 1 : 0;
                         return on ? kind + 4 : kind;
                       });
    b.Osc(n, 1u << kOscSubGranular);
  }
  for (int n = 0; n < 3; ++n) {
    b.Drop(267 + n, kEnvNames, 10.0f, {}, true)->prefixText = "Amp";
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    b.Knob(1090 + n, "Width", true, 146 + n);
    b.Osc(n, 1u << kOscSubMain);
  }
  b.Drop(458, {"Solfeggio Off", "Solf 174 Hz", "Solf 285 Hz", "Solf 396 Hz", "Solf 417 Hz", "Solf 528 Hz", "Solf 639 Hz",
               "Solf 741 Hz", "Solf 852 Hz", "Solf 963 Hz"},
         9.0f);
  // XMorph 1 and 2 share one place; the selector chooses which shows.
  b.Add(new VXPowerPill(IRECT(), 1372, "XMORPH", "XMORPH", VXStyle::glPillOn), 150);
  auto* x1 = new VXGLSlider(IRECT(), 1371, "", VXD::accentMain, EDirection::Horizontal);
  x1->crossfade = true;
  x1->colorA = IColor(255, 255, 175, 90);
  x1->colorB = IColor(255, 120, 200, 255);
  b.Add(x1, 151)->SetClean();
  // The chip colours repeat colorA and colorB of the slider, so each chip matches its end of the
  // crossfade. Change them together.
  Chip(b, 58, "A", IColor(255, 255, 175, 90), 152);
  Chip(b, 59, "B", IColor(255, 120, 200, 255), 153);
  b.Hidden(new VXPowerPill(IRECT(), 1442, "XMORPH 2", "XMORPH 2", VXStyle::glPillOn), 170);
  auto* x2 = new VXGLSlider(IRECT(), 1441, "", VXD::accentMain, EDirection::Horizontal);
  x2->crossfade = true;
  x2->colorA = IColor(255, 255, 140, 120);
  x2->colorB = IColor(255, 150, 160, 255);
  b.Hidden(x2, 171)->SetClean();
  // Chip has no hidden option and marks the chip as shown, so the second pair is hidden after it
  // has been added.
  Chip(b, 60, "A", IColor(255, 255, 140, 120), 172)->Hide(true);
  Chip(b, 61, "B", IColor(255, 150, 160, 255), 173)->Hide(true);
  b.Add(new VXXMorphSel(IRECT(), [plug](int sel) { vxApplyXMorphSel_(vxface::ui(*plug), sel); }), 174);
}

// ---- chord capture, meters, per-oscillator controls, EQ, Uni Mix (children 782-864) -------------------

void buildOscillatorDetails(Builder& b) {
  Corvalith* plug = &b.plug;
  auto* capture = new IVButtonControl(IRECT(), [plug](IControl* c) { captureMyChord(*plug, c); }, "Capture",
                                      PresetButtonStyle(10.0f, IColor(255, 235, 190, 110)));
  capture->SetTooltip(
      "Play or hold a chord on your keyboard and click Capture: the lowest key becomes the root, and from then on one key "
      "plays the whole chord (also when arpeggiated). The chord is saved with the preset and your DAW project.");
  b.Add(capture, 162);
  b.Add(new VXPowerPill(IRECT(), 1419, "MY CHORD", "MY CHORD", VXStyle::glPillOn), 163);
  b.Add(new VXXMorphFrame(IRECT()), 164);
  b.Add(new VXMiniMeter(IRECT(), [plug](float& l, float& r) { vxface::takeMiniMeter(*plug, l, r); }), 166);
  // The same ids as the Pitch knobs: each octave box works on the parameter its knob also edits,
  // so the two tables must agree.
  constexpr int kPitch[3] = {275, 62, 69};
  for (int n = 0; n < 3; ++n) {
    b.Hidden(new VXOctaveBox(IRECT(), kPitch[n], n));
    b.Osc(n, 1u << kOscSubMain);
  }
  auto* input = new VXInputMeter(
      IRECT(), [plug](float& l, float& r) { vxface::takeInputMeter(*plug, l, r); },
      [plug](float level) { return vxface::peekInputMeter(*plug, level); }, [plug](bool on) { vxface::setInputMeterVisible(*plug, on); });
  // Hidden before it joins the page, so it does not appear when the editor opens. The publish_
  // call comes last, once the meter is a child and its hidden state is settled.
  input->Hide(true);
  b.Add(input);
  input->publish_();
  for (int n = 0; n < 3; ++n) {
    b.Knob(1426 + n, "Sub Fine", true);
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    b.Drop(1429 + n, {"Both", "Main", "Sub"}, 10.0f, {}, true)->prefixText = "Glide";
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    // Two boxes form one range. Each gets its own parameter first and its partner's second: for
    // the first oscillator that is 1438 with 1435, then 1435 with 1438. The flag tells the two
    // ends apart.
    b.Hidden(new VXKeyRangeBox(IRECT(), 1438 + n, 1435 + n, true, n));
    b.Osc(n, 1u << kOscSubMain);
    b.Hidden(new VXKeyRangeBox(IRECT(), 1435 + n, 1438 + n, false, n));
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    b.Pill(1443 + n, "CHORD", true);
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    b.Drop(1446 + n, {"Poly", "Mono", "Legato"}, 10.0f, {}, true)->prefixText = "Voice";
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    auto* semis = new VXMiniVFader(IRECT(), 1449 + n, "\u00B112", true);
    semis->SetTooltip(
        "Pitch +-12: adds -12..+12 semitones to this oscillator on top of the Pitch knob (-48..+48). Drag up / down (Shift "
        "= fine), double-click = 0, right-click = Modulate with / MIDI Learn. As a modulation target it is per note and four "
        "times finer than Pitch: amount 1 = 12 semitones, for vibrato, risers and drops.");
    b.Hidden(semis);
    b.Osc(n, 1u << kOscSubMain);
    auto* vel = new VXMiniVFader(IRECT(), 859 + n, "Vel", false);
    vel->SetTooltip(
        "Velocity sensitivity of this oscillator: how much the key velocity changes its level (0 = every note at full "
        "level, 1 = full velocity response). Drag up / down (Shift = fine), double-click = default, right-click = "
        "Modulate with / MIDI Learn.");
    b.Hidden(vel, 175 + n);
  }
  for (int n = 0; n < 3; ++n)
    for (int k = 0; k < 3; ++k) {
      // Nine tags, 182 to 190, three per oscillator; the frames of the sub wave boxes continue at
      // 191. A fourth frame per oscillator would run into those.
      b.Hidden(new VXPairFrame(IRECT()), 182 + 3 * n + k);
      b.Osc(n, 1u << kOscSubMain);
    }
  for (int n = 0; n < 3; ++n) {
    b.Hidden(new VXSubWaveBox(IRECT(), 1472 + n));
    b.Osc(n, 1u << kOscSubMain);
    b.Hidden(new VXPairFrame(IRECT()), 191 + n);
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    // Works on the same parameter as the FOLLOW pill, whose values 4 and 5 hold the source as
    // well, so a change to that encoding concerns both controls.
    auto* src = new VXOscSrcSwitch(IRECT(), 1015 + n, true);
    src->SetTooltip(
        "Sample: lit = this oscillator plays its sample, dark = its wavetable. Same switch as WT | SAMPLE on the GRANULAR "
        "tab. Drop a WAV on the oscillator display to load a sample.");
    b.Hidden(src, 196 + n);
    b.Osc(n, 1u << kOscSubMain);
    // Not interchangeable with the noise sampler's list: that one begins with Off, so Loop is row
    // 1 there and row 0 here.
    b.Drop(1027 + n, {"Loop", "One-Shot", "Reverse", "Loop Rev", "Loop F-R"}, 9.0f, {}, true, 199 + n);
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int i = 0; i < 2; ++i) {
    // ON and RETURN tags interleave by pad: 202 and 203 for the first, 204 and 205 for the second.
    // Both pills are marked with their pad's tab, 4 or 5.
    VXPowerPill* on = b.Pill(1481 + i, "ON", true, 202 + 2 * i);
    on->SetTooltip("XY pad on / off: off = the pad sends nothing to its routes (its position is kept). Right-click = MIDI Learn for a controller button.");
    b.Rand(4 + i);
    VXPowerPill* ret = b.Pill(1483 + i, "RETURN", true, 203 + 2 * i);
    ret->SetTooltip("Return to center: when on, the pad springs back to the middle when you let go, like a pitch wheel. Right-click = MIDI Learn.");
    b.Rand(4 + i);
  }
  for (int n = 0; n < 3; ++n) {
    VXPowerPill* pb = b.Pill(1485 + n, "PB", true, 206 + n);
    pb->SetTooltip(
        "Pitch bend: lit = this oscillator follows the pitch wheel, dark = it keeps its pitch while the others bend (for a "
        "steady drone or bass under a bent lead). Right-click = MIDI Learn.");
    b.Osc(n, 1u << kOscSubMain);
  }
  for (int n = 0; n < 3; ++n) {
    // The frame is added ahead of the faders and knobs it surrounds, so they are drawn on top of
    // it.
    b.Hidden(new VXOscEqFrame(IRECT(), n), 209 + n);
    b.Osc(n, 1u << kOscSubMain);
    auto* loMid = new VXMiniVFader(IRECT(), 1497 + n, "LoMid", false);
    loMid->SetTooltip("Lo-Mid: where the Low band ends and the Mid band begins (40 Hz - 1 kHz). Drag up / down (Shift = fine), double-click = 250 Hz, right-click = Modulate with / MIDI Learn.");
    b.Hidden(loMid);
    b.Osc(n, 1u << kOscSubMain);
    // Ids are grouped by band and then by oscillator, so the second oscillator uses 1489, 1492 and
    // 1495. Naming std::pair turns the captions into plain pointers, which gives the three entries
    // one type although "High" is longer than "Low".
    for (const auto& [p, caption] : {std::pair{1488 + n, "Low"}, std::pair{1491 + n, "Mid"}, std::pair{1494 + n, "High"}}) {
      b.Knob(p, caption, true);
      b.Osc(n, 1u << kOscSubMain);
    }
    auto* midHi = new VXMiniVFader(IRECT(), 1500 + n, "MidHi", false);
    midHi->SetTooltip("Mid-Hi: where the Mid band ends and the High band begins (1 - 16 kHz). Drag up / down (Shift = fine), double-click = 2.5 kHz, right-click = Modulate with / MIDI Learn.");
    b.Hidden(midHi);
    b.Osc(n, 1u << kOscSubMain);
  }
  b.Add(new VXGroupFrame(IRECT()), 213);
  b.Add(new VXGroupFrame(IRECT()), 214);
  for (int n = 0; n < 3; ++n) {
    VXGLKnob3DShader* mix = b.Knob(386 + n, "Uni Mix", true, 228 + n);
    mix->SetTooltip("Unison Mix: balance between the centre voice and the detuned unison voices (same control as Blend on the UNISON tab).");
    b.Osc(n, 1u << kOscSubMain);
  }
}

} // namespace vxvoice
