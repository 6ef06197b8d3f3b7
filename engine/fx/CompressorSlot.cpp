/*
 * Maps the slot's parameters onto one full-band compressor, or onto three behind a band splitter,
 * and covers abrupt changes with short fades. process first settles whether the slot is idle, then
 * performs a pending reset, applies the settings, snaps smoothed values if a restart asked for it,
 * and runs the audio through comp[0] or processBands_. Flags such as resetPending, resync,
 * dipPending and snapMbMix are raised at one step and used up at a later one, sometimes blocks
 * later, so the order of steps matters. All audio is processed in place, which is why each fade
 * copies its dry input beforehand. prepare has to run first; until then process leaves the audio
 * alone.
 */
#include "engine/fx/CompressorSlot.h"

#include <algorithm>
#include <cmath>

#include "engine/fx/FxMath.h"

namespace vxnode {
namespace {

struct Family {
  float ratio, attackMs, releaseMs, kneeDb;
};
// Ratio, attack, release and knee of the "Sacred" families 1..5.
constexpr Family kFamilies[5] = {
    {1.618034f, 16.18f, 161.8f, 6.18f}, {2.618034f, 6.18f, 261.8f, 2.618f}, {3.1415927f, 3.14f, 314.0f, 3.14f},
    {6.0f, 3.0f, 90.0f, 9.0f},          {2.0f, 21.0f, 89.0f, 13.0f},
};

// Goes before a clamp because std::clamp hands a NaN straight back.
float fin(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

void copyN(vxmem::SilentFloats& dst, const float* src, int n) {
  // Grows the buffer only when it is too small. prepare sizes these buffers to at least 8192, so
  // blocks up to that length cause no allocation here.
  if (static_cast<int>(dst.size()) < n) dst.resize(static_cast<std::size_t>(n));
  std::copy(src, src + n, dst.begin());
}

int lookaheadSamples(float ms, double rate, int delayLen) {
  // Limited to delayLen - 1, the longest delay the ring can return. 5 ms at 44.1 kHz is 220.5 and
  // becomes 220 samples; a negative or non-finite time gives 0.
  const double v = std::min(std::max(static_cast<double>(fin(ms, 0.0f)), 0.0) * 0.001 * rate, static_cast<double>(delayLen - 1));
  return static_cast<int>(std::floor(v));
}

void setDetect(Compressor& c, int mode) {
  // Only a real change asks for a fresh start. This runs for every active block, and reseeding
  // each time would throw away the running detector state.
  if (mode != c.detectMode) {
    c.reseedRms = mode == 1;
    c.reseedPower = mode == 3;
    c.reseedCubic = mode == 2;
  }
  c.detectMode = mode;
}

void setScHp(Compressor& c, float hz) {
  const float f = std::clamp(fin(hz, 0.0f), 0.0f, 500.0f);
  // The filter state stands still while the high-pass is off, so it is cleared on switching on
  // rather than resumed from an old value.
  if (f > 0.0f && !(c.scHpHz > 0.0f)) c.scLp.fill(0.0f);
  c.scHpHz = f;
  if (f > 0.0f)
    c.scHpCoef = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * 3.14159265358979 * f / c.sampleRate)), 0.0f, 1.0f);
}

} // namespace

void CompressorSlot::prepare(double rate) {
  prepared_ = true;
  sampleRate_ = rate;
  for (Compressor& c : comp) c.prepare(rate);
  // A single analyser feeds the display, the one in comp[0].
  comp[1].analysisOn = false;
  comp[2].analysisOn = false;
  // Sized like the first compressor, so taking its place copies into the
  // shadow's own buffers.
  shadow.prepare(rate);
  shadow.analysisOn = false;
  split.prepare(rate);
  for (auto& b : band_)
    if (b.size() < 8192) b.resize(8192);
  for (auto& a : align_) a.assign(kAlignLen, 0.0f);
  alignPos.fill(0);
  alignIdleLeft = 0;
  alignXfadeStep = static_cast<float>(1.0 / std::max(1.0, rate * 0.005));
  // A 5 ms one-pole for the band gains and the multiband mix. The lower limit keeps it moving at
  // extreme rates.
  bandSmCoef = std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * rate))), 0.00001f, 1.0f);
  bandGainSm.fill(1.0f);
  bandSmInit = false;
  shadowLeft = 0;
  // Already armed means the first idle block does not start a fade from delayed to live audio, as
  // nothing has been delayed yet.
  dryArmed = true;
  for (auto* v : {&shadowL_, &shadowR_, &dipDryL_, &dipDryR_, &fadeDryL_, &fadeDryR_, &dryCopyL_, &dryCopyR_,
                  &bandSumL_, &bandSumR_})
    if (v->size() < 8192) v->resize(8192);
}

void CompressorSlot::populate() {
  for (auto* v : {&shadowL_, &shadowR_, &dipDryL_, &dipDryR_, &fadeDryL_, &fadeDryR_, &dryCopyL_, &dryCopyR_, &bandSumL_, &bandSumR_})
    v->populate();
  for (auto& b : band_) b.populate();
  for (auto& a : align_) a.populate();
}

void CompressorSlot::reset() {
  for (Compressor& c : comp) c.reset();
  split.clearStates();
  // The rest of the reset waits for the next active block, where process clears the compressors
  // again and snaps them to the settings of that moment.
  resetPending = true;
  latencyOn = false;
}

// The same rule as the compressor's own delay step: with needReady set, a longer delay is taken up
// only once the rings hold more samples than it needs. The result weights the old position.
float CompressorSlot::alignStep_(bool needReady) {
  const bool ready = !needReady || alignReq == 0 || alignFilled > alignReq;
  return stepDelayChange(alignCur, alignReq, alignPrev, alignXfade, alignXfadeStep, ready);
}

float CompressorSlot::mbAlignPush_(int c, float x) {
  // With no delay in use and none fading out, the sample passes straight through and the ring is
  // left alone.
  if (alignLen <= 0 && alignCur <= 0 && alignReq <= 0 && alignXfade <= 0.0f) return x;
  const float w = alignStep_(false);
  auto& ring = align_[static_cast<std::size_t>(c)];
  int& pos = alignPos[static_cast<std::size_t>(c)];
  if (static_cast<int>(ring.size()) < kAlignLen) return x; // only when prepare never ran
  // Stored before reading, so a delay of 0 gives back the sample just pushed.
  ring[static_cast<std::size_t>(pos)] = x;
  int rc = pos - std::clamp(alignCur, 0, kAlignLen - 2);
  if (rc < 0) rc += kAlignLen;
  float y = ring[static_cast<std::size_t>(rc)];
  if (w > 0.0f) {
    int rp = pos - std::clamp(alignPrev, 0, kAlignLen - 2);
    if (rp < 0) rp += kAlignLen;
    y = y * (1.0f - w) + ring[static_cast<std::size_t>(rp)] * w;
  }
  pos = (pos + 1) % kAlignLen;
  return y;
}

void CompressorSlot::settings_(const FxParams& fx) {
  Compressor& c0 = comp[0];
  float ratio = fx.compRatio, attack = fx.compAttackMs, release = fx.compReleaseMs, knee = fx.compKneeDb;
  // The range test also guards the table index. A family replaces all four knobs together, and the
  // values still pass through the limits below.
  if (fx.compSacred >= 1 && fx.compSacred <= 5) {
    const Family& f = kFamilies[fx.compSacred - 1];
    ratio = f.ratio, attack = f.attackMs, release = f.releaseMs, knee = f.kneeDb;
  }
  c0.threshDbTarget = std::clamp(fin(fx.compThresholdDb, -20.0f), -120.0f, 24.0f);
  c0.ratioTarget = std::max(fin(ratio, 1.0f), 1.0f);
  c0.setTimes(std::max(fin(attack, 10.0f), 0.1f), std::max(fin(release, 100.0f), 1.0f));
  c0.kneeDbTarget = std::max(fin(knee, 0.0f), 0.0f);
  setScHp(c0, fx.compScHpHz);
  setDetect(c0, std::clamp(fx.compDetect, 0, 3));
  // A negative topologySeen means no settings have been applied yet, so the first block causes no
  // dip. When process has already started a shadow crossfade, c0 carries the new value by now and
  // no dip is added on top.
  if (topologySeen >= 0 && fx.compTopology != c0.topology) dipPending = true;
  if (vintageSeen >= 0 && fx.compVintage != c0.vintage) dipPending = true;
  c0.topology = std::clamp(fx.compTopology, 0, 3);
  c0.vintage = std::clamp(fx.compVintage, 0, 3);
  topologySeen = c0.topology;
  vintageSeen = c0.vintage;
  const bool multi = fx.compMultiband > 0;
  // With several bands, make-up gain and dry/wet mix are applied once in processBands_, so the
  // compressor itself runs fully wet and without make-up.
  c0.autoMakeup = multi ? false : fx.compAutoMakeup;
  c0.makeupDbTarget = multi ? 0.0f : std::clamp(fin(fx.compMakeupDb, 0.0f), -60.0f, 60.0f);
  c0.lookaheadTarget = lookaheadSamples(fx.compLookaheadMs, sampleRate_, c0.delayLen);
  c0.delayReq = std::max(c0.lookaheadTarget, 0);
  c0.mixTarget = multi ? 1.0f : std::clamp(fin(fx.compAmount, 0.0f), 0.0f, 1.0f);
  // Called for each active block; it returns at once unless the mode changed, and otherwise
  // recodes the audio held in the delay lines.
  c0.setMidSide(fx.compMode != 0);
  c0.stereoLink = std::clamp(fin(fx.compStereoLink, 1.0f), 0.0f, 1.0f);
  c0.rangeDb = std::clamp(fin(fx.compRangeDb, 0.0f), -32.0f, 0.0f);
  c0.autoRelease = fx.compAutoRelease != 0;
  mbModeShown = fx.compMultiband;
  xoverShown = {fx.compXoverLoHz, fx.compXoverHiHz};
  if (multi)
    bandThreshShown = {fx.compLoThreshDb, fx.compMidThreshDb, fx.compHiThreshDb};
  else
    bandThreshShown.fill(fx.compThresholdDb);
}

void CompressorSlot::process(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  // Unprepared, the slot has no buffers and sizing them here would allocate.
  if (!prepared_) return;
  // The negated comparison makes a NaN amount count as idle.
  const bool requestedIdle = !(fx.compAmount >= 0.001f);
  // Turning the amount down does not stop the slot at once: it stays active until the wet share
  // still in use has faded below the same limit.
  const bool active = !requestedIdle || wetInUse() >= 0.001f;
  latencyOn = active;
  if (!active) {
    bool steady = true;
    if (mbInEffect != 0) {
      wasIdle = true;
      if (alignLen > 0) {
        // Starts the countdown on the first idle block. Later blocks find it within range and
        // carry on where the last one stopped.
        if (!(alignIdleLeft > 0 && alignIdleLeft <= alignLen)) alignIdleLeft = alignLen;
        for (int i = 0; i < n; ++i) {
          const float dl = mbAlignPush_(0, left[i]);
          const float dr = mbAlignPush_(1, right[i]);
          if (alignIdleLeft > 0) {
            // Fades from the delayed signal to the live one over alignLen samples. With 96, the
            // first sample is fully delayed and the last is 95/96 live.
            const float q = std::clamp(1.0f - static_cast<float>(alignIdleLeft) / static_cast<float>(alignLen), 0.0f, 1.0f);
            left[i] = dl + (left[i] - dl) * q;
            right[i] = dr + (right[i] - dr) * q;
            --alignIdleLeft;
          }
        }
        // A length of 0 marks the fade as done; otherwise the test above would start it again on
        // the next block.
        if (alignIdleLeft == 0) alignLen = 0;
      }
    } else if (!dryArmed) {
      Compressor& c0 = comp[0];
      // The first idle block after an active one starts a 5 ms fade from the look-ahead line back
      // to the live input, carried out by pumpDry and continued by the branch below if the block
      // is shorter.
      c0.dryRampLen = c0.dryRampLeft = std::max(1, static_cast<int>(std::floor(sampleRate_ * 0.005)));
      dryArmed = true;
      wasIdle = true;
      c0.pumpDry(left, right, n);
      resetPending = true;
      steady = false;
    } else {
      wasIdle = true;
      if (comp[0].dryRampLeft > 0) {
        comp[0].pumpDry(left, right, n);
        resetPending = true;
        steady = false;
      }
    }
    // Meters and spectrum are cleared only when no single-band fade ran in this block.
    if (steady) {
      for (Compressor& c : comp) {
        c.grDb = 0.0f;
        c.spectrum.fill(0.0f);
      }
      grDb.fill(0.0f);
      resetPending = true;
    }
    return;
  }
  // Makes the next change to idle start its fade-out.
  dryArmed = false;
  Compressor& c0 = comp[0];
  const int ms = fx.compMode != 0 ? 1 : 0;
  // Topology, vintage and mid/side can't glide, so a change in one of them needs a crossfade or a
  // dip. Negative values mean nothing has been seen yet.
  const bool discrete = (vintageSeen >= 0 && vintageSeen != fx.compVintage) ||
                        (topologySeen >= 0 && topologySeen != fx.compTopology) || (midSideSeen >= 0 && midSideSeen != ms);
  // The crossfade needs the shadow prepared like c0: the copy then fits its
  // buffers and never allocates.
  const bool shadowFits = shadow.delayL.capacity() >= c0.delayL.size() && shadow.delayR.capacity() >= c0.delayR.size();
  // A pending reset leaves no running state worth fading from, and in multiband use the dip takes
  // this role instead.
  if (discrete && !resetPending && fx.compMultiband == 0 && mbInEffect == 0 && static_cast<int>(shadowL_.size()) >= n &&
      shadowFits) {
    // Copies settings together with running state, so the shadow goes on sounding like the
    // compressor before the change. The crossfade lasts 15 ms, or 720 samples at 48 kHz.
    shadow = c0;
    shadow.analysisOn = false;
    shadowLeft = shadowLen = std::max(16, static_cast<int>(std::floor(sampleRate_ * 0.015)));
    vintageSeen = fx.compVintage;
    topologySeen = fx.compTopology;
    // The shadow keeps the old settings; the first instance takes the new ones below.
    c0.vintage = std::clamp(fx.compVintage, 0, 3);
    c0.topology = std::clamp(fx.compTopology, 0, 3);
  }
  midSideSeen = ms;
  if (resetPending) {
    for (Compressor& c : comp) c.reset();
    resetPending = false;
    if (wasIdle) {
      // After idling, the detector takes its level from the whole coming block, not from a single
      // sample.
      for (Compressor& c : comp) c.seedPending = true;
      wasIdle = false;
    } else if (ctx.wokeFromIdle) {
      // The chain slept through a silence longer than the release: a peak
      // detector takes up where a running one would be, not at the block's
      // first sample, which on a sharp onset would be the hit's peak.
      for (Compressor& c : comp)
        if (c.detectMode == 0 || c.detectMode == 2) c.settleInSilence();
    }
    // A crossfade still under way would mix in a shadow from before the reset.
    shadowLeft = 0;
    for (auto& a : align_) a.zero();
    alignPos.fill(0);
    // The reset above cleared the key pointers in each compressor, so they are handed over again
    // here.
    if (keyL && keyR)
      for (Compressor& c : comp) c.sideL = keyL, c.sideR = keyR;
    alignIdleLeft = 0;
    split.clearStates();
    resync = true;
    // From silence (a reset, or a chain waking from its sleep) the first
    // hit is compressed at once; otherwise the restart fades in.
    if (ctx.afterReset || ctx.wokeFromIdle) {
      fadeInLeft = 0;
      fadeInStep = 1.0f;
      resyncDelay = true;
    } else {
      // A 10 ms fade from the dry input. The look-ahead isn't snapped in this case: it starts at 0
      // and grows once the lines have filled far enough.
      fadeInLeft = static_cast<int>(std::floor(sampleRate_ * 0.01));
      fadeInStep = 1.0f / static_cast<float>(std::max(1, fadeInLeft));
      resyncDelay = false;
    }
  }
  // Taken before any processing, because the audio is overwritten in place.
  if (fadeInLeft > 0) {
    copyN(fadeDryL_, left, n);
    copyN(fadeDryR_, right, n);
  }
  settings_(fx);
  // Entering or leaving multiband changes which signal comp[0] hears, low band or full range, so
  // its levels and delayed audio no longer fit and are cleared behind a dip.
  if (mbSeen >= 0 && mbSeen != fx.compMultiband) {
    dipPending = true;
    if (fx.compMultiband != 0) {
      split.clearStates();
      // Two snaps are needed: this one sets the compressors' own mix further down, and snapMbMix
      // sets the slot's smoothed mix inside processBands_.
      mbMixSnapPending = true;
      snapMbMix = true;
      for (Compressor& c : comp) {
        const float keepMix = c.mix;
        c.clearRunning();
        c.mix = keepMix;
      }
    } else {
      c0.clearRunning();
      c0.mix = c0.mixTarget;
    }
  }
  // mbInEffect tells a later idle block which kind of delay has to be faded out.
  mbSeen = mbInEffect = fx.compMultiband;
  // The copy is also needed while an earlier dip is still recovering, not just when a new one
  // starts.
  const bool copyDip = dipLevel < 0.999f || dipPending;
  if (copyDip) {
    copyN(dipDryL_, left, n);
    copyN(dipDryR_, right, n);
  }
  const float upCap = std::clamp(fin(fx.compUpwardCapDb, 8.0f), 0.0f, 30.0f);
  for (Compressor& c : comp) c.upCapDb = upCap;
  if (fx.compMultiband == 0) {
    // The single-band compressor borrows the low band's upward threshold and ratio.
    c0.upThreshDb = std::clamp(fin(fx.compLoUpThrDb, -60.0f), -80.0f, 0.0f);
    c0.upRatio = std::clamp(fin(fx.compLoUpRatio, 0.5f), -1.0f, 1.0f);
  } else {
    const float th[3] = {fx.compLoThreshDb, fx.compMidThreshDb, fx.compHiThreshDb};
    const float ra[3] = {fx.compLoRatio, fx.compMidRatio, fx.compHiRatio};
    const float at[3] = {fx.compLoAttackMs, fx.compMidAttackMs, fx.compHiAttackMs};
    const float re[3] = {fx.compLoReleaseMs, fx.compMidReleaseMs, fx.compHiReleaseMs};
    const float ut[3] = {fx.compLoUpThrDb, fx.compMidUpThrDb, fx.compHiUpThrDb};
    const float ur[3] = {fx.compLoUpRatio, fx.compMidUpRatio, fx.compHiUpRatio};
    for (int k = 0; k < 3; ++k) {
      Compressor& c = comp[static_cast<std::size_t>(k)];
      c.threshDbTarget = std::clamp(fin(th[k], -18.0f), -120.0f, 24.0f);
      c.ratioTarget = std::max(fin(ra[k], 1.0f), 1.0f);
      c.setTimes(std::max(fin(at[k], 10.0f), 0.1f), std::max(fin(re[k], 100.0f), 1.0f));
      c.upThreshDb = std::clamp(fin(ut[k], -60.0f), -80.0f, 0.0f);
      c.upRatio = std::clamp(fin(ur[k], 0.5f), -1.0f, 1.0f);
      // Band 0 is comp[0], which settings_ has already given the shared values that follow.
      if (k == 0) continue;
      c.kneeDbTarget = std::max(fin(fx.compKneeDb, 0.0f), 0.0f);
      setDetect(c, std::clamp(fx.compDetect, 0, 3));
      c.topology = c0.topology;
      c.vintage = c0.vintage;
      c.autoMakeup = false;
      c.makeupDbTarget = 0.0f;
      setScHp(c, fx.compScHpHz);
      c.lookaheadTarget = lookaheadSamples(fx.compLookaheadMs, sampleRate_, c.delayLen);
      c.delayReq = std::max(c.lookaheadTarget, 0);
      c.mixTarget = 1.0f;
      c.setMidSide(fx.compMode != 0);
      c.stereoLink = c0.stereoLink;
      c.rangeDb = c0.rangeDb;
      c.autoRelease = c0.autoRelease;
    }
    if (mbMixSnapPending) {
      for (Compressor& c : comp) c.mix = c.mixTarget;
      mbMixSnapPending = false;
    }
  }
  // Has to come after all targets are set. A restart begins on the current settings instead of
  // gliding there from old ones.
  if (resync) {
    for (Compressor& c : comp) {
      c.ratio = c.ratioTarget;
      c.kneeDb = c.kneeDbTarget;
      c.threshDb = c.threshDbTarget;
      c.makeupDb = c.makeupDbTarget;
      if (resyncDelay) {
        c.delayCur = c.delayPrev = c.delayReq = std::max(c.lookaheadTarget, 0);
        c.xfade = 0.0f;
        // Declares the lines full so that the look-ahead holds from the first sample. They contain
        // the zeros written by the reset, which stand for the silence before it.
        c.filled = c.delayLen;
      }
      c.mix = c.mixTarget;
    }
    resyncDelay = false;
    resync = false;
  }
  if (fx.compMultiband == 0) {
    c0.analysisOn = ctx.meteringOn;
    if (shadowLeft < 1 || static_cast<int>(shadowL_.size()) < n) {
      c0.processBlock(left, right, n);
    } else {
      // Both compressors need the same input, so the copies are made before c0 overwrites it.
      std::copy(left, left + n, shadowL_.begin());
      std::copy(right, right + n, shadowR_.begin());
      shadow.processBlock(shadowL_.data(), shadowR_.data(), n);
      c0.processBlock(left, right, n);
      for (int i = 0; i < n; ++i) {
        // Rises from 0, all shadow, to 1. If shadowLeft runs out within the block, w stays at 1
        // and the rest is the new sound alone.
        const float w = 1.0f - static_cast<float>(shadowLeft) / static_cast<float>(shadowLen);
        left[i] = shadowL_[static_cast<std::size_t>(i)] + w * (left[i] - shadowL_[static_cast<std::size_t>(i)]);
        right[i] = shadowR_[static_cast<std::size_t>(i)] + w * (right[i] - shadowR_[static_cast<std::size_t>(i)]);
        if (shadowLeft > 0) --shadowLeft;
      }
    }
    grDb = {c0.grDb, 0.0f, 0.0f};
  } else {
    processBands_(fx, ctx, left, right, n);
  }
  for (int i = 0; i < n && fadeInLeft > 0; ++i, --fadeInLeft) {
    // The first faded sample is entirely dry and each further one adds fadeInStep.
    const float a = 1.0f - static_cast<float>(fadeInLeft) * fadeInStep;
    left[i] = (1.0f - a) * fadeDryL_[static_cast<std::size_t>(i)] + a * left[i];
    right[i] = (1.0f - a) * fadeDryR_[static_cast<std::size_t>(i)] + a * right[i];
  }
  if (copyDip) {
    // The dip leans toward the dry signal, not toward silence. At 48 kHz it falls from 1 to 0.35
    // in 16 samples and takes about 312, or 6.5 ms, to come back.
    const float down = 1.0f / std::max(1.0f, static_cast<float>(0.0005 * sampleRate_));
    const float up = 1.0f / std::max(1.0f, static_cast<float>(0.01 * sampleRate_));
    for (int i = 0; i < n; ++i) {
      if (dipPending) {
        dipLevel -= down;
        if (dipLevel <= 0.35f) {
          dipLevel = 0.35f;
          dipPending = false;
        }
      } else {
        dipLevel = std::min(1.0f, dipLevel + up);
      }
      const float dl = dipDryL_[static_cast<std::size_t>(i)], dr = dipDryR_[static_cast<std::size_t>(i)];
      left[i] = dl + dipLevel * (left[i] - dl);
      right[i] = dr + dipLevel * (right[i] - dr);
    }
  }
}

void CompressorSlot::processBands_(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  Compressor& c0 = comp[0];
  split.setCrossovers(fx.compXoverLoHz, fx.compXoverHiHz, n);
  for (auto& b : band_) ensure_(b, n);
  copyN(dryCopyL_, left, n);
  copyN(dryCopyR_, right, n);
  // The display shows the full-range input, so the analysis runs here and is switched off inside
  // comp[0], which would otherwise feed it the low band.
  if (ctx.meteringOn) c0.analyzeBlock(left, right, n);
  c0.analysisOn = false;
  float* lo[2] = {band_[0].data(), band_[1].data()};
  float* mi[2] = {band_[2].data(), band_[3].data()};
  float* hi[2] = {band_[4].data(), band_[5].data()};
  split.split(left, right, n, lo[0], lo[1], mi[0], mi[1], hi[0], hi[1]);
  ensure_(bandSumL_, n);
  ensure_(bandSumR_, n);
  // The uncompressed sum of the bands has to be formed now, as the compressors below overwrite the
  // band buffers.
  for (int i = 0; i < n; ++i) {
    bandSumL_[static_cast<std::size_t>(i)] = lo[0][i] + mi[0][i] + hi[0][i];
    bandSumR_[static_cast<std::size_t>(i)] = lo[1][i] + mi[1][i] + hi[1][i];
  }
  // Saves comp[0]'s delay state from before this block. The alignment rings later replay the same
  // length changes from the same start, which keeps the dry paths in step with the compressed
  // bands.
  const int keepCur = c0.delayCur, keepReq = c0.delayReq, keepPrev = c0.delayPrev, keepFilled = c0.filled;
  const float keepX = c0.xfade, keepStep = c0.xfadeStep;
  comp[0].processBlock(lo[0], lo[1], n);
  comp[1].processBlock(mi[0], mi[1], n);
  comp[2].processBlock(hi[0], hi[1], n);
  const float gLow = fastDbToGain(fin(fx.compLowGainDb, 0.0f));
  const float gMid = fastDbToGain(fin(fx.compMidGainDb, 0.0f));
  const float gHigh = fastDbToGain(fin(fx.compHighGainDb, 0.0f));
  float mkDb;
  if (fx.compAutoMakeup && fx.compTopology >= 1 && fx.compTopology <= 3) {
    mkDb = 0.0f;
  } else if (fx.compAutoMakeup) {
    mkDb = 0.0f;
    // The average of the three bands' automatic make-up. Threshold -18 and ratio 3 in each band
    // give 6 dB apiece, so 6 dB overall.
    for (const Compressor& c : comp) mkDb += -0.5f * c.threshDbTarget * (1.0f - 1.0f / std::max(c.ratioTarget, 1.01f));
    mkDb /= 3.0f;
    if (fx.compRangeDb < -0.01f) mkDb = std::min(mkDb, -0.5f * fx.compRangeDb);
  } else {
    mkDb = fin(fx.compMakeupDb, 0.0f);
  }
  const float mk = fastDbToGain(mkDb);
  const int st[3] = {fx.compLowState, fx.compMidState, fx.compHighState};
  const bool anySolo = st[0] == 2 || st[1] == 2 || st[2] == 2;
  float target[3] = {gLow * mk, gMid * mk, gHigh * mk};
  // State 1 silences a band. As soon as any band is in state 2, those that are not fall silent
  // too.
  for (int k = 0; k < 3; ++k)
    if (st[k] == 1 || (st[k] != 2 && anySolo)) target[k] = 0.0f;
  const bool requestedIdle = !(fx.compAmount >= 0.001f);
  const float amount = std::clamp(fin(fx.compAmount, 0.0f), 0.0f, 1.0f);
  const float onTarget = requestedIdle ? 0.0f : 1.0f;
  // The first run starts on its targets, since there is no earlier value to glide from.
  if (!bandSmInit) {
    for (int k = 0; k < 3; ++k) bandGainSm[static_cast<std::size_t>(k)] = target[k];
    mbMixSm = amount;
    mbOnSm = onTarget;
    bandSmInit = true;
  }
  if (snapMbMix) {
    mbMixSm = amount;
    mbOnSm = onTarget;
    snapMbMix = false;
  }
  alignCur = keepCur, alignReq = keepReq, alignPrev = keepPrev, alignFilled = std::min(keepFilled, kAlignLen);
  alignXfade = keepX, alignXfadeStep = keepStep;
  alignLen = std::clamp(c0.lookaheadTarget, 0, kAlignLen);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) bandGainSm[static_cast<std::size_t>(k)] += bandSmCoef * (target[k] - bandGainSm[static_cast<std::size_t>(k)]);
    mbMixSm += bandSmCoef * (amount - mbMixSm);
    mbOnSm += bandSmCoef * (onTarget - mbOnSm);
    // Stepped once per sample and shared by all four rings, so dry and band sum move to a new
    // delay together.
    const float w = alignStep_(true);
    alignFilled = std::min(alignFilled + 1, kAlignLen);
    // Rings 0 and 1 carry the dry input, 2 and 3 the uncompressed band sum. The compressed bands
    // are already delayed by their own look-ahead and need no ring.
    const float in[4] = {dryCopyL_[static_cast<std::size_t>(i)], dryCopyR_[static_cast<std::size_t>(i)],
                         bandSumL_[static_cast<std::size_t>(i)], bandSumR_[static_cast<std::size_t>(i)]};
    float outv[4];
    for (int r = 0; r < 4; ++r) {
      auto& ring = align_[static_cast<std::size_t>(r)];
      int& pos = alignPos[static_cast<std::size_t>(r)];
      ring[static_cast<std::size_t>(pos)] = in[r];
      int rc = pos - std::clamp(alignCur, 0, kAlignLen - 2);
      if (rc < 0) rc += kAlignLen;
      float y = ring[static_cast<std::size_t>(rc)];
      if (w > 0.0f) {
        int rp = pos - std::clamp(alignPrev, 0, kAlignLen - 2);
        if (rp < 0) rp += kAlignLen;
        y = y * (1.0f - w) + ring[static_cast<std::size_t>(rp)] * w;
      }
      pos = (pos + 1) % kAlignLen;
      outv[r] = y;
    }
    for (int c = 0; c < 2; ++c) {
      // D is the delayed input, B the delayed band sum and C the compressed bands. With mbOnSm at
      // 1 the output is B + mix * (C - B), so wet is blended with a signal that went through the
      // same splitter; with both weights at 0 it is D alone.
      const float D = outv[c], B = outv[2 + c];
      const float C = bandGainSm[0] * lo[c][i] + bandGainSm[1] * mi[c][i] + bandGainSm[2] * hi[c][i];
      (c == 0 ? left : right)[i] = D + mbOnSm * (B - D) + mbMixSm * (C - B);
    }
  }
  grDb = {comp[0].grDb, comp[1].grDb, comp[2].grDb};
}

} // namespace vxnode
