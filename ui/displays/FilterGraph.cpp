// The triple filter response graph the pop-up draws: the three voice
// filters as they sound now (live offsets, key tracking, the snapping of the
// first filter) on one log-frequency, dB grid with their markers and labels,
// a drive badge and the key being played.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "app/ScopeView.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/displays/FilterPopup.h"
#include "ui/displays/VXFilterResponse.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Levels from -60 dB (bottom) to +48 dB (top), 20 Hz to 20 kHz across.
constexpr float kFloorDb = -60.0f, kSpanDb = 108.0f;
// The ratio of the two is 1000, which kLogSpan and the pow(1000, t) calls below take for granted.
// Changing either end means changing those as well.
constexpr float kLowHz = 20.0f, kHighHz = 20000.0f;
const float kLogSpan = std::log(1000.0f);

// Per filter F1, F2, F3: parameters and live-offset destinations.
constexpr int kCutoff[3] = {22, 304, 333}, kRes[3] = {23, 305, 334}, kDrive[3] = {238, 306, 335},
              kType[3] = {24, 307, 336}, kModel[3] = {177, 322, 337}, kSlope[3] = {311, 323, 338},
              kKeytrack[3] = {178, 324, 339}, kCombFb[3] = {312, 910, 915}, kCombDamp[3] = {313, 911, 916},
              kVowel[3] = {314, 914, 919}, kVowelMorph[3] = {424, 1269, 1270}, kCombPol[3] = {1012, 1013, 1014},
              kFormantY[3] = {1296, 1297, 1298}, kMix[3] = {1009, 1010, 1011}, kPhaserPol[3] = {376, 377, 379},
              kSvfMorph[3] = {471, 913, 918};
constexpr int kDstCutoff[3] = {2, 32, 36}, kDstRes[3] = {3, 33, 37}, kDstDrive[3] = {34, 35, 38},
              kDstKeytrack[3] = {41, 42, 43}, kDstVowelMorph[3] = {302, 694, 695}, kDstSvfMorph[3] = {301, 543, 547};
// Sources bound to each filter, and the noise/mini route used when none is.
constexpr int kBinds[3][4] = {{327, 328, 329, 823}, {330, 331, 332, 824}, {342, 343, 344, 825}};
// One parameter per filter; at 0.5 or more it makes the filter count as shown even when its four
// source switches are off.
constexpr int kNoiseBind[3] = {207, 209, 239};
constexpr int kSolfeggioLock = 458, kPhiQLadder = 463;
// Key tracking is centred on middle C unless a tuning names its own reference.
constexpr float kTrackCentreHz = 261.626f;

// Selected by lock - 1, so the parameter values 1 to 9 pick an entry and 0 leaves the cutoff
// alone.
constexpr float kSolfeggioHz[9] = {174, 285, 396, 417, 528, 639, 741, 852, 963};
// Resonance values, tried one by one in effective(); both ladders need six entries for that loop.
constexpr float kPhiRungs[6] = {0.2983f, 0.4331f, 0.5537f, 0.6789f, 0.8166f, 0.9371f};
constexpr float kFibRungs[6] = {0.2983f, 0.4864f, 0.5882f, 0.7247f, 0.8645f, 0.9371f};

constexpr const char* kTypeNames[6] = {"LP", "HP", "BP", "Notch", "Peak", "AP"};
// Indexed by the model parameter. The label code tests for 0 to 24 before it reads here, so a
// longer table needs that bound moved too.
constexpr const char* kModelNames[25] = {"SVF", "Ladder", "Comb", "Formant", "Diode", "SVF2x", "Smooth", "Acid", "Scream",
                                         "Fib", "Fib+", "FibInv", "Phi", "PhiPow", "369", "369+", "Pi", "PiDig",
                                         "Rt2", "Rt3", "Rt5", "Lucas", "Prime", "Morph", "Phaser"};
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// The first three are labelled 24dB whatever their slope parameter says; the phaser has a label
// format of its own.
constexpr int kModelDiode = 4, kModelSvf2x = 5, kModelAcid = 7, kModelPhaser = 24;

float clamp01(float x) { return std::min(1.0f, std::max(0.0f, x)); }

// Halves away from zero, as the voice filters round.
int roundAway(double x) { return static_cast<int>(x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)); }

// Takes alpha last, while IColor takes it first; the IColor constants further down are written in
// the other order.
IColor rgba(int r, int g, int b, int a) { return IColor(a, r, g, b); }

} // namespace

// Draws a small response shape within 5 pixels of (x, y); y grows downwards, so -5 is the top. A
// type outside 0 to 5 draws nothing.
void VXFilterPopup::drawTypeIcon(IGraphics& g, float x, float y, int type, const IColor& colour) {
  if (type < 0 || type > 5) return;
  static constexpr float kPts[5][4][2] = {{{-5, -5}, {0, -5}, {5, 5}, {0, 0}},
                                          {{-5, 5}, {0, -5}, {5, -5}, {0, 0}},
                                          {{-5, 5}, {0, -5}, {5, 5}, {0, 0}},
                                          {{-5, -5}, {0, 5}, {5, -5}, {0, 0}},
                                          {{-5, 2}, {-2, -5}, {2, -5}, {5, 2}}};
  // Handled before kPts is read, because the table has rows only for types 0 to 4.
  if (type == 5) {
    g.DrawLine(colour, x - 5.0f, y, x + 5.0f, y, nullptr, 1.3f);
    g.FillCircle(colour, x, y, 2.0f);
    return;
  }
  // Only type 4 uses its fourth point; in the other rows that {0, 0} is padding and must not be
  // drawn.
  const int n = type == 4 ? 4 : 3;
  g.PathClear();
  g.PathMoveTo(x + kPts[type][0][0], y + kPts[type][0][1]);
  for (int i = 1; i < n; ++i) g.PathLineTo(x + kPts[type][i][0], y + kPts[type][i][1]);
  g.PathStroke(IPattern(colour), 1.3f);
}

// Returns 0 when there is no instrument or no voice sounds. Callers take a value above 1 as a key
// being held, so 0 switches off both the key tracking and the key marker.
float VXFilterPopup::keyHz() const {
  const Corvalith* plug = vxapp::instrumentFor(this);
  // The count the engine publishes with each block comes first: while
  // nothing sounds, the voices themselves are not walked on every frame.
  if (!plug || vxapp::ScopeView(*plug).tap().soundingVoices() <= 0 || vxface::playView(*plug).soundingVoices() <= 0)
    return 0.0f;
  return vxface::playView(*plug).keyHz();
}

// Needs hz above 0 for the logarithm; drawFilterResponse calls it only above 1 Hz. For 440 Hz the
// note is 69, 69 / 12 floors to 5, less 1 gives octave 4, and 69 % 12 = 9 picks A: "A4 440Hz".
std::string VXFilterPopup::keyLabel(float hz) {
  const int note = roundAway(69.0 + 12.0 * std::log2(hz / 440.0));
  const int octave = static_cast<int>(std::floor(static_cast<double>(note) / 12.0)) - 1;
  char text[32];
  // The double modulo keeps the index in range for negative notes: 1.5 Hz is note -29, whose
  // remainder -5 becomes 7, the name G.
  std::snprintf(text, sizeof(text), "%s%d %.0fHz", kNoteNames[((note % 12) + 12) % 12], octave, hz);
  return text;
}

// Turns a filter's parameters into what sounds now, in a fixed order: snapping works on the
// parameter value, then key tracking and live offsets are applied. A modulated filter can
// therefore leave its snapped value.
VXFilterPopup::Effective VXFilterPopup::effective(int filter) const {
  const int n = std::clamp(filter, 0, 2);
  Effective e;
  float cutoff = static_cast<float>(value_(kCutoff[n], 1000.0));
  float res = static_cast<float>(value_(kRes[n], 0.0));
  if (n == 0) {
    // The first filter snaps as the voice filters snap it.
    const int lock = static_cast<int>(value_(kSolfeggioLock, 0.0));
    if (lock >= 1 && lock <= 9) {
      // Moves the cutoff to the nearest octave of the chosen frequency. With lock 5 and 1000 Hz,
      // log2(1000 / 528) = 0.92 rounds to 1, giving 1056 Hz. The floor of 0.001 keeps the
      // logarithm defined for a cutoff of 0.
      const float s = kSolfeggioHz[lock - 1];
      const int k = roundAway(std::log2(std::max(cutoff / s, 0.001f)));
      cutoff = std::clamp(s * std::exp2(static_cast<float>(k)), kLowHz, kHighHz);
    }
    const int ladder = static_cast<int>(value_(kPhiQLadder, 0.0));
    if (ladder == 1 || ladder == 2) {
      const float* rungs = ladder == 1 ? kPhiRungs : kFibRungs;
      // Picks the nearest rung: with ladder 1 a resonance of 0.5 lies 0.067 from 0.4331 and 0.054
      // from 0.5537, so it becomes 0.5537. On a tie the lower rung stays, since the comparison is
      // strict.
      float best = rungs[0];
      for (int i = 1; i < 6; ++i)
        if (std::fabs(res - rungs[i]) < std::fabs(res - best)) best = rungs[i];
      res = best;
    }
  }
  e.resonance = clamp01(res + std::clamp(mod_(kDstRes[n]), -1.0f, 1.0f));
  e.drive = clamp01(static_cast<float>(value_(kDrive[n], 0.0)) + std::clamp(mod_(kDstDrive[n]), -1.0f, 1.0f));
  const float fk = keyHz();
  const Corvalith* plug = vxapp::instrumentFor(this);
  const float centre = plug ? vxface::playView(*plug).keyTrackCentreHz() : kTrackCentreHz;
  // The offset is doubled because the tracking range of -1 to 1 is two wide, so an offset of 1
  // takes it from one end to the other.
  const float kt = std::clamp(static_cast<float>(value_(kKeytrack[n], 0.0)) + 2.0f * mod_(kDstKeytrack[n]), -1.0f, 1.0f);
  // A key an octave above the centre doubles the cutoff at full tracking, multiplies it by 1.41 at
  // half, and halves it at -1. Without a key the factor is 1, which also avoids dividing or
  // raising a frequency of 0.
  const float track = fk > 1.0f && std::fabs(kt) > 1e-4f ? std::pow(fk / centre, kt) : 1.0f;
  // The offset acts in log frequency: 1 covers the whole span from 20 Hz to 20 kHz, and a third of
  // that is one decade. The clamp comes last so that tracking and offset together stay on the
  // graph's axis.
  e.cutoff = std::clamp(cutoff * track * std::pow(1000.0f, std::clamp(mod_(kDstCutoff[n]), -1.0f, 1.0f)), kLowHz, kHighHz);
  e.type = static_cast<int>(value_(kType[n], 0.0));
  e.model = static_cast<int>(value_(kModel[n], 0.0));
  e.slope = static_cast<int>(value_(kSlope[n], 0.0));
  bool bound = false;
  // One switched-on source out of the four is enough to show the filter.
  for (int p : kBinds[n]) bound = bound || value_(p, 0.0) >= 0.5;
  e.shown = bound || value_(kNoiseBind[n], 0.0) >= 0.5;
  return e;
}

// Computes the whole curve first, on every call, and only then asks whether the cached picture
// still fits. The response is thus worked out each time, while the costly fills and strokes are
// skipped when nothing visible changed.
void VXFilterPopup::drawFilterCurve(IGraphics& g, float x0, float top, float width, float height, float zeroY,
                                    float cutoff, float resonance, int type, int model, int slope, float drive,
                                    const IColor& stroke, const IColor& fill, int fi) {
  // Selects the filter's parameters and its cached picture, so it is clamped before it indexes any
  // of them.
  const int f = std::clamp(fi, 0, 2);
  const float c = std::clamp(cutoff, kLowHz, kHighHz);
  VXFilterResponse::FilterPoint p;
  p.fc = c;
  p.r = resonance;
  p.drive = drive;
  p.mode = type;
  p.model = model;
  p.steep = slope != 0;
  // The polarity parameter is folded into the sign of the feedback: 0.7 with a non-zero polarity
  // becomes -0.7.
  p.combFb = static_cast<float>(value_(kCombFb[f], 0.7)) * (value_(kCombPol[f], 0.0) != 0.0 ? -1.0f : 1.0f);
  p.combDamp = static_cast<float>(value_(kCombDamp[f], 0.5));
  // Scales the stepped vowel so that step 4 is 1. A morph above 0.0001 replaces it altogether
  // instead of adding to it.
  p.vowel = static_cast<float>(value_(kVowel[f], 0.0)) * 0.25f;
  const float morphed = clamp01(static_cast<float>(value_(kVowelMorph[f], 0.0)) + mod_(kDstVowelMorph[f]));
  if (morphed > 1e-4f) p.vowel = morphed;
  p.formantY = static_cast<float>(value_(kFormantY[f], 0.5));
  p.mix = clamp01(static_cast<float>(value_(kMix[f], 1.0)));
  p.phaserNeg = static_cast<int>(value_(kPhaserPol[f], 0.0)) == 1;
  p.morph = clamp01(static_cast<float>(value_(kSvfMorph[f], 0.0)) + mod_(kDstSvfMorph[f]));
  const float sr = rate_();

  // The point nearest the cutoff lands on it exactly, so the curve passes through it.
  const int atCutoff = static_cast<int>(std::floor(std::log(c / kLowHz) / kLogSpan * (kPoints - 1) + 0.5f));
  std::array<float, kPoints> xs{}, ys{};
  int peak = 0;
  for (int i = 0; i < kPoints; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kPoints - 1);
    // The cutoff replaces the frequency of one point, while that point keeps its evenly spaced x.
    // A narrow peak between two points would otherwise be missed, and its height would flicker as
    // the cutoff moves. As c is clamped to the axis, atCutoff is always a valid index.
    const float hz = i == atCutoff ? c : kLowHz * std::pow(1000.0f, t);
    const float db = VXFilterResponse::curvePointDb(p, hz, sr);
    xs[static_cast<std::size_t>(i)] = x0 + t * width;
    // Same mapping as yOf in drawFilterResponse, and the two must agree for the curve to match the
    // grid. 0 dB lies 1 - 60 / 108 = 0.44 of the height below the top.
    ys[static_cast<std::size_t>(i)] = top + height * (1.0f - (db - kFloorDb) / kSpanDb);
    // The smallest y is the loudest point. Among equals the first one, at the lowest frequency, is
    // kept.
    if (ys[static_cast<std::size_t>(i)] < ys[static_cast<std::size_t>(peak)]) peak = i;
  }
  // The picture holds exactly what these points and colours draw.
  float yMin = top + height, yMax = top + height;
  // Both limits start at the bottom edge because the fill always reaches down to it, even when the
  // curve stays far above.
  for (float y : ys) {
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
  }
  // The filter settings enter the key through the points they produce. Anything else that affects
  // the drawing below has to be added here, or a stale picture would be shown after it changes.
  std::uint64_t key = CacheKeyBytes(kCacheKeySeed, xs.data(), sizeof(xs));
  key = CacheKeyBytes(key, ys.data(), sizeof(ys));
  for (float v : {top, height, zeroY}) key = CacheKey(key, v);
  key = CacheKey(key, stroke);
  key = CacheKey(key, fill);
  // Has to cover the largest overhang: the widest glow stroke is 1.6 * 4 + 1.5 = 7.9 wide, about 4
  // on each side, and the peak's halo has a radius of 4.5.
  constexpr float kInkReach = 6.0f;
  const IRECT ink = IRECT(x0, yMin, x0 + width, yMax).GetPadded(kInkReach);
  // One picture per filter, so that drawing the three in turn does not replace one with another.
  ICachedImage& picture = curvePictures_[static_cast<std::size_t>(f)];
  // When this returns false the method leaves without EndCached; once it returns true, the path
  // below must reach EndCached.
  if (!g.BeginCached(picture, ink, key)) return;
  const auto trace = [&] {
    g.PathClear();
    g.PathMoveTo(xs[0], ys[0]);
    for (int i = 1; i < kPoints; ++i) g.PathLineTo(xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)]);
  };
  // Runs down to the bottom edge at both ends to close the area. The strokes use trace() instead,
  // so those sides are not outlined.
  g.PathClear();
  g.PathMoveTo(xs[0], top + height);
  for (int i = 0; i < kPoints; ++i) g.PathLineTo(xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)]);
  g.PathLineTo(xs[kPoints - 1], top + height);
  g.PathClose();
  IPattern grad = IPattern::CreateLinearGradient(0.0f, top, 0.0f, top + height);
  grad.AddStop(fill.WithAlpha(230), 0.0f).AddStop(fill.WithAlpha(110), 0.5f).AddStop(fill.WithAlpha(6), 1.0f);
  g.PathFill(grad);
  // A glow from wide and faint to narrow and stronger: widths 7.9, 6.3, 4.7 and 3.1 with alphas 9,
  // 12, 18 and 36. The path is built anew for each stroke.
  for (int n = 4; n >= 1; --n) {
    trace();
    g.PathStroke(IPattern(stroke.WithAlpha(36 / n)), 1.6f * static_cast<float>(n) + 1.5f);
  }
  const float py = ys[static_cast<std::size_t>(peak)];
  // Marks the peak only when it rises more than a pixel above the 0 dB line, so a flat response
  // gets no dot.
  if (py < zeroY - 1.0f) {
    g.FillCircle(stroke.WithAlpha(110), xs[static_cast<std::size_t>(peak)], py, 4.5f);
    g.FillCircle(stroke.WithAlpha(255), xs[static_cast<std::size_t>(peak)], py, 2.0f);
  }
  trace();
  g.PathStroke(IPattern(stroke.WithAlpha(255)), 1.9f);
  g.EndCached(picture);
}

void VXFilterPopup::drawFilterResponse(IGraphics& g, const IRECT& rect) {
  const float L = rect.L, T = rect.T, R = rect.R, B = rect.B;
  const float x0 = L + 4.0f, x1 = R - 4.0f, W = x1 - x0;
  const float top = T + 14.0f, bottom = B - 14.0f, H = bottom - top;
  const auto yOf = [&](float db) { return top + H * (1.0f - (db - kFloorDb) / kSpanDb); };
  // Places 20 Hz at x0, 200 Hz a third of the way across and 20 kHz at x1. Frequencies below 20 Hz
  // would fall left of the graph, hence the max with kLowHz at the markers.
  const auto xOf = [&](float hz) { return x0 + W * std::log(hz / kLowHz) / kLogSpan; };
  const float zeroY = yOf(0.0f);
  const auto text = [&](float size, const IColor& c, EAlign a, EVAlign v) {
    return IText(size, vxskin::litText(c), kDefaultFontID, a, v);
  };
  const auto frame = [](const IColor& c) { return vxskin::through(vxskin::kGroupFrame, c); };

  // The backdrop only follows the place, the size and the look.
  std::uint64_t key = vxLookKey();
  for (float v : {L, T, R, B}) key = CacheKey(key, v);
  // The title is drawn only when not compact, so the flag belongs to the key along with the place
  // and the look.
  key = CacheKey(key, compact);
  if (g.BeginCached(backdrop_, rect.GetPadded(2.0f), key)) {
    IPattern bg = IPattern::CreateLinearGradient(0.0f, T, 0.0f, B);
    bg.AddStop(vxskin::litDisplay(rgba(14, 16, 24, 255)), 0.0f).AddStop(vxskin::litDisplay(rgba(8, 10, 14, 255)), 1.0f);
    g.FillRoundRect(bg, rect, 5.0f);
    if (!compact)
      g.DrawText(text(9.0f, rgba(140, 180, 220, 170), EAlign::Near, EVAlign::Top), "FILTER RESPONSE",
                 IRECT(L + 6.0f, T + 2.0f, R, T + 12.0f));
    for (int db = -48; db <= 24; db += 12) {
      const float y = yOf(static_cast<float>(db));
      if (db == 0) g.DrawLine(frame(rgba(150, 190, 210, 70)), x0, y, x1, y, nullptr, 1.0f);
      else g.DrawLine(frame(rgba(120, 150, 180, 26)), x0, y, x1, y, nullptr, 0.5f);
      char label[8];
      if (db == 0) std::snprintf(label, sizeof(label), "0 dB");
      else std::snprintf(label, sizeof(label), "%+d", db);
      g.DrawText(text(8.0f, rgba(150, 170, 190, db == 0 ? 130 : 80), EAlign::Near, EVAlign::Middle), label,
                 IRECT(L + 6.0f, y - 6.0f, L + 38.0f, y + 6.0f));
    }
    // Minor lines, one set per decade: 30 to 90 Hz in seven steps, then 200 to 900 and 2000 to
    // 9000 in eight each.
    for (const auto& [from, step] : {std::pair{30.0f, 10.0f}, std::pair{200.0f, 100.0f}, std::pair{2000.0f, 1000.0f}})
      for (int k = 0; k < 7 + (from == 30.0f ? 0 : 1); ++k) {
        const float x = xOf(from + step * static_cast<float>(k));
        g.DrawLine(frame(rgba(100, 140, 180, 12)), x, top, x, bottom, nullptr, 0.3f);
      }
    static constexpr float kMajor[8] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
    static constexpr const char* kMajorLabel[8] = {"50", "100", "200", "500", "1K", "2K", "5K", "10K"};
    for (int k = 0; k < 8; ++k) {
      const float x = xOf(kMajor[k]);
      g.DrawLine(frame(rgba(110, 150, 190, 30)), x, top, x, bottom, nullptr, 0.5f);
      g.DrawText(text(8.0f, rgba(150, 170, 190, 110), EAlign::Center, EVAlign::Top), kMajorLabel[k],
                 IRECT(x - 16.0f, bottom + 1.0f, x + 16.0f, bottom + 11.0f));
    }
    g.EndCached(backdrop_);
  }

  float c[3], r[3], d[3];
  int type[3], model[3], slope[3];
  bool shown[3];
  for (int n = 0; n < 3; ++n) {
    // Each filter is evaluated once per call, so its curve, marker, label and drive badge agree
    // even while modulation moves.
    const Effective e = effective(n);
    c[n] = e.cutoff;
    r[n] = e.resonance;
    d[n] = e.drive;
    type[n] = e.type;
    model[n] = e.model;
    slope[n] = e.slope;
    shown[n] = e.shown;
  }
  const float fk = keyHz();

  static constexpr IColor kStroke[3] = {IColor(255, 120, 180, 255), IColor(255, 255, 200, 100), IColor(255, 180, 255, 200)};
  static constexpr IColor kFill[3] = {IColor(255, 120, 180, 255), IColor(255, 255, 200, 100), IColor(255, 140, 220, 180)};
  // A negative focus shows all three filters; otherwise only the one with that index.
  const auto inFocus = [&](int n) { return focus < 0 || focus == n; };
  // The first filter comes last so that its curve lies on top of the other two.
  for (int n : {1, 2, 0})
    if (shown[n] && inFocus(n))
      drawFilterCurve(g, x0, top, W, H, zeroY, c[n], r[n], type[n], model[n], slope[n], d[n], kStroke[n], kFill[n], n);

  // Type 0, model 1 and slope 0 read "LP Ladder 12dB". A phaser shows its polarity and stage count
  // instead of a type and slope. Unknown types or models print "?" rather than index past the
  // tables.
  const auto label = [&](int n, char* out, std::size_t size) {
    const char* modelName = model[n] >= 0 && model[n] <= 24 ? kModelNames[model[n]] : "?";
    if (model[n] == kModelPhaser) {
      std::snprintf(out, size, "%s %s %s", modelName,
                    static_cast<int>(value_(kPhaserPol[n], 0.0)) == 1 ? "Neg -" : "Pos +",
                    slope[n] != 0 ? "8-stage" : "4-stage");
    } else {
      const bool steep = slope[n] != 0 || model[n] == kModelDiode || model[n] == kModelSvf2x || model[n] == kModelAcid;
      std::snprintf(out, size, "%s %s %s", type[n] >= 0 && type[n] <= 5 ? kTypeNames[type[n]] : "?", modelName,
                    steep ? "24dB" : "12dB");
    }
  };
  // Only the focus is tested here, so the first filter keeps its marker and label even when
  // nothing is routed to it and its curve is not drawn.
  if (inFocus(0)) {
    const float x = xOf(std::max(c[0], kLowHz));
    g.DrawLine(rgba(120, 180, 255, 60), x, top, x, bottom, nullptr, 0.5f);
    drawTypeIcon(g, x, top + 4.0f, type[0], rgba(140, 180, 255, 200));
    char text1[48];
    label(0, text1, sizeof(text1));
    // Centres a box 88 wide on the marker and shifts it inwards at the edges. With L = 0 and R =
    // 400, a marker at 20 gives 2 to 90, and one at 390 gives 310 to 398.
    const float rr = std::min(std::max(x - 44.0f, L + 2.0f) + 88.0f, R - 2.0f), ll = std::max(L + 2.0f, rr - 88.0f);
    g.DrawText(IText(7.0f, rgba(140, 180, 255, 180), kDefaultFontID, EAlign::Center, EVAlign::Top), text1,
               IRECT(ll, top - 9.0f, rr, top));
  }
  static constexpr IColor kLine[3] = {IColor(60, 120, 180, 255), IColor(50, 255, 200, 100), IColor(60, 180, 220, 200)};
  static constexpr IColor kIcon[3] = {IColor(200, 140, 180, 255), IColor(180, 255, 200, 100), IColor(180, 200, 255, 200)};
  static constexpr IColor kLabel[3] = {IColor(180, 140, 180, 255), IColor(160, 255, 200, 100), IColor(180, 200, 255, 220)};
  for (int n = 1; n <= 2; ++n) {
    if (!shown[n] || !inFocus(n)) continue;
    const float x = xOf(std::max(c[n], kLowHz));
    g.DrawLine(kLine[n], x, top, x, bottom, nullptr, 0.5f);
    // The icons of filters 2 and 3 sit at different heights, and their labels below and above the
    // bottom edge, so they stay readable when both cutoffs coincide.
    drawTypeIcon(g, x, n == 1 ? bottom - 14.0f : bottom - 26.0f, type[n], kIcon[n]);
    char textN[64];
    label(n, textN, sizeof(textN));
    const float rr = std::min(std::max(x - 30.0f, L + 2.0f) + 60.0f, R - 2.0f), ll = std::max(L + 2.0f, rr - 60.0f);
    const IRECT box = n == 1 ? IRECT(ll, bottom, rr, bottom + 9.0f) : IRECT(ll, bottom - 10.0f, rr, bottom - 1.0f);
    g.DrawText(IText(7.0f, kLabel[n], kDefaultFontID, EAlign::Center, EVAlign::Bottom), textN, box);
  }
  if (inFocus(0) && d[0] > 0.01f) {
    const IRECT badge(R - 40.0f, T + 2.0f, R - 4.0f, T + 11.0f);
    // The badge grows more opaque with the drive, from barely visible to an alpha of 120 at full
    // drive; 0.5 gives 60.
    g.FillRoundRect(rgba(255, 60, 40, static_cast<int>(std::floor(120.0f * d[0]))), badge, 2.0f);
    g.DrawText(IText(6.0f, rgba(255, 200, 200, 200), kDefaultFontID), "DRIVE", badge);
  }
  // Drawn after the curves and filter markers, so the played key stays visible over them.
  if (fk > 1.0f) {
    const float x = xOf(std::max(fk, kLowHz));
    g.DrawLine(rgba(255, 220, 80, 120), x, top, x, bottom, nullptr, 3.0f);
    g.DrawLine(rgba(255, 80, 230, 255), x, top, x, bottom, nullptr, 1.2f);
    const IRECT badge(x - 36.0f, top + 1.0f, x + 36.0f, top + 12.0f);
    g.FillRoundRect(rgba(30, 30, 50, 220), badge, 2.0f);
    g.DrawText(IText(8.0f, rgba(255, 255, 230, 255), kDefaultFontID), keyLabel(fk).c_str(), badge);
  }
  // The outline is drawn last and outside the cached backdrop, so that curves and markers do not
  // cover it.
  g.DrawRoundRect(frame(rgba(80, 120, 180, 50)), rect, 5.0f, nullptr, 0.8f);
}
