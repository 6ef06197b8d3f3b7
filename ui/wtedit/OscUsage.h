#pragma once
// Which oscillators reach the output and in which role (frequency modulator,
// ring-modulated partner, hard-sync master), from their switches, levels,
// cross-modulation amounts and live modulation. Read-only, UI thread.
#include <string>

namespace iplug::igraphics {
class IControl;
}

namespace vxoscuse {

struct Usage {
  bool on[3] = {true, true, true};
  bool audible[3] = {true, true, true};
  bool used[3] = {true, true, true};
  int fmTo[3] = {0, 0, 0};   // bit j: modulates the frequency of oscillator j
  int rmWith[3] = {0, 0, 0}; // bit j: ring-modulated with oscillator j
  bool sync = false;         // oscillator 1 is the hard-sync master of a used oscillator
  bool operator==(const Usage&) const = default;
};

// Evaluated through the control's delegate and its engine's live modulation.
Usage compute(const iplug::igraphics::IControl* control);

// What compute reads of the parameters, so that a caller polling every
// frame reads them again only after a value changed; the live modulation
// depths are read on each compute.
struct ParamReads {
  enum Held { kNoDelegate, kNoParams, kHeld };
  Held held = kNoDelegate;
  bool on[3] = {};
  bool level[3] = {};
  bool rm[3][3] = {};
  bool fm[3][3] = {};
  bool sync2 = false, sync3 = false;
};
ParamReads readParams(const iplug::igraphics::IControl* control);
Usage compute(const iplug::igraphics::IControl* control, const ParamReads& reads);
// "FM>23  RMx3  SYNC" style text of one oscillator (0..2); empty when it has no role.
std::string badge(const Usage& u, int osc);
// A small integer that changes whenever any field of the record does.
int key(const Usage& u);

// A parameter counts as active when its value is above 1e-9 or live
// modulation of its destination has depth.
bool paramActive(const iplug::igraphics::IControl* control, int paramIdx);

} // namespace vxoscuse
