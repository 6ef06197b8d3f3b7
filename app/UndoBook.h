#pragma once
// The instrument's undo history and A/B compare: steps that hold every
// parameter and the aux blob, quick and gestured edits of one control merged
// into one step, the sampler's zones joined to the step in force, the
// oscillator content an undo position brings back, and the two compared
// parameter snapshots. UI thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "state/UndoRing.h"

class Corvalith;

namespace vxapp {

class UndoBook {
public:
  explicit UndoBook(Corvalith& plug) : plug_(plug) {}
  UndoBook(const UndoBook&) = delete;
  UndoBook& operator=(const UndoBook&) = delete;

  // While held, parameter changes and aux edits record no step (a loader
  // holds it around the parameters it moves, then records one step itself).
  bool held() const { return held_; }
  void setHeld(bool on) { held_ = on; }
  // Holds the history for a scope and gives back what was before.
  class Hold {
  public:
    explicit Hold(UndoBook& book) : book_(book), was_(book.held_) { book.held_ = true; }
    ~Hold() { book_.held_ = was_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Whether the history was held already when this hold began.
    bool wasHeld() const { return was_; }

  private:
    UndoBook& book_;
    bool was_;
  };

  // A new step of the state in force, with its label.
  void capture(const char* label);
  // The history again with the state now in force as its only entry.
  void reset(const char* label);
  // A step for an edit outside the parameters; with coalescing an edit
  // within the merge time of the previous one updates that step instead.
  void pushAux(bool coalesce);
  // The step of a user change of a parameter, joined to the previous one
  // when it continues the same control or gesture.
  void captureParam(int paramIdx, double nowMs, std::uint64_t gestureSerial);
  // An aux step taken elsewhere: the next aux edit within the merge time joins it.
  void markAuxEdit();
  // The next change starts a step of its own.
  void forgetMerge() { lastKey_ = -1; }
  // Moves the cursor and applies that entry; false when the position is
  // outside the ring or already current.
  bool moveTo(int position);
  const vxstate::UndoRing& ring() const { return ring_; }
  vxstate::UndoRing& ring() { return ring_; }
  // The preset name now in force becomes the name the steps hold: of the
  // only step (baselineOnly: a load's first step, once the load has named
  // the preset) or of every step (a save under a new name), so that moving
  // through the history never brings back a name the preset no longer has.
  void renameSteps(bool baselineOnly);
  // The current step takes the value now in force of one parameter.
  void amendParam(int paramIdx);
  // Idle tick: folds zone changes that loaders made into the current entry once they are done.
  void refreshZones();
  // The zone list a finished edit left is the one the current entry holds.
  void zonesTaken();
  // An oscillator copy: the step before remembers b's old content, the step
  // after its new one.
  void noteContentBefore(int osc, std::shared_ptr<const void> snap);
  void noteContentAfter(int osc, std::shared_ptr<const void> snap);

  // Sets every parameter to a stored value as a step applies it.
  void applyParamValues(const std::vector<double>& values);

  // A/B compare: store the current values into the slot in use, switch to
  // the other slot, copy A over B, blend between them.
  void abStore();
  void abSwitch();
  void abCopyAtoB();
  void abMorph(double position);
  vxstate::ABSnapshots& ab() { return ab_; }
  // Called as each step is filled, before anything is read (a test sees
  // what runs while a capture is built).
  void watchFills(std::function<void()> watcher) { fillWatch_ = std::move(watcher); }


private:
  static constexpr double kMergeMs = 500.0;
  // Merge key of the latest capture: a parameter index, kAuxKey for an edit
  // outside the parameters, -1 for none.
  static constexpr int kAuxKey = -2;

  // Per oscillator: the content snapshot undo applied last and the
  // oscillator's table and sample counters right after, so a move applies a
  // snapshot again only when it or the oscillator changed since.
  struct AppliedContent {
    std::shared_ptr<const void> snap;
    int tables = 0, samples = 0;
  };
  AppliedContent mark(int osc, std::shared_ptr<const void> snap) const;
  void applyContent();
  void fill(vxstate::UndoState& entry) const;
  void captureZones(vxstate::UndoState& entry) const;
  void restore(const vxstate::UndoState& state);

  Corvalith& plug_;
  bool held_ = false;
  int lastKey_ = -1;
  double lastTimeMs_ = 0.0;
  std::uint64_t lastGesture_ = 0;
  vxstate::UndoRing ring_;
  // The sampler's zone-list generation when the current entry's zone copy was last refreshed.
  std::int32_t zonesGeneration_ = 0;
  vxstate::ABSnapshots ab_;
  std::array<AppliedContent, 3> applied_;
  std::function<void()> fillWatch_;
};

} // namespace vxapp
