// The FX page build: the frame every card shares and the controls of each
// card, created once with empty rectangles; the relayout places them.
#include "ui/fx/FxBuild.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/EditorFace.h"
#include "app/EqBandDesign.h"
#include "app/FxView.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/fx/EqDisplay.h"
#include "ui/fx/FxDisplays.h"
#include "ui/fx/FxPage.h"
#include "ui/mod/FxTables.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/widgets/VXPanelIcon.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

namespace vxfx {

namespace {

constexpr float kPanelRadius = 9.0f;
constexpr float kPanelBorder = 1.5f;
constexpr int kFrameAlpha = 150;

const std::vector<const char*> kSyncItems = {"Free", "1/16", "1/8", "1/4", "1/2", "1/1", "2/1"};
const std::vector<const char*> kFourShapes = {"Sine", "Triangle", "Square", "Sample Hold"};
const std::vector<const char*> kSixShapes = {"Sine", "Triangle", "Square", "Saw Up", "Saw Down", "Random"};

// The upper split of a band pair never reads below the lower split plus 50 Hz.
// Both count in whole hertz, so a split dragged to 3000.7 Hz reads 3000 Hz.
void FloorAtLink(VXGLKnob3DShader* knob, Corvalith* plug, int param, int link) {
  // Replaces just the text the knob shows; the parameter keeps its own value. The lower split is
  // read again at each call, so the text follows it: with the lower split at 2960.4 and this one
  // at 3000.7, the larger of 2960 + 50 and 3000 gives 3010.
  knob->shownValue = [plug, param, link](double plain) {
    const iplug::IParam* p = vxface::param(*plug, param);
    std::string s;
    p->GetDisplay(std::max(std::trunc(plain), std::trunc(vxface::param(*plug, link)->Value()) + 50.0), false, s);
    if (*p->GetLabel()) s += std::string(" ") + p->GetLabel();
    return s;
  };
}

} // namespace

// ---- helpers ------------------------------------------------------------------------------------------

VXGLKnob3DShader* Builder::Knob(int param, const char* caption) { return Add(new VXGLKnob3DShader(IRECT(), param, caption)); }

VXDropdownPilot* Builder::Drop(int param, std::vector<const char*> items, float size, std::vector<int> icons,
                               std::function<void()> after, int tag) {
  auto* d = new VXDropdownPilot(IRECT(), param, std::move(items), size);
  if (!icons.empty()) d->icons = vxvoice::IconsOf(std::move(icons));
  if (after) d->afterChange = std::move(after);
  return Add(d, tag);
}

VXDropdownPilot* Builder::DropAll(int param, std::vector<const char*> items, float size, int icon) {
  VXDropdownPilot* d = Drop(param, std::move(items), size);
  d->icons = vxvoice::DefaultIcon(icon);
  return d;
}

ITextControl* Builder::Text(const char* text, float size, const IColor& color, const char* font, int tag) {
  return Add(new ITextControl(IRECT(), text, IText(size, color, font, EAlign::Near, EVAlign::Middle), DEFAULT_BGCOLOR), tag);
}

void Builder::Card(int card, const char* title, const IColor& accent, int iconKind, int panelTag, int titleTag, int iconTag) {
  CardRefs& refs = rack.refs.cards[static_cast<std::size_t>(card)];
  // The page's face, framed in the card's colour let through at 150 of 255.
  auto* panel = new VXPanel(IRECT(), vxskin::litPanel(VXStyle::cPanel), accent.WithAlpha(kFrameAlpha), kPanelRadius,
                            kPanelBorder, title);
  panel->captionColor = accent;
  // The card takes the wheel (it scrolls the page) and the clicks that its displays let through.
  panel->SetIgnoreMouse(false);
  // Cards numbered from kNumSlots upward are no effect slots: they get -1 here and their panel
  // gets no power source.
  const int slot = card < kNumSlots ? card : -1;
  // Asked anew at each call, so the panel follows the slot's present state. A panel that has no
  // delegate reads as on.
  if (slot >= 0) panel->powerSource = [panel, slot] {
    const iplug::IEditorDelegate* dlg = panel->GetDelegate();
    return !dlg || slotOnNow(*dlg, slot);
  };
  // Next() is the child count, which is the index the coming child will get, so it has to be read
  // before Add. With 40 children the panel becomes 40, its title 41 and the icon 42.
  refs.panel = Next();
  Add(panel, panelTag);
  refs.title = Next();
  Text("", 13.0f, accent, "Roboto-Regular", titleTag);
  // Kind 0, as the equalizer passes, adds no child and leaves refs.icon as it was.
  if (iconKind > 0) {
    refs.icon = Next();
    Add(new VXPanelIcon(IRECT(), iconKind, accent), iconTag);
  }
}

std::function<void()> Builder::Rule(void (*rule)(IContainerBase*)) {
  // The closure runs on a later pick, so it holds the page's address and not the Builder, which is
  // needed for the build alone.
  VXFXRack* page = &rack;
  return [page, rule] { rule(page); };
}

// Each listed slot owns three parameters in a row, which buildOnsetSliders reaches by adding 0, 1
// and 2: slot 3 has 1374 to 1376, slot 4 has 1377 to 1379. Slot 9 lies apart at 1412, so the
// number can't be computed from the slot.
int onsetFirst(int slot) {
  switch (slot) {
  case 3: return 1374;
  case 4: return 1377;
  case 5: return 1380;
  case 7: return 1383;
  case 8: return 1386;
  case 9: return 1412;
  case 10: return 1389;
  case 11: return 1392;
  case 12: return 1395;
  default: return -1;
  }
}

// ---- compressor -------------------------------------------------------------------------------------

void buildCompressor(Builder& b) {
  b.Card(2, "COMPRESSOR", IColor(255, 255, 140, 60), 4);
  Corvalith* plug = &b.plug;
  b.Knob(17, "Mix");
  b.Knob(179, "Threshold");
  b.Knob(180, "Attack");
  b.Knob(181, "Release");
  // The rows are tied to the parameter's steps by position, not by ratio: index 0 is 4:1 and index
  // 5 is 1:1. Sorting them would relabel stored settings.
  b.Drop(182, {"4:1", "3:1", "6:1", "9:1", "20:1", "1:1", "1.07:1", "1.14:1", "1.23:1", "1.33:1", "1.45:1", "1.6:1",
               "1.78:1", "2:1", "2.3:1", "2.7:1", "5:1", "8:1", "13:1"},
         11.0f)
      ->icons = vxvoice::DefaultIcon(4);
  b.Knob(183, "Knee");
  b.Knob(361, "Sidechain");
  b.Add(new VXGRMeter(IRECT(), [plug] { return vxapp::FxView(*plug).compressorReductionDb(); }, nullptr));
  b.Drop(435, {"Peak", "RMS", "True Peak", "Power"}, 10.0f);
  // The same rule follows picks at 453, 480, 585 and 349, so one function settles the card's state
  // whichever of the five was changed.
  b.Drop(436, {"Manual", "Auto"}, 10.0f, {}, b.Rule(applyCompDim))->icons = vxvoice::DefaultIcon(1);
  b.Knob(437, "Makeup");
  b.Knob(438, "Lookahead");
  b.Drop(453, {"Down", "Parallel", "Up", "Up+Down"}, 10.0f, {}, b.Rule(applyCompDim));
  b.Drop(480, {"Single", "3-Band"}, 10.0f, {}, b.Rule(applyCompDim));
  b.Knob(481, "Split Low");
  VXGLKnob3DShader* high = b.Knob(482, "Split High");
  FloorAtLink(high, plug, 482, 481);
  b.Knob(567, "Low Gain");
  b.Knob(568, "Mid Gain");
  b.Knob(569, "High Gain");
  const auto band = [plug](int i) {
    return [plug, i] { return vxapp::FxView(*plug).compressorBandReductionDb(i); };
  };
  b.Add(new VXGRMeter3Band(IRECT(), band(0), band(1), band(2)));
  for (int p : {570, 571, 572}) b.Drop(p, {"On", "Mute", "Solo"}, 9.0f);
  const char* const names[3] = {"Low", "Mid", "High"};
  // The knobs receive bare character pointers, so the strings must live beyond this call: the
  // vector is static and filled once, on the first build. The filling ends before the first
  // c_str() is taken, because a growing vector would move the strings and leave earlier pointers
  // dangling.
  static std::vector<std::string> captions;
  if (captions.empty())
    for (const char* n : names)
      for (const char* what : {" Threshold", " Ratio", " Attack", " Release"}) captions.push_back(std::string(n) + what);
  // Four parameters per band in caption order, band after band: i = 5 gives 578, Mid Ratio, and i
  // = 11 gives 584, High Release.
  for (int i = 0; i < 12; ++i) b.Knob(573 + i, captions[static_cast<std::size_t>(i)].c_str());
  b.Drop(585, {"Stereo", "Mid Side"}, 9.0f, {}, b.Rule(applyCompDim));
  b.Knob(586, "Link");
  b.Knob(587, "Range");
  b.Drop(588, {"Manual Release", "Auto Release"}, 9.0f);
  VXCompSpectrumDisplay::Feeds f;
  f.bin = [plug](int i) { return vxapp::FxView(*plug).compressorSpectrum(i); };
  // The lines stand where the compressor works, modulation included.
  const auto meters = [plug] { return vxapp::FxView(*plug).meters(); };
  f.mode = [meters] { return static_cast<int>(meters().compressorMultiband); };
  f.bandThreshold = [meters](int band) {
    // A band index outside 0 to 2 reads the nearest band, so the array is not indexed out of
    // range.
    return meters().compressorThresholdDb[static_cast<std::size_t>(std::clamp(band, 0, 2))];
  };
  f.xoverLow = [meters] { return meters().compressorXoverLoHz; };
  f.xoverHigh = [meters] { return meters().compressorXoverHiHz; };
  b.Add(new VXCompSpectrumDisplay(IRECT(), std::move(f)));
  b.Knob(1284, "Upward Cap");
  b.Drop(465, {"Clean", "Optical", "FET", "VCA"}, 10.0f);
  // Threshold and ratio alternate in the numbering, 1275 + 2 * band and 1276 + 2 * band, while the
  // knobs are made thresholds first.
  b.Knob(1275, "Low Up Thr");
  b.Knob(1277, "Mid Up Thr");
  b.Knob(1279, "High Up Thr");
  b.Knob(1276, "Low Up Ratio");
  b.Knob(1278, "Mid Up Ratio");
  b.Knob(1280, "High Up Ratio");
  b.Drop(349, {"Free", "Phi", "Phi 2", "Pi", "Tesla", "Fibonacci"}, 10.0f, {0, 29, 29, 30, 31, 28}, b.Rule(applyCompDim));
}

// ---- distortion ------------------------------------------------------------------------------------------

void buildDistortion(Builder& b) {
  b.Card(1, "DISTORTION", IColor(255, 255, 130, 60), 1);
  Corvalith* plug = &b.plug;
  b.Knob(245, "Mix");
  b.Knob(15, "Drive");
  b.DropAll(112, {"Tanh", "Soft Clip", "Hard Clip", "Cubic", "Fold", "Bitcrush", "Fibonacci Tanh", "Tesla 369", "Tape",
                  "Fibonacci Stack", "Sin Fold", "Tri Fold"},
            11.0f, 2);
  b.Knob(113, "Tone");
  b.Drop(348, {"Classic", "Fibonacci", "Pi", "Phi", "Tesla"}, 10.0f, {0, 28, 30, 29, 31}, b.Rule(applyDistDim));
  b.DropAll(360, {"1x", "2x", "4x", "Auto"}, 10.0f, 1);
  b.Knob(439, "Bias");
  b.Add(new VXDistCurveDisplay(IRECT(), 112, 15, 439));
  b.Drop(665, {"None", "Low Pass", "High Pass", "Band Pass"}, 10.0f);
  b.Drop(1289, {"Filter Post", "Filter Pre"}, 9.0f);
  b.Knob(666, "Cutoff");
  b.Knob(667, "Resonance");
  b.Knob(668, "Blend");
  b.Drop(669, {"Stereo", "Mid Side"}, 10.0f);
  b.Add(new VXDistFilterDisplay(IRECT(), 665, 666, 667, 668));
  b.Drop(670, {"Single", "3-Band"}, 10.0f, {}, b.Rule(applyDistDim));
  b.Knob(671, "Split Low");
  VXGLKnob3DShader* distHigh = b.Knob(672, "Split High");
  FloorAtLink(distHigh, plug, 672, 671);
  const char* const drives[3] = {"Low Drive", "Mid Drive", "High Drive"};
  const char* const mixes[3] = {"Low Mix", "Mid Mix", "High Mix"};
  // The parameters run by quantity, not by band: drives are 673 to 675 and mixes 676 to 678, so
  // the middle band has 674 and 677.
  for (int i = 0; i < 3; ++i) b.Knob(673 + i, drives[i]);
  for (int i = 0; i < 3; ++i) b.Knob(676 + i, mixes[i]);
  const auto bandLevel = [plug](int i) {
    return [plug, i] { return vxapp::FxView(*plug).distortionBandDb(i); };
  };
  b.Add(new VXGRMeter3Band(IRECT(), bandLevel(0), bandLevel(1), bandLevel(2)));
  b.Drop(679, {"Auto Gain Off", "Auto Gain On"}, 9.0f);
  b.Drop(680, {"Safe Peak Off", "Safe Peak On"}, 9.0f);
  b.Add(new VXDistSpectrumDisplay(IRECT(), [plug](int bin) { return vxapp::FxView(*plug).distortionSpectrum(bin); }));
  // Row 0 is Same, which shifts the shapes of parameter 112 by one: Fold is index 4 there and 5
  // here. A shape added there calls for a row here too, at its index plus one.
  for (int p : {681, 682, 683})
    b.Drop(p, {"Same", "Tanh", "Soft", "Hard", "Cubic", "Fold", "Bit", "Fib Tanh", "Tesla 369", "Tape", "Fib Stack",
               "Sin Fold", "Tri Fold"},
           9.0f, {}, b.Rule(applyDistDim));
}

// ---- equalizer --------------------------------------------------------------------------------------------

void buildEqualizer(Builder& b) {
  b.Card(0, "EQUALIZER", VXStyle::cBlue, 0);
  Corvalith* plug = &b.plug;
  const auto value = [plug](int p) { return vxface::param(*plug, p)->Value(); };
  VXEqBandDisplay::Feeds f;
  f.spectrum = [plug](int i) {
    return vxapp::FxView(*plug).eqSpectrum(i);
  };
  // A band owns seven parameters from 589 on: on, type, channel, frequency, gain, Q and slope.
  // Band 2, counted from 0, has its frequency at 592 + 14 = 606, and band 7 ends with its slope at
  // 644, just before the card-wide settings from 645.
  f.on = [value](int band) { return static_cast<int>(value(589 + 7 * band)) != 0; };
  f.type = [value](int band) { return static_cast<int>(value(590 + 7 * band)); };
  f.freq = [value](int band) { return static_cast<float>(value(592 + 7 * band)); };
  f.gain = [value](int band) { return static_cast<float>(value(593 + 7 * band)); };
  f.q = [value](int band) { return static_cast<float>(value(594 + 7 * band)); };
  auto* display = b.Add(new VXEqBandDisplay(IRECT(), std::move(f), 592, 593, 594, 7, 8, 256));
  auto* caption = b.Text("Band 1", 10.0f, IColor(255, 205, 210, 220), "Roboto-Regular", kTagEqCaption);
  IGraphics* g = b.rack.GetUI();
  // This drop-down, the slope and the channel start bound to band 0 and are pointed at other bands
  // by onSelect. The rule needs the graphics context rather than the page, hence a closure of its
  // own instead of Rule.
  auto* type = b.Drop(590, {"Peak", "LowSh", "HiSh", "LP", "HP", "Notch", "BP", "Tilt"}, 9.0f, {},
                      [g] { if (g) vxlayout::applyEqBandDim(*g); }, kTagEqType);
  auto* slopeDrop = b.Drop(595, {"12dB", "24dB", "48dB", "96dB"}, 9.0f, {}, nullptr, kTagEqSlope);
  auto* channel = b.Drop(591, {"Stereo", "Mid", "Side"}, 9.0f, {}, nullptr, kTagEqChannel);
  // The tilt is read from the equalizer that sounds: that of the first chain
  // routed into it (OSC 1-3, mini sampler, sampler, master), else OSC 1's.
  const auto eqChain = [value] {
    // Row 0 of the slot table has to be the equalizer's.
    const VXFxBindSlotDef& eq = kVXFxBindSlots[0];
    // The table holds the sampler at source 3 and the mini sampler at 4, so the two are swapped
    // here to get the chain order.
    const int routeOfChain[vxapp::FxView::kChains] = {eq.src[0], eq.src[1], eq.src[2],
                                                           eq.src[4], eq.src[3], vxfx::masterRouteOf(eq.slot)};
    // An entry not above 0 stands for no routing parameter and is skipped. With the sampler and
    // the master routed, the loop stops at chain 4, the sampler.
    for (int c = 0; c < vxapp::FxView::kChains; ++c)
      if (routeOfChain[c] > 0 && value(routeOfChain[c]) > 0.5) return c;
    return 0;
  };
  // The display's own copy of the design it draws, taken again when the
  // render published a newer one or the display follows another chain.
  struct CurveCopy {
    vxnode::EqCurve curve;
    // No chain is -1, so the first call takes a copy whatever the version number says.
    int chain = -1;
    std::uint32_t seen = 0;
  };
  const auto copy = std::make_shared<CurveCopy>();
  // Returns a reference so that the curve isn't copied for each frequency asked; its content holds
  // until the next refresh overwrites it.
  const auto curveNow = [plug, eqChain, copy]() -> const vxnode::EqCurve& {
    const vxapp::FxView fx(*plug);
    const int chain = eqChain();
    // The version is read before the curve. If a newer curve is published in between, the copy is
    // kept under the older number and the next call takes it again; read the other way round, the
    // newer number could cover an old curve.
    const std::uint32_t v = fx.eqCurveVersion(chain);
    if (chain != copy->chain || v != copy->seen) {
      copy->curve = fx.eqCurve(chain);
      copy->chain = chain;
      copy->seen = v;
    }
    return copy->curve;
  };
  // The bands as set (the equalizer designs and glides to them only while
  // sound passes through it): a dragged band shows in the next frame.
  display->bandMagnitude = [design = std::make_shared<vxapp::EqBandDesign>(*plug)](int band, float hz) {
    return design->bandMagnitudeDb(band, hz);
  };
  display->slope = [value](int band) {
    const int t = static_cast<int>(value(590 + 7 * band));
    // Types 3, 4 and 6 (LP, HP, BP) use the slope chosen for the band; the other types report
    // index 1 whatever their slope parameter holds.
    return t == 3 || t == 4 || t == 6 ? static_cast<int>(value(595 + 7 * band)) : 1;
  };
  display->tiltMagnitude = [curveNow](float hz) { return vxnode::eqCurveTiltDb(curveNow(), hz); };
  display->onParam = 589;
  display->onSelect = [plug, type, slopeDrop, channel, caption, g](int band) {
    const auto rebind = [plug](IControl* c, int param) {
      c->SetParamIdx(param);
      // Binding alone leaves the old band's value in the control, so the new one is set by hand,
      // normalized as controls expect it.
      if (param >= 0 && param < vxface::paramCount(*plug)) c->SetValue(vxNormalizedOf(*vxface::param(*plug, param), vxface::param(*plug, param)->Value()));
      // False redraws without running the control's action, so selecting a band writes no
      // parameter.
      c->SetDirty(false);
    };
    rebind(type, 590 + 7 * band);
    rebind(slopeDrop, 595 + 7 * band);
    rebind(channel, 591 + 7 * band);
    char text[24];
    std::snprintf(text, sizeof(text), "Band %d", band + 1);
    caption->SetStr(text);
    caption->SetDirty(false);
    if (g) vxlayout::applyEqBandDim(*g);
  };
  b.Knob(646, "Tilt");
  b.Knob(647, "Pivot");
  b.Drop(645, {"Auto Gain Off", "Auto Gain On"}, 9.0f);
  const char* const pills[8] = {"B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8"};
  for (int i = 0; i < 8; ++i) {
    auto* p = b.Add(new VXPowerPill(IRECT(), 589 + 7 * i, pills[i], pills[i], VXStyle::glPillOn));
    // A quick second click counts as another toggle instead of a double-click.
    p->SetDblAsSingleClick(true);
  }
  b.Drop(648, {"Minimum", "Linear"}, 9.0f)->values = {0, 1};
  b.Add(new VXEqAB(IRECT()), kTagEqAB);
}

} // namespace vxfx
