#pragma once
// The held plan while table positions glide: the reads follow the frame
// positions sample by sample, exactly as the plain lane render forms them.
#include "engine/osc/CoreOscState.h"

namespace vxnode {

// Whether the held plan may keep an oscillator's positions gliding on the
// active lanes: an audible oscillator whose positions cannot jump by the
// table-change fade's distance before they settle, or a silent one whose
// positions stand still.
bool heldPositionsMayGlide(const CoreOscState& st, int osc, unsigned activeBits, bool audible);
// Brings the held reads of an audible oscillator to this sample's positions
// (after the glide step of the sample).
void followHeldPositions(CoreOscState& st, int osc);

} // namespace vxnode
