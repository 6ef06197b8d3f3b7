#pragma once
// Counters of the render worker pool since the process started, for the
// benchmarks and tests that show how a job's tasks were shared out and how
// long its caller waited for the workers. Kept apart from WorkerPool.h so
// that the instrument's headers do not carry them.

namespace vxpool {

struct Stats {
  // Jobs published to the workers (jobs run inline are not counted).
  unsigned long long jobs = 0;
  // Tasks of published jobs run by their caller, and by the workers.
  unsigned long long tasksOnCaller = 0;
  unsigned long long tasksOnWorkers = 0;
  // Nanoseconds callers spent waiting for workers after running their share.
  unsigned long long waitNs = 0;
  // Times a woken worker found itself on its caller's processor and moved.
  unsigned long long movesOffCaller = 0;
  // Nanoseconds the tasks took on their callers and on the workers.
  unsigned long long taskNsOnCaller = 0;
  unsigned long long taskNsOnWorkers = 0;
  // Nanoseconds from a job's publication to the start of each of its tasks
  // a worker ran: how late the workers arrive.
  unsigned long long startLagNsOnWorkers = 0;
  // Nanoseconds callers spent in published jobs, from publication to the
  // end of their wait.
  unsigned long long jobNs = 0;
  // Times a sleeping worker woke itself ahead of a block due at a steady
  // pace, and the nanoseconds those wake-ups came after the time asked.
  unsigned long long timedWakes = 0;
  unsigned long long timedWakeLateNs = 0;
  // Nanoseconds workers woken ahead of a paced block spent looking for its
  // job (what waking early costs), and the sleeps ahead of a block that
  // ended only after the block had entered.
  unsigned long long lookNs = 0;
  unsigned long long wakesAfterEntry = 0;
  // Now, the largest of the workers' learnt leads (how long before a paced
  // block is due a worker wakes; it uses a quarter of the period at most) and
  // of their looks after the time it was due (how long a worker woken ahead
  // waits for a late block before it sleeps again).
  unsigned long long leadNs = 0;
  unsigned long long lookWindowNs = 0;
  // Paced blocks after which the workers were left idle, since splitting
  // them would not have paid; and whether the workers take the jobs of the
  // block under way.
  unsigned long long idleBlocks = 0;
  bool engaged = true;
};

Stats stats();

} // namespace vxpool
