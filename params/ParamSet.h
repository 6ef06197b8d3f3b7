#pragma once
// Declaration of the whole parameter set, run once while the instrument is built.
#include "params/ParamTable.h"

namespace vxparams {

// Declares every parameter 0..kNumParams-1 (rows grouped by feature) and attaches
// the display callbacks that belong right after their declarations.
void declareAll(ParamTable& params);

// The steps after the last declaration, in this order: the time display on the
// time parameters (label cleared), the shared text parser on every parameter, the
// percent display and entry on the six envelope sustain and mix parameters, and the
// retired marks on every parameter whose name begins with "Reserved".
void finishDeclarations(ParamTable& params);

// The single steps of finishDeclarations, for callers that interleave other work.
void attachTimeDisplays(ParamTable& params);
void attachTextEntry(ParamTable& params);
void attachPercentParams(ParamTable& params);
void markRetired(ParamTable& params);

// Indices of the parameters that show times: kTimeParamIdx, the time parameters of
// envelopes 4-6 (kEnv46Time), and the onset delays and attacks of kOnsetFx and the
// two arpeggiator start delays, which come from their own tables.
extern const int kTimeParamIdx[];
extern const int kNumTimeParams;
inline constexpr int kNumEnv46Time = 15;
extern const int kEnv46Time[kNumEnv46Time];
// Indices of the six percent parameters (envelope 4-6 sustain and mix).
extern const int kPercentParamIdx[6];

}  // namespace vxparams
