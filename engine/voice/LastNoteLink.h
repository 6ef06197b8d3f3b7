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

} // namespace vxnode
