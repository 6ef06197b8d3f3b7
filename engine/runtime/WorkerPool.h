#pragma once
// Process-wide render worker pool shared by every engine instance.

namespace vxpool {

// Maximum number of worker threads the pool will run.
inline constexpr int kMaxWorkers = 15;

// Registers one more engine; the first user starts the workers.
void acquire();
// Unregisters one engine; the last user stops and joins the workers.
void release();
// Sets the wanted worker count (clamped to 0..kMaxWorkers) and restarts the
// workers when the pool is in use.
void setWorkers(int count);
// The wanted worker count.
int wanted();
// The suggested worker count for this machine, and for a machine with the
// given number of hardware threads.
int autoWorkers();
int autoWorkers(int hardwareThreads);
// Number of engines currently registered (for tests and diagnostics).
int users();

} // namespace vxpool
