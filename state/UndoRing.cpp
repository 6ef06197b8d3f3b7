#include "state/UndoRing.h"

namespace vxstate {

void UndoRing::push(UndoState entry) {
  // Entries after the cursor (undone steps) are dropped by the new one, and
  // the content they hold goes with them.
  for (int p = cursor_ + 1; p < count_; ++p) entries_[static_cast<std::size_t>((start_ + p) % kEntries)].oscContent = {};
  count_ = cursor_ + 1;
  if (count_ == kEntries) {
    start_ = (start_ + 1) % kEntries;
    --count_;
  }
  entries_[static_cast<std::size_t>((start_ + count_) % kEntries)] = std::move(entry);
  ++count_;
  cursor_ = count_ - 1;
}

UndoState* UndoRing::current() {
  if (cursor_ < 0 || cursor_ >= count_) return nullptr;
  return &entries_[static_cast<std::size_t>((start_ + cursor_) % kEntries)];
}

const UndoState* UndoRing::at(int position) const {
  if (position < 0 || position >= count_) return nullptr;
  return &entries_[static_cast<std::size_t>((start_ + position) % kEntries)];
}

bool UndoRing::setCursor(int position) {
  if (position < 0 || position >= count_) return false;
  cursor_ = position;
  return true;
}

void UndoRing::clear() {
  for (UndoState& e : entries_) e.oscContent = {};
  start_ = 0;
  cursor_ = -1;
  count_ = 0;
}

} // namespace vxstate
