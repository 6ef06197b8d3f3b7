#pragma once
// Biquad sections in series on the two channels of a block: every sample
// passes through all the sections before the next one starts, so the
// sections' recursions overlap instead of each waiting for its own previous
// sample. The output is what Biquad::processPair on each pair in turn gives,
// to the bit.
#include "engine/core/Biquad.h"

namespace vxnode {

// left[k] filters the left channel and right[k] the right, k = 0 first.
void runStereoCascade(Biquad* const* left, Biquad* const* right, int count, float* l, float* r, int n);

} // namespace vxnode
