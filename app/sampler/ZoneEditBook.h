#pragma once
// What the desk keeps for the editor's zone edits: edits the engine's queue
// had no room for, the undo step that waits for queued edits to land, and a
// zone delete that waits for the sampler to be free.
#include <cstdint>
#include <vector>

#include "engine/sampler/ZoneEdits.h"

namespace vxapp {

struct ZoneEditBook {
  // Edits offered while the engine's queue was full, the newest per zone and kind.
  std::vector<vxnode::ZoneEdit> backlog;
  // An undo step asked for by a finished gesture, recorded once its edits are in.
  bool undoPending = false;
  bool undoCoalesce = true;
  // A delete waiting for the sampler: the zone, its generation and the idle ticks left.
  int deleteZone = -1;
  std::int32_t deleteGeneration = 0;
  int deleteTicksLeft = 0;
  // A delete finished (the page drops its selection).
  bool deleted = false;
  // The zone matrix's key window.
  float viewFirstKey = 12.0f, viewSpan = 96.0f;
};

} // namespace vxapp
