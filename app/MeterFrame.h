#pragma once
// One reading of the output meter: peaks, RMS and correlation over the
// frames since the previous reading, and the master limiter's gain reduction.

struct VXMeterFrame {
  float peakL = 0.0f, peakR = 0.0f, rmsL = 0.0f, rmsR = 0.0f, correlation = 0.0f, limiterGr = 0.0f;
  // Enough energy in both channels for a correlation.
  bool signal = false;
  // Frames the reading covers.
  int frames = 0;
};
