#include "params/ParamSet.h"

#include <iterator>
#include <string_view>

#include "params/Display.h"
#include "params/Labels.h"
#include "params/Parse.h"

namespace vxparams {

namespace {

// Retired parameters are recognised by this name prefix (case-sensitive).
constexpr std::string_view kRetiredPrefix = "Reserved";

// Onset delay and attack of each effect with onsets, then the arpeggiator start delays.
constexpr int kOnsetTimeOffsets[] = {0, 1};
constexpr int kArpStartDelayIdx[] = {1415, 1416};

}  // namespace

const int kTimeParamIdx[] = {
    3,    4,    6,                          // amplifier envelope attack, decay, release
    26,                                     // filter envelope decay
    32,                                     // glide
    73,   74,                               // Env1 delay, hold
    76,   77,   78,   79,   81,             // Env2 delay, attack, hold, decay, release
    83,   84,   85,   86,   88,             // Env3 likewise
    180,  181,                              // compressor attack, release
    186,  188,  229,  265,                  // reverb pre-delay, delay time, grain size, delay time R
};
const int kNumTimeParams = static_cast<int>(std::size(kTimeParamIdx));

const int kEnv46Time[kNumEnv46Time] = {
    516, 517, 518, 519, 521,  // Env4 delay, attack, hold, decay, release
    533, 534, 535, 536, 538,  // Env5
    550, 551, 552, 553, 555,  // Env6
};

const int kPercentParamIdx[6] = {520, 537, 554, 522, 539, 556};

namespace {

void attachTime(ParamTable& params, int idx) {
  if (iplug::IParam* p = params.get(idx)) {
    p->SetDisplayFunc(vxdisplay::time);
    p->SetLabel("");
  }
}

}  // namespace

void attachTimeDisplays(ParamTable& params) {
  for (int idx : kTimeParamIdx) attachTime(params, idx);
  for (int idx : kEnv46Time) attachTime(params, idx);
  for (const OnsetFx& fx : kOnsetFx)
    for (int off : kOnsetTimeOffsets) attachTime(params, fx.firstIndex + off);
  for (int idx : kArpStartDelayIdx) attachTime(params, idx);
}

void attachTextEntry(ParamTable& params) {
  for (int i = 0; i < params.size(); ++i) params[i].SetTextEntryFunc(&vxparse::parseParamText);
}

void attachPercentParams(ParamTable& params) {
  for (int idx : kPercentParamIdx) {
    if (iplug::IParam* p = params.get(idx)) {
      p->SetDisplayFunc(&vxdisplay::percent);
      p->SetLabel("");
      p->SetTextEntryFunc(&vxparse::percentFirst);
    }
  }
}

void markRetired(ParamTable& params) {
  for (int i = 0; i < params.size(); ++i) {
    iplug::IParam& p = params[i];
    if (std::string_view(p.GetName()).starts_with(kRetiredPrefix))
      p.AddFlags(iplug::IParam::kFlagCannotAutomate | iplug::IParam::kFlagRetired);
  }
}

void finishDeclarations(ParamTable& params) {
  attachTimeDisplays(params);
  attachTextEntry(params);
  attachPercentParams(params);  // overrides the shared parser for its six parameters
  markRetired(params);          // sees the final names
}

}  // namespace vxparams
