/*
 * Keeps a per-thread audio flag that each scope sets and then restores, so scopes nest.
 */
#include "engine/core/FpuMode.h"

namespace vxnode {

namespace {
thread_local bool tAudioThread = false;
}

bool onAudioThread() { return tAudioThread; }

AudioThreadScope::AudioThreadScope() : wasAudio_(tAudioThread) { tAudioThread = true; }

AudioThreadScope::~AudioThreadScope() { tAudioThread = wasAudio_; }

} // namespace vxnode
