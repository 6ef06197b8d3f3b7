// The VOICE page's relayout: every control's rectangle from the page
// rectangle, in 32-bit float arithmetic in the order written, never rounded,
// then the tab rules that decide what of it shows.
#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/analysers/VXChakraFigure.h"
#include "ui/displays/FilterPopup.h"
#include "ui/displays/UnisonEditor.h"
#include "ui/voice/VoiceRules.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/widgets/VXBoxes.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXMeters.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXNoiseMiniSampler.h"
#include "ui/widgets/VXSelectors.h"

using namespace iplug::igraphics;

namespace vxvoice {

namespace {

// A rectangle without area, given to controls that have no room in the current layout.
const IRECT kEmpty(0.0f, 0.0f, 0.0f, 0.0f);
// Right lies 3 left of the left edge and bottom 3 above the top, so width and height are both -3.
// The order of these numbers is deliberate input to the placement, so don't sort them.
const IRECT kInverted(-1998.0f, -1998.0f, -2001.0f, -2001.0f);
constexpr float kKnobW = 72.0f;
constexpr float kKnobH = 76.0f;
// Where the knobs of the strip cards (noise, pitch bend, sidechain, macros)
// and of the tuning card start below the card's top: under the title band.
constexpr float kStripContentTop = 19.0f;
// Used twice in the tuning card, for the top of the knob cell and inside the height limit of its
// knobs. The two uses must stay equal for the knob to fill its cell.
constexpr float kTuningKnobTop = 20.0f;
// The three body sizes go to knobBody and are independent of the cell: a knob keeps its cell
// rectangle whichever body it gets.
constexpr float kBody = 42.0f;
constexpr float kSmallBody = 34.0f;
constexpr float kNarrowBody = 36.0f;
constexpr float kRightColumn = 460.0f;
// A side column must be wider than this to be used. LayoutFrame tests it for a column on the left,
// LayoutSidePanel for one on the right.
constexpr float kStripRoom = 60.0f;
constexpr float kEnvEditorMax = 165.0f;
constexpr int kInputModeParam = 258;

// The frame's quantities, shared by every stretch of the relayout.
struct Frame {
  // The page rectangle exactly as passed in. The edges below are this rectangle inset by 4, while
  // the full-page controls in LayoutEnd use it without the inset.
  IRECT P;
  float xL = 0, yT = 0, xR = 0, yB = 0, W = 0;
  // Left to right: mW is the width taken by the left side column (0 without one), x0 to xB hold
  // the oscillators, and xC to xCR the envelope and LFO column. xA lies 0.42 of W after x0.
  float mW = 0, x0 = 0, xA = 0, xB = 0, xC = 0, xCR = 0;
  // Width kept free at the right of the oscillator panel: 214 on the main sub-tab, where the two
  // columns of side rows stand, and 12 on the other sub-tabs.
  float SW = 214.0f;
  int sub = 0;
  // Stays -1 when the input-mode control or its parameter can't be found, and is passed on to the
  // audio-input rules like that.
  int inputMode = -1;
  bool strip = false;
  IRECT O;
  // Written by PlaceOscPanel and read again in LayoutGlobal, so the oscillators have to be laid
  // out first.
  std::array<IRECT, 3> waves{};
  // Can be null. Tag lookups then give null, and the per-window tab state and slot rectangles are
  // skipped.
  IGraphics* g = nullptr;
  IContainerBase* page = nullptr;
};

// Controls are reached in three ways: by child position, by tag through the graphics, and by
// parameter within the page. Positions depend on the build order, so a control inserted in the
// middle of the build shifts every later position used here.
IControl* At(const Frame& f, int position) { return child(f.page, position); }
IControl* Tag(const Frame& f, int tag) { return f.g ? f.g->GetControlWithTag(tag) : nullptr; }
IControl* Param(const Frame& f, int p) { return byParam(f.page, p); }

// A knob centred in a cell, at most w wide and h high.
IRECT Centred(float l, float t, float r, float b, float w, float h) {
  // Takes the smaller of cell and limit on each axis and splits the rest evenly. A cell from 0 to
  // 100 with a limit of 72 gives 14 to 86; a cell 50 wide is filled completely.
  const float cw = std::min(r - l, w), ch = std::min(b - t, h);
  const float left = l + ((r - l) - cw) / 2.0f, top = t + ((b - t) - ch) / 2.0f;
  return IRECT(left, top, left + cw, top + ch);
}

// Sets the rectangle first and the body size second, so that a relayout always gives both
// together.
void PlaceKnob(IControl* c, const IRECT& r, float body) {
  place(c, r);
  knobBody(c, body);
}

template <class T>
T* LastOf(IContainerBase* page) {
  // Walks backwards, so among several controls of type T the one added last wins. Null when the
  // page has none.
  for (int i = page->NChildren() - 1; i >= 0; --i)
    if (auto* c = dynamic_cast<T*>(page->GetChild(i))) return c;
  return nullptr;
}
template <class T>
T* FirstOf(IContainerBase* page) {
  // The forward counterpart: the earliest added control of type T wins.
  for (int i = 0; i < page->NChildren(); ++i)
    if (auto* c = dynamic_cast<T*>(page->GetChild(i))) return c;
  return nullptr;
}

// Puts the card look on a child if it is a VXPanel; a null pointer or another type is left alone.
// A null caption or caption colour keeps what the card already has.
void Style(IControl* c, const IColor& frame, const char* caption, const IColor* captionColor) {
  auto* card = dynamic_cast<VXPanel*>(c);
  if (!card) return;
  card->frame = frame;
  card->radius = 9.0f;
  card->frameWidth = 1.5f;
  if (caption) card->caption = caption;
  if (captionColor) card->captionColor = *captionColor;
}

// ---- page frame ------------------------------------------------------------------------------------

void LayoutFrame(Frame& f) {
  // These edges feed every later step, so LayoutFrame has to run before all others.
  f.xL = f.P.L + 4.0f;
  f.yT = f.P.T + 4.0f;
  f.xR = f.P.R - 4.0f;
  f.yB = f.P.B - 4.0f;
  f.W = f.xR - f.xL;
  // Where the right column would end if nothing stood at the left. With W = 1400 it is 588 + 3 +
  // 280 + 3 + 460 = 1334 after xL, which leaves 66 free; the minimum keeps it inside the page when
  // W is smaller.
  const float M = std::min(f.xL + 0.42f * f.W + 3.0f + 0.20f * f.W + 3.0f + kRightColumn, f.xR);
  if (IControl* mode = Param(f, kInputModeParam); mode && mode->GetParam()) f.inputMode = static_cast<int>(mode->GetParam()->Value());
  // Only a shown audio-input panel moves the free width to the left. In the example above 66
  // exceeds 60, so the panel gets a left column and everything else shifts right by 66.
  if (audioInPanelShown_(f.g, f.inputMode)) {
    const float m = f.xR - M;
    f.strip = m > kStripRoom;
    f.mW = f.strip ? m : 0.0f;
  }
  place(LastOf<VXPanelFrames>(f.page), f.P);
  // The frame look of ten cards by child position. The first three carry no caption here, so they
  // keep the one they have.
  const struct {
    int position;
    IColor frame;
    const char* caption;
    IColor caption255;
  } cards[10] = {{0, IColor(150, 120, 220, 255), nullptr, {}},
                 {1, IColor(150, 255, 200, 90), nullptr, {}},
                 {2, IColor(150, 200, 130, 255), nullptr, {}},
                 {7, IColor(150, 150, 220, 255), "NOISE & MINI SAMPLER", IColor(255, 150, 220, 255)},
                 {111, IColor(150, 140, 180, 255), "PITCH BEND", IColor(255, 140, 180, 255)},
                 {76, IColor(150, 120, 230, 200), "SIDECHAIN & SMOOTH", IColor(255, 120, 230, 200)},
                 {77, IColor(150, 100, 180, 255), "MACROS", IColor(255, 100, 180, 255)},
                 {161, IColor(150, 120, 230, 160), "GLOBAL \u00B7 TUNING", IColor(255, 120, 230, 160)},
                 {175, IColor(150, 235, 210, 120), "GLOBAL \u00B7 QUALITY", IColor(255, 235, 210, 120)},
                 {311, IColor(150, 220, 130, 240), "RAND / S&H", IColor(255, 220, 130, 240)}};
  // The colour pointer is passed only along with a caption; otherwise the default colour of the
  // first three entries would overwrite the card's own.
  for (const auto& c : cards) Style(At(f, c.position), c.frame, c.caption, c.caption ? &c.caption255 : nullptr);
  // With a left column, x0 moves by exactly the width that was free, so xC + 460 lands on xR and
  // the right column keeps its full width.
  f.x0 = f.xL + f.mW;
  f.xA = f.x0 + 0.42f * f.W;
  f.xB = f.xA + 3.0f + 0.20f * f.W;
  f.xC = f.xB + 3.0f;
  // The right column may run to the page edge only when nothing would stand beside it: no routing
  // rail, no audio-input panel and no chakra figure.
  const bool wide = vxprefs::hideRoutingRail() && !f.strip && !audioInPanelShown_(f.g, f.inputMode) && !vxprefs::showChakra();
  f.xCR = wide ? f.xR : std::min(f.xC + kRightColumn, f.xR);
  const VXVoiceTabs* tabs = f.g ? &vxVoiceTabsFor(f.g) : nullptr;
  // Without graphics there is no tab state, and the layout falls back to sub-tab 0.
  f.sub = tabs ? tabs->oscSub : 0;
  f.SW = f.sub == kOscSubMain ? 214.0f : 12.0f;
  // The panel body is 287 high whatever the page height, which fixes the row heights worked out in
  // PlaceOscSideRows.
  f.O = IRECT(f.x0, f.yT + 26.0f, f.xB, f.yT + 313.0f);
  const float xC = f.xC, xCR = f.xCR, yT = f.yT, yB = f.yB, x0 = f.x0, xB = f.xB;
  // The cards of one tab group lie on the same rectangle, and so do the next three. Which one is
  // seen is decided by visibility, not by position.
  for (int i = 0; i < 3; ++i) place(At(f, i), IRECT(x0, yT, xB, yT + 311.0f));
  for (int i = 3; i < 6; ++i) place(At(f, i), IRECT(xC, yT, xCR, yB - 370.0f));
  place(At(f, 6), IRECT(xC, yB - 367.0f, xCR, yB));
  for (int i = 8; i <= 10; ++i) place(At(f, i), kParked);
  int strip = 0;
  // Each strip is 6 narrower than its third. For a panel 306 wide, w is 100 and the strips run 5
  // to 99, 105 to 199 and 205 to 299 from x0.
  const float w = (xB - x0 - 6.0f) / 3.0f;
  // Takes the first three live-value strips in child order, whatever their positions are, so their
  // build order is their order from left to right.
  for (int i = 0; i < f.page->NChildren() && strip < 3; ++i)
    if (auto* s = dynamic_cast<vxlive::VXLiveValueStrip*>(f.page->GetChild(i))) {
      const float fi = static_cast<float>(strip);
      place(s, IRECT(x0 + 5.0f + fi * w, yT + 28.0f, x0 - 1.0f + (fi + 1.0f) * w, yT + 43.0f));
      ++strip;
    }
  // These are hidden without being moved, and keep whatever rectangle they had.
  for (int p : {276, 277, 278})
    if (IControl* c = At(f, p)) c->Hide(true);
  // Three buttons 42 wide with gaps of 3, counted back from the right edge so that they stay there
  // when the column changes width.
  place(Tag(f, 81), IRECT(xCR - 136.0f, yT + 26.0f, xCR - 94.0f, yT + 40.0f));
  place(Tag(f, 65), IRECT(xCR - 91.0f, yT + 26.0f, xCR - 49.0f, yT + 40.0f));
  place(Tag(f, 66), IRECT(xCR - 46.0f, yT + 26.0f, xCR - 4.0f, yT + 40.0f));
  for (int p : {279, 280, 281, 274, 275, 282, 283, 284, 285})
    if (IControl* c = At(f, p)) c->Hide(true);
  for (int i = 11; i <= 13; ++i) place(At(f, i), IRECT(xC + 6.0f, yT + 27.0f, xCR - 78.0f, yT + 40.0f));
  for (int i : {14, 15})
    if (IControl* c = At(f, i)) c->Hide(true);
  place(At(f, 110), IRECT(xC, yT, xCR, yT + 26.0f));
  for (int i : {78, 79})
    if (IControl* c = At(f, i)) c->Hide(true);
  place(At(f, 100), kFar);
  place(At(f, 101), kInverted);
  if (IControl* c = At(f, 292)) {
    place(c, kParked);
    c->Hide(true);
  }
  // The strip at the head of the LFO card. The small squares that LayoutGlobal places at yB - 360
  // to yB - 348 lie inside its height.
  place(At(f, 102), IRECT(xC + 2.0f, yB - 365.0f, xCR - 2.0f, yB - 343.0f));
  // Four controls share this rectangle, 165 high. It ends at yB - 173, just 3 above the area
  // LayoutLfos starts from.
  for (int i = 103; i <= 106; ++i) place(At(f, i), IRECT(xC + 4.0f, yB - 338.0f, xCR - 4.0f, yB - 173.0f));
  for (int i = 0; i < f.page->NChildren(); ++i)
    if (auto* d = dynamic_cast<VXLFODisplay*>(f.page->GetChild(i))) d->headerH = 16.0f;
}

// ---- oscillator panels -------------------------------------------------------------------------------

constexpr int kMainGridR1[3][7] = {{18, 19, 20, -228, 119, 107, -146}, {25, 26, 27, -229, 120, 108, -147}, {32, 33, 34, -230, 121, 109, -148}};
// Child positions per oscillator. The phase and random-phase knobs are placed a second time on the
// shape sub-tab.
constexpr int kPhaseAt[3] = {22, 29, 36};
constexpr int kRndPhAt[3] = {122, 123, 124};
constexpr int kGlideAt[3] = {405, 406, 407};
constexpr int kFm[3][2] = {{114, 170}, {171, 172}, {173, 174}};
// Parameter numbers, with -1 for no knob: the first oscillator has two entries, the second one and
// the third none. The loop that uses the table has to test for the negative value.
constexpr int kRing[3][2] = {{115, 175}, {176, -1}, {-1, -1}};

// Lays out one oscillator, k from 0 to 2, for every sub-tab at once: the seven-column and the
// five-column grid are both placed, over the same area. Controls shared by the oscillators, such
// as tags 73, 30 and 31, get the same rectangle on each of the three calls.
void PlaceOscPanel(Frame& f, int k) {
  const float oL = f.O.L, oT = f.O.T, oR = f.O.R, oB = f.O.B;
  const float t = (oR - oL - 6.0f) / 3.0f;
  const float fk = static_cast<float>(k);
  place(At(f, 16 + 7 * k), IRECT(oL + 4.0f, oT + 2.0f, oL + 22.0f, oT + 16.0f));
  // Each oscillator's display takes a third of the width less a strip at its right for child 97 +
  // k. With a panel 606 wide the first display runs 5 to 179, the strip 181 to 199, and the next
  // display starts at 205.
  const IRECT wave(oL + 5.0f + fk * t, oT + 18.0f, oL + 3.0f + (fk + 1.0f) * t - 24.0f, oT + 119.0f);
  place(At(f, 17 + 7 * k), wave);
  f.waves[static_cast<std::size_t>(k)] = wave;
  place(At(f, 97 + k), IRECT(wave.R + 2.0f, oT + 22.0f, wave.R + 20.0f, oT + 109.0f));
  place(Tag(f, 73), IRECT(oL + 3.0f, oT + 121.0f, oR - 12.0f, oT + 139.0f));
  place(Tag(f, 30), IRECT(oL + 3.0f, oT + 1.0f, oR - 3.0f, oB - 1.0f));
  // Seven-column grid.
  const float KW = std::max(oR - oL - f.SW - 3.0f, 40.0f);
  // KW is at least 40, so the column width c can't go negative on a narrow page. With a panel 957
  // wide and SW = 214, KW is 740 and c is 100; the grid then ends at oL + 743, exactly where the
  // reserved width starts.
  const float g = oL + 43.0f, c = (KW - 40.0f) / 7.0f;
  const float r1T = oT + 141.0f, r1B = oT + 209.0f, r2T = oT + 213.0f, r2B = oT + 281.0f;
  const auto cell = [&](int j, float top, float bottom) {
    const float fj = static_cast<float>(j);
    return Centred(g + fj * c, top, g + (fj + 1.0f) * c, bottom, kKnobW, bottom - top);
  };
  std::array<IRECT, 7> row1{}, row2{};
  for (int j = 0; j < 7; ++j) {
    // A negative entry is a tag with its sign turned: -228 means tag 228, while 18 means child
    // position 18.
    const int id = kMainGridR1[k][j];
    IControl* ctl = id >= 0 ? At(f, id) : Tag(f, -id);
    row1[static_cast<std::size_t>(j)] = cell(j, r1T, r1B);
    PlaceKnob(ctl, row1[static_cast<std::size_t>(j)], kBody);
  }
  // This tag gets no area in any of the layouts.
  place(Tag(f, 175 + k), kEmpty);
  IControl* row2Ctl[7] = {Param(f, 1066 + k), Param(f, 1423 + k), Param(f, 1426 + k), At(f, kPhaseAt[k]),
                          At(f, kRndPhAt[k]), At(f, kGlideAt[k]), Param(f, 859 + k)};
  for (int j = 0; j < 7; ++j) {
    row2[static_cast<std::size_t>(j)] = cell(j, r2T, r2B);
    PlaceKnob(row2Ctl[j], row2[static_cast<std::size_t>(j)], kBody);
  }
  // Side pieces right of grid knobs, and pair frames around them.
  const auto side = [](const IRECT& knob, float top, float bottom) { return IRECT(knob.R + 1.0f, top, knob.R + 27.0f, bottom); };
  // A side piece starts 1 after the knob and is 26 wide. At c = 100 a knob covers 14 to 86 of its
  // cell, the piece 87 to 113, and the next knob starts at 114.
  const IRECT semis = side(row1[1], r1T, r1B);
  place(Param(f, 1449 + k), semis);
  VXOctaveBox* octave = nullptr;
  // The octave boxes are told apart by their osc field rather than by position. The search runs
  // from the end and stops at the first match; octave stays null if there is none.
  for (int i = f.page->NChildren() - 1; i >= 0 && !octave; --i)
    if (auto* o = dynamic_cast<VXOctaveBox*>(f.page->GetChild(i)); o && o->osc == k) octave = o;
  const IRECT oct = side(row2[1], r2T, r2B);
  place(octave, oct);
  const IRECT subWave = side(row2[0], r2T, r2B);
  place(Param(f, 1472 + k), subWave);
  const IRECT hi = side(row1[4], oT + 141.5f, oT + 174.5f), lo = side(row1[4], oT + 176.5f, oT + 196.5f);
  place(Param(f, 1438 + k), hi);
  place(Param(f, 1435 + k), lo);
  const auto frame = [&](int tag, const IRECT& knob, float left, float sideR, float top, float bottom) {
    (void)knob;
    // The frame begins a little left of the knob's body, as given by the caller, and reaches 3
    // past the side piece, so knob and piece read as a pair.
    place(Tag(f, tag), IRECT(left, top, sideR + 3.0f, bottom + 1.0f));
  };
  frame(182 + 3 * k, row1[1], row1[1].MW() - 27.0f, semis.R, r1T, r1B);
  frame(183 + 3 * k, row2[1], row2[1].MW() - 29.0f, oct.R, r2T, r2B);
  frame(184 + 3 * k, row1[4], row1[4].MW() - 29.0f, hi.R, r1T, r1B);
  frame(191 + k, row2[0], row2[0].MW() - 29.0f, subWave.R, r2T, r2B);
  // Left margin.
  place(At(f, 402 + k), IRECT(oL + 9.0f, oT + 164.5f, oL + 57.0f, oT + 186.5f));
  place(Tag(f, 196 + k), IRECT(oL + 9.0f, oT + 225.5f, oL + 57.0f, oT + 245.5f));
  place(Tag(f, 199 + k), IRECT(oL + 9.0f, oT + 249.5f, oL + 57.0f, oT + 269.5f));
  // Stands 48 wide across the border between the first two columns, and is shown only when the
  // columns are at least 100 wide.
  place(Tag(f, 206 + k), c >= 100.0f ? IRECT(g + c - 24.0f, oT + 164.5f, g + c + 24.0f, oT + 186.5f) : kEmpty);
  // EQ group over cells 3 and 4 of row 2.
  const IRECT eq(g + 3.0f * c + 4.0f, oT + 213.0f, g + 5.0f * c - 4.0f, oT + 282.0f);
  // This group lies over the same two cells as the phase and random-phase knobs placed above, so
  // the two sets rely on not being visible together.
  place(Tag(f, 209 + k), eq);
  const float fL = eq.L, fR = eq.R;
  place(Param(f, 1497 + k), IRECT(fL + 3.0f, oT + 215.0f, fL + 35.0f, oT + 279.0f));
  place(Param(f, 1500 + k), IRECT(fR - 35.0f, oT + 215.0f, fR - 3.0f, oT + 279.0f));
  // Three equal knob cells between the controls at both ends, which take 36 each. At c = 100 the
  // group is 192 wide and each cell 40; below 30 the cells stop shrinking.
  const float e = std::max((fR - fL - 72.0f) / 3.0f, 30.0f);
  for (int i = 0; i < 3; ++i) {
    const float fi = static_cast<float>(i);
    // The parameter number steps by 3 for the knob's place i and by 1 for the oscillator k, the
    // reverse of the shaping parameters further down.
    PlaceKnob(Param(f, 1488 + 3 * i + k), IRECT(fL + 36.0f + fi * e, oT + 213.0f, fL + 36.0f + (fi + 1.0f) * e, oT + 281.0f),
              kSmallBody);
  }
  // Five-column grid of the shaping and modulation controls.
  const auto col = [&](int j) { return oL + static_cast<float>(j) * KW / 5.0f; };
  // In the five-column grid a knob takes 5 to 77 of its column and the drop-down beside it starts
  // at 81. With KW = 740 a column is 148 wide, so the drop-down ends at 145 and the next knob
  // starts at 153.
  const auto knob5 = [&](int j, float top, float bottom) { return IRECT(oL + 5.0f + static_cast<float>(j) * KW / 5.0f, top, oL + 77.0f + static_cast<float>(j) * KW / 5.0f, bottom); };
  const auto drop5 = [&](int j) { return IRECT(oL + 81.0f + static_cast<float>(j) * KW / 5.0f, oT + 165.0f, col(j + 1) - 3.0f, oT + 185.0f); };
  PlaceKnob(At(f, 147 + 2 * k), knob5(0, r1T, r1B), kBody);
  PlaceKnob(Param(f, 760 + k), knob5(1, r1T, r1B), kBody);
  // Here the oscillator steps by 3 and the column w by 1.
  for (int w = 0; w < 3; ++w) PlaceKnob(Param(f, 763 + 3 * k + w), knob5(2 + w, r1T, r1B), kBody);
  for (int j = 0; j < 2; ++j) PlaceKnob(Param(f, kFm[k][j]), knob5(j, r2T, r2B), kBody);
  for (int j = 0; j < 2; ++j)
    if (kRing[k][j] >= 0) PlaceKnob(Param(f, kRing[k][j]), knob5(2 + j, r2T, r2B), kBody);
  PlaceKnob(Param(f, 1063 + k), knob5(4, r2T, r2B), kBody);
  place(At(f, 146 + 2 * k), drop5(0));
  place(Tag(f, 31), drop5(1));
  for (int w = 0; w < 3; ++w) place(Param(f, 772 + 3 * k + w), drop5(2 + w));
  // The phase pair shows on SHAPE & MOD, where row 2 is this grid's: it
  // stands centred in the gaps after the ring-mod columns, since the
  // seven-column cell would put the random phase over the second ring knob.
  if (f.sub == kOscSubShape) {
    // The free stretch from the right edge of one knob to the left edge of the next. With columns
    // of 148 it is 76 wide, so the 72-wide knob has 2 to spare on each side. This has to come
    // after the seven-column loop, whose rectangle it replaces.
    const auto gap = [&](int j) { return Centred(knob5(j, r2T, r2B).R, r2T, knob5(j + 1, r2T, r2B).L, r2B, kKnobW, r2B - r2T); };
    PlaceKnob(At(f, kPhaseAt[k]), gap(2), kBody);
    PlaceKnob(At(f, kRndPhAt[k]), gap(3), kBody);
  }
  place(At(f, 269 + 2 * k), kParked);
  place(At(f, 268 + 2 * k), kParked);
}

void PlaceOscSideRows(Frame& f, int k) {
  const float oT = f.O.T, oR = f.O.R, oB = f.O.B;
  // The second and third oscillators have one more control in the left column, at child positions
  // 400 and 401.
  const int n = k == 0 ? 4 : 5;
  // F is the height for the rows: 287 - 9 - 141 = 137. Five rows need at least 126, so the gap is
  // 4; (137 - 16) / 5 = 24.2 is then cut to 22. Four rows come to 22 as well.
  const float F = oB - 9.0f - (oT + 141.0f);
  const float s = F < 26.0f * static_cast<float>(n) - 4.0f ? 3.0f : 4.0f;
  const float h = std::min((F - s * static_cast<float>(n - 1)) / static_cast<float>(n), 22.0f);
  const auto row = [&](float l, float r, int i) {
    const float top = oT + 141.0f + static_cast<float>(i) * (h + s);
    return IRECT(l, top, r, top + h);
  };
  // Two columns of 96 with 6 between them, both within the 214 that SW keeps free on the main
  // sub-tab.
  const float aL = oR - 207.0f, aR = oR - 111.0f, bL = oR - 105.0f, bR = oR - 9.0f;
  // The running index closes the gap when the optional row is absent: the rows after it move up by
  // one. The right column has no optional row and uses fixed numbers.
  int i = 0;
  place(Param(f, 1179 + k), row(aL, aR, i++));
  place(At(f, 338 + 2 * k), row(aL, aR, i++));
  if (k > 0) place(At(f, 399 + k), row(aL, aR, i++));
  place(Param(f, 1429 + k), row(aL, aR, i++));
  place(Param(f, 1446 + k), row(aL, aR, i++));
  place(Param(f, 267 + k), row(bL, bR, 0));
  place(At(f, 181 + k), row(bL, bR, 1));
  place(At(f, 184 + k), row(bL, bR, 2));
  place(Param(f, 1443 + k), row(bL, bR, 3));
  place(At(f, 337 + 2 * k), kEmpty);
}

constexpr int kUnisonR1[3][5] = {{21, 219, 220, 221, 222}, {28, 224, 225, 226, 227}, {35, 229, 230, 231, 232}};
constexpr int kUnisonR2[5] = {850, 862, 853, 856, 1087};
// Base parameter numbers to which the oscillator k is added. The -1 stands for the one knob whose
// numbers don't follow that pattern, looked up in kGranDry instead.
constexpr int kGranKnobs[14] = {1018, 1101, 1030, 1114, 1033, 1036, 1042, 1045, 1051, 1048, 1054, 1057, 1060, -1};
constexpr int kGranDry[3] = {27, 18, 19};

void LayoutOscUnison(Frame& f) {
  const float oL = f.O.L, oT = f.O.T, oR = f.O.R;
  const bool unison = f.sub == kOscSubUnison;
  // Shares of the width for the left block, the knob block and the column of small rows. They add
  // up to 0.97 on the unison sub-tab and to 0.61 otherwise, which leaves the rest to the granular
  // group.
  const float kS = unison ? 0.17f : 0.2f, kU = unison ? 0.68f : 0.32f, kM = unison ? 0.12f : 0.09f;
  const float w = oR - oL - f.SW - 19.0f;
  const float sR = oL + 9.0f + kS * w;
  const float u0 = sR + 4.0f, uR = u0 + kU * w, cu = kU * w / 7.0f;
  const float mL = uR + 4.0f, mR = mL + kM * w;
  // Three controls, one on top of the other, take the upper third of the 136 high area. The next
  // three share the remainder below a gap of 2.
  for (int tag = 53; tag <= 55; ++tag) place(Tag(f, tag), IRECT(oL + 9.0f, oT + 143.0f, sR, oT + 143.0f + 136.0f / 3.0f));
  for (int p = 317; p <= 319; ++p) place(At(f, p), IRECT(oL + 9.0f, oT + 143.0f + 136.0f / 3.0f + 2.0f, sR, oT + 279.0f));
  const auto ucell = [&](int j, float top, float bottom) {
    const float fj = static_cast<float>(j);
    return Centred(u0 + fj * cu, top, u0 + (fj + 1.0f) * cu, bottom, kKnobW, bottom - top);
  };
  const float r1T = oT + 143.0f, r1B = oT + 211.0f, r2T = oT + 211.0f, r2B = oT + 279.0f;
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 5; ++j) place(At(f, kUnisonR1[k][j]), ucell(j, r1T, r1B));
    // Cell 5 has one control per oscillator. Cell 6 is assigned both by child position and by
    // parameter number, so both lookups must lead to the same cell.
    place(Param(f, 782 + 2 * k), ucell(5, r1T, r1B));
    place(At(f, 331 + 2 * k), ucell(6, r1T, r1B));
    place(Param(f, 781 + 2 * k), ucell(6, r1T, r1B));
  }
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 4; ++j) place(Param(f, kUnisonR2[j] + k), ucell(j, r2T, r2B));
    place(Param(f, 1087 + k), ucell(4, r2T, r2B));
    place(Param(f, 1090 + k), ucell(5, r2T, r2B));
    // This number takes no k: one knob serves all three oscillators, and each pass gives it the
    // same rectangle.
    place(Param(f, 318), ucell(6, r2T, r2B));
  }
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 5; ++j) knobBody(At(f, kUnisonR1[k][j]), kBody);
    knobBody(At(f, 331 + 2 * k), kBody);
    for (int p : {781, 782}) knobBody(Param(f, p + 2 * k), kBody);
    for (int p : {850, 862, 853, 856, 1087, 1090}) knobBody(Param(f, p + k), kBody);
  }
  knobBody(Param(f, 318), kBody);
  // Rows 21 high at a step of 23. The sixth ends at 164 + 115 = 279 below the panel top, level
  // with the bottom of the knob rows.
  const auto mrow = [&](int r) {
    const float fr = static_cast<float>(r);
    return IRECT(mL, oT + 143.0f + 23.0f * fr, mR, oT + 164.0f + 23.0f * fr);
  };
  for (int k = 0; k < 3; ++k) {
    place(At(f, 223 + 5 * k), mrow(0));
    place(At(f, 332 + 2 * k), mrow(1));
    // Set again on every relayout, so a prefix assigned elsewhere doesn't last.
    if (auto* d = dynamic_cast<VXDropdownPilot*>(At(f, 332 + 2 * k))) d->prefixText = "WT";
    place(Param(f, 1293 + k), mrow(2));
    place(Param(f, 1084 + k), mrow(3));
    place(Param(f, 787 + k), mrow(4));
    place(Param(f, 381), mrow(5));
  }
  // On the granular sub-tab the group starts at the left margin and has the whole width. Otherwise
  // it begins 8 after the column of small rows.
  const float gx = f.sub == kOscSubGranular ? oL + 9.0f : mR + 8.0f;
  place(Tag(f, 29), IRECT(oL + 6.0f, oT + 142.0f, mR + 3.0f, oT + 280.0f));
  place(Tag(f, 22), IRECT(gx - 3.0f, oT + 142.0f, oR - f.SW - 7.0f, oT + 280.0f));
  if (f.g) {
    // The group's bounds go into the window's tab state because vxPlaceGranBox_ is passed just the
    // page and the oscillator. They therefore have to be stored before the calls below.
    VXVoiceTabs& tabs = vxVoiceTabsFor(f.g);
    tabs.granValid = 1;
    tabs.granL = gx;
    tabs.granR = oR - f.SW - 10.0f;
    // The first column has 19 percent of the width. A group 500 wide splits at 95, and the second
    // column starts at 103.
    tabs.granSplit = tabs.granL + 0.19f * (tabs.granR - tabs.granL);
    tabs.granCol2L = tabs.granSplit + 8.0f;
    tabs.granGap = 2.0f;
    tabs.granTop = oT + 143.0f;
    tabs.granBottom = oT + 279.0f;
    tabs.granRow1T = oT + 143.0f;
    tabs.granRow1B = oT + 211.0f;
    tabs.granRow2T = oT + 211.0f;
    tabs.granRow2B = oT + 279.0f;
    tabs.granKnobW = 72.0f;
    tabs.granKnobH = 72.0f;
  }
  for (int k = 0; k < 3; ++k) {
    vxPlaceGranBox_(f.page, k);
    // Body sizes are set separately here, since these knobs' rectangles are left to
    // vxPlaceGranBox_.
    for (int p : kGranKnobs) knobBody(Param(f, p < 0 ? kGranDry[k] : p + k), kBody);
  }
  for (int p : {327, 328, 329, 330})
    if (IControl* c = At(f, p)) c->Hide(true);
  place(At(f, 327), kFar);
  place(At(f, 329), kFar);
  for (int p : {321, 322, 323})
    if (IControl* c = At(f, p)) c->Hide(true);
  // The tab rule comes after all placing and hiding of the oscillator controls, so that it has the
  // last word on what shows.
  if (f.g) applyVoiceOscTab(f.page, vxVoiceTabsFor(f.g).osc);
}

void LayoutOscillators(Frame& f) {
  for (int k = 0; k < 3; ++k) PlaceOscPanel(f, k);
  place(At(f, 320), IRECT(f.x0, f.yT, f.xB, f.yT + 26.0f));
  for (int k = 0; k < 3; ++k) PlaceOscSideRows(f, k);
  LayoutOscUnison(f);
}

// ---- envelopes and LFOs ----------------------------------------------------------------------------

struct EnvSlots {
  int editor;
  int knobs[9]; // positions (or -parameter)
  // A 0 leaves the row empty and keeps the rows below at their height. The first three envelopes
  // use it for the fifth row.
  int rows[6];  // -parameter, 0 none
};

// One routine serves all six envelopes, which lie on top of each other. The lower 160 hold the
// controls; the editor gets what is above.
void PlaceEnvPanel(Frame& f, const EnvSlots& s) {
  const float El = f.xC, Et = f.yT + 26.0f, Er = f.xCR, Eb = f.yB - 370.0f;
  const float W = Er - El;
  // Zero would count as child position 0, which is a card, so the row loop skips zeros before it
  // calls this.
  const auto find = [&](int id) { return id >= 0 ? At(f, id) : Param(f, -id); };
  // The editor ends 3 above the controls, but grows to 165 at most. On a taller page the extra
  // height stays free between the two.
  place(At(f, s.editor), IRECT(El + 4.0f, Et + 16.0f, Er - 4.0f, std::min(Eb - 163.0f, Et + 16.0f + kEnvEditorMax)));
  // Six rows with five gaps of 2 fill 156, so each is 24.33 high and the last ends 4 above the
  // card's bottom.
  const float h = (156.0f - 10.0f) / 6.0f;
  for (int k = 0; k < 6; ++k) {
    if (s.rows[k] == 0) continue;
    const float y = Eb - 160.0f + static_cast<float>(k) * (h + 2.0f);
    place(find(s.rows[k]), IRECT(Er - 90.0f, y, Er - 4.0f, y + h));
  }
  // Leaves 100 at the right for the column of rows, which starts 90 before the edge.
  const float Wk = W - 100.0f;
  const auto knobCell = [&](IControl* c, int i, float y0, float cw) {
    const float l = El + 4.0f + static_cast<float>(i) * cw;
    const float w = std::min(cw, kKnobW);
    PlaceKnob(c, IRECT(l + (cw - w) / 2.0f, y0 + 1.0f, l + (cw - w) / 2.0f + w, y0 + 1.0f + kKnobH), kBody);
  };
  // Four knobs above and five below, so the columns of the two lines don't align. The lines start
  // 78 apart, and a 76 high knob set 1 down leaves a gap of 2.
  for (int i = 0; i < 4; ++i) knobCell(find(s.knobs[i]), i, Eb - 160.0f, Wk / 4.0f);
  for (int i = 0; i < 5; ++i) knobCell(find(s.knobs[4 + i]), i, Eb - 82.0f, Wk / 5.0f);
}

void LayoutEnvelopes(Frame& f) {
  for (int n = 0; n < 3; ++n) {
    // The first three envelopes start at child positions 37, 48 and 59. Controls added to them
    // later sit elsewhere, which is why some slots use bases such as 240 and 297: for n = 1 those
    // give 242 and 298.
    const int b = 37 + 11 * n;
    const EnvSlots s{b, {b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, 240 + 2 * n, 294 + n, b + 7},
                     {239 + 2 * n, 297 + n, 300 + n, 303 + n, 0, -(936 + n)}};
    PlaceEnvPanel(f, s);
  }
  for (int n = 0; n < 3; ++n) {
    // The other three are built as blocks of 18 children starting at 343, 361 and 379, so every
    // slot but the last row is an offset from b.
    const int b = 343 + 18 * n;
    const EnvSlots s{b, {b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 13, b + 12, b + 7},
                     {b + 11, b + 14, b + 15, b + 16, b + 17, -(939 + n)}};
    PlaceEnvPanel(f, s);
  }
  if (f.g) applyVoiceEnvTab(f.page, vxVoiceTabsFor(f.g).env);
}

void LayoutLfos(Frame& f) {
  const float L = f.xC, T = f.yB - 170.0f, R = f.xCR, B = f.yB;
  const float x0 = L + 4.0f, y0 = T + 14.0f, Hc = B - T - 16.0f, xs = R - 90.0f;
  // Hc is 170 - 16 = 154, which gives four right-hand rows of 37 and two knob lines of 76, the
  // full knob height.
  const float h = (Hc - 6.0f) / 4.0f;
  const float c = (xs - x0 - 6.0f) / 4.0f, hh = (Hc - 2.0f) / 2.0f;
  // The upper knobs' parameter numbers follow no regular step and need a table; those of the lower
  // knobs are a base plus n.
  constexpr int kTop[4][4] = {{28, 29, 1001, 206}, {50, 51, 1002, 240}, {164, 165, 1003, 208}, {167, 168, 1004, 210}};
  constexpr int kBottom[4] = {925, 929, 997, 1097};
  for (int n = 0; n < 4; ++n) {
    place(Param(f, 198 + n), IRECT(xs, y0, R - 4.0f, y0 + h));
    place(Param(f, 253 + n), IRECT(xs, y0 + (h + 2.0f), R - 4.0f, y0 + (h + 2.0f) + h));
    // The drop-down keeps a height of 22 and is centred in its row: with rows of 37 it starts 7.5
    // down.
    const float trigT = y0 + 2.0f * (h + 2.0f) + (h > 22.0f ? (h - 22.0f) / 2.0f : 0.0f);
    // The position is recorded by the build and is -1 until then.
    if (sTrigDropIdx[static_cast<std::size_t>(n)] >= 0)
      place(At(f, sTrigDropIdx[static_cast<std::size_t>(n)]), IRECT(xs, trigT, R - 4.0f, trigT + 22.0f));
    for (int p : {921 + n, 1005 + n})
      if (IControl* ctl = Param(f, p)) ctl->Hide(true);
    for (int i = 0; i < 4; ++i) {
      const float fi = static_cast<float>(i);
      PlaceKnob(Param(f, kTop[n][i]), Centred(x0 + fi * c, y0, x0 + (fi + 1.0f) * c, y0 + hh, kKnobW, kKnobH), kBody);
    }
    for (int i = 0; i < 4; ++i) {
      const float fi = static_cast<float>(i);
      PlaceKnob(Param(f, kBottom[i] + n), Centred(x0 + fi * c, y0 + hh + 2.0f, x0 + (fi + 1.0f) * c, y0 + hh + 2.0f + hh, kKnobW, kKnobH), kBody);
    }
  }
  // Runs before the early return below, so the LFO tab is applied even when the preset buttons
  // don't exist.
  if (f.g) applyVoiceLfoTab(f.page, voiceLfoTabFor(f.g));
  IControl* load = Tag(f, 33);
  IControl* save = Tag(f, 32);
  IControl* shapes = Tag(f, 34);
  if (!load || !save || !shapes) return;
  const float dT = f.yB - 338.0f, xr = f.xCR - 2.0f;
  place(load, IRECT(xr - 46.0f, dT + 2.0f, xr - 4.0f, dT + 16.0f));
  place(save, IRECT(xr - 90.0f, dT + 2.0f, xr - 48.0f, dT + 16.0f));
  place(shapes, IRECT(xr - 134.0f, dT + 2.0f, xr - 92.0f, dT + 16.0f));
  for (int i = 0; i < f.page->NChildren(); ++i)
    if (auto* d = dynamic_cast<VXLFODisplay*>(f.page->GetChild(i))) {
      // Left, top, right and bottom of the area around the three buttons. They lie on the
      // displays' 16 high header, so each display is told which part to leave out; keep it in step
      // when the buttons move.
      d->hitExclude[0] = xr - 136.0f;
      d->hitExclude[1] = dT;
      d->hitExclude[2] = xr;
      d->hitExclude[3] = dT + 16.0f;
    }
}

// ---- random and XY card ----------------------------------------------------------------------------

void LayoutRandom(Frame& f) {
  place(At(f, 285), kFar);
  // xM is 0.21 of W after x0, the same border LayoutGlobal computes for its cards. The top at 595
  // is 3 below the filter block, which ends at 408 + 184 = 592.
  const float x0 = f.x0, xM = f.x0 + (f.xA - f.x0) / 2.0f, yR = f.yT + 595.0f, yB = f.yB;
  place(At(f, 311), IRECT(x0, yR, xM, yB));
  place(At(f, 312), IRECT(x0 + 8.0f, yR + 2.0f, x0 + 78.0f, yR + 16.0f));
  place(Tag(f, 74), IRECT(x0 + 96.0f, yR + 2.0f, xM - 6.0f, yR + 20.0f));
  const float cl = x0 + 4.0f, ct = yR + 24.0f, cr = xM - 4.0f, cb = yB - 4.0f, Wc = cr - cl;
  // The display takes 46 percent of the inner width; three equal columns share the rest after a
  // gap of 6.
  const float pr = cl + 0.46f * Wc, pl = pr + 6.0f, c = (cr - pl) / 3.0f;
  constexpr int kMode[4] = {1072, 1073, 1164, 1165}, kSync[4] = {1076, 1077, 1168, 1169}, kPol[4] = {1080, 1081, 1172, 1173};
  constexpr int kRate[4] = {1074, 1075, 1166, 1167}, kSmooth[4] = {1082, 1083, 1174, 1175}, kStereo[4] = {1078, 1079, 1170, 1171};
  for (int gen = 0; gen < 4; ++gen) {
    // The four generators' controls lie over each other, and applyVoiceRandTab at the end picks
    // which are seen.
    place(At(f, 313 + gen), IRECT(cl, ct, pr, cb));
    place(Param(f, kMode[gen]), IRECT(pl, yR + 26.0f, pl + c - 2.0f, yR + 48.0f));
    place(Param(f, kSync[gen]), IRECT(pl + c, yR + 26.0f, pl + 2.0f * c - 2.0f, yR + 48.0f));
    place(Param(f, kPol[gen]), IRECT(pl + 2.0f * c, yR + 26.0f, cr, yR + 48.0f));
    const int knobs[3] = {kRate[gen], kSmooth[gen], kStereo[gen]};
    for (int i = 0; i < 3; ++i) {
      const float fi = static_cast<float>(i);
      PlaceKnob(Param(f, knobs[i]), Centred(pl + fi * c, yR + 52.0f, pl + (fi + 1.0f) * c, cb - 1.0f, kKnobW, kKnobH), kBody);
    }
  }
  // The pad is kept square by the shorter side and centred across the card.
  const float s = std::min(Wc, cb - ct), padL = cl + (Wc - s) / 2.0f, padR = padL + s;
  place(Tag(f, 75), IRECT(padL, ct, padR, ct + s));
  place(Tag(f, 76), IRECT(padL, ct, padR, ct + s));
  for (int tag : {77, 79}) place(Tag(f, tag), IRECT(padR + 4.0f, ct + 4.0f, padR + 26.0f, ct + 26.0f));
  for (int tag : {78, 80}) place(Tag(f, tag), IRECT(padR + 4.0f, ct + 30.0f, padR + 26.0f, ct + 52.0f));
  // The left-hand pills need 72 beside the pad. With a height of 150, an inner width of 300 leaves
  // 75 and they show; 290 leaves 70 and they get no area.
  const bool pills = padL - 72.0f >= cl;
  for (int tag : {202, 204}) place(Tag(f, tag), pills ? IRECT(padL - 72.0f, ct + 4.0f, padL - 6.0f, ct + 26.0f) : kEmpty);
  for (int tag : {203, 205}) place(Tag(f, tag), pills ? IRECT(padL - 72.0f, ct + 30.0f, padL - 6.0f, ct + 52.0f) : kEmpty);
  applyVoiceRandTab(f.page);
}

// ---- noise, pitch-bend, side-chain and macro strip -----------------------------------------------------

void PlaceKnobRow(Frame& f, const IRECT& C, const std::vector<int>& positions) {
  const int n = static_cast<int>(positions.size());
  // An empty list ends here, before the division by n.
  if (n <= 0) return;
  // Four knobs in a card 227 wide get (227 - 7) / 4 = 55 each. That is under 64, so they also get
  // the narrow body.
  const float c = (C.R - 3.0f - C.L - 4.0f) / static_cast<float>(n);
  const float w = std::min(c, kKnobW);
  for (int i = 0; i < n; ++i) {
    const float fi = static_cast<float>(i);
    PlaceKnob(At(f, positions[static_cast<std::size_t>(i)]),
              Centred(C.L + 4.0f + fi * c, C.T + 1.0f, C.L + 4.0f + (fi + 1.0f) * c, C.B - 1.0f, kKnobW, kKnobH),
              w < 64.0f ? kNarrowBody : kBody);
  }
}

void LayoutStrip(Frame& f) {
  for (int p : {112, 282})
    if (IControl* c = At(f, p)) c->Hide(true);
  // Fixed places far off the page. Children 117, 118 and 251 to 254 and parameters 488 and 489 are
  // placed again below, and that later rectangle counts; 245 to 250 stay out of sight.
  place(At(f, 117), IRECT(-2966.6667f, -3000.0f, -2950.0f, -2980.0f));
  place(At(f, 118), IRECT(-2966.6667f, -2980.0f, -2950.0f, -2960.0f));
  place(Param(f, 489), IRECT(-2950.0f, -3001.0f, -2864.0f, -2979.0f));
  place(Param(f, 488), IRECT(-2950.0f, -2980.0f, -2926.6667f, -2960.0f));
  place(At(f, 245), IRECT(-2967.1667f, -2997.0f, -2966.1667f, -2963.0f));
  place(At(f, 246), IRECT(-2950.5f, -2997.0f, -2949.5f, -2963.0f));
  place(At(f, 247), IRECT(-2997.0f, -2960.5f, -2903.0f, -2959.5f));
  place(At(f, 248), IRECT(-2997.0f, -2940.5f, -2903.0f, -2939.5f));
  place(At(f, 249), IRECT(-2997.0f, -2920.5f, -2903.0f, -2919.5f));
  place(At(f, 250), IRECT(-2996.0f, -2919.0f, -2900.0f, -2908.0f));
  for (int i = 0; i < 4; ++i)
    place(At(f, 251 + i), IRECT(-3000.0f + 25.0f * static_cast<float>(i), -2907.0f, -2975.0f + 25.0f * static_cast<float>(i), -2900.0f));
  const float x0 = f.x0, xB = f.xB, Wo = xB - x0;
  // The cards' content starts below their titles, so no knob caption runs into one.
  const float yS = f.yT + 317.0f, yE = f.yT + 405.0f, yc = yS + kStripContentTop;
  // With Wo = 1000 the cards run 0 to 470, 473 to 583, 586 to 751 and 754 to 1000. The last one
  // takes whatever remains, so rounding never leaves a gap at the right edge.
  const float nR = x0 + 0.47f * Wo, pL = nR + 3.0f, pR = pL + 0.11f * Wo, scL = pR + 3.0f, scR = scL + 0.165f * Wo, mL = scR + 3.0f;
  place(At(f, 7), IRECT(x0, yS, nR, yE));
  place(At(f, 111), IRECT(pL, yS, pR, yE));
  place(At(f, 76), IRECT(scL, yS, scR, yE));
  place(At(f, 77), IRECT(mL, yS, xB, yE));
  const float r = (yE - yc - 4.0f) / 3.0f;
  place(At(f, 113), IRECT(x0 + 6.0f, yc + 2.0f, x0 + 92.0f, yc + 24.0f));
  place(Param(f, 1272), IRECT(x0 + 6.0f, yc + 2.0f + r, x0 + 92.0f, yc + 24.0f + r));
  place(Param(f, 262), IRECT(x0 + 6.0f, yc + 2.0f + 2.0f * r, x0 + 92.0f, yc + 24.0f + 2.0f * r));
  // Five cells of 44 make 220, and the start is counted back from the card's right edge so that
  // they end 3 before it.
  const float kx = nR - 223.0f;
  const float kh = std::min(yE - yc - 2.0f, kKnobH);
  IControl* noiseKnobs[5] = {At(f, 114), At(f, 116), At(f, 115), Param(f, 261), Param(f, 204)};
  for (int i = 0; i < 5; ++i) {
    const float l = kx + 44.0f * static_cast<float>(i);
    PlaceKnob(noiseKnobs[i], Centred(l, yc + 1.0f, l + 44.0f, yE - 1.0f, 44.0f, kh), kSmallBody);
  }
  const float ym = (yc + yE) / 2.0f;
  VXMultiCheck* fx = nullptr;
  VXMultiCheck* filters = nullptr;
  // Told apart by build order alone: the last VXMultiCheck on the page is fx and the one before it
  // filters. Another one added after them would shift both.
  for (int i = f.page->NChildren() - 1; i >= 0 && !filters; --i)
    if (auto* m = dynamic_cast<VXMultiCheck*>(f.page->GetChild(i))) (fx ? filters : fx) = m;
  place(filters, IRECT(x0 + 96.0f, ym - 23.0f, x0 + 152.0f, ym - 1.0f));
  place(fx, IRECT(x0 + 96.0f, ym + 1.0f, x0 + 152.0f, ym + 23.0f));
  // The sampler gets the stretch between the checks and the knobs, 0.47 * Wo - 385. At Wo = 1000
  // that is 85; at 900 it is 38, below the 40 it needs, and it is moved away together with its
  // drop-down.
  const float xs0 = x0 + 158.0f, xs1 = kx - 4.0f;
  const bool sampler = xs1 - xs0 > 40.0f;
  place(LastOf<VXNoiseMiniSampler>(f.page), sampler ? IRECT(xs0, yc + 3.0f, xs1, yE - 3.0f) : kFar);
  place(Param(f, 205), sampler ? IRECT(xs1 - 38.0f, yc + 4.0f, xs1 - 2.0f, yc + 17.0f) : kFar);
  vxApplyNoiseMiniX_(f.page);
  PlaceKnobRow(f, IRECT(pL, yc, pR, yE), {117, 118});
  place(Param(f, 489), IRECT(scL + 6.0f, ym - 11.0f, scL + 92.0f, ym + 11.0f));
  PlaceKnob(Param(f, 488), Centred(scL + 100.0f, yc + 1.0f, scR - 3.0f, yE - 1.0f, kKnobW, kh), kBody);
  PlaceKnobRow(f, IRECT(mL, yc, xB, yE), {251, 252, 253, 254});
}

// ---- audio-input and chakra side panel -----------------------------------------------------------------

struct Side {
  // While this is false the other fields keep their defaults, so LayoutGlobal reads them only
  // behind this flag.
  bool room = false;
  float sL = 0, sR = 0, ym = 0;
  bool shown = false, chakra = false;
};

Side LayoutSidePanel(Frame& f) {
  Side s;
  VXInputMeter* meter = LastOf<VXInputMeter>(f.page);
  VXRoutingRail* rail = FirstOf<VXRoutingRail>(f.page);
  // The space may be at the right of the envelope column or, with the audio-input panel, at the
  // left of the oscillators.
  s.room = f.xR - f.xCR > kStripRoom || f.strip;
  // Without a column everything in it is emptied and the function returns early. The audio-input
  // rule and the slot rectangles are then not touched.
  if (!s.room) {
    for (int p = 255; p <= 275; ++p) place(At(f, p), kEmpty);
    for (int p = 286; p <= 291; ++p) place(At(f, p), kEmpty);
    if (meter) {
      place(meter, kEmpty);
      meter->Hide(true);
      // Called after both the rectangle and the visibility are set, here as well as in the branch
      // with room.
      meter->publish_();
    }
    if (rail) {
      place(rail, kEmpty);
      rail->Hide(true);
    }
    return s;
  }
  s.sL = f.strip ? f.xL : f.xCR + 3.0f;
  s.sR = f.strip ? f.x0 - 3.0f : f.xR;
  const float aw = s.sR - s.sL, yT = f.yT, yB = f.yB;
  // The column is divided at 54 percent of its height: audio input above, chakra figure below, 1.5
  // to each side of the line.
  s.ym = yT + 0.54f * (yB - yT);
  s.shown = audioInPanelShown_(f.g, f.inputMode);
  s.chakra = vxprefs::showChakra();
  const float sL = s.sL, sR = s.sR, ym = s.ym;
  if (s.shown) {
    place(At(f, 255), IRECT(sL, yT, sR, ym - 1.5f));
    place(At(f, 274), IRECT(sL + 5.0f, yT + 1.0f, sL + 19.0f, yT + 15.0f));
    place(At(f, 256), IRECT(sL + 22.0f, yT + 1.0f, sR - 4.0f, yT + 14.0f));
  } else {
    for (int p : {255, 274, 256}) place(At(f, p), kFar);
  }
  if (s.chakra) {
    place(At(f, 286), IRECT(sL, ym + 1.5f, sR, yB));
    place(At(f, 288), IRECT(sL + 5.0f, ym + 2.5f, sL + 19.0f, ym + 16.5f));
    place(At(f, 287), IRECT(sL + 22.0f, ym + 2.5f, sR - 4.0f, ym + 15.5f));
  } else {
    for (int p : {286, 288, 287}) place(At(f, p), kFar);
  }
  for (int p : {266, 267, 275}) place(At(f, p), kEmpty);
  const float ax = sL + 3.0f, ay = yT + 18.0f;
  place(At(f, 258), s.shown ? IRECT(ax + 2.0f, ay, ax + aw - 8.0f, ay + 22.0f) : kFar);
  if (meter) {
    place(meter, s.shown ? IRECT(ax + 2.0f, ay + 26.0f, ax + aw - 8.0f, ay + 42.0f) : kFar);
    meter->Hide(!s.shown);
    meter->publish_();
  }
  if (f.g) {
    VxSlotRects& slots = slotRectsFor(f.g);
    // Starts 3 below the meter, which itself begins 26 below ay and is 16 high.
    const float y0 = ay + 26.0f + 16.0f + 3.0f;
    const float rh = (ym - 1.5f - y0 - 3.0f) / 6.0f, cw = (aw - 6.0f) / 2.0f;
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 2; ++c) {
        const float fr = static_cast<float>(r), fc = static_cast<float>(c);
        // Slots 0 to 11 in rows of two, so row 3, column 1 is slot 7. LayoutFilters fills 12 to 38
        // of the same array, and the two ranges must not overlap.
        slots.slot[static_cast<std::size_t>(2 * r + c)] =
            s.shown ? Centred(ax + fc * cw, y0 + fr * rh, ax + (fc + 1.0f) * cw, y0 + (fr + 1.0f) * rh, 44.0f, 50.0f) : kFar;
      }
  }
  // Comes after the placing above so that the input mode decides about controls that already have
  // their rectangles.
  applyAudioInMode(f.page, f.inputMode);
  return s;
}

// ---- global cards and side-column controls ---------------------------------------------------------------

void LayoutGlobal(Frame& f, const Side& s) {
  if (s.room) {
    const float sL = s.sL, sR = s.sR, ym = s.ym, yB = f.yB, aw = sR - sL;
    if (s.chakra) {
      place(At(f, 289), IRECT(sL + 2.0f, ym + 17.5f, sR - 2.0f, yB - 84.0f));
      place(At(f, 291), IRECT(sL + 6.0f, yB - 82.0f, sR - 6.0f, yB - 60.0f));
      place(At(f, 290), IRECT(sL + aw / 2.0f - 25.0f, yB - 56.0f, sL + aw / 2.0f + 25.0f, yB - 6.0f));
    } else {
      for (int p : {289, 291, 290}) place(At(f, p), kFar);
    }
    if (VXRoutingRail* rail = FirstOf<VXRoutingRail>(f.page)) {
      // The rail takes what the two panels leave: the whole column, the lower or the upper part.
      // With both shown the rectangle stays empty, and the width test below hides the rail.
      IRECT r = kEmpty;
      if (!s.shown && !s.chakra) r = IRECT(sL, f.yT, sR, yB);
      if (s.shown && !s.chakra) r = IRECT(sL, ym + 1.5f, sR, yB);
      if (!s.shown && s.chakra) r = IRECT(sL, f.yT, sR, ym - 1.5f);
      if (r.W() > 1.0f) {
        place(rail, r);
        rail->Hide(false);
      } else {
        place(rail, kFar);
        rail->Hide(true);
      }
    }
    updateQuantizeRootDimming(dynamic_cast<VXDropdownPilot*>(Param(f, 495)));
  }
  // These four have no place in the cards and are moved away whether or not there is a side
  // column.
  for (int p : {167, 234, 215, 218}) place(At(f, p), kFar);
  const float xM = f.x0 + 0.21f * f.W, yG = f.yT + 595.0f, yB = f.yB;
  const float xQ = xM + 3.0f, xQ1 = xQ + 0.28f * (f.xB - xQ);
  // Tuning card.
  const float tx1 = xQ1 + 3.0f, ty1 = yG, tx2 = f.xB, ty2 = yB;
  place(At(f, 161), IRECT(tx1, ty1, tx2, ty2));
  place(At(f, 162), IRECT(tx1 + 22.0f, ty1 + 1.0f, tx2 - 4.0f, ty1 + 14.0f));
  place(At(f, 283), IRECT(tx1 + 6.0f, ty1 + 1.0f, tx1 + 20.0f, ty1 + 15.0f));
  // Eight cells end 15 before the card's right edge, which leaves room for the narrow control with
  // tag 166.
  const float cw = (tx2 - tx1 - 19.0f) / 8.0f;
  const float kw = std::min(cw, kKnobW), kh = std::min(ty2 - ty1 - 86.0f - kTuningKnobTop, kKnobH);
  IControl* knobs[8] = {At(f, 163), At(f, 164), At(f, 168), At(f, 235), At(f, 169), Param(f, 9), Param(f, 32), Param(f, 2)};
  float kt = 0, kb = 0;
  for (int i = 0; i < 8; ++i) {
    const float l = tx1 + 4.0f + static_cast<float>(i) * cw;
    const IRECT r = Centred(l, ty1 + kTuningKnobTop, l + cw, ty2 - 86.0f, kw, kh);
    // All eight cells have the same top and height, so the values left after the loop describe
    // every knob. Tag 166 takes its height from them.
    kt = r.T;
    kb = r.B;
    PlaceKnob(knobs[i], r, kBody);
  }
  place(Tag(f, 166), IRECT(tx2 - 13.0f, kt + 14.0f, tx2 - 5.0f, kb - 14.0f));
  const float dw = (tx2 - tx1 - 24.0f) / 4.0f;
  IControl* grid[3][4] = {{At(f, 171), At(f, 172), At(f, 214), At(f, 174)},
                          {At(f, 309), At(f, 310), At(f, 173), At(f, 170)},
                          {At(f, 165), At(f, 166), Tag(f, 162), Tag(f, 163)}};
  // Counted up from the card's bottom at a step of 26, so rows of 22 have gaps of 4. The knob area
  // ends at ty2 - 86, 4 above the first row.
  const float rows[3] = {ty2 - 82.0f, ty2 - 56.0f, ty2 - 30.0f};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      const float l = tx1 + 6.0f + static_cast<float>(c) * (dw + 4.0f);
      place(grid[r][c], IRECT(l, rows[r], l + dw, rows[r] + 22.0f));
    }
  // Quality card.
  const float ux1 = xQ, uy1 = yG, ux2 = xQ1, uy2 = yB;
  place(At(f, 175), IRECT(ux1, uy1, ux2, uy2));
  place(At(f, 176), IRECT(ux1 + 22.0f, uy1 + 1.0f, ux2 - 4.0f, uy1 + 14.0f));
  place(At(f, 284), IRECT(ux1 + 6.0f, uy1 + 1.0f, ux1 + 20.0f, uy1 + 15.0f));
  const float dwq = std::min(0.58f * (ux2 - ux1 - 8.0f), 104.0f);
  // Four rows, after taking off 16 for the title, three gaps of 4 and 4 at the bottom.
  const float hr = (uy2 - uy1 - 32.0f) / 4.0f;
  IControl* column[4] = {At(f, 177), At(f, 178), At(f, 293), At(f, 180)};
  for (int k = 0; k < 4; ++k) {
    const float top = uy1 + 16.0f + static_cast<float>(k) * (hr + 4.0f);
    place(column[k], Centred(ux1 + 4.0f, top, ux1 + 4.0f + dwq, top + hr, dwq, 22.0f));
  }
  const float hk = (uy2 - uy1 - 20.0f) / 2.0f;
  const float c2L = ux1 + dwq + 8.0f, c2R = ux2 - 4.0f;
  // Two knobs stacked in the column, each a gap short of its half: the upper
  // one's value text never reaches the lower one's caption.
  constexpr float kStackGap = 6.0f;
  // In a card 180 high each half is 80, so the knob is 74 high instead of 76.
  const float kq = std::min(kKnobH, hk - kStackGap);
  PlaceKnob(At(f, 179), Centred(c2L, uy1 + 16.0f, c2R, uy1 + 16.0f + hk, kKnobW, kq), kSmallBody);
  PlaceKnob(Param(f, 1336), Centred(c2L, uy1 + 16.0f + hk, c2R, uy1 + 16.0f + 2.0f * hk, kKnobW, kq), kSmallBody);
  // Small placements.
  for (int k = 0; k < 3; ++k) place(At(f, 125 + k), f.waves[static_cast<std::size_t>(k)]);
  // Negative width and height, as for child 101 in LayoutFrame.
  place(At(f, 128), kInverted);
  place(At(f, 129), kFar);
  place(At(f, 130), kFar);
  const float wC = f.xCR - f.xC;
  const int lfoSquares[4] = {131, 132, 135, 136};
  for (int j = 0; j < 4; ++j) {
    // One square at the start of each quarter of the LFO strip; the envelope squares below do the
    // same in sixths.
    const float x = f.xC + 5.0f + static_cast<float>(j) * wC / 4.0f;
    place(At(f, lfoSquares[j]), IRECT(x, yB - 360.0f, x + 12.0f, yB - 348.0f));
  }
  const int envSquares[6] = {137, 133, 134, 397, 398, 399};
  for (int j = 0; j < 6; ++j) {
    const float x = f.xC + 5.0f + static_cast<float>(j) * wC / 6.0f;
    place(At(f, envSquares[j]), IRECT(x, f.yT + 7.0f, x + 12.0f, f.yT + 19.0f));
  }
  for (int p = 140; p <= 145; ++p) place(At(f, p), kEmpty);
}

// ---- filter region ---------------------------------------------------------------------------------

void LayoutFilters(Frame& f) {
  const float cx = f.P.MW(), cy = f.P.MH();
  // The panel is 300 by 380 and centred on the page, independent of the columns.
  const float px = cx - 150.0f, py = cy - 190.0f;
  place(At(f, 187), IRECT(px, py, cx + 150.0f, cy + 190.0f));
  // 300 less 8 at each side and two gaps of 8 leaves 268 for three columns.
  const float colW = 268.0f / 3.0f;
  const int group[2][3] = {{189, 190, 191}, {192, 193, 194}};
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 3; ++j) {
      const float l = px + 8.0f + static_cast<float>(j) * (colW + 8.0f);
      const float t = py + 144.0f + 94.0f * static_cast<float>(r);
      place(At(f, group[r][j]), Centred(l, t, l + colW, t + 94.0f, 50.0f, 50.0f));
    }
  const float x0 = f.x0, xB = f.xB, Wo = xB - x0, yF = f.yT + 408.0f;
  // The graph spans gL to gR. The last 100 are kept for the column of slots at the right, and the
  // controls at the left end 10 before the graph.
  const float gL = x0 + 0.73f * Wo - 100.0f, gR = xB - 100.0f;
  // K is exactly k1 - k0, written out from the shares. A change to a margin here has to be made in
  // both.
  const float k0 = x0 + 9.0f, k1 = gL - 10.0f, K = 0.73f * Wo - 119.0f;
  auto* popup = dynamic_cast<VXFilterPopup*>(At(f, 188));
  place(At(f, 188), IRECT(x0, yF, xB, yF + 184.0f));
  if (popup) {
    popup->widthFraction = 0.31f;
    popup->graphHeight = std::max(184.0f - 24.0f, 44.0f);
  }
  place(At(f, 408), kParked);
  if (popup) {
    popup->spanLeft = gL;
    popup->spanRight = gR;
  }
  // The index is checked against the current child count, since it stays -1 until the build has
  // set it.
  if (sFilterEnvTabChildIdx >= 0 && sFilterEnvTabChildIdx < f.page->NChildren())
    place(At(f, sFilterEnvTabChildIdx), IRECT(x0 + 118.0f, yF + 6.0f, x0 + 316.0f, yF + 26.0f));
  place(Param(f, 308), IRECT(xB - 92.0f, yF + 7.0f, xB - 6.0f, yF + 25.0f));
  const float ya = yF + 7.0f, yb = yF + 25.0f, ymid = yF + 16.0f, xs = x0 + 326.0f, xe = k1;
  IControl* sel = Tag(f, 174);
  if (sel) place(sel, IRECT(xs, ya, xs + 30.0f, yb));
  // Without the selector the controls after it move left by 34 and use its place.
  const float xp = sel ? xs + 34.0f : xs;
  // The two tag groups, 150 to 153 and 170 to 173, get identical rectangles; the stored selection
  // is applied again further down.
  for (int base : {150, 170}) {
    place(Tag(f, base), IRECT(xp, ya, xp + 70.0f, yb));
    place(Tag(f, base + 2), IRECT(xp + 74.0f, ymid - 7.0f, xp + 88.0f, ymid + 7.0f));
    place(Tag(f, base + 1), IRECT(xp + 92.0f, ya, xe - 18.0f, yb));
    place(Tag(f, base + 3), IRECT(xe - 14.0f, ymid - 7.0f, xe, ymid + 7.0f));
  }
  place(Tag(f, 164), IRECT(xs - 4.0f, ya - 2.0f, xe + 4.0f, yb + 2.0f));
  if (auto* xsel = dynamic_cast<VXXMorphSel*>(sel)) vxApplyXMorphSel_(f.g, xsel->selected);
  if (!f.g) return;
  VxSlotRects& slots = slotRectsFor(f.g);
  const auto set = [&](int slot, const IRECT& r) { slots.slot[static_cast<std::size_t>(slot)] = r; };
  // Five rows with gaps of 2 in 152 give 28.8 each. A 22 high box is centred in its row and starts
  // 3.4 down.
  const float h = (152.0f - 8.0f) / 5.0f;
  const auto right = [&](int r) {
    const float top = yF + 28.0f + static_cast<float>(r) * (h + 2.0f) + (h - std::min(22.0f, h)) / 2.0f;
    return IRECT(xB - 92.0f, top, xB - 6.0f, top + std::min(22.0f, h));
  };
  set(28, right(0));
  set(29, right(1));
  set(30, right(2));
  set(36, right(3));
  set(34, right(3));
  set(38, right(4));
  const float mc = K / 8.0f;
  const auto main = [&](int k) {
    const float l = k0 + static_cast<float>(k) * mc;
    return Centred(l, yF + 28.0f, l + mc, yF + 102.0f, kKnobW, 74.0f);
  };
  // Slots 23 to 27 fill the first five of eight columns. The sixth is shared by slots 35, 37 and
  // 31, just as 36 and 34 share a row at the right.
  for (int k = 0; k < 5; ++k) set(23 + k, main(k));
  set(35, main(5));
  set(37, main(5));
  set(31, main(5));
  set(32, main(6));
  set(33, main(7));
  // Eleven columns, with 12 kept twice for the gaps between the groups.
  const float ec = (K - 24.0f) / 11.0f;
  const auto env = [&](int k) {
    // The gaps come before columns 6 and 9. With K = 574 a column is 50: column 5 ends at 300,
    // column 6 starts at 312, column 9 at 474, and column 10 ends at 574.
    const float l = k0 + static_cast<float>(k) * ec + 12.0f * static_cast<float>((k >= 6 ? 1 : 0) + (k >= 9 ? 1 : 0));
    return Centred(l, yF + 106.0f, l + ec, yF + 176.0f, kKnobW, 70.0f);
  };
  for (int k = 0; k < 9; ++k) set(14 + k, env(k));
  set(12, env(9));
  set(13, env(10));
  // The end of the first group, the start of the second and its end. They repeat the gap
  // arithmetic above and have to change with it; the two frames stand 3 outside.
  const float e6 = k0 + 6.0f * ec, s6 = e6 + 12.0f, e9 = k0 + 9.0f * ec + 12.0f;
  place(Tag(f, 213), IRECT(k0 - 3.0f, yF + 104.0f, e6 + 3.0f, yF + 177.0f));
  place(Tag(f, 214), IRECT(s6 - 3.0f, yF + 104.0f, e9 + 3.0f, yF + 177.0f));
}

void LayoutEnd(Frame& f) {
  for (int p : {324, 325, 326}) place(At(f, p), kFar);
  if (f.g) {
    // Both rules read the same stored tab and run after LayoutFilters has filled the slot
    // rectangles.
    applyFilterEnvTab(f.page, vxVoiceTabsFor(f.g).filterMain);
    applyFilterMainTab(f.page, vxVoiceTabsFor(f.g).filterMain);
  }
  // These two cover the whole page, including the 4 wide margin.
  place(At(f, 138), f.P);
  place(At(f, 139), f.P);
}

} // namespace

// The entry point, meant to be run again for every new page rectangle. The Frame is made afresh on
// each call; what lasts is in the controls, the window's tab state and its slot rectangles. A null
// page does nothing.
void relayoutVoicePage(IContainerBase* page, const IRECT& r) {
  if (!page) return;
  Frame f;
  f.P = r;
  f.page = page;
  f.g = page->GetUI();
  LayoutFrame(f);
  LayoutOscillators(f);
  LayoutEnvelopes(f);
  LayoutLfos(f);
  LayoutRandom(f);
  LayoutStrip(f);
  const Side side = LayoutSidePanel(f);
  // Needs the side column's result and the display rectangles from the oscillators, so it can't
  // move ahead of either.
  LayoutGlobal(f, side);
  LayoutFilters(f);
  LayoutEnd(f);
}

} // namespace vxvoice
