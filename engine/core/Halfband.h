#pragma once
// Polyphase IIR half-band stages: two parallel chains of first-order all-pass
// sections y = c * (x - yPrev) + xPrev. Used to oversample the distortion's
// shaper by 2 and 4, and (as plain all-pass chains) by the master stage.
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

} // namespace vxnode
