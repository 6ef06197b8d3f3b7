#pragma once
// The spectrum of one 2048-sample single-cycle frame, its analysis and
// synthesis through the platform FFT, and the twelve spectral transforms (the
// morph types) that reshape it before it becomes a wave again. Pure functions
// of their arguments; the random table and the full-scale amplitude are
// process-wide and read-only once built.
namespace vxspec {

inline constexpr int kFrameLength = 2048;
inline constexpr int kBins = 1025; // 0 (DC) .. 1024 (Nyquist)
inline constexpr int kRandomRowLength = kBins;

struct Spectrum {
  float re[kBins];
  float im[kBins];
};

enum MorphType : int {
  kMorphOff = 0,
  kHarmStretch = 1,
  kInharmonic = 2,
  kSmear = 3,
  kRandomize = 4,
  kFibShift = 5,
  kPhiScale = 6,
  kLowPass = 7,
  kHighPass = 8,
  kPhaseDisperse = 9,
  kVocode = 10,
  kFormantScale = 11,
  kShepardTone = 12,
  kMorphTypeCount = 13
};

// The types that leave the spectrum as it is at amount 0.5.
inline bool neutralAtHalf(int type) {
  return type == kHarmStretch || type == kInharmonic || type == kFibShift || type == kPhiScale || type == kFormantScale;
}

// Frame analysis: scale by 2^-12 (non-finite samples to 0), forward real
// transform in `work` (2048 floats), unpack bins 0..1024.
void analyseFrame(const float* frame, float* work, Spectrum& out);
// Frame synthesis into `frame` (2048 floats): pack, inverse real transform,
// no further scaling.
void synthesiseFrame(const Spectrum& in, float* frame);

// The transform `type` of `in` into `out` (cleared first) for bins up to
// `count` (clamped to 0..1024). fullScale feeds "Randomize"; pitchHz and
// refHz feed "Vocode". A type outside 1..12 copies through.
void morph(int type, float amount, const Spectrum& in, Spectrum& out, int count, float fullScale, float pitchHz,
           float refHz);
void smear(const Spectrum& in, Spectrum& out, int n, float strength);
void randomize(const Spectrum& in, Spectrum& out, int n, float depth, float fullScale);
void shepard(const Spectrum& in, Spectrum& out, int n, float position);

} // namespace vxspec
