#pragma once
// Settings that exist for all three oscillators, found from the parameter names,
// with their three parameter indices side by side and the per-oscillator
// modulation destinations; used to copy one oscillator onto another.
#include <array>
#include <functional>
#include <vector>

#include "params/ParamTable.h"

namespace vxparams {

using Triple = std::array<int, 3>;

// Maps a parameter index to its modulation destination id, 0 when it is none.
using ParamToModDest = std::function<int(int paramIdx)>;

struct VxOscPrmMap {
  std::vector<Triple> prm;       // parameter indices of oscillators 1, 2, 3
  Triple sync{-1, -1, -1};       // per oscillator its "Sync→OSC1" parameter, -1 when none
  std::vector<Triple> dst;       // modulation destination ids of oscillators 1, 2, 3
  int mismatches = 0;            // triples whose destinations did not pair up (diagnostic)
};

inline constexpr int kNumOscModDst = 50;
extern const std::array<Triple, kNumOscModDst> kVxOscModDst;
inline constexpr const char* kArrow = "→";

// Clears map and fills it from the parameter names.
void vxBuildOscPrmMap_(VxOscPrmMap& map, const ParamTable& params, const ParamToModDest& toDest);
// The process-wide map, built on the first call from the asking instrument's names.
const VxOscPrmMap& vxOscPrmMap_(const ParamTable& params, const ParamToModDest& toDest);

// Copies oscillator `from`'s settings (0..2) onto oscillator `to` (snapped and
// clamped) and sets the target's sync parameter from the source's (0 when the
// source has none). Returns false and changes nothing for a bad pair.
bool copyOscParams(const VxOscPrmMap& map, const ParamTable& params, int from, int to);

// The destination of oscillator `to` that corresponds to destination `dest` of
// oscillator `from`, or 0 when dest is not a per-oscillator destination of `from`.
int remapOscModDest(const VxOscPrmMap& map, int dest, int from, int to);

}  // namespace vxparams
