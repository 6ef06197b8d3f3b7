/*
 * Gives every oscillator a custom unison layout of evenly spaced positions at unit gain.
 */
#include "engine/runtime/TestParams.h"

namespace vxnode {

TestParams::TestParams() = default;
TestParams::~TestParams() = default;

void TestParams::seedVoiceDefaults() {
  for (OscBlock& o : osc) {
    for (int k = 0; k < kUnisonLayoutSize; ++k) {
      // Symmetric about zero: k = 0 gives -1, 7 gives -1/15, 15 gives 1.
      const float pos = static_cast<float>(2 * k - (kUnisonLayoutSize - 1)) /
                        static_cast<float>(kUnisonLayoutSize - 1);
      o.customPosA[k] = pos;
      o.customPosB[k] = pos;
      o.customGain[k] = 1.0f;
    }
  }
}

} // namespace vxnode
