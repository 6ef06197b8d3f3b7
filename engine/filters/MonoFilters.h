#pragma once
// Single-channel filters for the sampler's voices and the filter and auto-wah
// effects: a zero-delay-feedback state-variable filter with six responses and
// a saturating drive, a four-stage transistor ladder, both with a per-sample
// 2x path, and a block oversampler on the framework's half-band stages.
#include "engine/mod/Node.h"
#include "framework/dsp/HalfBand.h"

#include <cstdint>
#include <vector>

namespace vxnode {

// Block 2x oversampler. Its work buffer is sized by prepare, never on the
// audio thread: a block longer than the prepared size gets no buffer.
class FilterOs {
public:
  static constexpr int kTaps = 12;
  FilterOs();
  // Sizes the work buffer for blocks of up to maxFrames input frames.
  void prepare(int maxFrames);
  void setFactor(int f) { factor = f; }
  void clear();
  // Largest block (input frames) the buffer holds at factor 2.
  int maxFrames() const { return static_cast<int>(work.size() / 2); }
  // The 2n oversampled samples of the block, or null when the factor is not 2 or n is too long.
  float* upsampleToBuf(const float* in, int n);
  // Decimates the work buffer's 2n samples into n output samples (factor 2 only).
  void downsampleToOut(float* out, int n);

  int factor = 1;
  hiir::Upsampler2xFPU<kTaps, float> up;
  hiir::Downsampler2xFPU<kTaps, float> down;
  std::vector<float> work;
};

class SvfZdf : public MonoInPlaceNode {
public:
  enum Mode : int { kLowPass = 0, kHighPass, kBandPass, kNotch, kPeak, kAllPass };
  SvfZdf();
  void prepare(double sampleRate, int maxBlock) override;
  void reset() override;
  void render(float* buffer, int frames) override;
  // Renders f0 over x0 and f1 over x1 alike to two render calls, in one pass.
  static void renderPair(SvfZdf& f0, float* x0, SvfZdf& f1, float* x1, int frames);
  // Up to sixteen undriven filters of one response side by side, one per
  // vector lane in two vectors of eight, each over its own block x[i] of
  // frames[i] samples, followed by second[i] over the same block when second
  // is not null: alike to render calls on each, sample for sample. Every
  // block holds at least as many floats as the longest frame count. More
  // than eight at once let the two vectors' steps overlap.
  static constexpr int kLanes = 8;
  static constexpr int kMaxLanes = 2 * kLanes;
  static void renderLanes(SvfZdf* const* first, SvfZdf* const* second, float* const* x, const int* frames, int count);
  float tickAuto(float x);
  float tickOs2(float x);
  float tickCore_(float x, float c1, float c2, float c3);
  void tickAll(float x, float& low, float& band, float& high);
  void refreshCoefs();
  // Takes the coefficients refreshCoefs gives, from a filter of the same
  // rate, response, cutoff and resonance that holds them.
  void takeCoefsOf(const SvfZdf& o);

  int mode = kLowPass;
  float cutoff = 1000.0f;
  float Q = 0.707f;
  float g = 0.0f, k = 1.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
  float g2 = 0.0f, a1x2 = 1.0f, a2x2 = 0.0f, a3x2 = 0.0f;
  std::uint8_t osEngaged = 0;
  // The states and flags every sample reads sit beside the coefficients,
  // in the filter's first two cache lines; the oversamplers, used only when
  // engaged, come after them.
  std::uint8_t dirty = 1;
  std::uint8_t drive = 0;
  float ic1 = 0.0f, ic2 = 0.0f;
  hiir::Upsampler2xFPU<FilterOs::kTaps, float> up;
  hiir::Downsampler2xFPU<FilterOs::kTaps, float> down;

private:
  void clearSamplers_();
};

class TransistorLadder : public MonoInPlaceNode {
public:
  static constexpr float kOsResonance = 0.3f;
  TransistorLadder();
  void prepare(double sampleRate, int maxBlock) override;
  void reset() override;
  void render(float* buffer, int frames) override;
  float tick(float x);
  float tickOs2(float x);
  // The block kernel with a given one-pole coefficient and feedback.
  void runKernel(float* buffer, int frames, float G, float k);
  float kernel1_(float x, float G);
  void refreshCoefs();

  float cutoff = 1000.0f;
  float resonance = 0.0f;
  float g = 0.0f, G = 0.0f, k = 0.0f;
  float compensation = 0.0f;
  std::uint8_t slope24 = 1;
  int mode = 0;
  float s[4] = {};
  std::uint8_t osEngaged = 0;
  std::uint8_t dirty = 1;
  FilterOs blockOs;
  float G2 = 0.0f;
  hiir::Upsampler2xFPU<FilterOs::kTaps, float> up;
  hiir::Downsampler2xFPU<FilterOs::kTaps, float> down;

private:
  // One step on the states s; returns the output and the fourth stage's output.
  float step_(float x, float Gc, float* st, float& y4) const;
  void clearAll_();
};

} // namespace vxnode
