/*
 * Builds the constant tables of the number-set banks and turns cutoff, resonance and mix into
 * filter settings and gains for one lane or for all eight. Band settings go straight to the filter
 * sections, while level values are written to float arrays that the next tick loads as whole
 * vectors once the pending flag is set. The notch cascade and the golden-ratio low-pass with peak
 * hand over their levels the same way; the three-stage low-pass has none. Every prepare stores or
 * passes on the rate before it tunes anything, because the fade limits derive from it.
 */
#include "engine/filters/SacredBankPoly.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxsacred {

namespace {

// The fixed limits take over at higher rates. At 44100 Hz the shares win, with fade start 17640
// and ceiling 19845; at 48000 Hz they would give 19200 and 21600, so 18000 and 20500 apply.
constexpr double kCeilingHz = 20500.0;
constexpr double kCeilingShare = 0.45;
constexpr double kFadeStartHz = 18000.0;
constexpr double kFadeStartShare = 0.4;

BankSpec makeSpec(int id, const char* name, int bands, int constantQ, int satMode, double drive, int postMode,
                  double postRatio, double wetNorm, double lowRatio) {
  // Value-initialised, so ratio, qMul and gain entries past the band count stay zero.
  BankSpec s{};
  s.id = id;
  s.name = name;
  s.bands = bands;
  s.constantQ = constantQ;
  s.satMode = satMode;
  s.drive = drive;
  s.postMode = postMode;
  s.postRatio = postRatio;
  s.wetNorm = wetNorm;
  // Equals the smallest ratio in each table, so cutoff times lowRatio is the lowest band's
  // frequency. Lucas therefore passes 1 although its first entry is 2.
  s.lowRatio = lowRatio;
  return s;
}

// Filled once by the constructor and then only read. Order in rec does not matter, since lookup
// goes by id, but each band count must agree with bankBands, which sizes the filter arrays and
// bounds their loops.
struct Table {
  BankSpec rec[11];
  Table() {
    constexpr double pi = std::numbers::pi;
    // Fib
    {
      BankSpec& s = rec[0] = makeSpec(9, "Fib", 14, 0, 0, 0.0, 0, 0.0, 0.938576365313, 1.0);
      const double r[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610};
      for (int j = 0; j < 14; ++j) { s.ratio[j] = r[j]; s.qMul[j] = 1.0; s.gain[j] = 1.0 / (1.0 + 0.1 * j); }
    }
    // Fib+: powers of phi
    {
      BankSpec& s = rec[1] = makeSpec(10, "Fib+", 15, 1, 1, 0.45, 0, 0.0, 0.91312125598, 1.0);
      for (int j = 0; j < 15; ++j) { s.ratio[j] = std::pow(kPhi, j); s.qMul[j] = 1.5; s.gain[j] = 1.0 / (1.0 + 0.1 * j); }
    }
    // 369: multiples of 3, every third member stressed
    {
      BankSpec& s = rec[2] = makeSpec(14, "369", 20, 0, 0, 0.0, 0, 0.0, 1.14777555339, 3.0);
      for (int j = 0; j < 20; ++j) {
        // Marks ratios 9, 18, 27 and so on, which get 1.5 times the Q and twice the gain of their
        // neighbours before the common roll-off.
        const bool third = (j % 3) == 2;
        s.ratio[j] = 3.0 * (j + 1);
        s.qMul[j] = third ? 1.5 : 1.0;
        s.gain[j] = (third ? 1.0 : 0.5) / (1.0 + 0.08 * j);
      }
    }
    // 369+: 3 * 2^k and 9 * 2^k in rising order
    {
      BankSpec& s = rec[3] = makeSpec(15, "369+", 20, 0, 0, 0.0, 0, 0.0, 0.991187486705, 3.0);
      const double r[] = {3, 6, 9, 12, 18, 24, 36, 48, 72, 96, 144, 192, 288, 384, 576, 768, 1152, 1536, 2304, 3072};
      for (int j = 0; j < 20; ++j) {
        // From index 2 on, the even places hold the 9 * 2^k members (9, 18, 36) and the odd ones 3
        // * 2^k; index 0 is the plain 3 and is excluded.
        const bool nine = (j % 2) == 0 && j >= 2;
        s.ratio[j] = r[j];
        s.qMul[j] = nine ? 1.5 : 1.0;
        s.gain[j] = 1.0 / (1.0 + 0.08 * j);
      }
    }
    // pi: quarter powers of pi
    {
      BankSpec& s = rec[4] = makeSpec(16, "Pi", 20, 1, 1, 0.3, 0, 0.0, 0.951375697564, 1.0);
      for (int j = 0; j < 20; ++j) {
        s.ratio[j] = std::pow(pi, j / 4.0);
        s.qMul[j] = 2.0;
        // Only whole powers of pi, at every fourth index, keep full weight; the quarter steps
        // between them are held at 0.35.
        s.gain[j] = ((j % 4) == 0 ? 1.0 : 0.35) / (1.0 + 0.07 * j);
      }
    }
    // digits of pi as running sums
    {
      BankSpec& s = rec[5] = makeSpec(17, "PiDig", 20, 0, 0, 0.0, 0, 0.0, 0.99517641419, 2.0);
      const double r[] = {2, 6, 7, 12, 21, 23, 29, 34, 37, 42, 50, 59, 66, 75, 78, 80, 83, 91, 95, 101};
      for (int j = 0; j < 20; ++j) { s.ratio[j] = r[j]; s.qMul[j] = 1.0; s.gain[j] = 1.0 / (1.0 + 0.08 * j); }
    }
    // powers of the square roots; even powers are exact integers
    const double roots[3] = {2.0, 3.0, 5.0};
    const int ids[3] = {18, 19, 20};
    const char* names[3] = {"sqrt2", "sqrt3", "sqrt5"};
    const int counts[3] = {12, 12, 8};
    const double norms[3] = {0.887429179868, 0.966896404711, 0.986275294206};
    for (int b = 0; b < 3; ++b) {
      BankSpec& s = rec[6 + b] =
          makeSpec(ids[b], names[b], counts[b], 1, 0, 0.0, ids[b] == 19 ? 1 : 0, ids[b] == 19 ? 8.0 : 0.0, norms[b], 1.0);
      for (int j = 0; j < counts[b]; ++j) {
        // Integer division is intended: indices 2k and 2k+1 share the whole power k, and the odd
        // one is multiplied by the root. For root 2, j = 3 gives 2 * 1.414 = 2.828.
        const double whole = std::pow(roots[b], j / 2);
        s.ratio[j] = (j % 2) == 0 ? whole : whole * std::sqrt(roots[b]);
        s.qMul[j] = 1.0;
        s.gain[j] = ((j % 2) == 0 ? 1.0 : 0.25) / (1.0 + 0.1 * j);
      }
    }
    // Lucas, 2 before 1 as the sequence starts
    {
      BankSpec& s = rec[9] = makeSpec(21, "Lucas", 14, 0, 0, 0.0, 2, 0.0, 0.885795073006, 1.0);
      const double r[] = {2, 1, 3, 4, 7, 11, 18, 29, 47, 76, 123, 199, 322, 521};
      for (int j = 0; j < 14; ++j) { s.ratio[j] = r[j]; s.qMul[j] = 1.0; s.gain[j] = 1.0 / (1.0 + 0.1 * j); }
    }
    // the first 20 primes
    {
      BankSpec& s = rec[10] = makeSpec(22, "Prime", 20, 0, 2, 0.55, 0, 0.0, 0.920131043221, 2.0);
      const double r[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71};
      for (int j = 0; j < 20; ++j) { s.ratio[j] = r[j]; s.qMul[j] = 1.0; s.gain[j] = 1.0 / (1.0 + 0.08 * j); }
    }
  }
};

} // namespace

const BankSpec* bankSpec(int id) {
  // Built on the first call, with initialisation that the language makes thread-safe. Returned
  // pointers stay valid until program exit, so banks can hold them without owning them.
  static const Table kTab;
  for (const BankSpec& s : kTab.rec)
    if (s.id == id) return &s;
  return nullptr;
}

Fade::Fade(double rate)
    : ceiling(std::min(kCeilingShare * rate, kCeilingHz)), start(std::min(kFadeStartShare * rate, kFadeStartHz)) {}

// Falls smoothly from 1 to 0 between start and ceiling. At 48000 Hz, f = 19250 gives u = 0.5 and a
// level of 0.5. The early returns keep u within 0..1, and start lies below ceiling at any positive
// rate, so the division is never by zero.
double Fade::at(double f) const {
  if (f <= start) return 1.0;
  if (f >= ceiling) return 0.0;
  const double u = (f - start) / (ceiling - start);
  return 1.0 - u * u * (3.0 - 2.0 * u);
}

double smoothstep(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

} // namespace vxsacred

namespace vxnode {

namespace {

constexpr double kMinCutoff = 20.0;
constexpr double kMinRes = 2.0;
constexpr double kResRef = 4.0;
constexpr double kLowFadeFrom = 6000.0;
constexpr double kLowFadeSpan = 8000.0;
constexpr double kPrepareCutoff = 200.0;
constexpr double kNotchPrepareCutoff = 800.0;
constexpr float kSectionQ = 0.7f;
constexpr double kAllpassHz[4] = {300.0, 800.0, 2000.0, 5000.0};

// A negative lane means all eight. Other values index dst unchecked, so callers must have ruled
// out lanes above 7.
void fillLanes(float* dst, int lane, float v) {
  if (lane < 0) {
    for (int l = 0; l < 8; ++l) dst[l] = v;
  } else {
    dst[lane] = v;
  }
}

} // namespace

template <int N>
SacredBankPoly<N>::SacredBankPoly() : spec(vxsacred::bankSpec(N)) {}

template <int N>
void SacredBankPoly<N>::apply_(int lane, double cutoff, double resonance, double mix) {
  if (lane > 7) return;
  const vxsacred::BankSpec& s = *spec;
  const double r = std::max(resonance, kMinRes);
  const double c = std::max(cutoff, kMinCutoff);
  const vxsacred::Fade fade(sampleRate);
  const bool single = lane >= 0;
  // lastRes starts at 0 while r is at least 2, so a lane's first call never counts as unchanged.
  const bool unchanged = single && r == lastRes[lane];
  const std::int32_t prev = single ? ceilingMask[lane] : 0;
  std::int32_t mask = 0;
  for (int j = 0; j < kBands; ++j) {
    const double f = c * s.ratio[j];
    if (f >= fade.ceiling) {
      mask |= 1 << j;
      // A band at or above the ceiling is tuned to the ceiling with level 0, and its Q depends on
      // resonance but not on cutoff. If it was already there with the same resonance, recomputing
      // would give identical values, so the work is skipped.
      if (unchanged && ((prev >> j) & 1)) continue;
    }
    // Without constantQ, Q grows with the ratio, which gives equal bandwidth in Hz: at cutoff 200
    // and resonance 4 with qMul 1, each band is 100 Hz wide. With constantQ the width grows with
    // frequency instead.
    const double q = s.constantQ ? r * s.qMul[j] : r * 0.5 * s.ratio[j] * s.qMul[j];
    // The fade is taken at the unclamped f, so the level reaches 0 exactly where the tuning starts
    // to be held at the ceiling.
    const double level = fade.at(f) * s.gain[j];
    const float bf = static_cast<float>(std::min(fade.ceiling, f));
    if (single) {
      band[j].setLane(lane, Biquad::kBandPass, bf, static_cast<float>(q), 0.0f);
    } else {
      band[j].set(Biquad::kBandPass, bf, static_cast<float>(q), 0.0f);
    }
    fillLanes(pendingBandGain[j], lane, static_cast<float>(level));
  }
  if (single) {
    ceilingMask[lane] = mask;
    lastRes[lane] = r;
  } else {
    // Setting all lanes also refreshes each lane's skip record; otherwise a later single-lane call
    // could compare with stale values, for instance after a rate change.
    for (int l = 0; l < 8; ++l) {
      ceilingMask[l] = mask;
      lastRes[l] = r;
    }
  }
  const double m = std::clamp(mix, 0.0, 1.0);
  // Fades the bank out as its lowest band climbs from 6 to 14 kHz. With lowRatio 3 that is a
  // cutoff of 2000 to about 4667 Hz.
  const double sm = vxsacred::smoothstep((c * s.lowRatio - kLowFadeFrom) / kLowFadeSpan);
  const double w = std::sqrt(r / kResRef) * m * (1.0 - sm) * s.wetNorm;
  // Dry takes over as the wet part fades: at mix 1 it goes from 0 to 1 with sm, so the input
  // passes through once the bank is silent.
  const double d = (1.0 - m) + m * sm;
  double sc = 0.0;
  if (s.postMode == 1) {
    // One-pole coefficient 1 - exp(-2 pi f / rate), with expm1 keeping precision when f is small.
    // Cutoff 200 with postRatio 8 gives 1600 Hz, or about 0.204 at 44100 Hz.
    sc = std::clamp(-std::expm1(-2.0 * std::numbers::pi * std::min(fade.ceiling, c * s.postRatio) / sampleRate), 0.0, 1.0);
  }
  fillLanes(pendingWet, lane, static_cast<float>(w));
  fillLanes(pendingDry, lane, static_cast<float>(d));
  fillLanes(pendingSmooth, lane, static_cast<float>(sc));
  pending = 1;
  // Banks without saturation carry a drive of 0, so this test also keeps 1 / drive from dividing
  // by zero.
  if (s.satMode != 0) {
    drive = F8(static_cast<float>(s.drive));
    invDrive = F8(static_cast<float>(1.0 / s.drive));
  }
}

template <int N>
void SacredBankPoly<N>::prepare(double rate) {
  sampleRate = rate;
  spec = vxsacred::bankSpec(N);
  for (int j = 0; j < kBands; ++j) band[j].prepare(rate);
  if constexpr (kHasAllpass) {
    for (int i = 0; i < 4; ++i) {
      allpass[i].prepare(rate);
      allpass[i].set(Biquad::kAllPass, static_cast<float>(kAllpassHz[i]), kSectionQ, 0.0f);
    }
  }
  smoothState = F8::zero();
  // Must come last: it needs the new sampleRate and prepared sections. Resonance 4 makes the
  // square-root term of the wet gain 1, and mix 1 leaves no dry signal at this low cutoff.
  apply_(-1, kPrepareCutoff, kResRef, 1.0);
}

template <int N>
void SacredBankPoly<N>::resetLane(int lane) {
  if (lane < 0 || lane > 7) return;
  for (int j = 0; j < kBands; ++j) band[j].clearLane(lane);
  if constexpr (kHasAllpass) {
    for (int i = 0; i < 4; ++i) allpass[i].clearLane(lane);
  }
  smoothState.setLane(lane, 0.0f);
}

template <int N>
void SacredBankPoly<N>::reset() {
  for (int j = 0; j < kBands; ++j) band[j].clear();
  if constexpr (kHasAllpass) {
    for (int i = 0; i < 4; ++i) allpass[i].clear();
  }
  smoothState = F8::zero();
}

// The member bodies above live in this source file, so each bank used elsewhere must be
// instantiated here and matched by an extern declaration in the header. A new id also needs a
// table record and, unless it has 20 bands, a case in bankBands.
template class SacredBankPoly<9>;
template class SacredBankPoly<10>;
template class SacredBankPoly<14>;
template class SacredBankPoly<15>;
template class SacredBankPoly<16>;
template class SacredBankPoly<17>;
template class SacredBankPoly<18>;
template class SacredBankPoly<19>;
template class SacredBankPoly<20>;
template class SacredBankPoly<21>;
template class SacredBankPoly<22>;

// ---- FibInvFilterPoly ----

void FibInvFilterPoly::apply_(int lane, double cutoff, double resonance, double mix) {
  if (lane > 7) return;
  const double c = std::max(cutoff, kMinCutoff);
  // Resonance up to 4 gives 1, so the notches never become wider than their base width; 8 gives 2.
  const double u = std::max(std::max(resonance, kMinRes) / kResRef, 1.0);
  const vxsacred::Fade fade(sampleRate);
  for (int i = 0; i < kNotches; ++i) {
    const double ri = vxsacred::kFibInvRatios[i];
    const double f = c * ri;
    const float bf = static_cast<float>(std::min(fade.ceiling, f));
    // Q proportional to the ratio makes every notch equally wide, c / u in Hz, as long as its
    // frequency is below the ceiling. Cutoff 800 with u = 2 gives 400 Hz.
    const float q = static_cast<float>(u * ri);
    if (lane >= 0) {
      notch[i].setLane(lane, Biquad::kNotch, bf, q, 0.0f);
    } else {
      notch[i].set(Biquad::kNotch, bf, q, 0.0f);
    }
    fillLanes(pendingDepth[i], lane, static_cast<float>(fade.at(f)));
  }
  pending = 1;
  const double m = std::clamp(mix, 0.0, 1.0);
  // Wet and dry are broadcast to all eight lanes and take effect at once, whereas the depths are
  // per lane and wait for tick.
  wet = F8(static_cast<float>(m));
  dry = F8(static_cast<float>(1.0 - m));
}

void FibInvFilterPoly::prepare(double rate) {
  sampleRate = rate;
  for (BiquadPoly& n : notch) n.prepare(rate);
  apply_(-1, kNotchPrepareCutoff, kResRef, 1.0);
}

void FibInvFilterPoly::resetLane(int lane) {
  for (BiquadPoly& n : notch) n.clearLane(lane);
}

void FibInvFilterPoly::reset() {
  for (BiquadPoly& n : notch) n.clear();
}

F8 FibInvFilterPoly::tick(F8 x) {
  if (pending) {
    for (int i = 0; i < kNotches; ++i) depth[i] = F8::load(pendingDepth[i]);
    pending = 0;
  }
  F8 v = x;
  // Depth blends each notch with its own input: 1 gives the full notch, 0 passes v on unchanged.
  // The section is ticked even at depth 0, so its state keeps following the signal.
  for (int i = 0; i < kNotches; ++i) v = v + depth[i] * (notch[i].tick(v) - v);
  return dry * x + wet * v;
}

// ---- golden-ratio models ----

float phiSectionQ(double resonance) {
  constexpr double kQLow = 0.7, kQSpan = 11.3, kResSpan = 12.0;
  const double t = (std::max(resonance, kMinRes) - kResRef) / kResSpan;
  const double q = t < 0.0 ? kQLow : std::min(t, 1.0) * kQSpan + kQLow;
  return std::clamp(static_cast<float>(q), SvfZdfPoly::kMinQ, SvfZdfPoly::kMaxQ);
}

void PhiFilterPoly::setLane(int lane, double cutoff, double resonance, double mix) {
  if (lane < 0 || lane > 7) return;
  const double c = std::max(cutoff, kMinCutoff);
  const float q = phiSectionQ(resonance);
  const vxsacred::Fade fade(sampleRate);
  low.setLaneCutoff(lane, static_cast<float>(c));
  low.setLaneQ(lane, q);
  peak.setLaneCutoff(lane, static_cast<float>(std::min(fade.ceiling, c * vxsacred::kPhi)));
  peak.setLaneQ(lane, q);
  // Only the peak has a fade level. Its frequency is held at the ceiling while the level, read
  // from the unclamped value, falls to 0.
  pendingPeakLevel[lane] = static_cast<float>(fade.at(c * vxsacred::kPhi));
  pending = 1;
  const double m = std::clamp(mix, 0.0, 1.0);
  wet = F8(static_cast<float>(m));
  dry = F8(static_cast<float>(1.0 - m));
}

void PhiFilterPoly::set(double cutoff, double resonance, double mix) {
  const double c = std::max(cutoff, kMinCutoff);
  const float q = phiSectionQ(resonance);
  const vxsacred::Fade fade(sampleRate);
  low.setCutoff(static_cast<float>(c));
  low.setQ(q);
  peak.setCutoff(static_cast<float>(std::min(fade.ceiling, c * vxsacred::kPhi)));
  peak.setQ(q);
  fillLanes(pendingPeakLevel, -1, static_cast<float>(fade.at(c * vxsacred::kPhi)));
  pending = 1;
  const double m = std::clamp(mix, 0.0, 1.0);
  wet = F8(static_cast<float>(m));
  dry = F8(static_cast<float>(1.0 - m));
}

void PhiFilterPoly::prepare(double rate) {
  constexpr double kPrepareHz = 1000.0;
  sampleRate = rate;
  low.prepare(rate);
  peak.prepare(rate);
  // The modes are set here and not by set or setLane, so prepare has to run before the first tick.
  low.mode = SvfZdfPoly::kLowPass;
  peak.mode = SvfZdfPoly::kBandPass;
  const vxsacred::Fade fade(rate);
  low.setCutoff(static_cast<float>(kPrepareHz));
  peak.setCutoff(static_cast<float>(std::min(fade.ceiling, kPrepareHz * vxsacred::kPhi)));
  low.setQ(kSectionQ);
  peak.setQ(kSectionQ);
  fillLanes(pendingPeakLevel, -1, static_cast<float>(fade.at(kPrepareHz * vxsacred::kPhi)));
  pending = 1;
  wet = F8(1.0f);
  dry = F8::zero();
}

void PhiFilterPoly::resetLane(int lane) {
  low.clearLane(lane);
  peak.clearLane(lane);
}

void PhiFilterPoly::reset() {
  low.reset();
  peak.reset();
}

void PhiPowerFilterPoly::setLane(int lane, double cutoff, double resonance, double mix) {
  if (lane < 0 || lane > 7) return;
  const double c = std::max(cutoff, kMinCutoff);
  const float q = phiSectionQ(resonance);
  const double mul[3] = {vxsacred::kPhi, vxsacred::kPhi2, vxsacred::kPhi3};
  for (int i = 0; i < 3; ++i) {
    // The three low-pass sections run in series; cutoff 1000 puts them at about 1618, 2618 and
    // 4236 Hz. There are no pending values here, so tick needs no load step.
    stage[i].setLaneCutoff(lane, static_cast<float>(c * mul[i]));
    stage[i].setLaneQ(lane, q);
  }
  const double m = std::clamp(mix, 0.0, 1.0);
  wet = F8(static_cast<float>(m));
  dry = F8(static_cast<float>(1.0 - m));
}

void PhiPowerFilterPoly::prepare(double rate) {
  const double mul[3] = {vxsacred::kPhi, vxsacred::kPhi2, vxsacred::kPhi3};
  for (int i = 0; i < 3; ++i) {
    stage[i].prepare(rate);
    stage[i].mode = SvfZdfPoly::kLowPass;
    stage[i].setCutoff(static_cast<float>(kPrepareHz * mul[i]));
    stage[i].setQ(kSectionQ);
  }
  wet = F8(1.0f);
  dry = F8::zero();
}

void PhiPowerFilterPoly::resetLane(int lane) {
  for (SvfZdfPoly& s : stage) s.clearLane(lane);
}

void PhiPowerFilterPoly::reset() {
  for (SvfZdfPoly& s : stage) s.reset();
}

} // namespace vxnode
