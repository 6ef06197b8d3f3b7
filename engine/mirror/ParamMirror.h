#pragma once
// Per-sub-block mirroring of parameter values into the engine's parameter
// block. Only the fields the engine reads so far are mirrored.
#include "engine/runtime/TestParams.h"

namespace vxnode {

class FrontHost;

// The four mirroring passes, in the order the sub-block runs them.
void mirrorOscParams(const FrontHost& host, TestParams& params, int n);
void mirrorLfoEnvParams(const FrontHost& host, TestParams& params, int n);
void mirrorSamplerMiscParams(const FrontHost& host, TestParams& params, int n);
void mirrorFxParams(const FrontHost& host, TestParams& params, int n);

} // namespace vxnode
