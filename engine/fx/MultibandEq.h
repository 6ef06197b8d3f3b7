#pragma once
// The eight-band parametric equaliser. Minimum phase runs every band as a
// cascade of biquad sections per sample; linear phase applies the summed
// magnitude response of all bands to overlapping FFT frames (latency N).
// Each band acts on both channels, on mid or on side. Changes are
// click-free: a band whose structure changes crossfades from a frozen copy
// of its old filters, a routing change crossfades the whole equaliser from a
// frozen copy of all bands, and a phase change either crossfades into a
// pre-filled linear path or fades out, mutes and fades in. It also hosts a
// two-resolution spectrum analyser of its input for the displays.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Biquad.h"
#include "engine/core/ZeroPages.h"
#include "framework/dsp/Fft.h"

namespace vxnode {

class MultibandEq {
public:
  static constexpr int kBands = 8;
  static constexpr int kMaxSlope = 16;
  static constexpr int kHistory = 14336;
  static constexpr int kMaxFft = 4096;
  static constexpr int kSpecPoints = 256;
  static constexpr int kLongFft = 8192;
  static constexpr int kShortFft = 2048;
  // Samples between the analyser's long and short transforms.
  static constexpr int kLowHop = 2048;
  static constexpr int kHighHop = 512;

  struct Band {
    std::uint8_t enabled = 0;
    std::int32_t type = 0;   // 0 peak, 1 low shelf, 2 high shelf, 3 LP, 4 HP, 5 notch, 6 BP, 7 tilt
    std::int32_t msMode = 0; // 0 stereo, 1 mid, 2 side
    float freq = 1000.0f;
    float gainDb = 0.0f;
    float q = 1.0f;
    std::int32_t slope = 1;
    std::int32_t stages = 1;
    // Groups: 0 left, 1 right, 2 mid, 3 side.
    std::array<std::array<Biquad, kMaxSlope>, 4> sections{};
    std::array<std::array<Biquad, kMaxSlope>, 4> oldSections{};
    std::int32_t oldStages = 0;
    std::uint8_t oldValid = 0;
    std::int32_t xfRemaining = 0;
    std::int32_t xfLength = 1;
  };
  using BandSet = std::array<Band, kBands>;

  MultibandEq();

  double sampleRate = 44100.0;
  BandSet bands{};
  std::unique_ptr<BandSet> snapshot;
  int snapshotRemaining = 0;
  int snapshotLength = 1;
  int phaseMode = 0;
  int phaseTarget = -1;
  int switchState = 0;
  int switchCount = 0;
  float switchGain = 1.0f;
  int fadeLen = 220;
  int primeRemaining = 0;
  int primeLength = 0;
  int fftSize = 512;
  int hop = 256;
  std::uint8_t responseDirty = 1;
  std::uint32_t responseGeneration = 0;
  float tiltDb = 0.0f;
  float tiltPivotHz = 1000.0f;
  Biquad tiltLow, tiltHigh;
  int historyWrite = 0;
  int historyFill = 0;
  int historySilent = 0;
  // Linear magnitudes of the response per bin (N/2 + 1).
  std::vector<float> magMid, magSide;

  // Analyser.
  std::uint8_t analyserOn = 1;
  std::uint32_t analyserClock = 0;
  std::uint32_t lastRead = 0;
  std::array<float, kSpecPoints> spectrum{};
  std::array<float, kSpecPoints> specLong{}, specShort{};

  void prepare(double rate);
  void reset();
  // Makes the signal memories resident ahead of the audio thread's first
  // writes; off the audio thread, while it may run.
  void populate() noexcept;
  void updateBand(int band);
  // Designs a band's sections from its settings (type, frequency, gain, Q,
  // slope) at the sections' own rate; what updateBand does to a live band.
  static void designBand(Band& b);
  // The summed response of a band's sections at a frequency (dB); 0 when off.
  static float bandMagnitudeDb(const Band& b, float freq);
  void resetBandState(int band);
  void feedInputHistory(const float* left, const float* right, int n, bool silent);
  void clearHistory();
  // Filters in place; n at most 128.
  void processBlock(float* left, float* right, int n);
  void processAnalyzerOnly(const float* left, const float* right, int n);
  // Any thread: a display has read `spectrum`, so the analyser keeps running
  // for another second of audio.
  void markSpectrumRead() const;
  float bandMagnitudeDb(int band, float freq) const;
  void rebuildResponse();
  // Commits a pending phase mode at a safe point.
  void commitPhaseTarget();
  // The latency while the linear path is in force.
  int latency() const { return phaseMode == 1 ? fftSize : 0; }
  void computeSpecFftLow();
  void computeSpecFftHigh();

private:
  void processBandsMin_(BandSet& set, float* left, float* right, int n);
  void linearTick_(float& l, float& r);
  void processFrame_();
  void clearLinear_();
  void primeLinearFromRing_(int n);
  void applyPhaseSwitchGain_(float* left, float* right, int n);
  void analyserFeed_(const float* left, const float* right, int n);
  void computeSpec_(bool longTransform);

  // The input history is fed while the equaliser is off too (a switch to
  // linear phase primes from it), so it is resident from preparation. The
  // memories only a running equaliser writes start silent and cost resident
  // memory once it runs (see vxmem::SilentFloats); populate() maps them
  // before the audio thread's first writes.
  std::vector<float> historyL_, historyR_;
  vxmem::SilentFloats snapL_, snapR_;
  vxmem::SilentFloats frameInL_, frameInR_, accumL_, accumR_;
  std::vector<float> window_;
  // Transform buffers of complex points, two floats each; the scratch is the
  // transforms' own, so none of them takes one from the heap.
  vxmem::SilentFloats fftMid_, fftSide_, fftScratch_;
  std::vector<double> binCos_, binSin_, binCos2_, binSin2_;
  int inPos_ = 0, outPos_ = 0, hopCount_ = 0;
  // Scratch of the block path's band crossfade.
  std::array<float, 128> xfL_{}, xfR_{};
  // Analyser state.
  vxmem::SilentFloats ringLow_, ringHigh_;
  std::vector<float> winLow_, winHigh_;
  int posLow_ = 0, countLow_ = 0, posHigh_ = 0, countHigh_ = 0;
  std::array<int, kSpecPoints> binLoLong_{}, binHiLong_{}, binLoShort_{}, binHiShort_{};
  std::array<float, kSpecPoints> blendHigh_{};
  vxmem::SilentFloats specBuf_, specScratch_;
};

} // namespace vxnode
