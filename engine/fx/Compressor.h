#pragma once
// The stereo compressor of one band: optional mid/side coding, an external
// or internal key with a side-chain high-pass, four detectors (peak, RMS,
// true peak, power followers), a decibel-domain envelope with vintage and
// program-dependent release, four gain computers (downward, parallel,
// upward, up+down), a range floor, make-up, a look-ahead line whose length
// changes without clicks, gain smoothing, vintage colour and a mix ramp. It
// carries a 32-band analyser for the display and a dry pump that keeps the
// look-ahead running while the slot is idle.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/fx/AnalysisClock.h"

namespace vxnode {

class Compressor {
public:
  static constexpr int kMaxChunk = 64;
  static constexpr int kBands = 32;

  Compressor();

  bool reseedPower = false;
  bool reseedCubic = false;
  int dryRampLen = 0;
  int dryRampLeft = 0;
  double sampleRate = 44100.0;
  float threshDb = -20.0f;
  float ratio = 4.0f;
  float kneeDb = 6.0f;
  float ratioTarget = 4.0f;
  float kneeDbTarget = 6.0f;
  float upThreshDb = -60.0f;
  float upRatio = 0.5f;
  float upCapDb = 8.0f;
  float threshDbTarget = -20.0f;
  float makeupDbTarget = 0.0f;
  float mixTarget = 1.0f;
  float attackMs = 10.0f;
  float releaseMs = 100.0f;
  float attackCoef = 0.0f;
  float releaseCoef = 0.0f;
  std::array<float, 2> envDb{-120.0f, -120.0f};
  std::array<float, 2> powFast{};
  std::array<float, 2> powFloored{};
  std::array<float, 2> powCapped{};
  std::array<float, 2> holdDb{-120.0f, -120.0f};
  bool primed = false;
  bool seedPending = false;
  std::array<float, 2> gainSm{1.0f, 1.0f};
  float gainSmoothCoef = 0.13f;
  bool gainPrimed = false;
  float makeupDb = 0.0f;
  bool autoMakeup = true;
  int detectMode = 0;
  int topology = 0;
  int vintage = 0;
  std::array<float, 2> msPow{};
  bool reseedRms = false;
  float mix = 0.0f;
  float scHpHz = 0.0f;
  float scHpCoef = 0.0f;
  std::array<float, 2> scLp{};
  float blockGrDb = 0.0f;
  const float* sideL = nullptr;
  const float* sideR = nullptr;
  std::vector<float> delayL, delayR;
  int delayLen = 240;
  int writePos = 0;
  int lookaheadTarget = 0;
  int delayCur = 0, delayReq = 0, delayPrev = 0;
  float xfade = 0.0f;
  float xfadeStep = 1.0f / 240.0f;
  int filled = 0;
  std::array<float, 3> cubicHistL{}, cubicHistR{};
  float grDb = 0.0f;
  bool midSide = false;
  float stereoLink = 1.0f;
  float rangeDb = 0.0f;
  bool autoRelease = false;
  std::array<float, kBands> goertzelCoef{};
  std::array<float, kBands> goertzelS1{}, goertzelS2{};
  std::array<float, kBands> spectrum{};
  int goertzelPos = 0;
  AnalysisClock analysisClock;
  bool analysisIdle = false;
  bool analysisOn = true;

  void prepare(double rate);
  void reset();
  void setMidSide(bool on);
  void processBlock(float* left, float* right, int n);
  void pumpDry(float* left, float* right, int n);
  void analyzeBlock(const float* left, const float* right, int n);
  // Marks the spectrum read (any thread) so that the analyser keeps running.
  void markAnalysisRead() const {
    analysisClock.markRead();
  }
  void processChunk_(float* left, float* right, int n);
  // Sets attack and release times with their coefficients.
  void setTimes(float attack, float release);
  // Clears the running state as reset does, but keeps the mix, key and analyser.
  void clearRunning();
  // The detector as a running one leaves a long silence: at its floor, so a
  // hit is attacked as on a chain that never slept.
  void settleInSilence();
  // The static gain curve (dB of gain for a detector level), for tests and displays.
  float gainComputerDb(float levelDb) const;

private:
  void seedFromBlock_(const float* left, const float* right, int n);
  float stepDelay_(bool needReady);
};

} // namespace vxnode
