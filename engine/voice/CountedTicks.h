#pragma once
// The voice core whose envelope ticks this thread counts rather than steps
// one by one: a core renders a block on one thread from its start to its
// end, and only the silent block it was planned in may use the count.
namespace vxnode {
class PolyVoiceCore;
inline thread_local const PolyVoiceCore* tCountedCore = nullptr;
} // namespace vxnode
