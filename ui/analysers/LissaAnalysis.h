#pragma once
// The Lissajous pop-up's harmonic analysis: the spectrum and tonal peaks of
// one stereo block, the notes whose harmonic series explain them, what the
// block shows musically (a note, an interval, a chord, a binaural pair) and
// the stabiliser that keeps the display calm and locks to named ratios; also
// the drone tone tables.
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/graphics/IGraphicsStructs.h"

namespace vxlis {

// A mid/side trace point (x, y) pulled in along its ray to the figure's
// circle when it lies beyond it: both channels at full scale reach √2 of the
// peak the gain follows, which would draw over the circle's rim and marks.
inline void keepInCircle(float cx, float cy, float radius, float& x, float& y) {
  const float dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
  if (!(d2 > radius * radius)) return;
  const float k = radius / std::sqrt(d2);
  x = cx + dx * k;
  y = cy + dy * k;
}

inline constexpr int kMaxPeaks = 32;
inline constexpr int kMaxNotes = 3;
inline constexpr int kNamedRatios = 12;
inline constexpr int kHistory = 7;

struct Peak {
  float freq = 0.0f;
  float amp = 0.0f;
};

// One analysis block: the tonal peaks of each channel, up to three notes per
// channel, the left/right correlation and the strongest peaks of both.
struct Reading {
  std::uint8_t hasLeft = 0;
  std::uint8_t hasRight = 0;
  int noteCountL = 0;
  int noteCountR = 0;
  float noteHzL[kMaxNotes] = {};
  // The right notes with the binaural offset added back, and as detected.
  float noteHzR[kMaxNotes] = {};
  float noteHzRRaw[kMaxNotes] = {};
  float noteAmpL[kMaxNotes] = {};
  float noteAmpR[kMaxNotes] = {};
  float correlation = 0.0f;
  int peakCount = 0;
  Peak peaks[kMaxPeaks];
};

// What one block shows: 0 nothing, 1 one note, 2 interval, 3 chord, 4 a
// reading of each channel (a binaural pair, say), with its ratio.
struct FrameView {
  int kind = 0;
  float hz[kMaxNotes] = {};
  double ratio = 0.0;
  std::uint8_t pairRatio = 0;
};

// The stabiliser's output: the debounced kind, its smoothed frequencies, the
// tone lock and the named ratio it locked to.
struct StableView {
  int kind = 0;
  float hz[kMaxNotes] = {};
  bool toneLocked = false;
  int ratioClass = -1;
  bool ratioLocked = false;
  bool extended = false;
  double ratio = 0.0;
};

// The analyser's radix-2 transform of n complex values in two arrays.
class Fft {
public:
  void prepare(int n);
  void forward(float* re, float* im) const;
  int size() const { return size_; }

private:
  int size_ = 0;
  int log2Size_ = 0;
  std::vector<float> twiddleRe_, twiddleIm_;
  std::vector<int> bitReverse_;
};

class Analyser {
public:
  // A block length (a power of two); cheap when unchanged.
  void prepare(int n);
  int size() const { return size_; }
  // Reads size() samples of each channel. offsetHz is how far the right
  // channel is expected to lie above the left; hints are expected
  // fundamentals (positive values, at most four are kept).
  void analyse(const float* left, const float* right, double sampleRate, float offsetHz, Reading& out, const float* hints,
               int hintCount);
  void analyse(const std::vector<float>& left, const std::vector<float>& right, double sampleRate, double offsetHz,
               Reading& out, const std::vector<float>& hints) {
    analyse(left.data(), right.data(), sampleRate, static_cast<float>(offsetHz), out, hints.data(),
            static_cast<int>(hints.size()));
  }

  struct Series {
    float hz = 0.0f;
    float amp = 0.0f;
    float strongestAmp = 0.0f;
  };

private:
  void extractPeaks_(const float* mag, double sampleRate, float offsetHz, std::vector<Peak>& out);
  Series findSeries_(const std::vector<Peak>& peaks, std::vector<std::uint8_t>& used, float tolHz, float minAmp);
  int notes_(const std::vector<Peak>& peaks, float binHz, float* outHz, float* outAmp);

  int size_ = 0;
  Fft fft_;
  std::vector<float> window_, workRe_, workIm_, magL_, magR_, medianScratch_, candPos_;
  std::vector<Peak> cand_, peaksL_, peaksR_, merged_;
  std::vector<std::uint8_t> used_;
  float hints_[4] = {};
  int hintCount_ = 0;
};

// Keeps the last seven views, switches the kind only after it was seen four
// times in a row, smooths the frequencies and decides the tone and ratio locks.
class Stabilizer {
public:
  void reset() { *this = Stabilizer{}; }
  const StableView& push(const FrameView& v);
  const StableView& out() const { return out_; }

private:
  static float clusterMean_(const float* values, int n, float relTol, int& clusterSize, float& spread, float previous);

  FrameView history_[kHistory];
  int historyCount_ = 0;
  int historyHead_ = 0;
  float smoothHz_[kMaxNotes] = {};
  bool smoothValid_ = false;
  double smoothRatio_ = 0.0;
  int okFrames_ = 0;
  int badFrames_ = 0;
  int candClass_ = -1;
  int candClassRun_ = 0;
  int lostFrames_ = 0;
  StableView out_;
  int candKind_ = 0;
  int candKindRun_ = 0;
};

// The view of one reading; lockA and lockB are the stabiliser's left and
// right frequencies while it shows a two-channel reading (the right one
// without the offset), else 0.
FrameView interpret(const Reading& r, double binHz, bool binauralOn, double lockA, double lockB);
// The octave-reduced ratio of the most consonant pair of n frequencies; 0 below two.
double chordPairRatio(const float* hz, int n);

struct NamedRatio {
  const char* label;
  double ratio;
  bool inBaseSet;
  bool enabled;
};
const NamedRatio* namedRatios(int& count);
// The class 0..11 of a ratio above 1 within 0.5 % (0.8 % for the armed class)
// and at least 0.003 clearer than any other, else -1.
int classifyRatio(double x, bool extended, int armedClass, double* error);

} // namespace vxlis

iplug::igraphics::IColor vxLissaRatioColour(int cls);

// The drone tones: names, fixed frequencies and colours, lowest first.
namespace vxchakra {
inline constexpr int kTones = 12;
const char* name(int i);
int freq(int i);
iplug::igraphics::IColor color(int i);
} // namespace vxchakra
