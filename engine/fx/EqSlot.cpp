/*
 * Equalises a stereo block in place, with tilt, automatic gain and a faded restart around the band
 * equaliser. process first applies structural band changes, then stores the input in a delay ring
 * and reads it back aligned, and only then filters in steps of up to 128 samples, slewing bands
 * and tilt before each step. In linear phase the tilt is handed to the equaliser; otherwise four
 * biquads apply it afterwards. The flags restart, processed and tiltSnap, set by reset and sleep,
 * decide whether the next block jumps to its settings or glides.
 */
#include "engine/fx/EqSlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/StereoCascade.h"

namespace vxnode {
namespace {

constexpr int kBlockCopy = 8192;

// The added 1e-9 keeps the gain ratio defined on silence: silent input over silent output gives 1
// instead of 0 / 0.
double blockRms(const float* l, const float* r, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
  return std::sqrt(s / std::max(n, 1) * 0.5) + 1e-9;
}

} // namespace

void EqSlot::prepare(double rate) {
  sampleRate_ = rate;
  inputCopyL_.assign(kBlockCopy, 0.0f);
  inputCopyR_.assign(kBlockCopy, 0.0f);
  dryDelayedL_.assign(kBlockCopy, 0.0f);
  dryDelayedR_.assign(kBlockCopy, 0.0f);
  processed = false;
  eq.prepare(rate);
  // Depends on fftSize, so eq.prepare has to run first. The size equals 2 * (N + 8192) + 2, the
  // same rule feedDelayRing_ uses when it has to grow the ring.
  const std::size_t ring = static_cast<std::size_t>(2 * eq.fftSize + 16386);
  dryRingL_.assign(ring, 0.0f);
  dryRingR_.assign(ring, 0.0f);
  dryRingWrite = 0;
  hold = 0;
  inputFade = 0.0f;
  dryRingSilent = 1 << 30;
  for (Biquad& b : tiltSections) {
    b.sampleRate = rate;
    b.clear();
  }
  tiltDbNow = tiltDbDesigned = tiltPivotDesigned = 0.0f;
}

void EqSlot::reset() {
  for (Biquad& b : tiltSections) b.clear();
  // A designed pivot of 0 is more than 0.1 Hz from any real pivot, which is at least 20, so the
  // next audible tilt is designed anew.
  tiltDbNow = tiltDbDesigned = tiltPivotDesigned = 0.0f;
  tiltSnap = true;
  processed = false;
  wet = 0.0f;
  agCurrent = agTarget = agApplied = 1.0f;
  agEngage = 0.0f;
  agStarted = false;
  // The equaliser itself is cleared later, by the next process call, after the bands have taken
  // their new settings.
  restart = true;
  clearDryRing();
}

// Unlike reset, this keeps the delay ring, the tilt filter states and the gain compensation as
// they are.
void EqSlot::sleep() {
  tiltSnap = true;
  restart = true;
  processed = false;
  wet = 0.0f;
}

void EqSlot::clearDryRing() {
  dryRingL_.zero();
  dryRingR_.zero();
  dryRingWrite = 0;
  hold = 0;
  // Counts as silent for longer than any hold, so a wake from idle can start fully wet.
  dryRingSilent = 1 << 30;
}

bool EqSlot::sameBandInputs_(const FxParams& fx) const {
  // Compares bits, not values: an unchanged NaN counts as equal, and a switch between -0 and +0
  // merely costs one more slewing pass.
  const BandInputs& s = settledInputs_;
  return std::memcmp(s.on, fx.eqBandOn, sizeof s.on) == 0 && std::memcmp(s.type, fx.eqBandType, sizeof s.type) == 0 &&
         std::memcmp(s.ms, fx.eqBandMs, sizeof s.ms) == 0 && std::memcmp(s.slope, fx.eqBandSlope, sizeof s.slope) == 0 &&
         std::memcmp(s.freq, fx.eqBandFreqHz, sizeof s.freq) == 0 && std::memcmp(s.gain, fx.eqBandGainDb, sizeof s.gain) == 0 &&
         std::memcmp(s.q, fx.eqBandQ, sizeof s.q) == 0;
}

void EqSlot::slewBands_(const FxParams& fx, int n) {
  // Settled bands only compare their settings with what they hold; none of
  // it depends on the slewing rate.
  if (processed && bandsSettled_ && sameBandInputs_(fx)) return;
  // A time constant of 52 ms: 128 samples at 48 kHz give k of about 0.05, so a move from 0 to 6 dB
  // starts with a step of 0.3 dB. With n = 0, k is 0 and nothing glides.
  const float k = static_cast<float>(1.0 - std::exp(-n / (0.052 * sampleRate_)));
  bool moved = false;
  for (int bi = 0; bi < MultibandEq::kBands; ++bi) {
    MultibandEq::Band& b = eq.bands[static_cast<std::size_t>(bi)];
    const std::size_t bb = static_cast<std::size_t>(bi);
    const bool on = fx.eqBandOn[bb] != 0;
    const int type = std::clamp(fx.eqBandType[bb], 0, 7);
    const int mode = std::clamp(fx.eqBandMs[bb], 0, 2);
    const float f = std::isfinite(fx.eqBandFreqHz[bb]) ? std::clamp(fx.eqBandFreqHz[bb], 1.0f, 1e6f) : 1000.0f;
    const float g = std::isfinite(fx.eqBandGainDb[bb]) ? std::clamp(fx.eqBandGainDb[bb], -48.0f, 48.0f) : 0.0f;
    const float q = std::isfinite(fx.eqBandQ[bb]) ? std::clamp(fx.eqBandQ[bb], 0.01f, 100.0f) : 1.0f;
    const int si = fx.eqBandSlope[bb];
    // Indices 0, 1 and 2 give 1, 2 and 4; every other value gives 8.
    const int slope = si == 0 ? 1 : (si == 1 ? 2 : (si == 2 ? 4 : 8));
    // These settings have no values in between, so they switch at once and are covered by a
    // crossfade instead of a glide.
    const bool structure = (b.enabled != 0) != on || b.type != type || b.msMode != mode || b.slope != slope;
    bool changed = false;
    float nf = b.freq, ng = b.gainDb, nq = b.q;
    if (processed) {
      // The dead zones end the glide; an exponential approach would otherwise keep redesigning the
      // band for inaudible steps.
      if (std::fabs(g - b.gainDb) > 0.01f) ng = b.gainDb + k * (g - b.gainDb), changed = true;
      if (std::fabs(q - b.q) > 0.002f) nq = b.q + k * (q - b.q), changed = true;
      // Frequency moves by equal ratios, not equal steps: from 100 towards 1000 Hz with k = 0.05
      // the first stop is about 112 Hz.
      if (std::fabs(f - b.freq) > 0.5f && b.freq > 0.001f) nf = b.freq * std::pow(std::max(f, 0.001f) / b.freq, k), changed = true;
    } else {
      nf = std::max(f, 0.001f);
      ng = g;
      nq = q;
      changed = nf != b.freq || ng != b.gainDb || nq != b.q;
    }
    if (!structure && !changed) continue;
    moved = true;
    bool xfStarted = false;
    if (structure && processed && fx.eqPhase != 1) {
      // While the mid/side mode stays the same, only this band needs its old filters kept. A new
      // mode changes which signal the band works on, so the whole bank is copied instead. Either
      // copy must be made before the fields below are overwritten.
      if (b.msMode == mode) {
        b.oldSections = b.sections;
        b.oldStages = std::clamp(b.stages, 1, MultibandEq::kMaxSlope);
        b.oldValid = b.enabled;
        const float lower = std::clamp(std::min(f, b.freq), 20.0f, 20000.0f);
        // Eight periods of the lower of the old and target frequencies, held between 8 and 40 ms:
        // 400 Hz gives 20 ms, 100 Hz is capped at 40 ms.
        b.xfLength = b.xfRemaining =
            std::max(1, static_cast<int>(std::clamp(8.0f / lower, 0.008f, 0.04f) * static_cast<float>(sampleRate_)));
        xfStarted = true;
      } else {
        *eq.snapshot = eq.bands;
        eq.snapshotLength = eq.snapshotRemaining = std::max(1, static_cast<int>(0.015 * sampleRate_));
      }
    }
    // These comparisons need the band's old values, so they come before the assignments and before
    // updateBand.
    const bool switchingOn = on && !b.enabled;
    const bool newType = b.type != type;
    const int oldStages = b.stages;
    const bool modeChanged = b.msMode != mode;
    b.enabled = on ? 1 : 0;
    b.type = type;
    b.msMode = mode;
    b.freq = nf;
    b.gainDb = ng;
    b.q = nq;
    b.slope = slope;
    eq.updateBand(bi);
    if (!switchingOn && !newType) {
      if (modeChanged) {
        eq.resetBandState(bi);
      } else if (xfStarted && b.stages > oldStages) {
        // A steeper slope keeps the running states of the stages already in use and clears only
        // those above them, which may hold leftovers from earlier use.
        for (auto& grp : b.sections)
          for (int s = oldStages; s < MultibandEq::kMaxSlope; ++s) grp[static_cast<std::size_t>(s)].clear();
      }
    } else {
      eq.resetBandState(bi);
    }
  }
  bandsSettled_ = processed && !moved;
  if (bandsSettled_) {
    BandInputs& s = settledInputs_;
    std::memcpy(s.on, fx.eqBandOn, sizeof s.on);
    std::memcpy(s.type, fx.eqBandType, sizeof s.type);
    std::memcpy(s.ms, fx.eqBandMs, sizeof s.ms);
    std::memcpy(s.slope, fx.eqBandSlope, sizeof s.slope);
    std::memcpy(s.freq, fx.eqBandFreqHz, sizeof s.freq);
    std::memcpy(s.gain, fx.eqBandGainDb, sizeof s.gain);
    std::memcpy(s.q, fx.eqBandQ, sizeof s.q);
  }
}

// Glides gain and pivot with time constants of 30 and 40 ms and returns whether the tilt is large
// enough to be worth running.
bool EqSlot::slewTilt_(const FxParams& fx, int n) {
  const float g = std::isfinite(fx.eqTiltDb) ? std::clamp(fx.eqTiltDb, -24.0f, 24.0f) : 0.0f;
  const float p = std::isfinite(fx.eqPivotHz) ? std::clamp(fx.eqPivotHz, 20.0f, 20000.0f) : 1000.0f;
  if (tiltSnap) {
    tiltDbNow = g;
    tiltPivotNow = p;
    tiltSnap = false;
  } else if (tiltDbNow != g || (tiltDbNow == 0.0f && std::signbit(tiltDbNow)) || tiltPivotNow != p) {
    // At its settings the slew leaves both where they are (a ratio of 1 to
    // any power is 1), except that it turns a tilt of -0 into +0.
    const double x = -n / std::max(sampleRate_, 1.0);
    tiltDbNow += (g - tiltDbNow) * static_cast<float>(1.0 - std::exp(x / 0.03));
    tiltPivotNow = tiltPivotNow * static_cast<float>(std::pow(p / std::max(tiltPivotNow, 20.0f), 1.0 - std::exp(x / 0.04)));
  }
  if (std::fabs(tiltDbNow) <= 0.01f) return false;
  // Compared with the last design, not the last step, so many tiny moves still add up to a
  // redesign.
  if (std::fabs(tiltDbNow - tiltDbDesigned) > 0.001f || std::fabs(tiltPivotNow - tiltPivotDesigned) > 0.1f) {
    for (int i = 0; i < 4; ++i) {
      Biquad& b = tiltSections[static_cast<std::size_t>(i)];
      b.sampleRate = sampleRate_;
      b.design = Biquad::kCookbook;
      b.type = (i % 2 == 0) ? Biquad::kLowShelf : Biquad::kHighShelf;
      b.freq = tiltPivotNow;
      b.q = 0.707f;
      // Each shelf takes half: a tilt of 6 dB lowers the lows by 3 dB and raises the highs by 3 dB
      // around the pivot.
      b.gainDb = (i % 2 == 0) ? -tiltDbNow / 2 : tiltDbNow / 2;
      b.recalc();
    }
    tiltDbDesigned = tiltDbNow;
    tiltPivotDesigned = tiltPivotNow;
  }
  return true;
}

float EqSlot::tiltMagDb(float freq) const {
  if (std::fabs(tiltDbNow) <= 0.01f) return 0.0f;
  // Left and right sections share one design, so the left pair stands for both. Responses in
  // series add up in dB.
  return static_cast<float>(tiltSections[0].magnitudeDb(freq) + tiltSections[1].magnitudeDb(freq));
}

void EqSlot::setEqTilt_(float db, float pivot) {
  // Small moves are ignored so that a slow glide does not mark the response dirty at every step.
  // The pivot tolerance is relative: 1.2 Hz at 1000 Hz.
  if (std::fabs(db - eq.tiltDb) < 0.02f && std::fabs(pivot - eq.tiltPivotHz) < 0.0012f * pivot) return;
  eq.tiltDb = db;
  eq.tiltPivotHz = std::max(pivot, 20.0f);
  for (Biquad* t : {&eq.tiltLow, &eq.tiltHigh}) {
    t->sampleRate = sampleRate_;
    t->design = Biquad::kCookbook;
    t->freq = eq.tiltPivotHz;
    t->q = 0.707f;
  }
  eq.tiltLow.type = Biquad::kLowShelf;
  eq.tiltLow.gainDb = -db / 2;
  eq.tiltHigh.type = Biquad::kHighShelf;
  eq.tiltHigh.gainDb = db / 2;
  eq.tiltLow.recalc();
  eq.tiltHigh.recalc();
  eq.responseDirty = 1;
}

void EqSlot::populate() {
  for (auto* v : {&inputCopyL_, &inputCopyR_, &dryRingL_, &dryRingR_, &dryDelayedL_, &dryDelayedR_}) v->populate();
  eq.populate();
}

void EqSlot::feedDelayRing_(const float* left, const float* right, int n) {
  const int N = eq.fftSize;
  if (eq.phaseMode != 1 || N < 1) return;
  // Reading needs more than N + n samples of room. Growing the ring drops its history, so the
  // silence count starts over as well.
  if (static_cast<int>(dryRingL_.size()) <= N + n) { // longer blocks than prepared for
    const std::size_t sz = static_cast<std::size_t>(std::max(2 * (N + n) + 2, 2048));
    dryRingL_.assign(sz, 0.0f);
    dryRingR_.assign(sz, 0.0f);
    dryRingWrite = 0;
    dryRingSilent = 1 << 30;
  }
  const int len = static_cast<int>(dryRingL_.size());
  for (int i = 0; i < n; ++i) {
    // A non-finite sample is stored as 0, which keeps it out of the delayed dry signal later on.
    const float l = std::isfinite(left[i]) ? left[i] : 0.0f;
    const float r = std::isfinite(right[i]) ? right[i] : 0.0f;
    dryRingL_[static_cast<std::size_t>(dryRingWrite)] = l;
    dryRingR_[static_cast<std::size_t>(dryRingWrite)] = r;
    if (++dryRingWrite >= len) dryRingWrite = 0;
    // Length of the current run of silent samples, capped so that it cannot overflow.
    dryRingSilent = (l == 0.0f && r == 0.0f) ? std::min(dryRingSilent + 1, 1 << 30) : 0;
  }
}

void EqSlot::readDelayedDry_(const float* left, const float* right, int n) {
  if (static_cast<int>(dryDelayedL_.size()) < n) {
    dryDelayedL_.resize(static_cast<std::size_t>(n));
    dryDelayedR_.resize(static_cast<std::size_t>(n));
  }
  const int N = eq.fftSize;
  const int len = static_cast<int>(dryRingL_.size());
  if (eq.phaseMode == 1 && N >= 1 && n + N < len) {
    // Runs after feedDelayRing_, so the block starts n behind the write position and its delayed
    // copy a further N. With N = 4096, n = 512, a ring of 24578 and the write position at 512, r
    // is -4096 and wraps to 20482.
    int r = dryRingWrite - n - N;
    while (r < 0) r += len;
    for (int i = 0; i < n; ++i) {
      dryDelayedL_[static_cast<std::size_t>(i)] = dryRingL_[static_cast<std::size_t>(r)];
      dryDelayedR_[static_cast<std::size_t>(i)] = dryRingR_[static_cast<std::size_t>(r)];
      if (++r >= len) r = 0;
    }
  } else {
    std::copy(left, left + n, dryDelayedL_.begin());
    std::copy(right, right + n, dryDelayedR_.begin());
  }
}

void EqSlot::process(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  const int m = (fx.eqPhase == 0 || fx.eqPhase == 1) ? fx.eqPhase : 0;
  // Only the wish is stored here. The ring and the hold go by phaseMode, the mode the equaliser
  // actually runs.
  if (m != eq.phaseMode && m != eq.phaseTarget) {
    eq.phaseTarget = m;
    eq.responseDirty = 1;
  }
  // With zero samples only structural changes take effect. After a reset or sleep, processed is
  // false, so the bands jump to their settings here, ahead of eq.reset.
  slewBands_(fx, 0);
  if (restart) {
    eq.reset();
    restart = false;
    wet = 0.0f;
    const int N = eq.fftSize;
    if (eq.phaseMode == 1) {
      // Linear phase needs N samples before its output carries the new input, so the aligned dry
      // plays meanwhile. If sound was already running, inputFade leads from the undelayed input
      // into that dry signal.
      hold = N;
      inputFade = (N > 0 && !ctx.wokeFromIdle && !ctx.afterReset) ? 1.0f : 0.0f;
    } else {
      hold = 0;
      inputFade = 0.0f;
    }
    // After a reset or a sleep over silence the equaliser's cleared state is
    // what the silence left in it: it starts fully wet, where a fade from the
    // dry would let the first hit through unequalised.
    if ((ctx.afterReset || ctx.wokeFromIdle) && dryRingSilent >= hold) {
      hold = 0;
      inputFade = 0.0f;
      wet = 1.0f;
    }
  }
  feedDelayRing_(left, right, n);
  readDelayedDry_(left, right, n);
  if (n > 0) processed = true;
  // The equaliser overwrites its input, hence the copy. These buffers do not grow, so a block
  // longer than 8192 goes without this fade.
  const bool copyInput = inputFade > 0.0f && static_cast<int>(inputCopyL_.size()) >= n;
  if (copyInput) {
    std::copy(left, left + n, inputCopyL_.begin());
    std::copy(right, right + n, inputCopyR_.begin());
  }
  const bool autoGain = fx.eqAutoGain != 0;
  const double rmsIn = autoGain ? blockRms(left, right, n) : 0.0;
  // Short steps keep the glides smooth however long the host's block is.
  for (int off = 0; off < n; off += 128) {
    const int len = std::min(128, n - off);
    slewBands_(fx, len);
    const bool audible = slewTilt_(fx, len);
    float* l = left + off;
    float* r = right + off;
    if (fx.eqPhase == 1) {
      setEqTilt_(tiltDbNow, tiltPivotNow);
      eq.processBlock(l, r, len);
    } else {
      eq.processBlock(l, r, len);
      if (audible) {
        Biquad* const tiltL[2] = {&tiltSections[0], &tiltSections[1]};
        Biquad* const tiltR[2] = {&tiltSections[2], &tiltSections[3]};
        runStereoCascade(tiltL, tiltR, 2, l, r, len);
      }
    }
  }
  // The slot's own biquads carry the tilt in this mode, so the equaliser's copy is held at 0 dB to
  // avoid applying it twice.
  if (fx.eqPhase != 1) setEqTilt_(0.0f, tiltPivotNow);
  // Automatic gain compensation.
  const double k = -n / std::max(sampleRate_, 1.0);
  float gain;
  if (autoGain) {
    const double rmsOut = blockRms(left, right, n);
    const double ratio = rmsIn / rmsOut;
    float target;
    // A NaN would stay in the smoothed values for good, so the compensation starts again from
    // unity.
    if (std::isnan(ratio)) {
      agCurrent = agTarget = agApplied = 1.0f;
      target = 1.0f;
    } else {
      target = static_cast<float>(std::clamp(ratio, 0.05, 8.0));
    }
    if (!agStarted) {
      agStarted = true;
      agTarget = 1.0f;
      agEngage = 0.0f;
      agCurrent = 1.0f;
    }
    agTarget += static_cast<float>(1.0 - std::exp(k / 0.2)) * (target - agTarget);
    agEngage += static_cast<float>(1.0 - std::exp(k / 0.3)) * (1.0f - agEngage);
    agCurrent += static_cast<float>(1.0 - std::exp(k / 0.08)) * (agTarget - agCurrent);
    // The engage factor brings the correction in gradually after switching on: halfway in, a
    // correction of 0.6 is applied as 0.8.
    gain = agEngage * (agCurrent - 1.0f) + 1.0f;
  } else {
    agCurrent += (1.0f - agCurrent) * static_cast<float>(1.0 - std::exp(k / 0.08));
    gain = agCurrent;
    agTarget = 1.0f;
    agEngage = 0.0f;
    agStarted = false;
  }
  // The previous gain is tested as well, so the last ramp back to unity is still carried out.
  if (!(std::fabs(gain - 1.0f) <= 1e-6f && std::fabs(agApplied - 1.0f) <= 1e-6f) && n > 0) {
    for (int i = 0; i < n; ++i) {
      // Ramps from the last block's gain and reaches the new one exactly on the final sample: from
      // 1 to 0.8 over four samples gives 0.95, 0.9, 0.85 and 0.8.
      const float g = agApplied + (gain - agApplied) * static_cast<float>(i + 1) / static_cast<float>(n);
      left[i] *= g;
      right[i] *= g;
    }
  }
  agApplied = gain;
  // Output stage: aligned dry during a restart, then a 10 ms fade in.
  if (wet < 1.0f) {
    const float step = 1.0f / static_cast<float>(std::max(0.01 * sampleRate_, 1.0));
    for (int i = 0; i < n; ++i) {
      const std::size_t ii = static_cast<std::size_t>(i);
      const float dl = dryDelayedL_[ii], dr = dryDelayedR_[ii];
      if (hold > 0) {
        const int before = hold--;
        if (inputFade > 0.0f && copyInput) {
          // Lasts 5 ms, or the remaining hold if that is shorter, so the undelayed input is gone
          // before the wet fade begins.
          inputFade = std::max(0.0f, inputFade - 1.0f / static_cast<float>(std::max(std::min(static_cast<double>(before), 0.005 * sampleRate_), 1.0)));
          left[i] = dl * (1.0f - inputFade) + inputFade * inputCopyL_[ii];
          right[i] = dr * (1.0f - inputFade) + inputFade * inputCopyR_[ii];
        } else {
          left[i] = dl;
          right[i] = dr;
        }
      } else {
        wet = std::min(1.0f, wet + step);
        // The dry signal carries the same delay as the equaliser's output, so the two blend
        // without comb filtering from a time offset.
        left[i] = dl + wet * (left[i] - dl);
        right[i] = dr + wet * (right[i] - dr);
      }
    }
  }
}

} // namespace vxnode
