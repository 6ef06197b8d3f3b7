// The envelope editor's values and geometry: parameter times, sync and time
// scale, live modulation, the logarithmic display axis with its loop cycle,
// and the hit tests.
#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "engine/mod/Lfo.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/EnvEditor.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/mod/ModParamMap.h"

namespace vxenvdisp {

namespace {
constexpr float kPerDecade = 0.045019157f; // 0.94 / 20.88
// Width of the flat sustain stretch between decay and release when the loop is off, in the same
// units as widthOf.
constexpr float kPlateau = 0.06f;
// Smallest divisor levelAt uses for a stage width, so a stage of 0 ms does not divide by zero.
constexpr float kMinWidth = 1e-6f;
} // namespace

// Turns milliseconds into a width on a logarithmic axis, so short stages stay visible beside long
// ones. 0 ms gives 0, 18 ms gives log10(10) = 1 decade or about 0.045, and 198 ms gives two
// decades or about 0.09. Negative times count as 0.
float widthOf(float ms) { return kPerDecade * std::log10(1.0f + std::max(ms, 0.0f) / 2.0f); }

// Exponential ramp from 0 to 1. A positive c starts slowly: with c = 0.1, half progress gives
// 0.27. Near c = 0 the formula approaches 0 / 0, so the straight line takes over.
float rise(float p, float c) {
  if (std::fabs(c) < 0.0025f) return p;
  return (std::exp(20.0f * c * p) - 1.0f) / (std::exp(20.0f * c) - 1.0f);
}

// Share of a fall already done, not the level left. It equals rise with the sign of c turned, so a
// positive c drops fast at first: with c = 0.1, half progress gives 0.73.
float fall(float p, float c) {
  if (std::fabs(c) < 0.0025f) return p;
  return (std::exp(-20.0f * c * p) - 1.0f) / (std::exp(-20.0f * c) - 1.0f);
}

// Adds up the stage widths into boundaries along the display axis, starting at 0. Later boundaries
// build on earlier ones, so the order of the lines matters. The loop fields are worked out only
// when the loop is on, which is why loopOn has to be tested before they are used.
Layout layout(const In& in) {
  Layout l;
  l.wDelay = widthOf(in.delay);
  l.wAttack = widthOf(in.attack);
  l.wHold = widthOf(in.hold);
  l.wDecay = widthOf(in.decay);
  l.wRelease = widthOf(in.release);
  l.attackStart = l.wDelay;
  l.attackEnd = l.attackStart + l.wAttack;
  l.holdEnd = l.attackEnd + l.wHold;
  l.decayEnd = l.holdEnd + l.wDecay;
  const float k = in.loopAmount;
  // A loop amount of practically zero counts as no loop, since the cycle would stay at the sustain
  // level.
  l.loopOn = in.loopOn && k > 0.001f;
  if (l.loopOn) {
    const float s = std::clamp(in.sustain, 0.0f, 1.0f);
    // The attack fraction at which the attack reaches a level, and the decay
    // fraction at which the decay has fallen a share of its way.
    auto riseTo = [&](float v) {
      const float c = in.attackCurve;
      return std::fabs(c) < 0.0025f ? v : std::log((std::exp(20.0f * c) - 1.0f) * v + 1.0f) / (20.0f * c);
    };
    // The loop climbs from sustain towards full level by the loop amount. With straight curves, s
    // = 0.5 and k = 0.5 the top is 0.75, the attack part runs from 0.5 to 0.75 of the stage and
    // the decay part starts at 0.5, where 1 - 0.5 * 0.5 is 0.75 again.
    l.loopTop = k > 0.999f ? 1.0f : s + k * (1.0f - s);
    l.loopAttackFrom = riseTo(s);
    // At full amount the end values are set exactly, which spares the logarithms and their
    // rounding.
    if (k > 0.999f) {
      l.loopAttackTo = 1.0f;
      l.loopDecayFrom = 0.0f;
    } else {
      // The upper end is not allowed below the lower one, so rounding cannot give the loop attack
      // a negative width.
      l.loopAttackTo = std::max(l.loopAttackFrom, riseTo(std::min(l.loopTop, 1.0f)));
      // q is the share of the decay that has passed when it reaches the loop's top; the loop's
      // decay joins there without a step.
      const float q = std::clamp(1.0f - k, 0.0f, 1.0f), c = in.decayCurve;
      l.loopDecayFrom = std::fabs(c) < 0.0025f ? q : std::log((std::exp(-20.0f * c) - 1.0f) * q + 1.0f) / (-20.0f * c);
    }
    l.loopDelayEnd = l.decayEnd + l.wDelay;
    l.loopAttackEnd = l.loopDelayEnd + l.wAttack * (l.loopAttackTo - l.loopAttackFrom);
    l.loopHoldEnd = l.loopAttackEnd + l.wHold;
    l.loopEnd = l.loopHoldEnd + l.wDecay * (1.0f - l.loopDecayFrom);
    // With a loop the release follows the cycle directly, and the plateau is used only without
    // one.
    l.releaseStart = l.loopEnd;
  } else {
    l.releaseStart = l.decayEnd + kPlateau;
  }
  l.releaseEnd = l.releaseStart + l.wRelease;
  return l;
}

// Gives the envelope's level at a display position. The branches are tested from left to right, so
// each relies on the earlier ones to have ruled out smaller positions. Positions past the release
// give 0, and the loop branches test loopOn because their boundaries mean nothing without it.
float levelAt(const In& in, const Layout& l, float u) {
  const float s = std::clamp(in.sustain, 0.0f, 1.0f);
  auto w = [](float v) { return std::max(v, kMinWidth); };
  float v;
  if (u <= l.attackStart)
    v = 0.0f;
  else if (u <= l.attackEnd)
    v = rise((u - l.attackStart) / w(l.wAttack), in.attackCurve);
  else if (u <= l.holdEnd)
    v = 1.0f;
  else if (u <= l.decayEnd)
    v = 1.0f - (1.0f - s) * fall((u - l.holdEnd) / w(l.wDecay), in.decayCurve);
  else if (l.loopOn && u <= l.loopDelayEnd)
    v = s;
  else if (l.loopOn && u <= l.loopAttackEnd)
    v = rise(std::min((u - l.loopDelayEnd) / w(l.wAttack) + l.loopAttackFrom, l.loopAttackTo), in.attackCurve);
  else if (l.loopOn && u <= l.loopHoldEnd)
    v = l.loopTop;
  else if (l.loopOn && u <= l.loopEnd)
    v = 1.0f - (1.0f - s) * fall(std::min((u - l.loopHoldEnd) / w(l.wDecay) + l.loopDecayFrom, 1.0f), in.decayCurve);
  else if (u <= l.releaseStart)
    v = s;
  else
    v = s * (1.0f - fall(std::min((u - l.releaseStart) / w(l.wRelease), 1.0f), in.releaseCurve));
  // Absorbs small overshoots from the exponentials, so callers can count on a level from 0 to 1.
  return std::clamp(v, 0.0f, 1.0f);
}

} // namespace vxenvdisp

using namespace iplug::igraphics;

namespace {

// Destinations of delay, attack, hold, decay, sustain, release and loop amount per envelope.
constexpr int kEnvDests[6][7] = {{137, 87, 138, 88, 89, 90, 308},  {141, 91, 142, 92, 93, 94, 309},
                                 {145, 95, 146, 96, 97, 98, 310},  {459, 455, 460, 456, 457, 458, 464},
                                 {471, 467, 472, 468, 469, 470, 476}, {483, 479, 484, 480, 481, 482, 488}};

// Steps are counted from the minimum, not from zero. With minimum 0 and step 0.5, 1.3 becomes 1.5.
// The clamp comes last because rounding may step past the maximum.
double stepRound(const iplug::IParam& p, double v) {
  if (p.GetStepped() && p.GetStep() > 0.0) v = p.GetMin() + std::round((v - p.GetMin()) / p.GetStep()) * p.GetStep();
  return std::clamp(v, p.GetMin(), p.GetMax());
}

} // namespace

// The attack parameter identifies the envelope. The result also picks the row in kEnvDests and the
// slot in the shape table, so the numbering must agree with both; -1 means no known envelope.
int VXEnvEditor::envelopeOf(int attackParam) {
  switch (attackParam) {
  case 3: return 0;
  case 77: return 1;
  case 84: return 2;
  case 517: return 3;
  case 534: return 4;
  case 551: return 5;
  default: return -1;
  }
}

void VXEnvEditor::OnAttached() {
  env_ = envelopeOf(params.attack);
  const Corvalith* plug = vxapp::instrumentFor(this);
  // Leaving here sets up no live cells and no modulation cells, so the methods that use them test
  // for null.
  if (env_ < 0 || !plug) return;
  // Hidden, the editor hands its picture only to those who read it.
  vxmodedit::addShapeKeeper(plug, vxnode::ModShapeTable::kFirstEnvSlot + env_, this);
  const vxapp::ModView mod = vxface::modView(*plug);
  liveCells = &mod.envCells();
  // Forces the first liveRecord call to read, whatever version the cells report.
  liveKnown_ = false;
  // The first six columns follow the stage numbers used by dspParam, so modCell can be indexed by
  // stage. The seventh belongs to the loop amount.
  for (int i = 0; i < 6; ++i) modCell[i] = mod.destOffsetCell(kEnvDests[env_][i]);
  loopAmtModCell = mod.destOffsetCell(kEnvDests[env_][6]);
}

vxnode::EnvRecord VXEnvEditor::liveRecord() const {
  if (!liveCells || env_ < 0 || env_ >= vxnode::EnvUiCells::kEnvs) return {};
  // A frame after which the engine published nothing reads nothing: the
  // count is taken before the records, so a publication racing with the
  // read is read again at the next call.
  const std::uint32_t version = liveCells->records.version();
  // If the read fails, version and flag stay as they are. The last good record is returned and the
  // next call tries again.
  if ((!liveKnown_ || version != liveVersion_) && liveCells->records.read(liveSeen_)) {
    liveVersion_ = version;
    liveKnown_ = true;
  }
  return liveSeen_[static_cast<std::size_t>(env_)];
}

// Fixes the stage numbers used throughout: 0 delay, 1 attack, 2 hold, 3 decay, 4 sustain, 5
// release. An unknown stage, an unassigned parameter or a missing delegate gives null, which the
// callers handle.
const iplug::IParam* VXEnvEditor::dspParam(int stage) const {
  const int idx[6] = {params.delay, params.attack, params.hold, params.decay, params.sustain, params.release};
  if (stage < 0 || stage > 5 || idx[stage] < 0) return nullptr;
  const iplug::IEditorDelegate* d = GetDelegate();
  return d ? d->GetParam(idx[stage]) : nullptr;
}

float VXEnvEditor::dspNorm(int stage) const {
  const iplug::IParam* p = dspParam(stage);
  return p ? static_cast<float>(std::clamp(p->GetNormalized(), 0.0, 1.0)) : 0.0f;
}

// Maps a normalized value to a bend from -1 to 1, so 0.5 is a straight line. Live modulation is
// added before the mapping: 0.5 with an offset of 0.25 becomes 0.75 and gives 0.5. A destination
// of 0 or less skips modulation.
float VXEnvEditor::curveShapeOf_(double n, int dest) const {
  if (const Corvalith* plug = dest > 0 ? vxapp::instrumentFor(this) : nullptr) {
    const float off = vxface::modView(*plug).destOffset(dest);
    if (std::isfinite(off) && off != 0.0f) n = std::clamp(n + off, 0.0, 1.0);
  }
  return static_cast<float>(2.0 * n - 1.0);
}

float VXEnvEditor::paramShape(int curveParam) const {
  const iplug::IEditorDelegate* d = GetDelegate();
  const iplug::IParam* p = d && curveParam >= 0 ? d->GetParam(curveParam) : nullptr;
  if (!p) return 0.0f;
  return curveShapeOf_(std::clamp(p->ToNormalized(stepRound(*p, p->Value())), 0.0, 1.0), vxmoddrag::paramToModDest(curveParam));
}

void VXEnvEditor::readParams_() const {
  // The cached values are kept until the watcher reports a change. Live modulation must therefore
  // stay out of them, because it moves without a parameter changing.
  if (!paramWatch_.Changed(*this)) return;
  ParamReads& r = paramReads_;
  const iplug::IEditorDelegate* d = GetDelegate();
  const auto param = [d](int idx) { return d && idx >= 0 ? d->GetParam(idx) : nullptr; };
  // shapeInputs_ reads these by position: 0 to 5 are the stages, 6 to 8 the curves, then sync at
  // 9, loop at 10 and loop amount at 11. Reordering the list means changing it there too.
  const int all[12] = {params.delay, params.attack, params.hold, params.decay, params.sustain, params.release,
                       params.atkPow, params.decPow, params.relPow, syncParam, loopParam, loopAmtParam};
  for (std::size_t i = 0; i < 12; ++i) {
    const iplug::IParam* q = param(all[i]);
    r.values[i] = q ? q->Value() : -1e300;
  }
  const int curves[3] = {params.atkPow, params.decPow, params.relPow};
  for (std::size_t k = 0; k < 3; ++k) {
    const iplug::IParam* q = param(curves[k]);
    r.curveKnown[k] = q != nullptr;
    r.curveNorm[k] = q ? std::clamp(q->ToNormalized(stepRound(*q, q->Value())), 0.0, 1.0) : 0.0;
    r.curveDest[k] = vxmoddrag::paramToModDest(curves[k]);
  }
  double ps = 0.0;
  // Different weights make a change in one stage show up differently from the same change in
  // another. IsDirty adds the curves to this sum.
  for (int i = 0; i < 6; ++i) ps += (i + 1) * static_cast<double>(dspNorm(i));
  ps += 4.0 * vxmodedit::normalizedOf(*this, loopAmtParam, 1.0) + (loopParam >= 0 && vxParamValue(*this, loopParam, 0.0) >= 0.5 ? 5.0 : 0.0);
  r.stageSig = ps;
}

float VXEnvEditor::envSyncMul_() const { return vxEnvSyncFactor(*this, syncParam); }

float VXEnvEditor::timeScale_() const {
  // During a drag the scale stays frozen, so live modulation cannot shift the axis under the
  // pointer.
  if (dragNode != -1) return frozenTimeScale;
  const float v = liveCells ? liveRecord().timeScale : 1.0f;
  // The negated comparison turns away NaN as well as zero and negative scales.
  if (!(v > 0.0f) || !std::isfinite(v)) return 1.0f;
  return std::clamp(v, 1.0f / 48.0f, 48.0f);
}

float VXEnvEditor::loopAmtEff_() const {
  float k = static_cast<float>(vxmodedit::normalizedOf(*this, loopAmtParam, 1.0));
  const float m = loopAmtModCell ? *loopAmtModCell : 0.0f;
  // An offset that is not finite is ignored, because it would survive the clamp as NaN or push the
  // amount to a limit.
  if (std::isfinite(m)) k += m;
  return std::clamp(k, 0.0f, 1.0f);
}

// Gives the modulated value of a stage in its own unit, or -1 when there is no modulation, which
// callers test with >= 0. The offset is added in the normalized range and converted back, so it
// follows the parameter's own curve and steps. Times then get the sync factor and time scale;
// sustain does not.
float VXEnvEditor::modAbsFromMod(int stage, const float* cell) const {
  const iplug::IParam* p = dspParam(stage);
  if (!cell || *cell == 0.0f || !p) return -1.0f;
  double n = std::clamp(p->ToNormalized(stepRound(*p, p->Value())), 0.0, 1.0);
  n = std::clamp(n + static_cast<double>(*cell), 0.0, 1.0);
  const float v = static_cast<float>(stepRound(*p, p->FromNormalized(n)));
  return stage == 4 ? v : v * envSyncMul_() * timeScale_();
}

// The order differs from the stage numbers: attack, decay, release, sustain, delay, hold. The
// times are absolute values with -1 for no override, while sustain is an offset from -1 to 1 that
// gets added to the parameter, so 0 means no change.
std::array<float, 6> VXEnvEditor::envModSet() const {
  const float sus = modCell[4] ? std::clamp(*modCell[4], -1.0f, 1.0f) : 0.0f;
  return {modAbsFromMod(1, modCell[1]), modAbsFromMod(3, modCell[3]), modAbsFromMod(5, modCell[5]), sus,
          modAbsFromMod(0, modCell[0]), modAbsFromMod(2, modCell[2])};
}

float VXEnvEditor::stageTimeMs_(int stage) const {
  const iplug::IParam* p = dspParam(stage);
  return p ? static_cast<float>(p->Value()) * timeMul_() : 0.0f;
}

vxenvdisp::In VXEnvEditor::dispIn_(float delay, float attack, float hold, float decay, float release, float sustain) const {
  vxenvdisp::In in;
  in.delay = delay;
  in.attack = attack;
  in.hold = hold;
  in.decay = decay;
  in.release = release;
  in.sustain = sustain;
  in.attackCurve = paramShape(params.atkPow);
  in.decayCurve = paramShape(params.decPow);
  in.releaseCurve = paramShape(params.relPow);
  in.loopOn = loopParam >= 0 && vxParamValue(*this, loopParam, 0.0) >= 0.5;
  in.loopAmount = loopAmtEff_();
  return in;
}

vxenvdisp::In VXEnvEditor::dispInMod_() const {
  const std::array<float, 6> m = envModSet();
  auto t = [&](float over, int stage) { return over >= 0.0f ? over : stageTimeMs_(stage); };
  // CalcPoints builds its input from the same indices. The two must stay in step, or the published
  // picture would differ from the curve on screen.
  return dispIn_(t(m[4], 0), t(m[0], 1), t(m[5], 2), t(m[1], 3), t(m[2], 5), std::clamp(dspNorm(4) + m[3], 0.0f, 1.0f));
}

VXEnvEditor::Corners VXEnvEditor::CalcPoints(const IRECT& r, const std::array<float, 6>& m) const {
  Corners c;
  auto t = [&](float over, int stage) { return over >= 0.0f ? over : stageTimeMs_(stage); };
  const float sus = std::clamp((dspParam(4) ? dspNorm(4) : 0.0f) + m[3], 0.0f, 1.0f);
  c.sustain = sus;
  c.in = dispIn_(t(m[4], 0), t(m[0], 1), t(m[5], 2), t(m[1], 3), t(m[2], 5), sus);
  c.lay = vxenvdisp::layout(c.in);
  // The same mapping as in drawAdsr_, which places the loop and the playhead with it.
  const float wz = r.W() * viewZoom, x0 = r.L - wz * viewPan;
  auto X = [&](float u) { return x0 + wz * u; };
  const float ys = r.T + (1.0f - sus) * r.H();
  // The seven corners are the start and the ends of delay, attack, hold and decay, then the start
  // and end of the release. With a loop, corners 4 and 5 lie a whole cycle apart.
  const float xs[7] = {x0, X(c.lay.attackStart), X(c.lay.attackEnd), X(c.lay.holdEnd), X(c.lay.decayEnd),
                       X(c.lay.releaseStart), X(c.lay.releaseEnd)};
  // Screen y grows downwards, so full level is r.T. A sustain of 0.25 in a graph 100 high lies 75
  // below the top.
  const float ysAll[7] = {r.B, r.B, r.T, r.T, ys, ys, r.B};
  for (int i = 0; i < 7; ++i) {
    c.x[i] = xs[i];
    c.y[i] = ysAll[i];
  }
  return c;
}

int VXEnvEditor::HitTest(float x, float y) const {
  const IRECT g = graph();
  const Corners c = CalcPoints(g, envModSet());
  const int pt[3] = {2, 4, 6};
  for (int n = 0; n < 3; ++n) {
    const float px = c.x[pt[n]], py = c.y[pt[n]];
    if (px < g.L - 5.5f || px > g.R + 5.5f) continue;
    // Compares squared distances, so 144 is a radius of 12 pixels. When nodes lie close together
    // the first in order attack, decay, release wins.
    if ((px - x) * (px - x) + (py - y) * (py - y) < 144.0f) return n;
  }
  return -1;
}

// Looks at x alone, so a segment can be hit at any height. Hold, plateau and loop lie between the
// spans and give -1, as does a segment without a curve parameter.
int VXEnvEditor::SegmentHitTest(float x) const {
  const Corners c = CalcPoints(graph(), envModSet());
  const int spans[3][2] = {{1, 2}, {3, 4}, {5, 6}};
  for (int s = 0; s < 3; ++s)
    if (curveParam_(s) >= 0 && x >= c.x[spans[s][0]] && x <= c.x[spans[s][1]]) return s;
  return -1;
}

int VXEnvEditor::curveParam_(int segment) const {
  switch (segment) {
  case 0: return params.atkPow;
  case 1: return params.decPow;
  case 2: return params.relPow;
  default: return -1;
  }
}
