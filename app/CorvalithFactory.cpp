#include <mutex>

#include "app/Corvalith.h"

namespace iplug {

IPlugAPP* MakePlug(const InstanceInfo& info) {
  // One creation at a time: the constructor touches process-wide state
  // (random seed, crash marker, worker pool).
  static std::mutex creationLock;
  std::lock_guard<std::mutex> lock(creationLock);
  return new Corvalith(info);
}

} // namespace iplug
