#include "params/ParamSet.h"

namespace vxparams {

// Placeholder until the parameter rows are written: every record stays undeclared.
void declareAll(ParamTable&) {}

}  // namespace vxparams
