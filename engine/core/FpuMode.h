#pragma once
// The two floating-point mode guards of engine code, both built on the one
// mode of framework/plugin/ScopedFlushToZero.h: AudioThreadScope for every
// audio-thread entry (block, MIDI message, reset), which also marks the
// thread as the audio thread, and EditorFpuScope for the editor thread's
// calls into engine code (parameter dispatch, idle work).
#include <cstdint>

#include "framework/plugin/ScopedFlushToZero.h"

namespace vxnode {

using iplug::engineFpuWord;
using iplug::kFpuEngineBits;
using iplug::kFpuKeepMask;
using iplug::setEngineFpuMode;

// True while the current thread runs an audio-thread entry of an engine.
bool onAudioThread();

// Sets the engine's floating-point mode, marks the thread as the audio
// thread, and restores both on every exit, also when a stage throws.
class AudioThreadScope {
public:
  AudioThreadScope();
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

private:
  iplug::ScopedFlushToZero mode_;
  bool wasAudio_;
};

// The editor thread's guard: the engine's mode, restored on exit.
using EditorFpuScope = iplug::ScopedFlushToZero;

} // namespace vxnode
