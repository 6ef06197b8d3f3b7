// The build callback's helpers and its first sections: cards, section
// labels, oscillator panels, envelope and LFO panels.
#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/voice/VoiceRules.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/widgets/VXIcons.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXTabStrip.h"
#include "ui/wtedit/OscPreview.h"
#include "ui/wtedit/VXWaveDisplay.h"
#include "engine/core/EngineParamIds.h"

using namespace iplug::igraphics;

namespace vxvoice {

namespace {

constexpr float kCardRadius = 9.0f;
constexpr float kCardFrame = 2.0f;
constexpr float kHeaderSize = 13.0f;
// Applied when the Pitch knobs are built, so a wider pitch range gets a longer drag rather than a
// coarser one.
constexpr float kPitchPxPerSemitone = 6.0f;

// Oscillator tables: wave, level, pitch, fine, unison, phase, position, 3-D view, on.
constexpr const auto& kWave = vxnode::pid::kOscWave;
constexpr int kLevel[3] = {66, 61, 68};
constexpr int kPitch[3] = {275, 62, 69};
constexpr int kFine[3] = {276, 63, 70};
constexpr int kUnison[3] = {37, 64, 71};
constexpr int kPhase[3] = {59, 65, 72};
constexpr int kPos[3] = {211, 212, 213};

} // namespace

// ---- helpers ---------------------------------------------------------------------------------------

VXGLKnob3DShader* Builder::Knob(int param, const char* caption, bool hidden, int tag) {
  // The control starts with an empty rectangle, like the others built here, so its size and place
  // have to come from layout. A hidden knob is still a child and takes an index just as a shown
  // one does.
  auto* k = new VXGLKnob3DShader(IRECT(), param, caption);
  return hidden ? Hidden(k, tag) : Add(k, tag);
}

VXDropdownPilot* Builder::Drop(int param, std::vector<const char*> items, float labelSize, std::vector<int> icons,
                               bool hidden, int tag) {
  auto* d = new VXDropdownPilot(IRECT(), param, std::move(items), labelSize);
  if (!icons.empty()) d->icons = IconsOf(std::move(icons));
  return hidden ? Hidden(d, tag) : Add(d, tag);
}

VXPowerPill* Builder::Pill(int param, const char* text, bool hidden, int tag) {
  auto* p = new VXPowerPill(IRECT(), param, text, text, VXStyle::glPillOn);
  return hidden ? Hidden(p, tag) : Add(p, tag);
}

IPanelControl* Builder::Clear(bool hidden) {
  // Paints nothing but still takes a child index, so adding or removing one shifts the number of
  // each later child.
  auto* p = new IPanelControl(IRECT(), IPattern(COLOR_TRANSPARENT), false);
  return hidden ? Hidden(p) : Add(p);
}

VXPanel* Builder::Card(const char* caption, const IColor& captionColor) {
  auto* c = new VXPanel(IRECT(), VXStyle::cPanel, VXStyle::cPanelBord, kCardRadius, kCardFrame, caption);
  c->captionColor = captionColor;
  // The page's frame painter draws the card frames over the cards' contents.
  c->frameElsewhere = true;
  return Add(c);
}

ITextControl* Builder::Text(const char* text, float size, const IColor& color, EAlign align) {
  return Add(new ITextControl(IRECT(), text, IText(size, color, kDefaultFontID, align, EVAlign::Middle), DEFAULT_BGCOLOR));
}

VXDropdownList::IconPainter IconsOf(std::vector<int> kinds) {
  // The painter owns its copy of the list because it runs long after the caller's vector is gone.
  // A row outside the list, or a kind of 0 or less, draws nothing: with {19, 14}, row 1 draws icon
  // 14 and row 2 stays bare.
  return [kinds = std::move(kinds)](IGraphics& g, const IRECT& r, bool selected, int row) {
    if (row >= 0 && row < static_cast<int>(kinds.size()) && kinds[static_cast<std::size_t>(row)] > 0)
      vxpopupicon::draw(g, kinds[static_cast<std::size_t>(row)], r, selected);
  };
}

VXDropdownList::IconPainter DefaultIcon(int kind) {
  return [kind](IGraphics& g, const IRECT& r, bool selected, int) { vxpopupicon::draw(g, kind, r, selected); };
}

IVStyle PresetButtonStyle(float textSize, const IColor& pressed) {
  IVStyle s = DEFAULT_STYLE;
  s.drawShadows = false;
  s.roundness = 0.28f;
  s.frameThickness = 1.1f;
  s.colorSpec.SetColor(kBG, COLOR_TRANSPARENT);
  s.colorSpec.SetColor(kFG, vxskin::through(vxskin::kGroupButton, IColor(255, 30, 28, 34)));
  s.colorSpec.SetColor(kPR, pressed);
  s.colorSpec.SetColor(kFR, vxskin::through(vxskin::kGroupFrame, IColor(255, 110, 105, 120)));
  s.colorSpec.SetColor(kHL, vxskin::through(vxskin::kGroupButton, IColor(255, 55, 50, 62)));
  s.colorSpec.SetColor(kX1, pressed);
  const IText t(textSize, vxskin::litText(IColor(255, 225, 225, 235)), kDefaultFontID, EAlign::Center, EVAlign::Middle);
  s.labelText = s.valueText = t;
  return s;
}

// ---- cards, labels and oscillator panels (children 0-36) ---------------------------------------------

void buildFrameAndOscillators(Builder& b) {
  // Children are looked up again by number, so the order of adding must be kept: cards take 0-7,
  // labels 8-15, and each oscillator then adds seven children from 16 on. An extra control in here
  // would move the targets of later lookups, such as the wave displays and the envelope editors.
  for (int i = 0; i < 8; ++i) {
    b.Card();
    if (i < 3) b.Osc(i, kAllSubs);
    // A card carries the bits of two envelopes three tabs apart: i = 3 sets bits 0 and 3 (value 9,
    // for ENV 1 and ENV 4), i = 5 sets bits 2 and 5 (value 36, for ENV 3 and ENV 6).
    if (i >= 3 && i < 6) b.Last().env = static_cast<std::uint8_t>((1u << (i - 3)) | (1u << i));
  }
  const IColor labels[8] = {VXStyle::cBlue,  IColor(255, 255, 160, 40), IColor(255, 130, 200, 255),
                            VXStyle::cGreen, IColor(255, 220, 160, 60), IColor(255, 160, 60, 220),
                            VXStyle::cMagenta, IColor(255, 220, 100, 255)};
  const char* names[8] = {"OSC 1", "OSC 2", "OSC 3", "ENV 1", "ENV 2", "ENV 3", "LFO 1", "LFO 2"};
  for (int i = 0; i < 8; ++i) {
    b.Text(names[i], kHeaderSize, labels[i]);
    if (i >= 3 && i < 6) b.Last().env = static_cast<std::uint8_t>((1u << (i - 3)) | (1u << i));
  }
  // The callbacks below copy these two pointers instead of capturing the builder, which need not
  // live past the build. Both objects must outlive the controls.
  Corvalith* plug = &b.plug;
  VXVoiceTabPage* page = &b.page;
  const IColor waves[3] = {VXStyle::glOscWave1, VXStyle::glOscWave2, VXStyle::glOscWave3};
  for (int n = 0; n < 3; ++n) {
    b.Clear();
    b.Osc(n, kAllSubs);
    auto* wave = new VXWaveDisplay(IRECT(), kWave[n], waves[n], waves[n].WithAlpha(40), IColor(255, 10, 10, 10));
    wave->onLoadFile = [plug, wave](int o, const std::string& path) {
      wave->status = loadOneFile(*plug, o, path);
      // Passing false asks for a repaint that shows the new status without running the control's
      // action.
      wave->SetDirty(false);
    };
    wave->onLoadFiles = [plug, wave](int o, const std::vector<std::string>& paths) {
      wave->status = loadFiles(*plug, o, paths);
      wave->SetDirty(false);
    };
    wave->onConvertFile = [plug](int o, const std::string& path, int mode) { convertAudio(*plug, o, path, mode); };
    vxWireOscWave(*plug, *wave, n);
    // Leaves early on a number outside 0-2, on a page without a window and on a repeat of the
    // current tab. The new tab is stored before applyVoiceOscTab runs, so code that reads the
    // shared tab state from there already finds the new oscillator.
    wave->onSelectOsc = [page](int o) {
      IGraphics* g = page->GetUI();
      if (o < 0 || o > 2 || !g) return;
      VXVoiceTabs& tabs = vxVoiceTabsFor(g);
      if (tabs.osc == o) return;
      tabs.osc = o;
      applyVoiceOscTab(page, o);
      g->SetAllControlsDirty();
    };
    b.Add(wave);
    b.Knob(kLevel[n], "Level");
    b.Osc(n, 1u << kOscSubMain);
    VXGLKnob3DShader* pitch = b.Knob(kPitch[n], "Pitch");
    b.Osc(n, 1u << kOscSubMain);
    // A missing parameter leaves the knob's default gearing. Otherwise the range is multiplied in:
    // -48 to +48 semitones gives 6 * 96 = 576 pixels, and the floor of 1 keeps the result at 6 or
    // more for an empty range.
    if (const iplug::IParam* p = vxface::param(*plug, kPitch[n]))
      pitch->gearingPx = kPitchPxPerSemitone * std::max(1.0, p->GetMax() - p->GetMin());
    b.Knob(kFine[n], "Fine");
    b.Osc(n, 1u << kOscSubMain);
    b.Knob(kUnison[n], "Unison");
    b.Osc(n, 1u << kOscSubUnison);
    b.Knob(kPhase[n], "Phase");
    b.Osc(n, 1u << kOscSubShape);
  }
}

// ---- envelopes 1-3 and LFOs 1-4 (children 37-110) ----------------------------------------------------

namespace {

const std::vector<const char*> kLfoShapes{"Sine", "Saw", "Square", "Triangle", "S&H", "Custom", "Step", "Saw Dn", "Rnd LP"};
// Icon i belongs to shape name i, nine of each. An entry inserted in one list needs its partner at
// the same place in the other, or the rows after it draw the wrong icon.
const std::vector<int> kLfoShapeIcons{19, 14, 15, 13, 16, 65, 85, 86, 87};

} // namespace

void buildEnvelopesAndLfos(Builder& b) {
  // Parameter ids of one envelope, filled by position from the rows of kEnv, so swapping two
  // members would rewire the controls without a compile error. The ids follow no common step
  // (attack is 3, 77 and 84), hence a table and no formula.
  struct Env {
    int delay, attack, hold, decay, sustain, release, mix, atkPow, decPow, relPow, mode;
  };
  constexpr Env kEnv[3] = {{73, 3, 74, 4, 5, 6, 75, 90, 91, 92, 419},
                           {76, 77, 78, 79, 80, 81, 82, 93, 94, 95, 420},
                           {83, 84, 85, 86, 87, 88, 89, 96, 97, 98, 421}};
  constexpr int kSync[3] = {431, 432, 433};
  constexpr int kLoop[3] = {401, 403, 405};
  constexpr int kLoopAmt[3] = {425, 426, 427};
  for (int n = 0; n < 3; ++n) {
    const Env& e = kEnv[n];
    VXEnvEditor::Params p;
    p.delay = e.delay;
    p.attack = e.attack;
    p.hold = e.hold;
    p.decay = e.decay;
    p.sustain = e.sustain;
    p.release = e.release;
    p.atkPow = e.atkPow;
    p.decPow = e.decPow;
    p.relPow = e.relPow;
    p.mode = e.mode;
    // The editor goes in ahead of its ten knobs. Each envelope thus takes eleven children and the
    // editors land at 37, 48 and 59, the numbers the envelope Shapes button uses.
    auto* ed = b.Add(new VXEnvEditor(IRECT(), p));
    ed->syncParam = kSync[n];
    ed->loopParam = kLoop[n];
    ed->loopAmtParam = kLoopAmt[n];
    b.Env(n);
    const std::pair<int, const char*> knobs[] = {{e.delay, "Delay"}, {e.attack, "Attack"}, {e.hold, "Hold"},
                                                 {e.decay, "Decay"}, {e.sustain, "Sustain"}, {e.release, "Release"},
                                                 {e.mix, "Mix"},     {e.atkPow, "A.Pw"},     {e.decPow, "D.Pw"},
                                                 {e.relPow, "R.Pw"}};
    for (const auto& [param, caption] : knobs) {
      VXGLKnob3DShader* k = b.Knob(param, caption, param == e.mix);
      // Ties the time knobs to their envelope's sync setting. Sustain, Mix and the power knobs are
      // not among the ids handed to the test.
      if (isEnvTime(param, e.delay, e.attack, e.hold, e.decay, e.release)) k->tempoSyncParam = kSync[n];
      b.Env(n);
    }
  }
  // LFO 1-4 knobs, shape drop-downs and the side-chain and macro cards.
  b.Knob(28, "Rate");
  // Takes the zero-based LFO number and a slot with the same meaning for each LFO: 0 Rate, 1
  // Depth, 2 Dly, 3 Width, 8 shape. LFO 2 gets slots 2 and 3 right here, while LFO 1, 3 and 4 get
  // theirs from the kDelayWidth loop.
  b.Lfo(0, 0);
  b.Knob(29, "Depth");
  b.Lfo(0, 1);
  b.Knob(50, "Rate");
  b.Lfo(1, 0);
  b.Knob(51, "Depth");
  b.Lfo(1, 1);
  b.Knob(1002, "Dly");
  b.Lfo(1, 2);
  b.Knob(240, "Width");
  b.Lfo(1, 3);
  b.Card();
  b.Card();
  b.Text("LFO 3", 11.0f, IColor(255, 100, 220, 160));
  b.Text("LFO 4", 11.0f, IColor(255, 220, 130, 100));
  b.Knob(164, "Rate");
  b.Lfo(2, 0);
  b.Knob(165, "Depth");
  b.Lfo(2, 1);
  b.Knob(167, "Rate");
  b.Lfo(3, 0);
  b.Knob(168, "Depth");
  b.Lfo(3, 1);
  for (int i = 0; i < 4; ++i) {
    b.Drop(198 + i, kLfoShapes, 10.0f, kLfoShapeIcons);
    b.Lfo(i, 8);
  }
  for (int i = 0; i < 3; ++i) b.Clear();
  constexpr int kDelayWidth[3][2] = {{1001, 206}, {1003, 208}, {1004, 210}};
  constexpr int kLfoOf[3] = {0, 2, 3};
  for (int i = 0; i < 3; ++i) {
    b.Knob(kDelayWidth[i][0], "Dly");
    b.Lfo(kLfoOf[i], 2);
    b.Knob(kDelayWidth[i][1], "Width");
    b.Lfo(kLfoOf[i], 3);
  }
  // Wavetable-position sliders (97-99), dimmed while their wave cannot be scanned.
  std::array<VXGLSlider*, 3> sliders{};
  for (int n = 0; n < 3; ++n) {
    sliders[static_cast<std::size_t>(n)] = new VXGLSlider(IRECT(), kPos[n], "WT Pos", VXD::accentMain, EDirection::Vertical);
    // Start and end ids alternate: 1299 and 1300 for the first oscillator, 1301 and 1302 for the
    // second, 1303 and 1304 for the third.
    sliders[static_cast<std::size_t>(n)]->rangeStart = 1299 + 2 * n;
    sliders[static_cast<std::size_t>(n)]->rangeEnd = 1300 + 2 * n;
  }
  for (int n = 0; n < 3; ++n) {
    // Finds the wave displays at 17, 24 and 31: sixteen cards and labels and one clear panel come
    // before the first, and seven children separate them. If that order changes, the cast gives
    // null and the slider is left without its dimming, with no error raised.
    auto* wave = dynamic_cast<VXWaveDisplay*>(b.page.GetChild(17 + 7 * n));
    VXGLSlider* s = sliders[static_cast<std::size_t>(n)];
    if (wave) wave->onMorphState = [s](bool notMorphable) { s->SetDisabledX(notMorphable); };
  }
  for (VXGLSlider* s : sliders) b.Add(s);
  b.Clear(true);
  b.Clear(true);
  IGraphics* g = b.page.GetUI();
  // Address of the window's LFO tab number. The tab strip and the LFO displays are handed the same
  // integer, so they cannot disagree about the current tab.
  int* lfoTab = &sLfoTabFor(g);
  VXVoiceTabPage* page = &b.page;
  b.Add(new VXTabStrip(IRECT(), {"LFO 1", "LFO 2", "LFO 3", "LFO 4", "LFO 5", "LFO 6", "LFO 7", "LFO 8"}, lfoTab,
                       [page](int tab) { applyVoiceLfoTab(page, tab); }, {}, {1, 2, 9, 10, 52, 53, 54, 55}));
  Corvalith* plug = &b.plug;
  std::array<VXLFODisplay*, 4> displays{};
  constexpr int kRate[4] = {28, 50, 164, 167};
  constexpr int kDepth[4] = {29, 51, 165, 168};
  const char* names[4] = {"LFO 1", "LFO 2", "LFO 3", "LFO 4"};
  for (int n = 0; n < 4; ++n)
    displays[static_cast<std::size_t>(n)] = new VXLFODisplay(IRECT(), 198 + n, IColor(255, 120, 220, 255),
                                                            IColor(25, 100, 200, 255), names[n], n + 3, kRate[n], kDepth[n]);
  for (int n = 0; n < 4; ++n) configureLfoDisplay(*plug, *displays[static_cast<std::size_t>(n)], lfoTab, n);
  for (int n = 0; n < 4; ++n) {
    b.Add(displays[static_cast<std::size_t>(n)]);
    b.Lfo(n, kLfoDisplaySlot);
  }
  constexpr int kPan[3] = {242, 243, 244};
  for (int n = 0; n < 3; ++n) {
    b.Knob(kPan[n], "Pan");
    b.Osc(n, 1u << kOscSubMain);
  }
  VXVoiceTabs& tabs = vxVoiceTabsFor(g);
  b.Add(new VXTabStrip(IRECT(), {"ENV 1", "ENV 2", "ENV 3", "ENV 4", "ENV 5", "ENV 6"}, &tabs.env,
                       [page](int tab) { applyVoiceEnvTab(page, tab); }, {}, {11, 3, 4, 37, 38, 39}));
}

} // namespace vxvoice
