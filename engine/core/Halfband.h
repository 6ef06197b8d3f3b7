#pragma once
// Polyphase IIR half-band stages: two parallel chains of first-order all-pass
// sections y = c * (x - yPrev) + xPrev. Used to oversample the distortion's
// shaper by 2 and 4 and the oscillator shapers by 2, 4 and 8, and (as plain
// all-pass chains) by the master stage.
#include <immintrin.h>

#include <array>

namespace vxnode {

// The 12-coefficient stage: chain A and chain B.
struct Halfband12 {
  static constexpr int kPerChain = 6;
  static constexpr std::array<float, kPerChain> kChainA = {0.036681503f, 0.27463177f, 0.5610987f,
                                                           0.76974183f,  0.8922608f,  0.96209455f};
  static constexpr std::array<float, kPerChain> kChainB = {0.13654763f, 0.42313862f, 0.67754006f,
                                                           0.83988965f, 0.931542f,   0.9878164f};
};

// The four-coefficient stage of the 4x path.
struct Halfband4 {
  static constexpr int kPerChain = 2;
  static constexpr std::array<float, kPerChain> kChainA = {0.127704f, 0.679793f};
  static constexpr std::array<float, kPerChain> kChainB = {0.407028f, 0.897993f};
};

// One first-order all-pass section with its previous input and output.
struct AllpassSection {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float tick(float c, float x) {
    const float y = c * (x - y1) + x1;
    x1 = x;
    y1 = y;
    return y;
  }
};

template <class Coefs>
class HalfbandStageT {
public:
  static constexpr int kPerChain = Coefs::kPerChain;

  // One input sample gives two output samples: chain A's, then chain B's.
  void up2(float x, float& first, float& second) {
    first = runChain_(a_, Coefs::kChainA, x);
    second = runChain_(b_, Coefs::kChainB, x);
  }
  // Two input sub-samples give one output sample.
  float down2(float first, float second) {
    const float a = runChain_(a_, Coefs::kChainA, second);
    const float b = runChain_(b_, Coefs::kChainB, first);
    constexpr float kHalf = 0.5f;
    return kHalf * (a + b);
  }
  void clear() {
    a_ = {};
    b_ = {};
  }

private:
  using Chain = std::array<AllpassSection, kPerChain>;
  static float runChain_(Chain& chain, const std::array<float, kPerChain>& coefs, float x) {
    for (int k = 0; k < kPerChain; ++k) x = chain[static_cast<std::size_t>(k)].tick(coefs[static_cast<std::size_t>(k)], x);
    return x;
  }
  Chain a_{};
  Chain b_{};
};

// Both channels of one stage side by side, in four lanes: left chain A, left
// chain B, right chain A, right chain B. Each lane takes HalfbandStageT's
// steps in the same order, each separately rounded, so the two give the same
// samples bit for bit.
template <class Coefs>
class HalfbandStereoT {
public:
  static constexpr int kPerChain = Coefs::kPerChain;

  // x holds each channel's input twice (left, left, right, right); returns
  // left first, left second, right first, right second.
  __m128 up2(__m128 x) {
    for (int k = 0; k < kPerChain; ++k) x = tick_(k, x);
    return x;
  }
  __m128 up2(float left, float right) { return up2(_mm_setr_ps(left, left, right, right)); }
  // h holds left first, left second, right first, right second; returns the
  // left output in lane 0 and the right in lane 1.
  __m128 down2(__m128 h) {
    // chain A takes the second sub-sample, chain B the first
    __m128 x = _mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 3, 0, 1));
    for (int k = 0; k < kPerChain; ++k) x = tick_(k, x);
    return _mm_mul_ps(_mm_set1_ps(0.5f), _mm_hadd_ps(x, x));
  }
  void clear() {
    for (int k = 0; k < kPerChain; ++k) x1_[k] = y1_[k] = _mm_setzero_ps();
  }

private:
  __m128 tick_(int k, __m128 x) {
    const std::size_t i = static_cast<std::size_t>(k);
    const __m128 c = _mm_setr_ps(Coefs::kChainA[i], Coefs::kChainB[i], Coefs::kChainA[i], Coefs::kChainB[i]);
    const __m128 y = _mm_add_ps(_mm_mul_ps(c, _mm_sub_ps(x, y1_[k])), x1_[k]);
    x1_[k] = x;
    y1_[k] = y;
    return y;
  }
  __m128 x1_[kPerChain] = {};
  __m128 y1_[kPerChain] = {};
};

} // namespace vxnode
