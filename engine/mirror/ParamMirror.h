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
class DspCoreRuntime;
// The effect parameter block and the master output settings.
void mirrorFxParams(const FrontHost& host, DspCoreRuntime& dsp, int n);

// The polyphony: "Max Voices" within the cap of the engine quality. Applied
// when it differs from the last request and the engine mutex is free;
// requested keeps the last applied value.
void mirrorPolyphony(const FrontHost& host, DspCoreRuntime& dsp, int& requested);

} // namespace vxnode
