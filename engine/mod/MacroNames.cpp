/*
 * Guards the names with a mutex and raises the counter only after the new name is stored, so a
 * changed version never announces a missing name.
 */
#include "engine/mod/MacroNames.h"

namespace vxnode {

void MacroNames::set(int macro, std::string_view name) {
  if (macro < 0 || macro >= kMacros) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    names_[static_cast<std::size_t>(macro)].assign(name);
  }
  version_.fetch_add(1, std::memory_order_acq_rel);
}

std::string MacroNames::get(int macro) const {
  if (macro < 0 || macro >= kMacros) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  return names_[static_cast<std::size_t>(macro)];
}

} // namespace vxnode
