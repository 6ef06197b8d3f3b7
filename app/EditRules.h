#pragma once
// The parameters that follow from a user's own change in the editor: an
// effect's "Master->" switch and its per-source switches exclude each other,
// a sampler section switches the sampler on, the X-morph brings its two
// routes, a sub pitch clears its octave, and an input mode chosen with the
// input turned all the way down raises the input level. The values that
// follow join the undo step of the user's change. UI thread.
#include <cstdint>

#include "framework/plugin/IPlugConstants.h"

class Corvalith;

namespace vxapp {

class EditRules {
public:
  // The user's own picks of "Audio In Mode": how many, and the last one. The
  // editor tells them from modes a preset, undo or the host brings.
  struct AudioInModeEdit {
    std::uint32_t count = 0;
    int mode = 0;
    // Restored states: each brings its mode to the panel as new, even the
    // mode it already shows.
    std::uint32_t restores = 0;
  };

  explicit EditRules(Corvalith& plug) : plug_(plug) {}
  EditRules(const EditRules&) = delete;
  EditRules& operator=(const EditRules&) = delete;

  // A parameter changed from the given source; only the user's changes
  // (the editor) record an undo step and bring the values that follow.
  void changed(int paramIdx, iplug::EParamSource source);
  AudioInModeEdit audioInModeEdit() const { return audioInModeEdit_; }
  void stateRestored() { ++audioInModeEdit_.restores; }
  // How many times the editor has been told about "Waveform", whatever the
  // source and whether or not the value moved (a preset load or a restack
  // tells it again): the draw-a-wave pop-up closes on each.
  std::uint64_t waveformNotices() const { return waveformNotices_; }

private:
  void derivedRules(int paramIdx);
  // Sets a value that follows, and puts it into the user's undo step.
  void setDerivedHeld(int paramIdx, double value);

  Corvalith& plug_;
  AudioInModeEdit audioInModeEdit_;
  int audioInModePrev_ = 0;
  bool fxBindGuard_ = false;
  std::uint64_t waveformNotices_ = 0;
};

} // namespace vxapp
