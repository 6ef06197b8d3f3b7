// Drawing of the pattern editor: grid, notes, the selected lane, the play
// marker and step-record cursor, the top bar, the lane tabs and the PATTERN
// and SONG strips.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/arp/ArpEditorInk.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

using namespace vxarpink;
// Indexed by a chord value clamped to 0..19, the same range that picks from kChordNames, so both
// tables need the same order and size. Entry 0 is never drawn: drawLane_ shows a flat dash for
// chord 0.
const char* const kChdShort[20] = {"", "1", "M", "5", "Ph", "8", "m", "m7", "M7", "7", "dim", "d7", "hd", "+", "s2", "s4", "a9", "6", "m6", "My"};
// Indexed by semitone above C; the twelve-row grid puts C on its bottom row, so the row number is
// the index.
constexpr bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};

// A lane bar: a filled rounded rectangle and its outline inset by half a pixel.
void Bar(IGraphics& g, const IRECT& r, const IColor& c, int fillA, int lineA, float maxR = 2.0f) {
  // Narrow columns and tiny values can give an empty or inverted rectangle, which is dropped here.
  // The radius stays within half the shorter side, so a bar 3 high gets 1.5 rather than 2.
  if (r.W() <= 0 || r.H() <= 0) return;
  const float rad = std::min(std::min(r.W(), r.H()) / 2, maxR);
  g.FillRoundRect(A(c, fillA), r, rad);
  Outline(g, A(c, lineA), r.GetPadded(-0.5f), rad);
}
// Draws a part into its kept picture, or only copies the picture while its key holds.
template <class DrawPart>
void Kept(IGraphics& g, ICachedImage& picture, const IRECT& area, std::uint64_t key, DrawPart&& draw) {
  // The key must cover whatever draw() reads. A value left out of it would go on showing its old
  // picture until something else in the key changed. EndCached pairs with a BeginCached that
  // returned true, so the early return skips both.
  if (!g.BeginCached(picture, area, key)) return;
  draw();
  g.EndCached(picture);
}
// Folds the words in argument order, each result seeding the next CacheKey call, so words of
// different types can share one call.
template <class... W>
std::uint64_t Key(std::uint64_t h, W... words) {
  ((h = CacheKey(h, words)), ...);
  return h;
}
// What every kept part depends on: the theme, the place and the header band.
std::uint64_t LookKey(const IRECT& r, float headerH) {
  // The rectangle's corners are part of the key, so moving or resizing the editor redraws the
  // parts even when no pattern data changed.
  return Key(vxLookKey(), VXD::accentMain, r.L, r.T, r.R, r.B, headerH);
}
template <class T>
std::uint64_t Steps(std::uint64_t h, const T* lane, int n) {
  // A null lane adds a plain 0 instead of being read. n counts elements, not bytes, and must not
  // exceed the lane's capacity; Draw clamps it to kCap first.
  return lane ? CacheKeyBytes(h, lane, sizeof(T) * static_cast<std::size_t>(n)) : CacheKey(h, 0);
}
// Every lane value of the first n steps: what the grid and the lane area show.
std::uint64_t StepsKey(std::uint64_t h, const VXArpPatternEditor::Lanes& l, int n) {
  // These four go through the template one by one because their element types need not match those
  // of the int32 lanes below.
  h = Steps(Steps(Steps(Steps(h, l.on, n), l.tie, n), l.accent, n), l.level, n);
  for (const std::int32_t* w : {l.degree, l.ratchet, l.pitch, l.gate, l.chance, l.chord, l.octave, l.delay}) h = Steps(h, w, n);
  for (const float* w : l.mod) h = Steps(h, w, n);
  return h;
}
std::string F(const char* f, int v) {
  // The longest int is 11 characters with its sign, so 24 bytes hold the bare number formats used
  // here. A longer format would be cut short, not overrun.
  char b[24];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

} // namespace

// Paints from back to front. The body (grid, notes, lane) is a kept picture; the play column and
// record cursor are drawn over it on every call, so a moving step doesn't force the notes to be
// redrawn. The controls and the two bottom strips follow, each mostly with its own key.
void VXArpPatternEditor::Draw(IGraphics& g) {
  Corvalith* plug = plug_();
  // drawBank_ and drawSongs_ dereference plug_() without testing it, and rely on this check having
  // passed.
  if (!plug) return;
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug);
  const Lanes l = pats.shown(arp_, shown_);
  // The lower bound of 1 matters to drawNotes_, which takes step numbers modulo n; the upper bound
  // keeps step indices inside the lanes.
  const int n = std::clamp(static_cast<int>(*l.length), 1, kCap);
  const bool fixed = fixed_();
  // Twelve rows are the semitones of one octave in fixed mode; otherwise there are sixteen rows
  // for degrees 0 to 15.
  const int rows = fixed ? 12 : 16;
  const float L = mRECT.L, R = mRECT.R, B = mRECT.B, Tp = topY();
  const IRECT gr = gridRect(), la = laneRect();
  const float x0 = gr.L, x1 = gr.R, gt = gr.T, gb = gr.B, Bp = la.B, Lt = la.T;
  const View v = view_(n);
  const float cw = (x1 - x0) / static_cast<float>(v.count), rh = (gb - gt) / static_cast<float>(rows);
  const int playing = pats.playingPattern(arp_);
  int m = pats.playStep(arp_);
  // The play step belongs to the sounding pattern. When that isn't the selected one, -1 hides the
  // play column and the page marker, as the step would point into the wrong notes.
  if (playing >= 0 && playing != pats.selected(arp_)) m = -1;
  playStepShown_ = m;

  const std::uint64_t look = LookKey(mRECT, headerH_);
  std::uint64_t bodyKey = look;
  // rows also stands for fixed_(), which drawLane_ reads. The two hover steps are here because
  // their info boxes are painted inside the body picture.
  for (int w : {n, rows, v.first, v.count, lane_, modLane_, chordHot_, modHot_}) bodyKey = CacheKey(bodyKey, w);
  bodyKey = StepsKey(bodyKey, l, n);
  if (lane_ == kMod) {
    int first = 0;
    const int routes = modRoutes_(&first);
    // The lane text tells apart no route, one route and several, so the count is capped at 2:
    // going from 3 routes to 4 changes nothing on screen. The first route counts only when there
    // is one.
    bodyKey = Key(bodyKey, std::min(routes, 2), routes > 0 ? first : -1);
  }
  // This area reaches down to B and so lies under the PATTERN and SONG strips, which have to be
  // drawn after it.
  if (g.BeginCached(pics_.body, IRECT(L, Tp, R, B), bodyKey)) {
    g.FillRoundRect(kBg, IRECT(L, Tp, R, B), 4);
    for (int j = 0; j < v.count; ++j) {
      const int s = v.first + j;
      const IRECT col(x0 + j * cw, gt, x0 + (j + 1) * cw, Bp);
      // Steps past the pattern's length are darkened. Among the rest, bit 2 of the step number
      // lightens alternate groups of four: 4 to 7, 12 to 15 and so on.
      if (s >= n) g.FillRect(IColor(120, 6, 8, 12), col);
      else if (s & 4) g.FillRect(IColor(14, 255, 255, 255), col);
    }
    if (rows == 12) {
      for (int k = 0; k < 12; ++k) {
        const float y = gb - k * rh;
        // Row 0 needs no line, as its lower edge is the edge of the grid.
        if (k > 0) {
          if (kBlack[k]) g.FillRect(IColor(46, 0, 0, 0), IRECT(x0, y - rh, x1, y));
          g.DrawLine(IColor(14, 160, 200, 220), x0, y, x1, y);
        }
        Text(g, kPc[k], IRECT(x0 + 2, y - rh, x0 + 24, y), 8, IColor(70, 180, 200, 220), EAlign::Near);
      }
    } else {
      for (int k : {4, 8, 12}) g.DrawLine(IColor(28, 160, 200, 220), x0, gb - k * rh, x1, gb - k * rh);
    }
    g.DrawLine(IColor(255, 46, 58, 76), L + 2, Lt - 2, R - 2, Lt - 2);
    drawNotes_(g, l, v, n, rows);
    drawLane_(g, l, v, n);
    g.EndCached(pics_.body);
  }
  // Bounded by both the page and the length. With v.first 16, step 18 lights column 2; -1 lies
  // below any page and draws nothing.
  if (m >= v.first && m < std::min(n, v.first + v.count)) {
    const float cx = x0 + (m - v.first) * cw;
    g.FillRect(IColor(26, 255, 255, 255), IRECT(cx, gt, cx + cw, Bp));
    g.FillRect(IColor(255, 240, 250, 255), IRECT(cx + 1, gt, cx + cw - 1, gt + 2));
  }
  // The cursor shows for mode value 2 alone, and has its own position, independent of the play
  // step.
  if (pats.word(arp_, vxnode::TestParams::kRecMode) == 2) {
    const int p = pats.word(arp_, vxnode::TestParams::kRecPos);
    if (p >= v.first && p < std::min(n, v.first + v.count)) {
      const float cx = x0 + (p - v.first) * cw;
      g.DrawRect(IColor(255, 222, 74, 74), IRECT(cx + 1, gt + 1, cx + cw - 1, Bp - 1), nullptr, 1.5f);
    }
  }
  // The two pixels of padding leave room for edges drawn on the border of the rectangle. n and
  // lenDrag_ are the state drawLenBar_ shows.
  Kept(g, pics_.lenBar, lenRect_(0).GetPadded(2), Key(look, n, lenDrag_), [&] { drawLenBar_(g, n); });
  if (v.pages >= 2) {
    // The key takes the page of the play step, not the step itself, so the buttons are redrawn
    // when playback crosses to another page and not on each step.
    const int playPage = m >= 0 ? m / kPageSteps : -1;
    Kept(g, pics_.pages, pageRect_(-1).Union(pageRect_(v.pages - 1)).GetPadded(2), Key(look, v.pages, v.page, playPage),
         [&] { drawPages_(g, v, m); });
  }
  if (headerH_ > 0) {
    // Must match the panel computed in drawLaneSel_, or the kept picture would cut off part of it.
    const IRECT panel(L + tabsX_, mRECT.T, modDotR_().R + 4, mRECT.T + headerH_ - 2);
    Kept(g, pics_.laneSel, panel.GetPadded(2), Key(CacheKey(look, tabsX_), lane_, fixed), [&] { drawLaneSel_(g); });
    Kept(g, pics_.gen, genKeyRect_().Union(genButtonRect_()).GetPadded(2), Key(look, genKey_[arp_], genScale_[arp_], fixed),
         [&] { drawGen_(g); });
    Kept(g, pics_.shift, shiftRect_(0).GetPadded(2), Key(look, shift_(), shiftDrag_), [&] { drawShift_(g); });
    if (levLane_() >= 0) drawLev_(g);
  }
  if (lane_ == kMod || headerH_ > 0) {
    // The mod selector is also shown without a top bar while the mod lane is open, hence the wider
    // condition around it.
    std::uint64_t key = Key(CacheKey(look, tabsX_), lane_, modLane_, modDrag_, modRoutes_(nullptr) > 0);
    key = CacheKey(key, vxModSrcColor(modSource_()));
    for (int c = 0; c < vxnode::TestParams::kArpModLanes; ++c) {
      bool any = false;
      // Scans up to kCap rather than n, so values beyond the pattern's length still count as
      // content. A null lane counts as empty, and the scan stops at the first non-zero value.
      for (int s = 0; s < kCap && !any; ++s) any = l.mod[c] && l.mod[c][s] != 0.0f;
      key = CacheKey(key, any);
    }
    Kept(g, pics_.modSel, modSelRect_().GetPadded(4), key, [&] { drawModSel_(g); });
  }
  drawBank_(g);
  drawSongs_(g);
  // Comes last so that the strips can't paint over the frame.
  Outline(g, IColor(255, 60, 80, 110), IRECT(L, Tp, R, B), 4);
}

// Works from left to right, carrying tieRow, the row of the last sounding note, so that a tie can
// be drawn as a bar at that height. -1 means there is nothing to hold, and a tied step is then
// drawn as an ordinary note.
void VXArpPatternEditor::drawNotes_(IGraphics& g, const Lanes& l, const View& v, int n, int rows) {
  const IRECT gr = gridRect();
  const float x0 = gr.L, gt = gr.T, gb = gr.B, cw = (gr.R - x0) / static_cast<float>(v.count);
  const float rh = (gb - gt) / static_cast<float>(rows);
  const IColor note = A(VXD::accentMain, 235);
  const IColor repeat(235, static_cast<int>(note.R * 0.55f), static_cast<int>(note.G * 0.55f), static_cast<int>(note.B * 0.55f));
  int tieRow = -1;
  // A tie may open the page, so the note it holds is searched backwards from the step before the
  // page, for at most n steps. If all steps are tied, none is found and tieRow stays -1.
  for (int k = 1, s = v.first - 1; k <= n; ++k, --s) {
    // Wraps from the start of the pattern to its end. The second modulo is needed because % keeps
    // the sign: with n 16, step -1 gives -1, then 15.
    const int i = ((s % n) + n) % n;
    if (!(l.on[i] & 1)) break;
    if (l.tie[i]) continue;
    tieRow = std::clamp(static_cast<int>(l.degree[i]), 0, rows - 1);
    break;
  }
  for (int j = 0; j < v.count; ++j) {
    const int s = v.first + j;
    if (s >= n) break;
    const float cx = x0 + j * cw;
    if (!(l.on[s] & 1)) {
      g.FillRect(IColor(70, 120, 140, 160), IRECT(cx + 2, gb - 3, cx + cw - 2, gb - 1));
      // A rest ends the held note, so a tie straight after it is drawn as a full note.
      tieRow = -1;
      continue;
    }
    if (l.tie[s] && tieRow >= 0) {
      const float y = gb - (tieRow + 0.5f) * rh;
      // Starts one pixel left of its column and ends one pixel short of the next, so consecutive
      // ties join into one bar. The step's own degree, chance, chord and accent are not shown.
      g.FillRoundRect(VXStyle::glArpTie, IRECT(cx - 1, y - 0.22f * rh, cx + cw - 1, y + 0.22f * rh), 2);
      continue;
    }
    const int q = std::clamp(static_cast<int>(l.degree[s]), 0, rows - 1);
    const float yt = gb - (q + 1) * rh, yb = gb - q * rh;
    const int k = std::clamp(static_cast<int>(l.ratchet[s]), 1, 8);
    if (k == 1) {
      g.FillRoundRect(note, IRECT(cx + 1.5f, yt + 1, cx + cw - 1.5f, yb - 1), 2);
    } else {
      // Splits the note into k pieces with one pixel between them, the first bright and the
      // repeats at 55% colour. With cw 27 and k 4, u is 6 and each piece is 5 wide.
      const float u = (cw - 3) / static_cast<float>(k);
      for (int i = 0; i < k; ++i)
        g.FillRoundRect(i == 0 ? note : repeat, IRECT(cx + 1.5f + i * u + 0.5f, yt + 1, cx + 1.5f + (i + 1) * u - 0.5f, yb - 1), 1.5f);
    }
    // Shades the note from the top by the chance of it not playing: at 25, the upper 75% is dark.
    // Negative values count as 0.
    if (l.chance[s] < 100)
      g.FillRect(IColor(150, 13, 15, 21),
                 IRECT(cx + 1.5f, yt + 1, cx + cw - 1.5f, yt + 1 + (1 - std::max(0, static_cast<int>(l.chance[s])) / 100.0f) * (rh - 2)));
    // Chord values 0 and 1 leave no mark on the note.
    if (l.chord[s] >= 2) g.FillRect(A(VXStyle::glArpChord, 235), IRECT(cx + 2.5f, yb - 4, cx + cw - 2.5f, yb - 1.5f));
    if (l.accent[s]) g.FillRect(A(VXStyle::glArpAccent, 235), IRECT(cx + 2.5f, yt + 1.5f, cx + cw - 2.5f, yt + 4));
    if (cw >= 13) {
      if (rows == 12) {
        // Row 0 is note 60 before pitch and octave are added. Row 4 with pitch 0 and octave 1
        // gives 60 + 4 + 12 = 76; extreme sums are held to 0..127.
        const int nn = std::clamp(60 + q + static_cast<int>(l.pitch[s]) + 12 * static_cast<int>(l.octave[s]), 0, 127);
        const std::string name = vxNoteName(nn);
        // The name sits above the note unless that would leave the grid, as in the top row; then
        // it goes below.
        if (yt - 11 >= gt) Text(g, name.c_str(), IRECT(cx, yt - 11, cx + cw, yt - 1), 8, kNoteWhite, EAlign::Center, EVAlign::Bottom);
        else Text(g, name.c_str(), IRECT(cx, yb + 1, cx + cw, yb + 11), 8, kNoteWhite, EAlign::Center, EVAlign::Top);
      } else if (l.pitch[s] != 0) {
        Text(g, F("%+d", l.pitch[s]).c_str(), IRECT(cx, yt - 11, cx + cw, yt - 1), 8, kNoteWhite, EAlign::Center, EVAlign::Bottom);
      }
    }
    // Ties and rests have already continued the loop, so just a note drawn in full sets the row
    // for ties after it.
    tieRow = q;
  }
}

// Draws the values of the lane picked by lane_, one column per visible step and lined up with the
// grid above. Runs inside the body picture, so whatever it reads must be in Draw's bodyKey.
void VXArpPatternEditor::drawLane_(IGraphics& g, const Lanes& l, const View& v, int n) {
  const IRECT la = laneRect();
  const float x0 = la.L, x1 = la.R, Lt = la.T, Bp = la.B, h = Bp - Lt, cw = (x1 - x0) / static_cast<float>(v.count);
  // Bars from the bottom can grow to full, bars from the centre line to half. For a lane 62 high
  // these are 60 and 29.
  const float yc = (Lt + Bp) / 2, half = h / 2 - 2, full = h - 2;
  const int id = lane_;
  const IColor lc = laneColor(id == kPitch ? 1 : id);
  const auto fromBottom = [&](float cx, float height) { return IRECT(cx + 2, Bp - 1 - height, cx + cw - 2, Bp - 1); };
  const auto valueText = [&](const std::string& s, float cx, float top, const IColor& c) {
    // The text ends just above the bar, but never higher than 9 pixels below the lane's top. On a
    // very tall bar it therefore overlaps the bar instead of leaving the lane.
    Text(g, s.c_str(), IRECT(cx, Lt, cx + cw, std::max(top - 1, Lt + 9)), 8, c, EAlign::Center, EVAlign::Bottom);
  };
  const bool centred = id == kPitch || id == kDelay;
  // Gate gets the centre line although its bars start at the bottom: its scale runs to 200, so the
  // top of a bar at 100 lands exactly on yc.
  if (centred || id == kGate) g.DrawLine(IColor(90, 160, 200, 220), x0, yc, x1, yc);
  if (id == kRatchet)
    for (int k : {2, 4, 6, 8}) g.DrawLine(A(VXStyle::glArpRatchet, 26), x0, Bp - 1 - k / 8.0f * full, x1, Bp - 1 - k / 8.0f * full);
  if (id == kChord)
    for (int k : {5, 10, 15}) g.DrawLine(A(VXStyle::glArpChord, 24), x0, Bp - 1 - k / 19.0f * full, x1, Bp - 1 - k / 19.0f * full);
  if (id == kMod)
    for (float f : {0.25f, 0.5f, 0.75f}) g.DrawLine(A(VXStyle::glArpMod, 22), x0, Bp - 1 - f * full, x1, Bp - 1 - f * full);
  const int ml = std::clamp(modLane_, 0, 3);
  bool anyMod = false;
  for (int j = 0; j < v.count; ++j) {
    const int s = v.first + j;
    if (s >= n) break;
    const float cx = x0 + j * cw;
    const bool on = l.on[s] & 1;
    switch (id) {
    case kVel: {
      const float hh = std::clamp(l.level[s], 0.0f, 1.0f) * full;
      // This break leaves the switch, not the loop: a level too small to see draws nothing and the
      // next step follows.
      if (hh < 0.5f) break;
      const IRECT r = fromBottom(cx, hh);
      Bar(g, r, VXD::accentMain, on ? 60 : 16, on ? 170 : 60);
      if (hh >= 3) {
        const IColor c = VXD::accentMain;
        // Moves a channel 45% of the way to 255 for the bright cap, so 100 becomes 169.
        const auto up = [](int ch) { return static_cast<int>(ch + (255 - ch) * 0.45f); };
        g.FillRect(IColor(on ? 240 : 80, up(c.R), up(c.G), up(c.B)), IRECT(r.L + 1, r.T, r.R - 1, r.T + 1.5f));
      }
      break;
    }
    case kPitch:
    case kDelay: {
      // In fixed mode the pitch lane shows octaves instead of semitones, which is why its tab then
      // reads OCT.
      const int w = id == kDelay ? l.delay[s] : (fixed_() ? l.octave[s] : l.pitch[s]);
      if (w == 0) break;
      const float scale = id == kDelay ? 50.0f : (fixed_() ? 4.0f : 12.0f);
      // Values beyond the scale fill the half lane and go no further. A pitch of -6 on the scale
      // of 12 reaches halfway down from the centre.
      const float ext = std::min(std::abs(w) / scale, 1.0f) * half;
      const IRECT r = w > 0 ? IRECT(cx + 2, yc - ext, cx + cw - 2, yc) : IRECT(cx + 2, yc, cx + cw - 2, yc + ext);
      Bar(g, r, id == kDelay ? VXStyle::glArpDelay : VXStyle::glArpPitch, on ? 60 : 16, on ? 170 : 60);
      // The number goes on the other side of the centre line from the bar, where it stays readable
      // at any bar height.
      if (cw >= 13)
        Text(g, F("%+d", w).c_str(), w > 0 ? IRECT(cx, yc + 1, cx + cw, yc + 11) : IRECT(cx, yc - 11, cx + cw, yc - 1), 8, kValueWhite);
      break;
    }
    case kGate:
    case kChance: {
      const bool chance = id == kChance;
      const int val = chance ? l.chance[s] : l.gate[s];
      const float hh = std::clamp(val / (chance ? 100.0f : 200.0f), 0.0f, 1.0f) * full;
      if (hh >= 0.5f) {
        const IRECT r = fromBottom(cx, hh);
        // A value of 100 is drawn fainter and without a number, so steps set to something else
        // stand out.
        Bar(g, r, chance ? VXD::accentMain : VXStyle::glArpGate, on ? (val == 100 ? 28 : 60) : 16, on ? (val == 100 ? 90 : 170) : 60);
        if (cw >= 15 && val != 100) valueText(F("%d", val), cx, r.T, kValueWhite);
      }
      break;
    }
    case kRatchet: {
      const int q = std::clamp(static_cast<int>(l.ratchet[s]), 1, 8);
      const IRECT r = fromBottom(cx, q / 8.0f * full);
      Bar(g, r, VXStyle::glArpRatchet, on ? (q < 2 ? 22 : 70) : 14, on ? (q < 2 ? 80 : 190) : 50);
      if (cw >= 11 && l.ratchet[s] > 1) valueText(F("%d", q), cx, r.T, kNoteWhite);
      break;
    }
    case kMute:
    case kTie:
    case kAccent: {
      // The mute lane is the inverse of the step's on bit, so a lit cell there is a silent step.
      const bool flag = id == kMute ? !on : (id == kTie ? l.tie[s] != 0 : l.accent[s] != 0);
      Bar(g, IRECT(cx + 2, Lt + 3, cx + cw - 2, Bp - 3), lc, flag ? 150 : 14, flag ? 220 : 70, 3);
      break;
    }
    case kChord: {
      const int q = std::clamp(static_cast<int>(l.chord[s]), 0, 19);
      if (q == 0) {
        g.FillRect(A(VXStyle::glArpChord, on ? 70 : 28), IRECT(cx + 3, Bp - 3, cx + cw - 3, Bp - 1.5f));
      } else {
        // Low chord numbers would be almost invisible: with full 38, chord 1 comes to 2 pixels and
        // is raised to 3.
        const IRECT r = fromBottom(cx, std::max(q / 19.0f * full, 3.0f));
        Bar(g, r, VXStyle::glArpChord, on ? 80 : 18, on ? 200 : 60);
        if (cw >= 13) valueText(kChdShort[q], cx, r.T, kNoteWhite);
      }
      break;
    }
    case kMod: {
      const float val = std::clamp(l.mod[ml][s], 0.0f, 1.0f);
      if (val <= 0) {
        g.FillRect(A(VXStyle::glArpMod, 50), IRECT(cx + 3, Bp - 3, cx + cw - 3, Bp - 1.5f));
      } else {
        // Set by visible steps alone, so the hint at the end of the method looks at this page, not
        // at the whole pattern.
        anyMod = true;
        const IRECT r = fromBottom(cx, std::max(val * full, 2.0f));
        // Bar strength doesn't depend on the step being on, unlike the level, gate and pitch bars.
        Bar(g, r, VXStyle::glArpMod, 70, 200);
        if (cw >= 15) valueText(F("%d", static_cast<int>(std::lround(val * 100))), cx, r.T, kValueWhite);
      }
      break;
    }
    default: break;
    }
  }
  const auto infoBox = [&](float w, const IColor& line, const std::string& s, const IColor& ink) {
    // w is measured from the editor's right edge and the box stops 5 short of it, so 135 gives a
    // box 130 wide.
    const IRECT box(mRECT.R - w, Lt + 1, mRECT.R - 5, Lt + 13);
    g.FillRoundRect(IColor(225, 13, 15, 21), box, 3);
    Outline(g, A(line, 200), box, 3);
    Text(g, s.c_str(), box, 9, ink);
  };
  // The hovered step must be on this page and within the length. This also rejects a step left
  // over from before the page or the length changed.
  const bool hotVisible = [&](int s) { return s >= v.first && s < std::min(v.first + v.count, n); }(id == kChord ? chordHot_ : modHot_);
  if (id == kChord && chordHot_ >= 0 && hotVisible) {
    const std::string s = "Step " + std::to_string(chordHot_ + 1) + ": " + kChordNames[std::clamp(static_cast<int>(l.chord[chordHot_]), 0, 19)];
    infoBox(135, VXStyle::glArpChord, s, IColor(255, 235, 225, 255));
  }
  if (id == kMod) {
    const IColor ink(255, 230, 236, 244);
    int first = 0;
    const int routes = modRoutes_(&first);
    // The hovered step's value takes the place of the route text, as both use the same box.
    if (modHot_ >= 0 && hotVisible) {
      const int pc = static_cast<int>(std::lround(std::clamp(l.mod[ml][modHot_], 0.0f, 1.0f) * 100));
      infoBox(153, VXStyle::glArpMod, "Step " + std::to_string(modHot_ + 1) + ": " + std::to_string(pc) + "%", ink);
    } else if (routes > 0) {
      // Where the lane goes: its first route, " +" when it drives more.
      infoBox(153, VXStyle::glArpMod, std::string("-> ") + VXModMatrixList::dstLongLabel(first) + (routes > 1 ? " +" : ""), ink);
    }
    if (routes == 0 && !anyMod)
      Text(g, "Draw values here, then drag the dot onto a knob or right-click > Modulate", la, 9, A(VXStyle::glArpMod, 150));
  }
}

void VXArpPatternEditor::drawLenBar_(IGraphics& g, int n) {
  const float Tp = topY(), L = mRECT.L;
  Text(g, "LENGTH", IRECT(L + 7, Tp + 4, L + 49, Tp + 17), 9, kLabel, EAlign::Near);
  // Rectangles 1 and 3 are the minus and plus buttons, 2 is the number between them. Both buttons
  // get the horizontal stroke and 3 adds the vertical one.
  for (int which : {1, 3}) {
    const IRECT b = lenRect_(which);
    g.FillRoundRect(kButton, b, 3);
    Outline(g, kFrame, b, 3);
    const float cx = b.MW(), cy = b.MH();
    g.DrawLine(kLight, cx - 3.5f, cy, cx + 3.5f, cy, nullptr, 1.4f);
    if (which == 3) g.DrawLine(kLight, cx, cy - 3.5f, cx, cy + 3.5f, nullptr, 1.4f);
  }
  const IRECT box = lenRect_(2);
  g.FillRoundRect(kDark, box, 3);
  Outline(g, lenDrag_ ? kLight : kFrame, box, 3);
  Text(g, std::to_string(n).c_str(), box, 10, kLight);
}

void VXArpPatternEditor::drawPages_(IGraphics& g, const View& v, int m) {
  Text(g, "PAGE", pageRect_(-1), 9, kLabel, EAlign::Near);
  for (int p = 0; p < v.pages; ++p) {
    const IRECT b = pageRect_(p);
    const bool shown = p == v.page;
    g.FillRoundRect(shown ? A(VXD::accentMain, 200) : kButton, b, 3);
    Outline(g, shown ? kLight : kFrame, b, 3);
    Text(g, std::to_string(p + 1).c_str(), b, 10, shown ? kDark : kLight);
    // Marks the page being played, which may differ from the page shown; the ink is swapped on the
    // shown page to stay visible against its fill. With m at -1 no page matches.
    if (m >= kPageSteps * p && m < kPageSteps * (p + 1))
      g.FillRect(shown ? kDark : VXD::accentMain, IRECT(b.L + 4, b.B - 2.5f, b.R - 4, b.B - 1));
  }
}

void VXArpPatternEditor::drawLaneSel_(IGraphics& g) {
  if (headerH_ <= 0) return;
  const IRECT panel(mRECT.L + tabsX_, mRECT.T, modDotR_().R + 4, mRECT.T + headerH_ - 2);
  g.FillRoundRect(IColor(255, 16, 20, 30), panel, 4);
  Outline(g, IColor(200, 90, 110, 145), panel, 4);
  for (int id = 0; id < kTabs; ++id) {
    const IRECT r = laneSelRect_(id);
    const IColor c = laneColor(id);
    const char* name = id == kPitch && fixed_() ? "OCT" : kNames[id];
    // The open lane's tab is filled with the lane's colour; the others carry that colour as a thin
    // strip at the bottom.
    if (id == lane_) {
      g.FillRoundRect(A(c, 200), r, 3);
      Outline(g, kLight, r, 3);
      Text(g, name, r, 10.5f, kDark);
    } else {
      g.FillRoundRect(kButton, r, 3);
      g.FillRect(A(c, 170), IRECT(r.L + 4, r.B - 2.5f, r.R - 4, r.B - 1));
      Outline(g, kFrame, r, 3);
      Text(g, name, r, 10.5f, kLight);
    }
  }
}

// Gathers the state first, folds it into a key, and paints if the key changed. A new mark on the
// boxes needs its source added to the key as well.
void VXArpPatternEditor::drawBank_(IGraphics& g) {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const auto& b = pats.bank(arp_);
  // Which patterns hold steps, read under the gate: the audio thread may be
  // recording into them.
  bool init[16];
  {
    // Held just for copying the flags into init; the slower drawing below works from the copy,
    // without the lock.
    const vxnode::ArpGateLock hold = pats.editing();
    for (int p = 0; p < 16; ++p) init[p] = pats.isInit(arp_, p);
  }
  const float L = mRECT.L, R = mRECT.R, B = mRECT.B;
  const int sel = pats.selected(arp_), playing = pats.playingPattern(arp_);
  const bool song = b.selSong >= 0 && b.selSong <= 7 && b.songs[b.selSong].len > 0;
  int chainPos[16] = {};
  // Runs backwards so that the earliest place wins when a pattern occurs twice: chain 2, 5, 2
  // leaves 1 for pattern 2 and 2 for pattern 5. A selected song with entries hides the chain
  // numbers.
  if (!song)
    for (int i = std::min(static_cast<int>(b.chainLen), 16) - 1; i >= 0; --i) chainPos[std::clamp(static_cast<int>(b.chain[i]), 0, 15)] = i + 1;
  std::uint64_t key = Key(LookKey(mRECT, headerH_), sel, playing, b.muteMask, b.solo, b.keySwitchArm, patDragFrom_, patDragTo_);
  for (int p = 0; p < 16; ++p) {
    // Playing takes precedence over selected. The fills are computed before the cache test, so
    // bankFill_ is up to date even when the strip is merely copied.
    bankFill_[p] = p == playing ? VXStyle::glArpPlaying : (p == sel ? A(VXD::accentMain, 200) : VXStyle::glArpPatBox);
    key = Key(key, bankFill_[p], chainPos[p], b.keySwitch[p], init[p]);
  }
  if (!g.BeginCached(pics_.bank, IRECT(L, B - 55, R, B - 26), key)) return;
  g.DrawLine(IColor(255, 46, 58, 76), L + 5, B - 53, R - 5, B - 53);
  Text(g, "PATTERN", IRECT(L + 7, B - 50, L + 61, B - 29), 9, kLabel, EAlign::Near);
  for (int p = 0; p < 16; ++p) {
    const IRECT r = bankBox(p);
    const bool isSel = p == sel, isPlay = p == playing, hi = isSel || isPlay;
    g.FillRoundRect(bankFill_[p], r, 3);
    Outline(g, hi ? kLight : kFrame, r, 3);
    // The fill already shows that the pattern plays, so an inner outline is needed to show that it
    // is also selected.
    if (isSel && isPlay) Outline(g, VXD::accentMain, r.GetPadded(-1.5f), 2, 1.6f);
    // Bit p belongs to pattern p, counted from 0: a mask of 5 mutes the boxes labelled 1 and 3.
    const bool muted = (static_cast<std::uint32_t>(b.muteMask) >> p) & 1u;
    const IColor num = hi ? kDark : kLight;
    Text(g, std::to_string(p + 1).c_str(), r, 10, muted ? A(num, 110) : num);
    if (isSel && isPlay) g.FillRect(kDark, IRECT(r.L + 3, r.B - 3, r.R - 3, r.B - 1));
    if (!init[p]) g.FillCircle(num, r.L + 4.5f, r.T + 4.5f, 1.6f);
    const IColor small = hi ? kDark : VXD::accentMain;
    if (chainPos[p] > 0)
      Text(g, std::to_string(chainPos[p]).c_str(), IRECT(r.L, r.T + 1, r.R - 3, r.B), 8, small, EAlign::Far, EVAlign::Top);
    if (muted) g.DrawLine(A(VXStyle::glArpMute, 220), r.L + 4, r.B - 4, r.R - 4, r.T + 4, nullptr, 1.4f);
    if (b.solo == p) Text(g, "S", IRECT(r.L + 3, r.T, r.R, r.B - 1), 8, small, EAlign::Near, EVAlign::Bottom);
    if (b.keySwitch[p] > 0) {
      // Key switches are stored as note plus one, leaving 0 for none: 61 means note 60.
      const int nn = std::min(static_cast<int>(b.keySwitch[p]) - 1, 127);
      Text(g, vxNoteName(nn).c_str(), IRECT(r.L, r.T, r.R - 2, r.B - 0.5f), 7.5f, small, EAlign::Far, EVAlign::Bottom);
    }
    if (b.keySwitchArm == p) Outline(g, VXD::accentMain, r.GetPadded(1.5f), 3, 1.5f);
    if (p == patDragTo_ && patDragTo_ != patDragFrom_) {
      Outline(g, VXD::accentMain, r.GetPadded(1), 3, 2);
      // The line marks the side on which the dragged pattern would land: left of the target when
      // moving to a lower number, right when moving to a higher one.
      const float x = p < patDragFrom_ ? r.L - 1.5f : r.R + 1.5f;
      g.DrawLine(VXD::accentMain, x, r.T - 2, x, r.B + 2, nullptr, 2);
    }
  }
  g.EndCached(pics_.bank);
}

void VXArpPatternEditor::drawSongs_(IGraphics& g) {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const auto& b = pats.bank(arp_);
  const float L = mRECT.L, R = mRECT.R, B = mRECT.B;
  // Any selection outside 0..7 becomes -1, which the rest of the strip treats as no song, so
  // songs[] isn't indexed with it.
  const int selSong = b.selSong >= 0 && b.selSong <= 7 ? b.selSong : -1;
  const bool playing = pats.playingPattern(arp_) >= 0;
  const int count = selSong < 0 ? 0 : std::clamp(static_cast<int>(b.songs[selSong].len), 0, 32);
  const int at = pats.sequencePosition(arp_);
  // The position enters the key while playing and is replaced by -1 otherwise, since a stopped
  // song shows no current entry.
  std::uint64_t key = Key(LookKey(mRECT, headerH_), selSong, playing, playing ? at : -1);
  for (int s = 0; s < 8; ++s) {
    songFill_[s] = s == selSong ? A(VXD::accentMain, 200) : VXStyle::glArpSongBox;
    key = Key(key, b.songs[s].len > 0);
  }
  // Hashes just the entries that will be drawn; edits beyond the song's length don't redraw the
  // strip.
  if (count > 0) key = CacheKeyBytes(key, b.songs[selSong].entries, sizeof(b.songs[selSong].entries[0]) * static_cast<std::size_t>(count));
  key = CacheKey(key, count);
  if (!g.BeginCached(pics_.songs, IRECT(L, B - 26, R, B - 2), key)) return;
  drawSongStrip_(g, selSong, playing, count, at);
  g.EndCached(pics_.songs);
}

// Takes the selection, count and position from drawSongs_, so the picture is drawn from the same
// values that made its key.
void VXArpPatternEditor::drawSongStrip_(IGraphics& g, int selSong, bool playing, int count, int at) {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const auto& b = pats.bank(arp_);
  const float L = mRECT.L, R = mRECT.R, B = mRECT.B;
  Text(g, "SONG", IRECT(L + 7, B - 24, L + 61, B - 3), 9, kLabel, EAlign::Near);
  for (int s = 0; s < 8; ++s) {
    const IRECT r = songBox(s);
    const bool sel = s == selSong;
    g.FillRoundRect(songFill_[s], r, 3);
    Outline(g, sel ? kLight : kFrame, r, 3);
    if (sel && b.songs[s].len > 0 && playing) {
      Outline(g, VXStyle::glArpPlaying, r.GetPadded(-1.5f), 2, 1.6f);
      g.FillRect(kDark, IRECT(r.L + 3, r.B - 3, r.R - 3, r.B - 1));
    }
    const IColor num = sel ? kDark : kLight;
    Text(g, std::to_string(s + 1).c_str(), r, 10, num);
    if (b.songs[s].len > 0) g.FillCircle(num, r.L + 4.5f, r.T + 4.5f, 1.6f);
  }
  if (selSong < 0) return;
  const float w = (mRECT.W() - 64) / 16.0f;
  // The entries start to the right of the eight song boxes. For an editor 704 wide, w is 40 and
  // the area runs from L + 389.5 to L + 697.
  const IRECT area(L + 61 + 8 * w + 8.5f, B - 24, R - 7, B - 4);
  if (count == 0) {
    Text(g, "Ctrl+Click patterns to add", area, 9, IColor(170, 150, 175, 200), EAlign::Near);
    return;
  }
  // Cells shrink to fit but don't grow past 18. In an area 307.5 wide, 32 entries get about 9.6
  // each and the smaller font, while 4 entries get 18.
  const float c = std::min(area.W() / static_cast<float>(count), 18.0f);
  for (int k = 0; k < count; ++k) {
    const IRECT cell(area.L + k * c, area.T, area.L + (k + 1) * c, area.B);
    const bool now = k == at && playing;
    // Entries hold pattern numbers from 0, while the labels count from 1 like the PATTERN boxes.
    const int e = std::clamp(static_cast<int>(b.songs[selSong].entries[k]), 0, 15) + 1;
    Text(g, std::to_string(e).c_str(), cell, c < 13 ? 8.5f : 10, now ? VXStyle::glArpPlaying : kLight);
    if (now) g.FillRect(VXStyle::glArpPlaying, IRECT(cell.L + 2, cell.B - 2, cell.R - 2, cell.B - 0.5f));
  }
}
