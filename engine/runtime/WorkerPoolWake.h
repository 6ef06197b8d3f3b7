#pragma once
// The block entry's calls to the render worker pool: early in the block it
// wakes the sleeping workers a block's voice cores will want while the audio
// thread still works through the stages before them, so they are awake when
// the cores are handed out; at the block's end it reports the block, so the
// pool learns whether the workers pay at a device's pace. Kept apart from WorkerPool.h so that the
// instrument's headers do not carry it.

namespace vxpool {

// Wakes the sleeping workers whose stripes a job of `tasks` tasks would
// fill; they look for work for a short while and then sleep again. Audio
// thread; at most one system call.
void wakeAhead(int tasks);

// The block's end: at a steady pace the pool measures the block and decides
// whether the next blocks' jobs use the workers or leave them asleep. Audio
// thread; no system call.
void blockDone();

} // namespace vxpool
