#pragma once
// The state-variable filter's base-rate coefficients alone, for a filter that
// runs neither its drive nor its oversampled path: a moving cutoff then costs
// one tangent instead of two. Its twice-rate set is left as it stands, so a
// caller refreshes fully before the filter may drive or oversample.
#include "engine/filters/MonoFilters.h"

namespace vxnode {

// k, g, a1, a2 and a3 as refreshCoefs makes them; clears the dirty mark.
void refreshSvfBaseCoefs(SvfZdf& f);

} // namespace vxnode
