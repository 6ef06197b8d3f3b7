#pragma once
// Pitch and formant shift in the frequency domain. Frames of N samples every
// N/4: with no pitch shift each bin keeps its magnitude (the formant shift
// only re-reads the spectral envelope) and its phase is re-accumulated from
// the bin's instantaneous frequency; upward shifts move each spectral peak
// with the bins around it and keep their phase relations; downward shifts
// read each output bin from a higher one. The envelope is a cepstrally
// smoothed log spectrum. The dry path is delayed by N, the latency. Buffers
// are sized in prepare; process allocates nothing. Audio thread only.
#include <vector>

#include "framework/dsp/Fft.h"

namespace vxnode {

class PhaseVocoder {
public:
  // The frame size for a rate: the power of two nearest (on a log scale)
  // to 2048 at 48 kHz, limited to 1024..8192.
  static int frameSizeFor(double sampleRate);

  void prepare(double sampleRate);
  // On mode entry or an input reset: the pending output goes, the frame
  // paths start afresh and the loudness gain returns to 1. The input ring
  // and the mix stay.
  void reset();

  void setRatio(float r) { ratio_ = r; }
  void setFormant(float semitones) { formant_ = semitones; }
  void setMix(float m) { mixTarget_ = m; }
  void process(const float* in, float* out, int n);

  // The delay of both the wet and the dry path, in samples.
  int latency() const { return n_; }
  int frameSize() const { return n_; }
  // 0 plain, 1 peak-locked up, 2 resampled down: the path of the last frame.
  int shiftMode() const { return shiftMode_; }
  float loudnessGain() const { return gain_; }

  // The cepstrally smoothed envelope of a magnitude spectrum of
  // frameSize()/2 + 1 bins; env receives as many values.
  void computeEnvelope(const float* magnitude, float* env);

private:
  void frame_();
  void analyse_();
  void processFrameLegacy_();
  void processFrameShift_();
  void synthesise_();
  float formantFactor_() const;

  double rate_ = 48000.0;
  int n_ = 2048, hop_ = 512, bins_ = 1025, lifter_ = 32;
  int shiftMode_ = 0;
  float gain_ = 1.0f;
  std::vector<WDL_FFT_COMPLEX> work_, cep_;
  // The transforms' own scratch, so none of them takes one from the heap.
  std::vector<WDL_FFT_COMPLEX> fftScratch_;
  std::vector<float> mag_, phase_, env_, logEnv_, smoothEnv_, inst_, outRe_, outIm_;
  std::vector<float> prevPhase_, synthPhase_;
  std::vector<int> peaks_, prevPeaks_;
  std::vector<float> peakOffset_, prevPeakOffset_;
  int peakCount_ = 0;
  bool smoothedOnce_ = false;
  std::vector<float> window_, omega_;
  std::vector<float> inRing_, outRing_;
  int write_ = 0, read_ = 0, hopCounter_ = 0;
  float ratio_ = 1.0f, formant_ = 0.0f;
  float mixTarget_ = 1.0f, mix_ = 1.0f, mixCoef_ = 0.0f;
  bool mixStarted_ = false;
};

} // namespace vxnode
