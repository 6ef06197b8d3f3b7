#pragma once
// The instrument's undo history: a ring of 64 entries, each the values of
// every parameter, the non-parameter state as an undo aux blob, a label and
// the preset name, with a cursor on the current entry. Capturing past the
// cursor drops the redo steps; capturing into a full ring drops the oldest.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vxstate {

struct UndoState {
  std::vector<double> params;
  bool hasParams = false;
  std::string label;
  std::vector<std::uint8_t> aux;  // the undo aux blob: the state outside the parameters
  std::string presetName;
  // Oscillator content taken by an oscillator copy, shared with whoever else
  // holds it; its type is the instrument's own.
  std::array<std::shared_ptr<const void>, 3> oscContent;
  // A copy of the sampler's zone list, none when a loader was changing it;
  // its type is the instrument's own.
  std::shared_ptr<const void> zones;
};

class UndoRing {
public:
  static constexpr int kEntries = 64;

  // Adds an entry after the cursor, dropping any entries after it and the
  // oldest one when the ring is full.
  void push(UndoState entry);
  // The entry at the cursor; null when the ring is empty.
  UndoState* current();
  const UndoState* current() const { return const_cast<UndoRing*>(this)->current(); }
  // The entry at a position (0 = oldest kept), null outside the ring.
  const UndoState* at(int position) const;
  UndoState* at(int position) { return const_cast<UndoState*>(std::as_const(*this).at(position)); }
  // Moves the cursor to a position inside the ring; false (unchanged) outside.
  bool setCursor(int position);
  int count() const { return count_; }
  int cursor() const { return cursor_; }
  void clear();

private:
  std::array<UndoState, kEntries> entries_{};
  int start_ = 0;
  int cursor_ = -1;
  int count_ = 0;
};

// The two A/B compare snapshots: plain values of every parameter, a valid
// flag each and the slot in use (0 = A, 1 = B).
struct ABSnapshots {
  std::array<std::vector<double>, 2> values;
  std::array<bool, 2> valid{false, false};
  int active = 0;
};

} // namespace vxstate
