#pragma once
// What the Lissajous pop-up reads of the harmonic analysis: one block's
// reading, the stabilised view of it, the twelve named ratios and the drone
// tone tables. The correlation and the ratio naming are complete; the peak
// picking, note detection and stabilising are the least they can be (no
// peaks, an empty view) until the analyser itself is built.
#include <cstdint>
#include <vector>

#include "framework/graphics/IGraphicsStructs.h"

namespace vxlis {

inline constexpr int kMaxPeaks = 32;
inline constexpr int kNamedRatios = 12;

struct Peak {
  float freq = 0.0f;
  float amp = 0.0f;
};

struct Reading {
  float correlation = 0.0f;
  int peakCount = 0;
  Peak peaks[kMaxPeaks];
};

// The stabiliser's output: the kind shown (0 nothing, 1 note, 2 interval,
// 3 chord, 4 left/right pair), its smoothed frequencies and the locks.
struct StableView {
  int kind = 0;
  float hz[3] = {0.0f, 0.0f, 0.0f};
  bool toneLocked = false;
  bool ratioLocked = false;
  int ratioClass = -1;
};

struct FrameView {
  int kind = 0;
};

class Analyser {
public:
  void prepare(int n) { size_ = n; }
  int size() const { return size_; }
  // The reading of one block: the left/right correlation of the two channels.
  void analyse(const std::vector<float>& left, const std::vector<float>& right, double sampleRate, double binaural,
               Reading& out, const std::vector<float>& hints);

private:
  int size_ = 0;
};

class Stabilizer {
public:
  void reset() { out_ = StableView{}; }
  void push(const FrameView& /*v*/) {}
  const StableView& out() const { return out_; }

private:
  StableView out_;
};

FrameView interpret(const Reading& r, double binHz, bool binaural, double lockA, double lockB);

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
