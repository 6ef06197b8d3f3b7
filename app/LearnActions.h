#pragma once
// What learned controllers do beyond setting a parameter: the arpeggiators'
// transport, record, pattern and song actions, run on the UI thread with the
// arpeggiators' gate held, each leaving the undo step it calls for; and the
// learn map kept in step with the stored one other instances write too.
#include <atomic>
#include <cstdint>
#include <string>

class Corvalith;

namespace vxapp {

// The learn map text of 128 targets and toggle modes: "cc:target" with ":t"
// for a toggle, ascending, ";" between entries; empty for an empty map.
std::string writeLearnMap(const std::int32_t* targets, const std::uint8_t* modes);

class LearnActions {
public:
  explicit LearnActions(Corvalith& plug) : plug_(plug) {}
  LearnActions(const LearnActions&) = delete;
  LearnActions& operator=(const LearnActions&) = delete;

  // Idle tick: runs every action the audio thread's MIDI handling queued.
  void drain();
  // Idle tick: saves the learn map when a binding changed and takes
  // bindings made by other instances from the stored map every so often.
  void syncMap();
  // One action code (the arpeggiator action range; others are ignored).
  // asEdit: the editor's own press, whose Stop switches Play off as the
  // user's edit (an undo step after the take's) rather than as a controller.
  void run(int code, bool asEdit = false);
  // Actions run so far.
  int actionsRun() const { return actionsRun_.load(std::memory_order_relaxed); }

private:
  // Which undo step an action leaves: a take that edited steps, a pattern or song choice.
  enum class Undo { None, Take, Aux };
  // The action itself, with the arpeggiators' gate held. A Stop whose Play
  // switch is left to the caller sets stopLater instead.
  Undo runHeld(int code, bool* stopLater);
  // Play off (as an edit, or published as a controller's), then the restart
  // request: the arpeggiator never restarts while Play is still on.
  void stopPlay(int arp, bool asEdit);
  // Arpeggiator recording: a new record state (0 idle, 1 live, 2 step);
  // true when it ends a take that edited steps.
  bool setRecordState(int arp, int state);
  bool finishRecording(int arp);

  Corvalith& plug_;
  int syncTicks_ = 0;
  std::string seenText_;
  std::atomic<int> actionsRun_{0};
};

} // namespace vxapp
