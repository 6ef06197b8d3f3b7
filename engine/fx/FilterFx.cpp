/*
 * Filters stereo audio in place, in chunks of up to 64 frames, and mixes the result with the dry
 * input. processSlot turns the parameters into bounded targets; processChunk_ glides the smoothed
 * values toward them, applies the drive gain, filters at 1x or 2x, clips the wet signal and mixes.
 * switchOs2_ changes the rate and starts a crossfade that the output loop carries on over later
 * chunks. Filter, history and fade state lives between chunks, so prepare must run first, and
 * reset leaves the effect asleep until the next audible chunk.
 */
#include "engine/fx/FilterFx.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

using vxmath::kPi;
// In dB, compared with the smoothed drive: after a drop from 24 dB to 0 the filter stays driven
// for about 237 ms.
constexpr float kDriveOn = 0.25f;
constexpr float kAlignCoef = 0.3589726f;

// Needed before std::clamp, which lets a NaN through because its comparisons are false.
float fin(float v, float d) { return std::isfinite(v) ? v : d; }

} // namespace

void FilterFx::prepare(double rate, int maxBlock) {
  (void)maxBlock; // chunks are at most 64 frames, so the buffers need no more
  osL.prepare(kMaxChunk);
  osR.prepare(kMaxChunk);
  workL_.assign(8192, 0.0f);
  workR_.assign(8192, 0.0f);
  // A NaN rate also fails this comparison and falls back to 44100.
  sampleRate = rate > 1.0 ? rate : 44100.0;
  osOn = false;
  for (FilterOs* o : {&osL, &osR}) {
    o->setFactor(1);
    o->clear();
  }
  for (SvfZdf* f : {&filterL, &filterR}) {
    f->prepare(sampleRate, 8192);
    f->reset();
  }
  reset();
}

void FilterFx::reset() {
  for (SvfZdf* f : {&filterL, &filterR}) {
    f->ic1 = f->ic2 = 0.0f;
    f->drive = 0;
  }
  // The smoothed cutoff, resonance and drive need no clearing here: waking from idle copies them
  // from their targets.
  idle = true;
  mixNow = 0.0f;
  osOn = false;
  osHold = 0;
  xfRemaining = 0;
  lastOutL = lastOutR = 0.0f;
  driveInit = false;
  // A dropped type change is not lost, since processSlot queues it again while the requested type
  // differs.
  typePending = -1;
  for (FilterOs* o : {&osL, &osR}) {
    o->setFactor(1);
    o->clear();
  }
  dryHistL.fill(0.0f);
  dryHistR.fill(0.0f);
  histIndex = 0;
  dryAlign.fill(0.0f);
  seedHistory = true;
}

void FilterFx::switchOs2_(bool on, bool crossfade) {
  osOn = on;
  if (crossfade) {
    const int lo = std::max(16, static_cast<int>(0.0015 * sampleRate));
    const int hi = std::max(static_cast<int>(0.025 * sampleRate), lo);
    // Five cutoff periods, held between 1.5 and 25 ms: at 48 kHz, 1000 Hz gives 240 samples, while
    // 100 Hz would give 2400 and is cut to 1200.
    const int len = std::clamp(static_cast<int>(sampleRate * 5.0 / std::clamp(static_cast<double>(cutoffNow), 20.0, 20000.0)), lo, hi);
    xfLength = xfRemaining = len;
    xfStep = 1.0f / static_cast<float>(len);
  } else {
    xfRemaining = 0;
  }
  const int factor = on ? 2 : 1;
  for (FilterOs* o : {&osL, &osR})
    if (o->factor != factor) {
      o->setFactor(factor);
      o->clear();
    }
  for (SvfZdf* f : {&filterL, &filterR}) f->ic1 = f->ic2 = 0.0f;
  if (on) {
    // histIndex already points at the next slot to write, so the newest sample is one behind it.
    // Using it for both x1 and y1 starts the all-pass settled on that value instead of ringing up
    // from zero.
    const int last = (histIndex + 7) & 7;
    dryAlign = {dryHistL[static_cast<std::size_t>(last)], dryHistL[static_cast<std::size_t>(last)],
                dryHistR[static_cast<std::size_t>(last)], dryHistR[static_cast<std::size_t>(last)]};
  }
}

void FilterFx::processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  mix = std::clamp(fin(fx.fltFxMix, 0.0f), 0.0f, 1.0f);
  const int t = std::clamp(fx.fltFxType, 0, 3);
  if (t != type && t != typePending) typePending = t;
  cutoff = std::clamp(fin(fx.fltFxCutoffHz, 1000.0f), 20.0f, 20000.0f);
  res = std::clamp(fin(fx.fltFxResonance, 0.2f), 0.0f, 1.0f);
  drive = std::clamp(fin(fx.fltFxDrive, 0.0f), 0.0f, 24.0f);
  // A chain waking from its sleep starts from silence as after a reset.
  afterReset = ctx.afterReset || ctx.wokeFromIdle;
  for (int off = 0; off < n; off += kMaxChunk) processChunk_(left + off, right + off, std::min(kMaxChunk, n - off));
}

void FilterFx::setCoefs_(float cut, float q, bool twice) {
  // The limit stays below half the running rate, where the tangent would blow up.
  const double f = cut < 10.0f ? 10.0 : std::min(twice ? 0.9 * sampleRate : 0.45 * sampleRate, static_cast<double>(cut));
  // The same cutoff needs a different g at each rate: 20 kHz at 48 kHz gives about 3.73 at 1x and
  // 0.77 at 2x.
  const float g = static_cast<float>(std::tan(kPi * f / (twice ? 2.0 * sampleRate : sampleRate)));
  const float k = 1.0f / q;
  for (SvfZdf* s : {&filterL, &filterR}) {
    s->cutoff = cut;
    s->Q = q;
    s->k = k;
    s->a1 = 1.0f / (1.0f + g * (g + k));
    s->a2 = g * s->a1;
    s->a3 = g * s->a2;
    s->dirty = 0;
  }
}

void FilterFx::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  // While oversampled the dry path runs three samples late, so a running
  // effect crossfades back to 1x before it sleeps, and a sleeping one stays
  // at 1x (also when a reset set it to the drive); asleep, its output is its
  // input, which is where the fade into 2x on the next wake starts from.
  const bool silent = mix <= 0.001f && mixNow <= 0.001f;
  if (silent && (idle || (!osOn && xfRemaining <= 0))) {
    if (typePending >= 0) {
      type = typePending;
      typePending = -1;
      for (SvfZdf* f : {&filterL, &filterR}) f->ic1 = f->ic2 = 0.0f;
    }
    idle = true;
    if (osOn) switchOs2_(false, false);
    lastOutL = left[n - 1];
    lastOutR = right[n - 1];
    return;
  }
  float m0 = mixNow;
  bool waking = false;
  if (idle) {
    waking = true;
    if (typePending >= 0) {
      type = typePending;
      typePending = -1;
    }
    for (SvfZdf* f : {&filterL, &filterR}) f->ic1 = f->ic2 = 0.0f;
    idle = false;
    seedHistory = true;
    cutoffNow = cutoff;
    resNow = res;
    driveNow = drive;
    // A sleeping filter takes its mix at once: across this piece from where
    // it slept, and from a reset or the chain's sleep from the block's first
    // sample.
    mixNow = mix;
    if (afterReset) m0 = mix;
    prevCut_ = cutoffNow;
    prevRes_ = resNow;
    driveInit = false;
  } else {
    // The exponential makes the glide independent of chunk size, with a 52 ms time constant; 64
    // frames at 48 kHz give p of about 0.025.
    const float p = static_cast<float>(1.0 - std::exp(-n / (0.052 * sampleRate)));
    // Glides by ratio, so equal musical intervals take equal time: from 1000 toward 4000 Hz, that
    // first chunk reaches about 1036 Hz.
    cutoffNow *= std::pow(cutoff / std::max(cutoffNow, 1.0f), p);
    resNow += p * (res - resNow);
    driveNow += p * (drive - driveNow);
    if (typePending >= 0) {
      // A new type waits until the wet signal has faded out, about 46 ms from full mix, so
      // clearing the filter state is not heard; afterwards the mix glides back up.
      mixNow -= mixNow * static_cast<float>(1.0 - std::exp(-n / std::max(0.005 * sampleRate, 1.0)));
      if (mixNow <= 1e-4f) {
        mixNow = 0.0f;
        type = typePending;
        typePending = -1;
        for (SvfZdf* f : {&filterL, &filterR}) f->ic1 = f->ic2 = 0.0f;
      }
    } else {
      mixNow += p * (mix - mixNow);
    }
  }
  const float m1 = mixNow;
  const float r = std::clamp(resNow, 0.0f, 1.0f);
  // Resonance reduces the drive: 24 dB at full resonance becomes 8 dB, a gain of about 2.51. M
  // then takes back half of those decibels, about 0.63.
  const float G = std::pow(10.0f, (driveNow / (1.0f + 2.0f * r * r * r)) / 20.0f);
  const float M = 1.0f / std::sqrt(std::max(G, 1e-6f));
  if (!driveInit) {
    driveGainNow = G;
    outCompNow = M;
    driveInit = true;
  }
  const bool driven = driveNow > kDriveOn;
  for (SvfZdf* f : {&filterL, &filterR}) {
    f->mode = type;
    f->drive = driven ? 1 : 0;
  }
  for (int i = 0; i < n; ++i) {
    const float g = driveGainNow + (G - driveGainNow) * static_cast<float>(i + 1) / static_cast<float>(n);
    workL_[static_cast<std::size_t>(i)] = left[i] * g;
    workR_[static_cast<std::size_t>(i)] = right[i] * g;
  }
  // Oversampling follows the drive, released a quarter second after it ends.
  bool wantOs = osOn;
  if (driven) {
    wantOs = true;
    osHold = 0;
  } else if (osOn) {
    // During this hold the filter already runs undriven but still at 2x, so a drive hovering
    // around the threshold does not toggle the rate.
    osHold += n;
    if (osHold >= static_cast<int>(0.25 * sampleRate)) wantOs = false;
  }
  if (silent) wantOs = false;
  // Must come before setCoefs_, which needs the rate this chunk will really run at.
  if (wantOs != osOn) switchOs2_(wantOs, !(waking && afterReset));
  const float c0 = std::max(prevCut_, 20.0f), c1 = std::max(cutoffNow, 20.0f);
  for (int off = 0; off < n; off += 32) {
    const int len = std::min(32, n - off);
    const float pos = static_cast<float>(off + len) / static_cast<float>(n);
    // Each piece uses the cutoff at its end, so the last one lands on c1, where the next chunk
    // starts.
    const float cut = c0 * std::pow(c1 / c0, pos);
    const float rr = prevRes_ + (resNow - prevRes_) * pos;
    const float rq = std::clamp(rr, 0.0f, 1.0f);
    // The cube leaves fine control at low settings: resonance 0, 0.5 and 1 give a Q of 0.5, about
    // 2.19 and 14.
    setCoefs_(cut, std::clamp(13.5f * rq * rq * rq + 0.5f, 0.5f, 25.0f), osOn);
    float* wl = workL_.data() + off;
    float* wr = workR_.data() + off;
    if (osOn) {
      float* ul = osL.upsampleToBuf(wl, len);
      float* ur = osR.upsampleToBuf(wr, len);
      if (ul && ur) {
        filterL.render(ul, 2 * len);
        filterR.render(ur, 2 * len);
        osL.downsampleToOut(wl, len);
        osR.downsampleToOut(wr, len);
        continue;
      }
    }
    filterL.render(wl, len);
    filterR.render(wr, len);
  }
  bool bad = false;
  for (int i = 0; i < n; ++i) {
    if (seedHistory) {
      dryHistL.fill(left[i]);
      dryHistR.fill(right[i]);
      seedHistory = false;
    }
    // Written at 1x too, so that a switch to 2x finds real past samples to delay.
    dryHistL[static_cast<std::size_t>(histIndex)] = left[i];
    dryHistR[static_cast<std::size_t>(histIndex)] = right[i];
    float dl = left[i], dr = right[i];
    if (osOn) {
      // Reads three samples back in the ring of eight: with histIndex 1 it takes slot 6.
      const std::size_t back = static_cast<std::size_t>((histIndex - kOsLatency + 8) & 7);
      const float xl = dryHistL[back], xr = dryHistR[back];
      dl = kAlignCoef * (xl - dryAlign[1]) + dryAlign[0];
      dryAlign[0] = xl, dryAlign[1] = dl;
      dr = kAlignCoef * (xr - dryAlign[3]) + dryAlign[2];
      dryAlign[2] = xr, dryAlign[3] = dr;
    }
    histIndex = (histIndex + 1) & 7;
    const float t = static_cast<float>(i + 1) / static_cast<float>(n);
    const float comp = outCompNow + (M - outCompNow) * t;
    float w[2] = {workL_[static_cast<std::size_t>(i)] * comp, workR_[static_cast<std::size_t>(i)] * comp};
    // Only the wet signal is clipped: it is linear up to 0.66, then bends with matching slope
    // toward 1.0, so 1.0 comes out as about 0.92.
    for (float& v : w)
      if (std::fabs(v) > 0.66f) v = std::copysign(0.66f + 0.34f * std::tanh((std::fabs(v) - 0.66f) / 0.34f), v);
    const float m = m0 + (m1 - m0) * t;
    float ol = (1.0f - m) * dl + m * w[0];
    float orr = (1.0f - m) * dr + m * w[1];
    if (xfRemaining > 0) {
      // lastOutL and lastOutR hold the blended output, not a frozen value, so this is a smoother
      // that opens up: the first sample repeats the last output and later ones follow the new
      // signal ever more closely.
      const float a = 1.0f - static_cast<float>(xfRemaining) * xfStep;
      ol = a * ol + (1.0f - a) * lastOutL;
      orr = a * orr + (1.0f - a) * lastOutR;
      --xfRemaining;
    }
    lastOutL = ol;
    lastOutR = orr;
    left[i] = ol;
    right[i] = orr;
    if (!std::isfinite(ol) || !std::isfinite(orr)) bad = true;
  }
  // The all-pass feeds back on itself, so a NaN left in its memory would never fade out.
  for (float v : dryAlign)
    if (!std::isfinite(v)) bad = true;
  driveGainNow = G;
  outCompNow = M;
  prevCut_ = cutoffNow;
  prevRes_ = resNow;
  // One bad sample silences the whole chunk, and the reset clears the recursive state so the next
  // audible chunk wakes afresh.
  if (bad) {
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    reset();
  }
}

} // namespace vxnode
