#pragma once
// The block entry's early call to the render worker pool: it wakes the
// sleeping workers a block's voice cores will want while the audio thread
// still works through the stages before them, so they are awake when the
// cores are handed out. Kept apart from WorkerPool.h so that the
// instrument's headers do not carry it.

namespace vxpool {

// Wakes the sleeping workers whose stripes a job of `tasks` tasks would
// fill; they look for work for a short while and then sleep again. Audio
// thread; at most one system call.
void wakeAhead(int tasks);

} // namespace vxpool
