/*
 * Supplies the default note-to-frequency conversion: equal temperament shifted by whole octaves
 * and capped for the sample rate.
 */
#include "engine/mirror/FrontHost.h"

#include <algorithm>
#include <cmath>

#include "engine/core/EngineParamIds.h"
#include "engine/core/NoteHz.h"

namespace vxnode {

double FrontHost::noteToFreq(int note) const {
  constexpr double kInvalidHz = 20.0;
  constexpr double kMaxNoteHz = 20000.0;
  constexpr double kNyquistShare = 0.49;
  const double f = equalTemperedHz(note) * std::exp2(static_cast<int>(paramValue(pid::kOctave)));
  if (!(std::isfinite(f) && f > 0.0)) return kInvalidHz;
  // At 32000 Hz the cap is 15680 Hz; at 48000 Hz it is 20000 Hz.
  return std::min(f, std::min(kNyquistShare * sampleRate(), kMaxNoteHz));
}

} // namespace vxnode
