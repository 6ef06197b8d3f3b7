// The FX page build, continued: the time and modulation cards, the lo-fi
// and granular cards, the simple cards, the master card, the blocks built
// but never shown, and the header.
#include <cstdio>
#include <string>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/fx/EqDisplay.h"
#include "ui/fx/FxArpCard.h"
#include "ui/fx/FxBuild.h"
#include "ui/fx/FxDisplays.h"
#include "ui/fx/FxHeader.h"
#include "ui/fx/FxPage.h"
#include "ui/mod/FxTables.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/widgets/VXFaders.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXSaveFailure.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

namespace vxfx {

namespace {

// Shared by the sync drop-downs of the chorus, flanger, phaser and tremolo, so a row added or
// moved here shifts all four.
const std::vector<const char*> kSyncItems = {"Free", "1/16", "1/8", "1/4", "1/2", "1/1", "2/1"};
const std::vector<const char*> kFourShapes = {"Sine", "Triangle", "Square", "Sample Hold"};
const std::vector<const char*> kSixShapes = {"Sine", "Triangle", "Square", "Saw Up", "Saw Down", "Random"};
// Flanger and phaser pair these rows by position with the icon list 0, 28, 30, 29, 31; a row moved
// here needs its icon moved in both.
const std::vector<const char*> kClassicSet = {"Classic", "Fibonacci", "Pi", "Phi", "Tesla"};

IVStyle HeaderButtonStyle() {
  // Starts from the library's default style and replaces the parts the header needs. Face, frame
  // and text colours pass through the skin at the time of the call, the pressed colour does not,
  // and the returned style keeps the colours it was built with.
  IVStyle s = DEFAULT_STYLE.WithDrawShadows(false).WithRoundness(0.28f).WithFrameThickness(1.1f);
  s.colorSpec.SetColor(kFG, vxskin::through(vxskin::kGroupButton, IColor(255, 30, 28, 34)));
  s.colorSpec.SetColor(kPR, IColor(255, 70, 54, 110));
  s.colorSpec.SetColor(kFR, vxskin::through(vxskin::kGroupFrame, IColor(255, 110, 105, 120)));
  s.labelText = IText(11.0f, vxskin::through(vxskin::kGroupText, IColor(255, 225, 225, 235)), "Roboto-Regular");
  s.valueText = s.labelText;
  return s;
}

// Every parameter a control of the rack writes, sorted once each.
std::vector<int> SaveList(const VXFXRack& rack) {
  std::vector<int> out;
  for (int i = 0; i < rack.NChildren(); ++i) {
    IControl* c = rack.GetChild(i);
    // A control can bind several parameters, one per value; a negative index is a value with none.
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) >= 0) out.push_back(c->GetParamIdx(v));
    if (auto* m = dynamic_cast<VXMultiCheck*>(c)) m->collectParamIds(out);
  }
  // Listed whether or not a control binds them; those already found, such as IR Mix at 479, become
  // duplicates and drop out below.
  out.insert(out.end(), {1276, 1278, 1280, 465, 464, 479, 1290});
  // The equalizer's bands are edited on its curve display, which binds no
  // parameter: without them a preset would lose every band but the first's
  // type, slope and channel.
  for (int p = 589; p <= 648; ++p) out.push_back(p);
  // std::unique removes equal neighbours alone, so the numbers have to be sorted first. The range
  // added above covers eight bands of seven parameters, 589 to 644, and the four card-wide
  // settings from 645 to 648.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

} // namespace

// The rack's children are walked at the time of the call, so parked controls count too and the
// list has to be asked for after the build.
std::vector<int> fxPresetParams(const VXFXRack& rack) { return SaveList(rack); }

// ---- reverb and delay ------------------------------------------------------------------------------------

void buildTimeCards(Builder& b) {
  Corvalith* plug = &b.plug;
  b.Card(5, "REVERB", IColor(255, 100, 180, 255), 3);
  b.Knob(13, "Mix");
  b.Knob(184, "Size");
  b.Knob(185, "Damping");
  b.Knob(186, "Pre Delay");
  b.Knob(187, "Width");
  b.Knob(246, "Shimmer");
  // The delay's hold at 448 runs the same rule after a pick, and the granular density knob runs it
  // when a drag starts.
  b.Drop(447, {"Off", "Hold"}, 10.0f, {}, b.Rule(applyFreezeHoldDim));
  b.Knob(450, "Mod Depth");
  b.Drop(655, {"Custom", "Plate", "Hall", "Room", "Spring"}, 9.0f);
  const char* const adv[] = {"Low Decay", "Mid Gain", "High Decay", "Low Cut", "High Cut", "Tilt", "Ducking", "Duck Threshold"};
  // The captions follow the parameters from 656, Low Decay, to 663, Duck Threshold; a caption
  // moved alone would name the wrong knob.
  for (int i = 0; i < 8; ++i) b.Knob(656 + i, adv[i]);
  b.Drop(664, {"Forward", "Reverse"}, 9.0f);
  // The display's parameters are size, damping, pre-delay and mix, in that order, the same ones
  // the knobs above write.
  b.Add(new VXReverbMini(IRECT(), {184, 185, 186, 13}, IColor(255, 100, 180, 255)));
  b.Knob(457, "Damp Low");
  b.Knob(1124, "Diffusion");
  b.Knob(1125, "Gate Threshold");
  b.Knob(466, "Gate");
  b.Knob(467, "Gate Time");
  b.Knob(1291, "Room");
  b.Knob(1292, "Mod Rate");
  // The impulse response's buttons look as the sampler page's, which loads them too.
  const IVStyle btn = vxSmpBtnStyle();
  b.Add(new VXActionBtn(IRECT(), [plug](IControl* c) {
    SplashClickActionFunc(c);
    IGraphics* g = c->GetUI();
    if (!g) return;
    // The name starts empty and stays so when the dialog is cancelled, which the test before
    // loading relies on.
    std::string file, dir = vxprefs::dirGet_("samplerIRs");
    g->PromptForFile(file, dir, EFileAction::Open, "wav", "Load Impulse Response");
    if (!file.empty()) vxface::loadReverbIrAsync(*plug, file);
  }, "Load IR", btn));
  b.Add(new VXActionBtn(IRECT(), [plug](IControl* c) {
    SplashClickActionFunc(c);
    vxface::clearReverbIr(*plug);
    // With the response gone, IR Mix goes to plain 0 as well. It is set from this button and not
    // from its knob, hence the redraw of all controls.
    vxSendPlain(*c, 479, 0.0);
    if (IGraphics* g = c->GetUI()) g->SetAllControlsDirty();
  }, "Clear", btn));
  b.Knob(479, "IR Mix");
  b.Drop(1126, {"Hadamard", "Householder"}, 9.0f);
  b.Knob(464, "Shim Pitch");
  b.Drop(352, {"Gardner", "Fibonacci", "Pi", "Phi", "Tesla", "Primes", "Cymatic", "Cathedral", "Garage", "Bathroom"}, 10.0f,
         {0, 28, 30, 29, 31, 0, 0, 0, 0, 0});

  b.Card(4, "DELAY", IColor(255, 140, 220, 180), 3);
  b.Knob(14, "Mix");
  b.Knob(188, "Time");
  b.Knob(189, "Feedback");
  b.Knob(190, "Damping");
  // The rows go by parameter step, not by length: 1/16 is index 6, after Pi, and the triplet and
  // dotted values close the list at 10 to 13.
  b.DropAll(191, {"Off", "1/8", "1/4", "1/2", "1/1", "Pi", "1/16", "1/32", "2/1", "4/1", "1/8T", "1/4T", "1/8D", "1/4D"},
            11.0f, 5);
  b.Drop(192, {"Stereo", "Ping Pong"}, 11.0f);
  b.DropAll(241, {"Low Pass", "High Pass", "Band Pass"}, 10.0f, 1);
  b.Drop(448, {"Off", "Hold"}, 10.0f, {}, b.Rule(applyFreezeHoldDim));
  b.Knob(449, "Flutter");
  const char* const dadv[] = {"Diffusion", "Cross Feedback", "Haas", "Ducking"};
  for (int i = 0; i < 4; ++i) b.Knob(684 + i, dadv[i]);
  b.Drop(688, {"Forward", "Reverse"}, 9.0f);
  b.Add(new VXDelayMini(IRECT(), {188, 189, 14, 192}, IColor(255, 140, 220, 180)));
  b.Drop(266, {"Link", "1/2 L", "2/3 L", "3/2 L", "Phi L", "1/Pi L", "Free"}, 10.0f);
  b.Knob(265, "Time R");
  b.Knob(477, "Phi Mod");
  b.Knob(478, "Fib Lattice");
  // The icons stand in this list's own row order, Phi, Pi, Steps, Tesla, so they differ from the
  // order used with kClassicSet.
  b.Drop(350, {"Free", "Phi", "Pi", "Steps", "Tesla"}, 10.0f, {0, 29, 30, 28, 31});
  b.Knob(351, "Drive");
}

// ---- chorus, flanger, phaser with rotary ---------------------------------------------------------------

void buildModulationCards(Builder& b) {
  b.Card(3, "CHORUS", IColor(255, 100, 230, 180), 3);
  b.Knob(101, "Rate");
  b.Knob(102, "Depth");
  b.Knob(103, "Mix");
  b.Knob(195, "Voices");
  b.Knob(196, "Spread");
  b.Knob(442, "BBD");
  b.Knob(443, "Offset");
  b.Drop(451, {"Manual", "Vintage I", "Vintage II", "Spatial", "Ensemble"}, 10.0f, {}, b.Rule(applyChorusDim));
  b.Add(new VXChorusMini(IRECT(), {101, 102, 103, 195}, IColor(255, 100, 230, 180)));
  b.Knob(706, "Through Zero");
  b.Knob(708, "Width");
  b.Knob(709, "Wow");
  b.Knob(710, "Flutter");
  b.Knob(711, "Tone");
  b.Drop(707, kFourShapes, 9.0f);
  b.Knob(1127, "Feedback");
  b.Knob(1283, "Delay");
  b.Knob(1123, "Brilliance");
  // The same rule runs after a sync pick on the flanger, phaser and tremolo cards; it is handed
  // the whole page, not the card that was changed.
  b.Drop(263, kSyncItems, 10.0f, {}, b.Rule(applySyncRateDim));
  b.Drop(353, {"Linear", "Fibonacci", "Phi", "Pi"}, 10.0f, {0, 28, 29, 30});

  b.Card(7, "FLANGER", IColor(255, 180, 200, 255), 3);
  b.Knob(104, "Rate");
  b.Knob(105, "Depth");
  b.Knob(106, "Feedback");
  b.Knob(107, "Mix");
  b.Drop(444, {"Classic", "Thru Zero"}, 10.0f);
  b.Knob(445, "Phase");
  b.Add(new VXFlangerMini(IRECT(), {104, 105, 106, 107}, IColor(255, 180, 200, 255)));
  b.Knob(1128, "Barber Pole");
  b.Knob(1282, "Center");
  b.Drop(264, kSyncItems, 10.0f, {}, b.Rule(applySyncRateDim));
  // Drop returns the control it has added, so the prefix can be set afterwards. It says what the
  // two bare shape names belong to.
  b.Drop(1290, {"Sine", "Tri"}, 10.0f)->prefixText = "LFO";
  b.Drop(356, kClassicSet, 10.0f, {0, 28, 30, 29, 31});

  b.Card(8, "PHASER / ROTARY", IColor(255, 200, 120, 255), 1);
  b.Knob(108, "Rate");
  b.Knob(109, "Depth");
  b.Knob(110, "Feedback");
  b.Knob(111, "Mix");
  b.DropAll(197, {"2", "4", "6", "8", "12", "24"}, 11.0f, 6);
  b.Knob(446, "Stereo Phase");
  b.Knob(456, "3D");
  b.Add(new VXPhaserMini(IRECT(), {108, 109, 110, 111}, IColor(255, 200, 120, 255)));
  b.Knob(703, "Drive");
  b.Knob(704, "Manual");
  b.Knob(705, "Wet Pan");
  b.Knob(728, "High Pass");
  b.Knob(729, "Mid Side");
  b.Drop(701, kFourShapes, 9.0f);
  b.Drop(702, kSyncItems, 9.0f, {}, b.Rule(applySyncRateDim));
  b.Knob(1281, "Center");
  b.Drop(357, kClassicSet, 10.0f, {0, 28, 30, 29, 31});
  // The rotary lives in the phaser's card and gets no Card call of its own. Its heading and its
  // display are given no parameter to be found by, so they carry tags.
  b.Text("ROTARY", 11.0f, IColor(255, 200, 120, 255), "Roboto-Bold", kTagRotaryLabel);
  b.Knob(1452, "Mix");
  b.Knob(1453, "Lo / Mid");
  b.Knob(1454, "Mid / Hi");
  b.Knob(1455, "Width");
  b.Knob(1456, "Doppler");
  b.Add(new VXRotaryMini(IRECT(), IColor(255, 200, 120, 255)), kTagRotaryMini);
  const char* const bandName[3] = {"Lo", "Mid", "Hi"};
  static const char* const kBandCaps[3][4] = {{"Lo Rate", "Lo Depth", "Lo Delay", "Lo Level"},
                                              {"Mid Rate", "Mid Depth", "Mid Delay", "Mid Level"},
                                              {"Hi Rate", "Hi Depth", "Hi Delay", "Hi Level"}};
  for (int band = 0; band < 3; ++band) {
    // The parameters run by quantity and then by band, while the knobs are made band by band. Mid
    // Delay, with k = 2 and band = 1, is 1460 + 6 + 1 = 1467.
    for (int k = 0; k < 4; ++k) b.Knob(1460 + 3 * k + band, kBandCaps[band][k]);
    // The shapes are 1457 to 1459. The prefix names the band, since the three drop-downs list the
    // same six shapes.
    b.Drop(1457 + band, kSixShapes, 9.0f)->prefixText = bandName[band];
  }
}

// ---- bitcrusher, ring modulator, granular ----------------------------------------------------------------

void buildLofiAndGranular(Builder& b) {
  b.Card(10, "BITCRUSHER", IColor(255, 255, 110, 140), 2);
  b.Knob(247, "Downsample");
  b.Knob(248, "Crush");
  b.Knob(249, "Mix");
  b.Add(new VXBitcrushPreview(IRECT(), {247, 248, 358}, IColor(255, 255, 110, 140)));
  b.Drop(358, {"Free", "Fibonacci Bits", "Pi Rate", "Phi Mix"}, 10.0f, {0, 28, 30, 29});
  const char* const cadv[] = {"Drive", "Dither", "Filter"};
  for (int i = 0; i < 3; ++i) b.Knob(689 + i, cadv[i]);
  b.Knob(693, "Tilt");
  b.Knob(694, "Stereo");
  b.Knob(695, "DC Offset");
  b.Knob(725, "Asymmetry");
  b.Knob(727, "Noise Shape");
  b.Drop(692, {"Low Pass", "High Pass"}, 9.0f);
  b.Drop(724, {"Hold", "Linear"}, 9.0f);
  b.Drop(726, {"Anti Alias Off", "Anti Alias On"}, 9.0f);

  b.Card(11, "RING MOD", IColor(255, 180, 255, 130), 3);
  b.Knob(250, "Frequency");
  b.Knob(251, "Mix");
  b.Add(new VXRingModPreview(IRECT(), {250, 251, 696, 697}, IColor(255, 180, 255, 130)));
  // Both this pick and the mode's at 697 run applyRingModDim, so the card is settled whichever of
  // them is changed last.
  b.Drop(355, {"Free", "+Phi", "+Pi", "Fibonacci", "Tesla 369", "Tesla Track"}, 10.0f, {0, 29, 30, 28, 31, 31},
         b.Rule(applyRingModDim));
  b.Knob(698, "High Pass");
  b.Knob(699, "Stereo 90");
  b.Knob(700, "Envelope");
  b.Knob(730, "Sub");
  b.Knob(731, "Bell");
  b.Drop(696, {"Sine", "Triangle", "Square", "Saw"}, 9.0f);
  b.Drop(697, {"Ring", "Shift Up", "Shift Down"}, 9.0f, {}, b.Rule(applyRingModDim));

  b.Card(12, "GRANULAR", IColor(255, 80, 220, 255), 2);
  VXFXRack* page = &b.rack;
  b.Drop(235, {"Record", "Freeze"}, 9.0f);
  VXGLKnob3DShader* density = b.Knob(228, "Density");
  // The rule runs when a drag on the knob starts, not after a pick. The closure takes the page's
  // address, because the Builder reference b is of no use once the build has ended.
  density->onDragStart = [page] { applyFreezeHoldDim(page); };
  const char* const gk[] = {"Size", "Pitch", "Spread", "Position", "Jitter", "Mix"};
  for (int i = 0; i < 6; ++i) b.Knob(229 + i, gk[i]);
  // Mix at 234 comes first in the display's list, then density at 228 and the rest in ascending
  // order. The display tells the parameters apart by position, so the list must not be sorted.
  b.Add(new VXGranularDisplay(IRECT(), {234, 228, 229, 230, 231, 232, 233}, IColor(255, 80, 220, 255)));
  b.Knob(713, "Reverse");
  b.Knob(714, "Stretch");
  b.Knob(715, "Width Rate");
  b.Knob(716, "Width Depth");
  b.Knob(717, "Low Pass");
  b.Knob(719, "Spray");
  b.Knob(732, "Scrub");
  b.Knob(733, "Shimmer");
  b.Drop(712, {"Off", "Chromatic", "Major", "Minor", "Penta Major", "Penta Minor", "Whole Tone", "Fibonacci", "Octaves",
               "Tesla", "Pi", "Phi"},
         9.0f);
  b.Drop(718, {"Even", "Fibonacci", "Phi", "Pi"}, 9.0f);
  b.Knob(1117, "Texture");
  b.Drop(237, {"Hann", "Gauss", "Rectangle", "Tukey", "Triangle"}, 9.0f);
}

// ---- transient shaper, auto-wah, gate, filter, tremolo --------------------------------------------------

void buildSimpleCards(Builder& b) {
  Corvalith* plug = &b.plug;
  // The last three numbers tag the panel, title and icon, so these parts can be looked up by tag;
  // the reverb and delay cards leave them at -1.
  b.Card(15, "TRANSIENT SHAPER", IColor(255, 255, 190, 90), 4, 56, 57, 67);
  const char* const tk[] = {"Mix", "Attack", "Sustain", "Speed", "Output"};
  // Five knobs from 1129 to 1133 in caption order; 1134, the next number, is the stereo link and
  // needs a drop-down.
  for (int i = 0; i < 5; ++i) b.Knob(1129 + i, tk[i]);
  b.Drop(1134, {"Stereo Link", "Dual Mono"}, 9.0f);

  b.Card(16, "AUTO WAH", IColor(255, 120, 255, 190), 5, 58, 59, 68);
  const char* const wk[] = {"Mix", "Sensitivity", "Frequency", "Resonance", "Attack", "Release"};
  for (int i = 0; i < 6; ++i) b.Knob(1135 + i, wk[i]);
  b.Drop(1141, {"Low Pass", "Band Pass", "High Pass"}, 9.0f);
  b.Drop(1142, {"Up", "Down"}, 9.0f);
  b.Drop(1143, {"Free", "Phi", "Fibonacci", "Tesla 369"}, 9.0f);

  b.Card(17, "GATE", IColor(255, 255, 120, 120), 4, 60, 61, 69);
  const char* const gk[] = {"Mix", "Threshold", "Range", "Attack", "Hold", "Release", "SC High Pass"};
  for (int i = 0; i < 7; ++i) b.Knob(1144 + i, gk[i]);
  b.Drop(1151, {"Peak", "RMS"}, 9.0f);
  // The meter binds no parameter, so it carries a tag; its reading is fetched through playView at
  // each call.
  b.Add(new VXGRMeter(IRECT(), [plug] { return vxface::playView(*plug).gateReductionDb(); }, "GR"), kTagGateMeter);

  b.Card(18, "FILTER", IColor(255, 120, 200, 255), 5, 122, 123, 124);
  b.Knob(1204, "Mix");
  b.Knob(1206, "Cutoff");
  b.Knob(1207, "Resonance");
  b.Knob(1208, "Drive");
  b.Drop(1205, {"Low Pass", "High Pass", "Band Pass", "Notch"}, 9.0f);

  // The frame and controls of slot 9 are made here, its routing button in buildHeader.
  b.Card(9, "TREM / VIB / AUTO-PAN", IColor(255, 255, 170, 230), 3, 154, 155, 156);
  b.Knob(1398, "Mix");
  b.Knob(1399, "Rate");
  b.Knob(1401, "Depth");
  b.Knob(1403, "Stereo");
  b.Drop(1402, kSixShapes, 9.0f);
  b.Drop(1400, kSyncItems, 9.0f, {}, b.Rule(applySyncRateDim))->prefixText = "Sync";
  b.Drop(1404, {"Free Run", "Retrigger"}, 9.0f);
  b.Knob(1434, "Vibrato");
}

// ---- master card ----------------------------------------------------------------------------------------

void buildMaster(Builder& b) {
  Corvalith* plug = &b.plug;
  b.Card(kMasterCard, "MASTER \u2014 LIMITER + STEREO", IColor(255, 235, 210, 120), 6, 62, 63, 70);
  const char* const mk[] = {"Limiter Mix", "Ceiling", "Release", "Lookahead", "Stereo Mix", "Width", "Mid Gain"};
  // The numbers jump after the fourth caption: i = 3, Lookahead, is 462, and i = 4, Stereo Mix, is
  // 468 + 4 = 472. The run ends at 474, Mid Gain; 475 and 476 are written out below, in swapped
  // order.
  for (int i = 0; i < 7; ++i) b.Knob(i < 4 ? 459 + i : 468 + i, mk[i]);
  b.Knob(476, "Balance");
  b.Knob(475, "Bass Mono");
  b.Knob(2, "Master Vol");
  // The meter, like the header's peak meter, takes what the audio thread
  // accumulated since its own last take.
  b.Add(new VXMasterMeter(IRECT(), [plug] { return vxface::takeMasterMeter(*plug); }), kTagMasterMeter);
}

// The header's MASTER fader and peak meter. They sit inside the chain
// strip's rectangle, so they come after it: made before, the strip's panel
// was painted over them and took their presses and wheel.
static void buildHeaderLevel(Builder& b) {
  Corvalith* plug = &b.plug;
  auto* fader = b.Add(new VXLevelFader(IRECT(), kParamVolume, "MASTER"));
  VXFXRack* rack = &b.rack;
  // The wheel over the fader scrolls the page instead of moving the level. A positive d lowers the
  // scroll offset by one button step per unit, so the page moves back toward its top.
  fader->wheelHandler = [rack](float d) { rack->ScrollTo(rack->scroll - VXFXRack::kButtonStep * d); };
  b.Add(new VXHPeakMeter(IRECT(), [plug](float& l, float& r) { vxface::takeMiniMeter(*plug, l, r); }));
}

// ---- blocks built but never shown ---------------------------------------------------------------------

void buildHiddenBlocks(Builder& b) {
  // The control is already in the rack when the body runs, as the argument is evaluated first, so
  // its index is the child count less one. A call has to wrap its own Add: another control added
  // in between would be recorded instead.
  const auto park = [&b](IControl* c) {
    b.rack.refs.parked.push_back(b.Next() - 1);
    return c;
  };
  // Parked controls keep their bindings, so fxPresetParams still finds their parameters.
  park(b.Add(new VXPanel(IRECT(), VXStyle::cPanel, VXStyle::cPanelBord, 9.0f, 2.0f, "")));
  park(b.Text("SIGNATURE & BYPASS", 13.0f, VXStyle::cGold));
  // The retired per-effect bypass switches do nothing now, but an FX preset
  // still carries their values, as older files do.
  for (int p : {362, 363, 364, 365, 366, 367, 369, 370, 372, 373}) park(b.Drop(p, {"On", "Bypass"}, 9.0f));
  park(b.Add(new VXPanel(IRECT(), VXStyle::cPanel, VXStyle::cPanelBord, 9.0f, 2.0f, "")));
  park(b.Text("SPEC WARP MATRIX", 13.0f, IColor(255, 220, 160, 100)));
  // The (off) rows hold the other names at their indexes: Skew 2, Sync 3, Bend 4. Dropping the one
  // at index 1 would move all three.
  const std::vector<const char*> warp = {"Off", "(off)", "Skew", "Sync", "Bend", "(off)", "(off)", "(off)"};
  const char* const amt[3] = {"W1 Amt", "W2 Amt", "W3 Amt"};
  for (int i = 0; i < 3; ++i) {
    // Mode and amount alternate in the numbering: i = 1 gives 413 for the mode and 414 for the
    // amount.
    park(b.Drop(411 + 2 * i, warp, 10.0f));
    park(b.Knob(412 + 2 * i, amt[i]));
  }
  park(b.Add(new VXPanel(IRECT(), VXStyle::cPanel, VXStyle::cPanelBord, 9.0f, 2.0f, "")));
  park(b.Text("TRIPLE FILTER", 13.0f, IColor(255, 100, 200, 220)));
  // The voice filters, edited on the VOICE page: bound here, they travel
  // with an FX preset whole, cutoff with model.
  static constexpr int kFilterKnobs[3][3] = {{22, 23, 238}, {304, 305, 306}, {333, 334, 335}};
  // The filters' numbers follow no common step, so tables replace the arithmetic used elsewhere.
  // The index is the filter, counted from 0: entry 1 has model 322, type 307 and slope 323.
  static constexpr int kModel[3] = {177, 322, 337}, kType[3] = {24, 307, 336}, kSlope[3] = {311, 323, 338};
  static const char* const kFilterCaps[3][3] = {
      {"F1 Cut", "F1 Res", "F1 Drv"}, {"F2 Cut", "F2 Res", "F2 Drv"}, {"F3 Cut", "F3 Res", "F3 Drv"}};
  for (int f = 0; f < 3; ++f) {
    for (int k = 0; k < 3; ++k) park(b.Knob(kFilterKnobs[f][k], kFilterCaps[f][k]));
    park(b.DropAll(kModel[f], vxvoice::filterModelItems(), 10.0f, 1));
  }
  const auto typeAndSlope = [&](int f) {
    park(b.Drop(kType[f], vxvoice::filterTypeItems(), 10.0f, vxvoice::filterTypeIcons()));
    park(b.Drop(kSlope[f], vxvoice::filterSlopeItems(), 10.0f, vxvoice::filterSlopeIcons()));
  };
  typeAndSlope(0);
  park(b.Knob(178, "KeyTrk"));
  park(b.Knob(25, "Env Amt"));
  park(b.Knob(26, "Env Dec"));
  typeAndSlope(1);
  typeAndSlope(2);
  park(b.Add(new VXPanel(IRECT(), VXStyle::cPanel, VXStyle::cPanelBord, 9.0f, 2.0f, "")));
  park(b.Text("SAMPLER", 13.0f, IColor(255, 100, 220, 160)));
  park(b.Add(new VXGridSwitch(IRECT(), 292, {"Off", "On"}, 2, 1, 11.0f)));
  park(b.Add(new VXGridSwitch(IRECT(), 297, {"Off", "Fwd", "PP"}, 3, 1, 11.0f)));
  const char* const sk[] = {"Level", "Root", "Start", "End"};
  // These are 293 to 296. The loop switch at 297 splits the sampler's run, which goes on with 298
  // to 302 below.
  for (int i = 0; i < 4; ++i) park(b.Knob(293 + i, sk[i]));
  const char* const sk2[] = {"LpSt", "LpEn", "Pan", "Pitch", "Fine"};
  for (int i = 0; i < 5; ++i) park(b.Knob(298 + i, sk2[i]));
  park(b.Drop(227, {"Off", "On"}, 9.0f));
  park(b.Knob(452, "Jitter"));
  park(b.Add(new VXSignalChain(IRECT(), false)));
}

// ---- header -------------------------------------------------------------------------------------------

void buildHeader(Builder& b) {
  Corvalith* plug = &b.plug;
  // The arpeggiator's card comes first, so that its routing button, made in
  // the loop below, lies over its panel.
  b.Card(kArpCard, "ARPEGGIATOR", VXStyle::cGold, 2);
  // One routing button per table row. The tag and the choices come from the row itself, so a slot
  // added to the table gets its button here.
  for (const VXFxBindSlotDef& def : kVXFxBindSlots) {
    if (def.slot == 9) {
      // The tremolo card's routing button, created with its card's block.
      auto* m = b.Add(new VXMultiCheck(IRECT(), vxFxBindRows(def)), def.tag);
      m->button = true;
      m->label = "OSC";
      m->SetTooltip("Route sources into this effect: OSC 1, OSC 2, OSC 3, Sampler, Mini Sampler, or Master (whole mix)");
      continue;
    }
    auto* m = b.Add(new VXMultiCheck(IRECT(), vxFxBindRows(def)), def.tag);
    m->button = true;
    m->label = "OSC";
    // A negative slot marks the arpeggiator's row, whose sources go without the mini sampler and
    // the master.
    m->SetTooltip(def.slot < 0 ? "Route sources into the arpeggiator: OSC 1, OSC 2, OSC 3, Sampler"
                               : "Route sources into this effect: OSC 1, OSC 2, OSC 3, Sampler, Mini Sampler, or Master (whole mix)");
  }
  b.Add(new VXSignalChain(IRECT(), true), kTagChainStrip);
  buildHeaderLevel(b);
  b.Add(new VXFxAddButton(IRECT()), kTagAddFx);
  b.Add(new VXFxArpButton(IRECT()), kTagArpButton);
  b.Add(new VXRoutingRail(IRECT()));
  const IVStyle style = HeaderButtonStyle();
  VXFXRack* rack = &b.rack;
  b.Add(new IVButtonControl(IRECT(), [plug, rack](IControl* c) {
    SplashClickActionFunc(c);
    IGraphics* g = c->GetUI();
    if (!g) return;
    // A suggested file name for the dialog, which puts the chosen file in its place; an empty
    // result means that it was cancelled.
    std::string file = "FxPreset.vxfxp", dir = vxprefs::dirGet_("fxpresets");
    g->PromptForFile(file, dir, EFileAction::Save, "vxfxp", "Save FX Preset");
    if (file.empty()) return;
    std::string why;
    // The parameter list is gathered from the page at this moment, so it matches the controls then
    // in the rack. The box appears on failure alone and is given the reason from why.
    if (!vxface::saveFxPresetFile(*plug, file.c_str(), fxPresetParams(*rack), &why))
      g->ShowMessageBox(vxui::saveFailedText("Unable to save.", why).c_str(), "Corvalith", kMB_OK);
  }, "SAVE FX", style), kTagSaveFx);
  b.Add(new IVButtonControl(IRECT(), [plug, rack](IControl* c) {
    SplashClickActionFunc(c);
    IGraphics* g = c->GetUI();
    if (!g) return;
    std::string file, dir = vxprefs::dirGet_("fxpresets");
    g->PromptForFile(file, dir, EFileAction::Open, "vxfxp", "Load FX Preset");
    if (file.empty()) return;
    std::string why;
    if (vxface::loadFxPresetFile(*plug, file.c_str(), &why)) {
      // Loaded values place nothing by themselves, so the page is laid out anew in its present
      // rectangle; an empty rack has nothing to place.
      if (rack->NChildren() > 0) relayoutFxPage(rack, rack->GetRECT());
    } else {
      g->ShowMessageBox(vxui::loadFailedText(why, "Unable to load: corrupted file.").c_str(), "Corvalith", kMB_OK);
    }
  }, "LOAD FX", style), kTagLoadFx);
  b.Add(new VXPanelFrames(IRECT()));
  auto* all = b.Add(new VXPowerPill(IRECT(), kParamFxAllOn, "ALL FX ON", "ALL FX OFF", VXStyle::glPillOn), kTagAllFx);
  // As on the equalizer's band pills, two quick clicks switch twice.
  all->SetDblAsSingleClick(true);
  b.Add(new VXFxEmptyState(), kTagEmptyState);
  // Comes last, so the section's controls follow the card frame made at the top of this function
  // and draw over its panel.
  buildArpSection(b);
}

// ---- onset sliders --------------------------------------------------------------------------------------

void buildOnsetSliders(Builder& b) {
  static const char* const kOnLbl[3] = {"Onset", "Attack", "Curve"};
  // These are the nine slots for which onsetFirst has a case. A slot added here without one would
  // get -1, and its three sliders would be bound to -1, 0 and 1.
  for (int slot : {3, 4, 5, 7, 8, 9, 10, 11, 12}) {
    const int first = onsetFirst(slot);
    for (int k = 0; k < 3; ++k) {
      // The labels go with three successive parameters: slot 9 binds 1412 as Onset, 1413 as Attack
      // and 1414 as Curve.
      auto* s = b.Add(new VXGLSlider(IRECT(), first + k, kOnLbl[k], VXD::accentMain, EDirection::Horizontal));
      s->compact = true;
    }
  }
}

} // namespace vxfx
