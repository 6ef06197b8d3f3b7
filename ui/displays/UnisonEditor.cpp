/*
 * Edits and shows how the unison voices of one oscillator are spread. The editor holds sixteen
 * bars for one of three attributes: mouse gestures and menu tools turn positions or patterns into
 * values, writeAttr passes them to the instrument, and readAttr fetches them back for drawing. The
 * renderer paints the bars into a cached bitmap and repaints it when a hash of its inputs changes.
 * The stereo-field view takes no input and reads the played spread straight from the instrument.
 * Both controls poll by hashing what they show, so changes made elsewhere reach the screen without
 * a message.
 */
#include "ui/displays/UnisonEditor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

namespace {

constexpr int kBars = VXUnisonEditor::kBars;
// The plot inside the control, as shares of its width and height: bars
// across, values down. The shader and the mouse use the same shares.
constexpr float kBarLeft = 0.018f, kBarRight = 0.982f;
constexpr float kValueTop = 0.06f, kValueBottom = 0.94f;
// With three pixels per point, a control more than 1365 points wide or high passes this limit and
// gets no bar picture.
constexpr int kMaxImagePx = 4096;
constexpr int kImageScale = 3;

// ---- the bar picture, per pixel -----------------------------------------------------

struct Vec3 {
  // Channels run 0 to 1 but may overshoot while highlights are added; byte() clamps them at the
  // end.
  float r, g, b;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Vec3 operator*(Vec3 a, float k) { return {a.r * k, a.g * k, a.b * k}; }
// t = 0 gives a and t = 1 gives b; t is not clamped here.
Vec3 mix(Vec3 a, Vec3 b, float t) { return a + (b + a * -1.0f) * t; }

// The edges may be given in falling order to get a falling ramp: with 1.05 and 0.55, x = 0.8 gives
// 0.5 and x = 0.55 gives 1. They must differ, since their difference is the divisor.
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// A grain value 0..1 from the bit patterns of a point.
float hash21(float px, float py) {
  // Works on bit patterns, so the same point gives the same grain each time and the texture does
  // not shimmer between renders.
  std::uint32_t x = std::bit_cast<std::uint32_t>(px), y = std::bit_cast<std::uint32_t>(py);
  std::uint32_t h = (x * 0x9E3779B9u) ^ ((y + 0x243F6A89u) * 0xB504F333u);
  h ^= h >> 15;
  h *= 0x9E3779B9u;
  h ^= h >> 13;
  h *= 0xB504F333u;
  h ^= h >> 16;
  // The top 24 bits fit a float exactly, and dividing by 2^24 keeps the result below 1.
  return static_cast<float>(h >> 8) / 16777216.0f;
}

// What a pixel shows before any bar is filled: background, swirl, grain,
// guides and the empty slot. It depends on the picture's size alone.
struct Ground {
  Vec3 col;
  bool done; // outside the plot or in a gap between bars: nothing is drawn over it
};

// Layers are applied from back to front, and the function returns as soon as a pixel can hold no
// bar. aa is in units of the plot's height, so the guides keep their thickness in pixels.
Ground ground(float ux, float uy, float aa) {
  const float px = (ux - 0.5f) * 2.0f, py = (uy - 0.5f) * 2.0f;
  const float r = std::sqrt(px * px + py * py);
  Vec3 col = mix({0.105f, 0.095f, 0.155f}, {0.038f, 0.040f, 0.062f}, smoothstep(0.0f, 1.2f, r));
  const float a = std::atan2(px, py);
  // The angle plus the logarithm of the radius makes a spiral. The floor of 0.05 keeps the
  // logarithm finite at the centre.
  const float b = a + std::log(std::max(r, 0.05f)) * 1.618f;
  // The factor is a whole number, so the 2π jump of atan2 becomes 6π and leaves no seam. The
  // absolute value gives six arms.
  const float s = std::fabs(std::sin(3.0f * b));
  col = col + Vec3{0.65f, 0.42f, 0.78f} * (smoothstep(0.78f, 0.97f, s) * 0.16f);
  const float grain = (hash21(ux * 220.0f, uy * 220.0f) - 0.5f) * 0.018f;
  col = col + Vec3{grain, grain, grain};
  // Outside the plot the colour fades outwards, from full strength at r = 0.55 down to 0.55 of it
  // at r = 1.05.
  if (ux < kBarLeft || ux > kBarRight || uy < kValueTop || uy > kValueBottom)
    return {col * (0.55f + 0.45f * smoothstep(1.05f, 0.55f, r)), true};

  const float xn = (ux - kBarLeft) / (kBarRight - kBarLeft), yn = (uy - kValueTop) / (kValueBottom - kValueTop);
  if (std::fabs(yn - 0.5f) < 1.6f * aa) col = mix(col, {0.95f, 0.62f, 0.92f}, 0.65f);
  else if (std::fabs(yn - 0.25f) < aa || std::fabs(yn - 0.75f) < aa) col = mix(col, {0.55f, 0.35f, 0.65f}, 0.22f);

  // The whole part of f is the bar and the fraction is the place across it. The outer 3 percent on
  // both sides of a bar form the gap to its neighbour.
  const float f = xn * 16.0f;
  const float bx = f - std::floor(f);
  if (bx < 0.03f || bx > 0.97f) return {col, true};
  return {mix(col, {0.13f, 0.10f, 0.18f}, 0.55f), false};
}

// Where a pixel of the plot lies: its bar, across the bar (bx, the slot's
// shape) and down the values (yn), and the edge shade of the plot's rim.
struct Spot {
  int bar;
  float bx, shape, yn, rim;
};

// Repeats the mapping in ground and must stay equal to it, or the bars would slide off their
// slots. It is called for pixels that ground left open, so xn and yn already lie within 0 to 1.
Spot spotOf(float ux, float uy) {
  const float xn = (ux - kBarLeft) / (kBarRight - kBarLeft), yn = (uy - kValueTop) / (kValueBottom - kValueTop);
  const float f = xn * 16.0f;
  const float bx = f - std::floor(f);
  const float m = smoothstep(0.0f, 0.05f, std::min(xn, 1.0f - xn)) * smoothstep(0.0f, 0.05f, std::min(yn, 1.0f - yn));
  // The clamp catches a pixel that rounding puts at f = 16. shape is 0 at the sides of the bar and
  // 1 in its middle; rim darkens the outer 5 percent of the plot by up to 15 percent.
  return {std::clamp(static_cast<int>(std::floor(f)), 0, 15), bx, std::sin(bx * 3.14159265f), yn, 0.85f + 0.15f * m};
}

// A slot pixel with its bar filled over the ground colour.
Vec3 fillBar(Vec3 col, const Spot& p, float aa, const float values[16], int n, int attr, Vec3 bar, Vec3 dim) {
  // yn grows downwards, so a larger value means a smaller yn at the bar's tip. Bars from n on do
  // not sound and are drawn at half strength without highlights.
  const float v = values[p.bar], yn = p.yn, shape = p.shape;
  const bool live = p.bar < n;
  const Vec3 c = live ? bar : dim;
  const float boost = live ? 1.0f : 0.5f;
  float fill = 0.0f, edge = 0.0f;
  // Level fills from the bottom: 0.75 puts the tip at yn 0.25 and fills everything below it.
  if (attr == 2) {
    const float top = 1.0f - std::clamp(v, 0.0f, 1.0f);
    fill = (yn >= top ? 1.0f : 0.0f) * smoothstep(top - aa, top + aa, yn);
    edge = top;
  } else {
    // Cents and pan grow from the middle line: 0.5 fills yn 0.25 to 0.5, and -0.5 fills 0.5 to
    // 0.75.
    const float k = std::clamp(v, -1.0f, 1.0f);
    if (k >= 0.0f) {
      const float lo = 0.5f - k / 2.0f;
      fill = yn <= 0.5f ? smoothstep(lo - aa, lo + aa, yn) : 0.0f;
      edge = lo;
    } else {
      const float hi = 0.5f - k / 2.0f;
      fill = yn >= 0.5f ? 1.0f - smoothstep(hi - aa, hi + aa, yn) : 0.0f;
      edge = hi;
    }
  }
  if (fill > 0.001f) {
    col = mix(col, c * boost, fill * (0.85f + 0.15f * shape));
    if (live) {
      // The glow strengthens towards the top for level and away from the middle line for the other
      // two.
      const float glow = attr == 2 ? smoothstep(1.0f, 0.0f, yn) : smoothstep(0.0f, 0.5f, std::fabs(yn - 0.5f));
      col = col + c * (0.20f * glow * fill);
      const float d = std::fabs(yn - edge);
      col = col + c * ((1.0f - smoothstep(0.0f, 0.06f, d)) * 0.55f * shape);
      // Adding the sideways distance shrinks the light at the tip to a spot in the middle of the
      // bar. It is gone at 0.04 along the value axis, or about 0.067 of a slot to either side.
      const float dot = (1.0f - smoothstep(0.0f, 0.04f, d + 0.6f * std::fabs(p.bx - 0.5f))) * 0.85f;
      col = col + Vec3{1.0f, 0.95f, 1.0f} * dot;
      col = col + c * 0.036f;
    }
  }
  return col * p.rim;
}

Vec3 unit(const IColor& c) { return {c.R / 255.0f, c.G / 255.0f, c.B / 255.0f}; }

// The added half rounds to nearest: 0.5 becomes 128. The clamp is needed because highlights can
// exceed 1.
std::uint8_t byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

std::uint32_t fnv(std::uint32_t h, std::uint32_t word) { return (h ^ word) * 16777619u; }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Chained calls depend on order, so two bars that swap values give a different key.
std::uint64_t mix64(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

constexpr float kFibW[16] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987};
constexpr float kPiW[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
constexpr float kPhi = 1.618034f;
// Keeps the sum above zero and the bar positions strictly rising even if a weight is 0.
constexpr float kMinWeight = 0.001f;
// One random stream shared by every editor of the process.
std::uint32_t gRandomState = 305419896u;

// These are positions in the popup menu, which openToolsMenu_ must build in the same order. The
// missing 3 and 7 are its separators. The first three also serve as the values of attr.
enum MenuEntry {
  kEditCents = 0,
  kEditPan = 1,
  kEditLevel = 2,
  kSmooth = 4,
  kMirror = 5,
  kReverse = 6,
  kReset = 8,
  kSnapFib = 9,
  kSnapPi = 10,
  kSnapPhi = 11,
  kRandomize = 12
};

constexpr int kUnisonParam[3] = {37, 64, 71};  // "Unison" of each oscillator
constexpr int kDetuneParam[3] = {383, 384, 385}; // "O1 Uni Det" ...

} // namespace

// ---- the renderer ---------------------------------------------------------------------

void VXGLUnisonShader::draw(IGraphics& g, const IRECT& r, const float values[16], int n, int attr, const IColor& bar,
                            const IColor& dim) {
  // Three image pixels per point: the thin guide lines and the smoothed
  // edges keep their width at any scale, and the fitted drawing smooths them.
  const int cw = static_cast<int>(r.W()), ch = static_cast<int>(r.H());
  // A rectangle less than one point wide or high has no pixels to draw.
  if (cw < 1 || ch < 1) return;
  const int w = kImageScale * cw, h = kImageScale * ch;
  if (w > kMaxImagePx || h > kMaxImagePx) return;
  // The key covers everything render_ uses: voice count, attribute, size, the exact bits of the
  // sixteen values and both colours. A new input to render_ has to be added here too, or the old
  // picture would stay on screen.
  std::uint64_t k = mix64(0x5eedull, static_cast<std::uint64_t>(std::clamp(n, 0, 16)));
  k = mix64(k, static_cast<std::uint64_t>(std::clamp(attr, 0, 2)));
  k = mix64(k, static_cast<std::uint64_t>(w));
  k = mix64(k, static_cast<std::uint64_t>(h));
  for (int i = 0; i < 16; ++i) k = mix64(k, bits(values[i]));
  for (const IColor& c : {bar, dim})
    k = mix64(k, (static_cast<std::uint64_t>(c.R) << 24) | (static_cast<std::uint64_t>(c.G) << 16) |
                     (static_cast<std::uint64_t>(c.B) << 8) | static_cast<std::uint64_t>(c.A));
  // 0 is reserved for a bitmap not yet painted, so a real key must not take that value.
  if (k == 0) k = 1;
  // A new bitmap holds no picture yet, so the hash is reset to force a render even if the inputs
  // are unchanged.
  if (!image_.IsValid() || image_.W() != w || image_.H() != h) {
    image_ = IBitmap::Create(w, h);
    lastHash_ = 0;
  }
  if (!image_.IsValid()) return;
  // An unchanged key skips the per-pixel work and the bitmap is simply drawn again.
  if (k != lastHash_) {
    lastHash_ = k;
    render_(values, n, attr, bar, dim);
  }
  g.DrawFittedBitmap(image_, r);
}

// Paints in two stages: the ground, kept in ground_ as packed 8-bit colours until the size
// changes, and the bars, worked out again on each call over the pixels the ground leaves open.
void VXGLUnisonShader::render_(const float values[16], int n, int attr, const IColor& bar, const IColor& dim) {
  ++renders_;
  const int w = image_.W(), h = image_.H();
  const int live = std::clamp(n, 0, 16);
  const int kind = std::clamp(attr, 0, 2);
  // The screen-space width of one pixel in the value axis smooths every edge.
  const float aa = 1.5f / ((kValueBottom - kValueTop) * static_cast<float>(h));
  // Samples at pixel centres: pixel 0 of 300 lies at 0.5/300.
  const auto u = [](int i, int size) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(size); };
  // The ground is worked out once per size: the swirl and grain cost most.
  if (groundW_ != w || groundH_ != h) {
    ground_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Ground gr = ground(u(x, w), u(y, h), aa);
        // The colour takes the low 24 bits and the flag marks pixels that no bar may cover, so one
        // word answers both questions in the loop below.
        ground_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
            (gr.done ? kGroundDone : 0u) | (static_cast<std::uint32_t>(byte(gr.col.r)) << 16) |
            (static_cast<std::uint32_t>(byte(gr.col.g)) << 8) | byte(gr.col.b);
      }
    // The size is recorded after the buffer is filled, so a match means the contents are complete.
    groundW_ = w;
    groundH_ = h;
  }
  const Vec3 barC = unit(bar), dimC = unit(dim);
  std::uint8_t* rows = image_.Pixels();
  const int stride = image_.Stride();
  for (int y = 0; y < h; ++y) {
    // Stride counts bytes and may be more than w * 4, so rows are found on the byte pointer before
    // the cast.
    auto* px = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint32_t* gy = ground_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    const float uy = u(y, h);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t gw = gy[x];
      if (gw & kGroundDone) {
        // The mask drops the flag, and the top byte is set to full alpha.
        px[x] = 0xFF000000u | (gw & 0xFFFFFFu);
        continue;
      }
      const Vec3 base{static_cast<float>(gw >> 16 & 0xFF) / 255.0f, static_cast<float>(gw >> 8 & 0xFF) / 255.0f,
                      static_cast<float>(gw & 0xFF) / 255.0f};
      const Vec3 c = fillBar(base, spotOf(u(x, w), uy), aa, values, live, kind, barC, dimC);
      px[x] = 0xFF000000u | (static_cast<std::uint32_t>(byte(c.r)) << 16) | (static_cast<std::uint32_t>(byte(c.g)) << 8) |
              byte(c.b);
    }
  }
  image_.MarkDirty();
}

// ---- the editor -----------------------------------------------------------------------

VXUnisonEditor::VXUnisonEditor(const IRECT& r, int o, int modeParam)
    : IControl(r), osc(std::clamp(o, 0, 2)), detuneModeParam(modeParam) {
  SetTooltip("Custom Unison Spread \xe2\x80\x94 drag bars to set per-voice cents. RMB: tools + attribute switch "
             "(Cents/Pan/Level).");
}

const Corvalith* VXUnisonEditor::plug_() const { return vxapp::instrumentFor(this); }

// Gives the fallback when there is no delegate or the index is out of range, so callers need no
// checks of their own.
double VXUnisonEditor::paramValue_(int p, double fallback) const {
  const auto* d = GetDelegate();
  if (!d || p < 0 || p >= d->NParams()) return fallback;
  return d->GetParam(p)->Value();
}

// A missing parameter reads as -1, so the bars stay locked.
bool VXUnisonEditor::editable() const {
  return static_cast<int>(paramValue_(detuneModeParam, -1.0)) == kCustomMode;
}

// osc is clamped to 0 to 2 in the constructor, which keeps this index and the one below in range.
// The count itself is not clamped here; Draw does that.
int VXUnisonEditor::voiceCount_() const { return static_cast<int>(paramValue_(kUnisonParam[osc], 1.0)); }

float VXUnisonEditor::detuneCents_() const { return static_cast<float>(paramValue_(kDetuneParam[osc], 0.0)); }

// Reads one of two sources. In custom mode it is the table that the user edits; in any other mode
// it is the spread the instrument currently plays, so the bars then show the result of the chosen
// mode. A bad index, a bad attribute or a missing instrument reads as 0.
float VXUnisonEditor::readAttr(int i) const {
  if (i < 0 || i >= kBars || attr < kCents || attr > kLevel) return 0.0f;
  const Corvalith* plug = plug_();
  if (!plug) return 0.0f;
  const vxapp::PlayView play = vxface::playView(*plug);
  const auto u = static_cast<std::size_t>(i);
  if (editable()) {
    const vxnode::UnisonTable& t = play.unisonTable(osc);
    return attr == kCents ? t.cents[u] : attr == kPan ? t.pan[u] : t.level[u];
  }
  const vxnode::UnisonTables::Preview& p = play.unisonSpread(osc);
  const auto& row = attr == kCents ? p.cents : attr == kPan ? p.pan : p.level;
  // The bars are independent numbers, so relaxed loads are enough; a redraw may mix old and new
  // ones, and the next hash check picks up the rest.
  return row[u].load(std::memory_order_relaxed);
}

void VXUnisonEditor::writeAttr(int i, float v) {
  if (auto* plug = vxface::instrument(GetDelegate())) vxface::setUnisonValue(*plug, osc, attr, i, v);
}

// Maps 0..1 to the attribute's range: level keeps t, while cents and pan turn 0, 0.5 and 1 into
// -1, 0 and 1.
void VXUnisonEditor::writeUnit_(int i, float t) { writeAttr(i, attr == kLevel ? t : 2.0f * t - 1.0f); }

// Tests x alone, using the shares the picture is drawn with. In a control 500 wide the plot runs
// from 9 to 491, so x = 250 gives 241/482 * 16 = 8. The right edge itself would give 16 and is
// clamped to 15; outside the plot the answer is -1.
int VXUnisonEditor::barAt(float x) const {
  const float xa = mRECT.L + kBarLeft * mRECT.W(), xb = mRECT.L + kBarRight * mRECT.W();
  if (x < xa || x > xb) return -1;
  return std::clamp(static_cast<int>(std::floor((x - xa) / std::max(xb - xa, 1.0f) * kBars)), 0, kBars - 1);
}

// Needs a valid dragBar, which the callers set first. With a height of 100 the plot runs from 6 to
// 94: y = 28 gives level 1 - 22/88 = 0.75, or 22/44 = 0.5 for cents and pan. Above or below the
// plot the value stays at its limit.
void VXUnisonEditor::applyDrag_(float, float y, const IMouseMod& mod) {
  const float ya = mRECT.T + kValueTop * mRECT.H(), yb = mRECT.T + kValueBottom * mRECT.H();
  const float yc = 0.5f * (ya + yb);
  float v;
  if (attr == kLevel) {
    v = std::clamp(1.0f - (y - ya) / std::max(yb - ya, 1.0f), 0.0f, 1.0f);
  } else {
    v = std::clamp(-(y - yc) / std::max((yb - ya) / 2.0f, 1.0f), -1.0f, 1.0f);
  }
  // Shift snaps to quarters; a tie goes to the lower one.
  if (mod.S) v = std::ceil(v * 4.0f - 0.5f) / 4.0f;
  writeAttr(dragBar, v);
  SetDirty(false);
}

void VXUnisonEditor::pushUndo_() {
  if (auto* plug = vxface::instrument(GetDelegate())) vxface::pushAuxUndo(*plug, true);
}

void VXUnisonEditor::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // The menu comes before the editable test, because its tools also work outside custom mode and
  // switch it on.
  if (mod.R) {
    openToolsMenu_();
    return;
  }
  if (!editable()) return;
  const int b = barAt(x);
  if (b < 0) return;
  dragBar = b;
  applyDrag_(x, y, mod);
}

void VXUnisonEditor::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
  if (dragBar < 0) return;
  // A pointer that leaves the plot sideways keeps the last bar, and its height still sets the
  // value.
  if (const int b = barAt(x); b >= 0) dragBar = b;
  applyDrag_(x, y, mod);
}

void VXUnisonEditor::OnMouseUp(float, float, const IMouseMod&) {
  // The undo step is made on release, so a whole drag across many bars is undone at once.
  if (dragBar >= 0) pushUndo_();
  dragBar = -1;
  SetDirty(false);
}

void VXUnisonEditor::OnMouseDblClick(float x, float, const IMouseMod&) {
  if (!editable()) return;
  const int i = barAt(x);
  if (i < 0) return;
  // The default is full level, or an even ramp from -1 at bar 0 to 1 at bar 15; bar 5 gives 10/15
  // - 1 = -0.33. resetAttr uses the same rule.
  writeAttr(i, attr == kLevel ? 1.0f : 2.0f * static_cast<float>(i) / 15.0f - 1.0f);
  pushUndo_();
  SetDirty(false);
}

void VXUnisonEditor::OnMouseOver(float x, float, const IMouseMod&) {
  hoverBar = barAt(x);
  SetDirty(false);
}

void VXUnisonEditor::OnMouseOut() {
  hoverBar = -1;
  SetDirty(false);
}

// The item order must match MenuEntry, since the selection handler receives positions. The check
// mark relies on attr being the position of its own item.
void VXUnisonEditor::openToolsMenu_() {
  menu_.Clear();
  for (const char* t : {"Edit \xc2\xb7 Cents", "Edit \xc2\xb7 Pan", "Edit \xc2\xb7 Level"}) menu_.AddItem(t);
  menu_.CheckItem(attr, true);
  menu_.AddSeparator();
  for (const char* t : {"Smooth", "Mirror", "Reverse"}) menu_.AddItem(t);
  menu_.AddSeparator();
  for (const char* t : {"Reset", "Snap \xc2\xb7 Fibonacci", "Snap \xc2\xb7 Pi", "Snap \xc2\xb7 Phi", "Randomize"})
    menu_.AddItem(t);
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, menu_, mRECT);
}

void VXUnisonEditor::OnPopupMenuSelection(IPopupMenu* menu, int) {
  const int idx = menu ? menu->GetChosenItemIdx() : -1;
  // A negative index means nothing was chosen.
  if (idx < 0) return;
  // Switching the attribute changes the view alone: no values, no custom mode and no undo step.
  if (idx <= kEditLevel) {
    attr = idx;
    SetDirty(false);
    return;
  }
  auto* plug = vxface::instrument(GetDelegate());
  // A tool writes up to sixteen values and may change a parameter. Undo is held back meanwhile so
  // that they end up as one step, and the earlier state is remembered in case a hold was already
  // in force.
  const bool wasHeld = plug && vxface::undoSuppressed(*plug);
  if (plug) vxface::setUndoSuppressed(*plug, true);
  bool ran = true;
  switch (idx) {
  case kSmooth: smoothAttr(); break;
  case kMirror: mirrorAttr(); break;
  case kReverse: reverseAttr(); break;
  case kReset: resetAttr(); break;
  case kSnapFib: snapToWeights(kFibW); break;
  case kSnapPi: snapToWeights(kPiW); break;
  case kSnapPhi: snapToPhi(); break;
  case kRandomize: randomizeAttr(); break;
  default: ran = false; break;
  }
  // Must follow the tool. Until custom mode is on, readAttr returns the played spread, so a tool
  // starts from the bars the user sees; switched first, it would start from the stored table
  // instead.
  if (ran) enableCustomMode();
  if (plug) {
    vxface::setUndoSuppressed(*plug, wasHeld);
    // Pushed after the hold has been put back, so that the tool's own hold does not cover it.
    if (ran) vxface::pushAuxUndo(*plug, true);
  }
  SetDirty(false);
}

// Works from a copy, so that each average uses the unsmoothed neighbours. Neighbours 0 and 0
// around a 1 give 0.5. The two end bars lack a neighbour on one side and are not written.
void VXUnisonEditor::smoothAttr() {
  float v[kBars];
  for (int i = 0; i < kBars; ++i) v[i] = readAttr(i);
  for (int i = 1; i < kBars - 1; ++i) writeAttr(i, (v[i - 1] + 2.0f * v[i] + v[i + 1]) / 4.0f);
}

// Copies the lower eight bars onto the upper eight, bar 0 to bar 15 and so on. Pan changes sign,
// which makes the field symmetrical; cents and level are copied as they are.
void VXUnisonEditor::mirrorAttr() {
  float v[kBars];
  for (int i = 0; i < kBars; ++i) v[i] = readAttr(i);
  for (int i = 0; i < kBars / 2; ++i) writeAttr(kBars - 1 - i, attr == kPan ? -v[i] : v[i]);
}

void VXUnisonEditor::reverseAttr() {
  float v[kBars];
  for (int i = 0; i < kBars; ++i) v[i] = readAttr(i);
  // The copy is needed because writing in place would overwrite bars 0 to 7 before they are read
  // for the upper half.
  for (int i = 0; i < kBars; ++i) writeAttr(i, v[kBars - 1 - i]);
}

void VXUnisonEditor::resetAttr() {
  for (int i = 0; i < kBars; ++i) writeAttr(i, attr == kLevel ? 1.0f : 2.0f * static_cast<float>(i) / 15.0f - 1.0f);
}

// Lays the weights end to end, takes the middle of each and stretches the result so that the first
// bar lands on 0 and the last on 1. With kPiW the sum is 80 and the first two middles are 1.5 and
// 3.5, so bar 1 gets 2/77 = 0.026, which writeUnit_ turns into -0.95 for cents or pan.
void VXUnisonEditor::snapToWeights(const float weights[16]) {
  float w[kBars], c[kBars];
  float sum = 0.0f;
  for (int i = 0; i < kBars; ++i) {
    w[i] = std::max(weights[i], kMinWeight);
    sum += w[i];
    c[i] = sum;
  }
  float p[kBars];
  for (int i = 0; i < kBars; ++i) p[i] = (c[i] - w[i] / 2.0f) / sum;
  const float span = std::max(p[kBars - 1] - p[0], 0.000001f);
  for (int i = 0; i < kBars; ++i) writeUnit_(i, (p[i] - p[0]) / span);
}

// The fractional parts of the multiples of kPhi spread over 0..1 without bunching: 0.618, 0.236,
// 0.854 and so on. Sorting makes the bars rise from left to right. They are not stretched to the
// ends, so the lowest is about 0.034.
void VXUnisonEditor::snapToPhi() {
  float t[kBars];
  for (int k = 1; k <= kBars; ++k) {
    const float x = static_cast<float>(k) * kPhi;
    t[k - 1] = x - std::floor(x);
  }
  std::sort(t, t + kBars);
  for (int i = 0; i < kBars; ++i) writeUnit_(i, t[i]);
}

void VXUnisonEditor::randomizeAttr() {
  // A xorshift generator: a state of 0 would stay 0 for good, and a non-zero one never reaches it.
  // The state starts from a constant, so a new process runs through the same sequence.
  std::uint32_t& s = gRandomState;
  for (int i = 0; i < kBars; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The low 24 bits over 2^24 give 0 up to just below 1.
    writeUnit_(i, static_cast<float>(s & 0xFFFFFFu) / 16777216.0f);
  }
}

void VXUnisonEditor::enableCustomMode() {
  const auto* d = GetDelegate();
  // Already in custom mode, it sends nothing, so the host sees no needless parameter change.
  if (!d || detuneModeParam < 0 || detuneModeParam >= d->NParams() || editable()) return;
  vxSendPlain(*this, detuneModeParam, kCustomMode);
}

// Covers the values, the voice count and the attribute. Hover and drag are not part of it; their
// handlers call SetDirty themselves.
std::uint32_t VXUnisonEditor::displayHash() const {
  std::uint32_t h = 2166136261u;
  for (int i = 0; i < kBars; ++i) h = fnv(h, bits(readAttr(i)));
  h = fnv(h, static_cast<std::uint32_t>(voiceCount_()));
  return fnv(h, static_cast<std::uint32_t>(attr));
}

bool VXUnisonEditor::IsDirty() {
  // While hidden the hash is not updated, so a change made in the meantime is noticed once the
  // control shows again.
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  const std::uint32_t h = displayHash();
  if (h == hash_) return false;
  hash_ = h;
  return true;
}

void VXUnisonEditor::Draw(IGraphics& g) {
  const IRECT& r = mRECT;
  const bool canEdit = editable();
  const IRECT plot(r.L + 4.0f, r.T + 14.0f, r.R - 4.0f, r.B - 12.0f);
  if (plot.W() < 32.0f || plot.H() < 14.0f) return;
  // At least one bar counts as playing, and never more than there are bars.
  const int n = std::clamp(voiceCount_(), 1, kBars);
  static constexpr IColor kColours[3] = {IColor(255, 110, 220, 255), IColor(255, 255, 200, 100),
                                         IColor(255, 130, 240, 200)};
  IColor c1 = kColours[std::clamp(attr, 0, 2)];
  // Locked bars are blended half and half with grey 90, so 220 becomes 155.
  if (!canEdit) c1 = IColor(255, (c1.R + 90) / 2, (c1.G + 90) / 2, (c1.B + 90) / 2);
  const IColor c2 = c1.WithAlpha(80);
  float values[kBars];
  for (int i = 0; i < kBars; ++i) values[i] = readAttr(i);
  renderer.draw(g, r, values, n, attr, c1, c2);
  g.DrawRoundRect(IColor(160, 110, 90, 130), r, 4.0f, nullptr, 1.0f);

  // The 22.5 is fifteen gaps of 1.5 between sixteen bars: a plot 262.5 wide gives bars of 15 and a
  // pitch of 16.5.
  const float bw = (plot.W() - 22.5f) / kBars, pitch = bw + 1.5f;
  for (int i = 0; i < n; ++i) {
    if (i != hoverBar && i != dragBar) continue;
    const float x = r.L + 4.0f + static_cast<float>(i) * pitch;
    g.DrawRect(c1.WithAlpha(160), IRECT(x, plot.T, x + bw, plot.B), nullptr, 1.0f);
  }
  if (dragBar >= 0 && dragBar < kBars) {
    char text[32];
    const float v = readAttr(dragBar);
    // The bar holds a share of the detune amount, so 0.5 with a detune of 20 shows as +10.0 ct.
    if (attr == kCents) std::snprintf(text, sizeof(text), "%+.1f ct", v * detuneCents_());
    else if (attr == kPan) std::snprintf(text, sizeof(text), "Pan %+.2f", v);
    else std::snprintf(text, sizeof(text), "Lvl %.2f", v);
    // Centres the 88-wide badge on the bar, then keeps it 2 points inside the control; the right
    // edge is checked last and wins if both are tight.
    float left = std::max(r.L + 2.0f, r.L + 4.0f + (static_cast<float>(dragBar) + 0.5f) * pitch - 44.0f);
    if (left + 88.0f > r.R - 2.0f) left = r.R - 90.0f;
    const float top = std::max(0.5f * (plot.T + plot.B) - 25.0f, plot.T);
    const IRECT badge(left, top, left + 88.0f, top + 14.0f);
    g.FillRoundRect(VXD::surf(IColor(220, 12, 14, 22)), badge, 4.0f);
    g.DrawRoundRect(c1, badge, 4.0f, nullptr, 1.0f);
    g.DrawText(IText(10.0f, IColor(255, 240, 240, 250), kDefaultFontID), text, badge);
  }
  // Drawn last so that it veils the bars, the outline and the badge alike.
  if (dimmed) g.FillRoundRect(IColor(190, 8, 10, 16), r, 4.0f);
}

// ---- the stereo-field view ----------------------------------------------------------------

VXUnisonSpreadVis::VXUnisonSpreadVis(const IRECT& r) : IControl(r) { mIgnoreMouse = true; }

void VXUnisonSpreadVis::OnInit() {
  SetTooltip("Unison stereo field \xe2\x80\x94 one stacked segment per playing voice: horizontal position = its pan, "
             "segment size = its level.");
}

// The tag and data are ignored: a message of any kind asks for a redraw.
void VXUnisonSpreadVis::OnMsgFromDelegate(int, int, const void*) { SetDirty(false); }

bool VXUnisonSpreadVis::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) {
    // A cleared hash makes the next quiet check differ, which stores the current state after one
    // more redraw.
    hash_ = 0;
    return true;
  }
  const Corvalith* plug = vxapp::instrumentFor(this);
  if (!plug) return false;
  const auto& p = vxface::playView(*plug).unisonSpread(osc);
  // The count is loaded with acquire before the rows are read, so values written ahead of a
  // matching release store are visible. The clamp keeps the index within the rows.
  const int n = std::clamp(p.count.load(std::memory_order_acquire), 1, kBars);
  std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(n);
  for (int i = 0; i < n; ++i) {
    h = fnv(h, bits(p.pan[static_cast<std::size_t>(i)].load(std::memory_order_relaxed)));
    h = fnv(h, bits(p.level[static_cast<std::size_t>(i)].load(std::memory_order_relaxed)));
  }
  if (h == hash_) return false;
  hash_ = h;
  return true;
}

// Draws in three passes: find the loudest and widest voice, gather voices into pixel columns, then
// stack the segments from the bottom up. Without an instrument or an audible voice, the empty
// field with its centre line remains.
void VXUnisonSpreadVis::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-2.0f);
  g.FillRoundRect(VXD::surf(IColor(255, 22, 24, 30)), r, 4.0f);
  g.DrawRoundRect(IColor(255, 14, 16, 20), r, 4.0f, nullptr, 1.0f);
  const float cx = 0.5f * (r.L + r.R);
  g.DrawLine(IColor(60, 120, 130, 150), cx, r.T + 3.0f, cx, r.B - 3.0f, nullptr, 1.0f);
  const Corvalith* plug = vxapp::instrumentFor(this);
  if (!plug) return;
  const auto& pv = vxface::playView(*plug).unisonSpread(osc);
  const int n = std::clamp(pv.count.load(std::memory_order_acquire), 1, kBars);
  float pan[kBars], level[kBars];
  float maxL = 0.0f, maxP = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float rawPan = pv.pan[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    pan[i] = std::clamp(rawPan, -1.0f, 1.0f);
    level[i] = std::clamp(pv.level[static_cast<std::size_t>(i)].load(std::memory_order_relaxed), 0.0f, 1.0f);
    maxL = std::max(maxL, level[i]);
    // A pan beyond the range or not a number counts as full width, so the band behind the segments
    // stays finite.
    maxP = std::max(maxP, std::fabs(rawPan) > 1.0f || std::isnan(rawPan) ? 1.0f : std::fabs(rawPan));
  }
  if (maxL <= 0.0001f) return;
  static constexpr IColor kOscColour[3] = {IColor(255, 120, 220, 255), IColor(255, 255, 200, 80),
                                           IColor(255, 200, 130, 255)};
  const IColor oc = kOscColour[std::clamp(osc, 0, 2)];
  const float half = (r.R - r.L) / 2.0f - 5.0f;
  // The band reaches just past the widest voice: with half = 95 and a largest pan of 0.5 it
  // extends 50.5 to both sides of the centre.
  const float w = std::max(maxP * half + 3.0f, 3.0f);
  g.FillRoundRect(oc.WithAlpha(26), IRECT(cx - w, r.T + 3.0f, cx + w, r.B - 3.0f), 3.0f);

  // Sub-voices landing on one pixel column stack there, in order of first appearance.
  int columnOf[kBars];
  float columnX[kBars], columnSum[kBars];
  int columns = 0;
  for (int i = 0; i < n; ++i) {
    // -1 marks a voice with no segment; silent ones keep it.
    columnOf[i] = -1;
    if (level[i] <= 0.0001f) continue;
    // Rounding to whole positions is what makes the exact comparison in the search below
    // dependable.
    const float x = std::round(cx + half * pan[i]);
    int c = 0;
    while (c < columns && columnX[c] != x) ++c;
    if (c == columns) {
      if (columns == kBars) continue;
      columnX[c] = x;
      columnSum[c] = 0.0f;
      ++columns;
    }
    columnOf[i] = c;
    // Levels count relative to the loudest voice, so a quiet patch still fills the view.
    columnSum[c] += level[i] / maxL;
  }
  const float top = r.T + 4.0f, bottom = r.B - 4.0f;
  float largest = 0.0f;
  for (int c = 0; c < columns; ++c) largest = std::max(largest, columnSum[c]);
  // The tallest column sets the scale for all: in a height of 60, two voices of full level on one
  // column sum to 2, and both get about 30.
  const float scale = (bottom - top) / std::max(0.5f, largest);
  const float sw = std::min(std::max((r.R - r.L) * 0.055f, 3.0f), 7.0f) / 2.0f;
  float cursor[kBars];
  for (int c = 0; c < columns; ++c) cursor[c] = bottom;
  for (int i = 0; i < n; ++i) {
    const int c = columnOf[i];
    if (c < 0) continue;
    // Quiet voices keep a height of at least 2 so that they can still be seen.
    const float h = std::max(level[i] / maxL * scale, 2.0f);
    // The minimum height and the gaps are not part of the scale, so a crowded column could
    // overrun; the limit stops it at the top.
    const float y0 = std::max(cursor[c] - h, top);
    const float x = columnX[c];
    IPattern grad = IPattern::CreateLinearGradient(x, y0, x, cursor[c]);
    grad.AddStop(oc.WithAlpha(215), 0.0f).AddStop(oc.WithAlpha(60), 1.0f);
    g.FillRoundRect(grad, IRECT(x - sw, y0, x + sw, cursor[c]), 1.4f);
    cursor[c] = y0 - 1.0f;
  }
  // The limits keep the sums within 255: 195 + 60, 215 + 40 and 225 + 30.
  const IColor cap(255, std::min(oc.R, 195) + 60, std::min(oc.G, 215) + 40, std::min(oc.B, 225) + 30);
  for (int c = 0; c < columns; ++c) {
    // Adding 1 takes back the gap left after the last segment, so the cap sits on the column's
    // upper edge.
    const float x = columnX[c], y = cursor[c] + 1.0f;
    g.FillEllipse(IColor(220, 8, 10, 16), IRECT(x - 3.0f, y - 3.0f, x + 3.0f, y + 3.0f));
    g.FillEllipse(cap, IRECT(x - 1.8f, y - 1.8f, x + 1.8f, y + 1.8f));
  }
  if (dimmed) g.FillRoundRect(IColor(190, 8, 10, 16), r, 3.0f);
}
