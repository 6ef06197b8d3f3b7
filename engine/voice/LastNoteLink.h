#pragma once
// The lane that Legato envelopes of a new note follow, across the cores of
// one pool. The pool owns the record; the voices hand it to their core at a
// note start and keep it current, so no core points back into the engine.
#include <cstdint>

namespace vxnode {

class PolyVoiceCore;

struct LastNoteLink {
  PolyVoiceCore* core = nullptr;
  std::int32_t lane = -1;
};

// The last ordinary note, which the next note's glide starts from: written by
// the voices at a note start and while its glide moves, owned by the engine
// beside the parameter block the voices only read.
struct LastNoteRecord {
  float lastNoteHz = 0.0f;
  float lastNoteHzCopy = 0.0f;
  float glideSourceHz = 0.0f;
  float glideSourceOctaveCents = 0.0f;
  float lastNoteSoundingHz = 0.0f;
  std::int32_t lastNoteVoice = -1;
  // The frequencies the filter cascades track: the last note's at its start,
  // and where it sounds now (its glide and octave shift), 0 for none.
  float noteStartHz = 0.0f;
  float trackedHz = 0.0f;
  // The key the last note plays as it glides, without the octave shift
  // (which the editor's key tracking applies to its centre), 0 for none.
  float keyHz = 0.0f;
};

} // namespace vxnode
