#pragma once
// LPC cross-synthesis: the input's vocal-tract envelope, found by linear
// prediction every 8 ms, filters a carrier (the synth, noise, or a pulse
// train at the tracked pitch) through an all-pole lattice whose
// coefficients glide from one analysis to the next.
#include <array>
#include <cstdint>
#include <vector>

namespace vxnode {

class Lpc {
public:
  static constexpr int kMaxOrder = 32;
  enum Carrier { kSynth, kNoise, kBuzz };

  void prepare(double sampleRate);
  void reset();
  void setOrder(int order) { targetOrder_ = order; }
  void setCarrier(int mode) { carrier_ = mode; }
  void setMix(float m) { mixTarget_ = m; }
  void setBuzzPeriod(float samples) { buzzPeriod_ = samples; }
  // Modulator in, optional carrier (null: none), result out.
  void process(const float* modulator, const float* carrier, float* out, int n);

  int frameLength() const { return frame_; }
  int hop() const { return hop_; }
  float gain() const { return gain_; }
  int analysedOrder() const { return order_; }

private:
  void analyse_();
  void latch_();

  float rate_ = 48000.0f;
  std::uint32_t noise_ = 12648430u;
  int frame_ = 1536, hop_ = 384;
  std::vector<float> ring_, window_, scratch_;
  int write_ = 0, hopCount_ = 0;
  int order_ = 12, targetOrder_ = 12;
  int carrier_ = kSynth;
  float mixTarget_ = 1.0f, mix_ = 1.0f, mixCoef_ = 0.0f;
  bool mixStarted_ = false;
  float gain_ = 0.0f;
  std::array<float, kMaxOrder + 1> a_{};
  std::array<float, kMaxOrder> kOld_{}, kNew_{};
  float gainOld_ = 0.0f, gainNew_ = 0.0f;
  int newOrder_ = 0, activeOrder_ = 0, step_ = 0;
  std::array<float, kMaxOrder + 1> lattice_{};
  float buzzPhase_ = 0.0f, buzzPeriod_ = 240.0f;
};

} // namespace vxnode
