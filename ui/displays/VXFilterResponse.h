#pragma once
// Closed-form magnitude responses of the 25 voice filter models, for
// drawing: pure functions of a frequency and the filter's settings, on the
// UI thread, never touching audio.
#include <complex>

namespace VXFilterResponse {

inline constexpr int kModels = 25;
inline constexpr float kFloorDb = -60.0f;

// Magnitude in dB of a model at frequency f (the dispatcher over every model).
float computeResponse(float f, float fc, float r, int mode, int model, float sr, const float* table, float combFb,
                      float combDamp, float vowel, float morph, float drive, float qOverride, bool steep, bool phaserNeg,
                      float formantY);
// Applies a dry/wet mix to a model's response.
float mixCompositeDb(float db, float f, float fc, float r, int mode, int model, float sr, float mix, bool twoAllpass,
                     float drive, bool phaserNeg, bool steep);
float apMixDb(float f, float fc, float q1, float sr, float mix, bool second, float q2);

float svfResponse(float f, float fc, float r, int mode, float sr, float q);
float ladderResponse(float f, float fc, float r, float sr, float drive, int mode, bool steep);
float combResponse(float f, float fc, float r, float sr, float feedback, float damping);
float formantResponse(float f, float fc, float r, float sr, float vowel, float formantY);
float diodeResponse(float f, float fc, float r, float sr);
float semResponse(float f, float fc, float r, int mode, float sr, float q);
float ms20Response(float f, float fc, float r, int mode, float sr);
float svfMorphResponse(float f, float fc, float r, float sr, float morph);

// One filter's settings, as the response graph reads them.
struct FilterPoint {
  float fc = 1000.0f, r = 0.0f, drive = 0.0f, mix = 1.0f;
  int mode = 0, model = 0;
  bool steep = false, phaserNeg = false;
  float combFb = 0.0f, combDamp = 0.0f, vowel = 0.0f, morph = 0.0f, formantY = 0.5f;
};
// The rate the voice filters run at: twice the host rate below 88.2 kHz,
// so their curves bend toward the top of the range as that rate's do.
float stageRate(float hostRate);
// The plotted level of one filter at one frequency: the model, its second
// section or Butterworth partner, the mix and the drive lift, clamped to -60..48 dB.
// sr is the host rate; the curve is that of the filter at its stage rate.
float curvePointDb(const FilterPoint& p, float f, float sr);

} // namespace VXFilterResponse

namespace vx303graph {
float responseDb(float f, float fc, float r, float sr);
}

namespace vxphgraph {
std::complex<float> transfer(float f, float fc, float q, float sr, bool negative, bool eightStages);
}

namespace vxsacred {
std::complex<double> response(int model, double f, double fc, double q, double sr);
std::complex<double> rbjNotch(double f0, double q, double f, double sr);
std::complex<double> rbjBp(double f0, double q, double f, double sr);
std::complex<double> rbjAp(double f0, double q, double f, double sr);
} // namespace vxsacred
