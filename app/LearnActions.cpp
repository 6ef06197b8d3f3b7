/*
 * Runs learned arpeggiator actions and keeps the controller bindings in step with the stored map.
 * An action code goes through run(), which holds the arpeggiators' gate while runHeld() edits the
 * pattern bank and transport words, and releases it before an undo step is taken. Recording counts
 * its step edits in a shared word, and the count taken when recording ends decides whether the
 * take leaves an undo step. syncMap() saves local changes first and only then looks for those of
 * another instance.
 */
#include "app/LearnActions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"

namespace vxapp {

void LearnActions::drain() {
  // The engine front's ring refuses pushes when full, so every action read
  // here was written once and is run once.
  int code = 0;
  // The bound comes first in the test, so no action is popped and then dropped when it is reached.
  // It also ends the loop if new actions keep arriving during the drain.
  for (int n = 0; n < vxnode::EngineFront::kPushRingSize && plug_.front_.popLearnedAction(code); ++n) run(code);
}

void LearnActions::syncMap() {
  constexpr int kSyncTicks = 30;
  // The tables are made only on the ticks that need them: a quiet tick
  // touches no more than the flag and its own count.
  if (plug_.front_.takeLearnMapChanged()) {
    std::array<std::int32_t, Corvalith::kNumLearnCCs> targets{};
    std::array<std::uint8_t, Corvalith::kNumLearnCCs> modes{};
    std::array<bool, Corvalith::kNumLearnCCs> changed{};
    for (int cc = 0; cc < Corvalith::kNumLearnCCs; ++cc) changed[static_cast<std::size_t>(cc)] = plug_.front_.takeLearnChanged(cc);
    // Read and written back in one step under the store's lock: entries
    // other instances saved stay unless this instance changed the same
    // controller.
    vxprefs::mergeMidiLearnMap([&](const std::string& stored) {
      Corvalith::parseLearnMap_(stored, targets.data(), modes.data());
      for (int cc = 0; cc < Corvalith::kNumLearnCCs; ++cc) {
        if (!changed[static_cast<std::size_t>(cc)]) continue;
        targets[static_cast<std::size_t>(cc)] = plug_.learnTarget[static_cast<std::size_t>(cc)].load();
        modes[static_cast<std::size_t>(cc)] = plug_.learnToggle[static_cast<std::size_t>(cc)].load() ? 1 : 0;
      }
      // Remembering the text just written keeps the poll below from taking this save for another
      // instance's.
      seenText_ = vxapp::writeLearnMap(targets.data(), modes.data());
      return seenText_;
    });
  }
  if (++syncTicks_ < kSyncTicks) return;
  syncTicks_ = 0;
  const std::string stored = vxprefs::midiLearnMapFromDisk();
  if (stored == seenText_) return;
  seenText_ = stored;
  std::array<std::int32_t, Corvalith::kNumLearnCCs> targets{};
  std::array<std::uint8_t, Corvalith::kNumLearnCCs> modes{};
  Corvalith::parseLearnMap_(stored, targets.data(), modes.data());
  for (int cc = 0; cc < Corvalith::kNumLearnCCs; ++cc) {
    // A change made here but not yet saved wins over the stored entry; a later save writes it.
    if (plug_.front_.learnChangedPending(cc)) continue;
    plug_.learnTarget[static_cast<std::size_t>(cc)].store(targets[static_cast<std::size_t>(cc)]);
    plug_.learnToggle[static_cast<std::size_t>(cc)].store(modes[static_cast<std::size_t>(cc)] != 0);
  }
}

namespace {

using Bank = vxnode::TestParams::ArpBankState;
constexpr int kArpPlay = 1507;
constexpr int kActionsPerArp = 64;
constexpr int kRecIdle = 0, kRecLive = 1, kRecStep = 2;
enum : int { kActStop = 0, kActPause = 1, kActRewind = 2, kActRecord = 3, kActLiveStep = 4, kActRest = 5,
             kActPattern1 = 16, kActPattern16 = 31, kActSong1 = 32, kActSong8 = 39 };

std::int32_t& Xport(Bank& b, int word) { return b.xport[word]; }
int ArpOf(int code) { return code >= Corvalith::kArpActionFirst + kActionsPerArp ? 1 : 0; }

} // namespace

// Reading and zeroing the count in one exchange means a step edit counted at the same moment falls
// into this take or is left for the next, never lost.
bool LearnActions::finishRecording(int arp) {
  Bank& b = plug_.dsp_.params().arpBank[arp];
  return std::atomic_ref<std::int32_t>(Xport(b, vxnode::TestParams::kRecCount)).exchange(0) > 0;
}

// Only a change to idle ends a take. Going from live to step recording keeps the edit count, so
// edits from both parts end in one undo step, and the position starts again at step 0. Live
// recording with Play off clears the pause and switches Play on.
bool LearnActions::setRecordState(int arp, int state) {
  Bank& b = plug_.dsp_.params().arpBank[arp];
  std::int32_t& mode = Xport(b, vxnode::TestParams::kRecMode);
  const int was = mode;
  if (state == kRecStep && was != kRecStep) {
    Xport(b, vxnode::TestParams::kRecPos) = 0;
    mode = kRecStep;
    return false;
  }
  mode = state;
  const int play = kArpPlay + arp;
  if (state == kRecLive && plug_.GetParam(play)->GetNormalized() < 0.5) {
    std::atomic_ref<std::int32_t>(Xport(b, vxnode::TestParams::kXportPaused)).store(0);
    plug_.publishNormalized_(play, 1.0);
  }
  return state == kRecIdle && was != kRecIdle && finishRecording(arp);
}

void LearnActions::stopPlay(int arp, bool asEdit) {
  const int play = kArpPlay + arp;
  if (plug_.GetParam(play)->GetNormalized() > 0.5) {
    if (asEdit) {
      plug_.SendParamFromUIGestured(play, 0.0);
      plug_.SendParameterValueFromDelegate(play, 0.0, true);
    } else {
      plug_.publishNormalized_(play, 0.0);
    }
  }
  // Set even when Play was already off; fetch_or leaves the other request bits alone.
  std::atomic_ref<std::int32_t>(Xport(plug_.dsp_.params().arpBank[arp], vxnode::TestParams::kXportReq)).fetch_or(1);
}

void LearnActions::run(int code, bool asEdit) {
  if (code < Corvalith::kArpActionFirst || code > Corvalith::kArpActionLast) return;
  // The action edits what the running arpeggiators read: it holds their
  // gate, and the undo step it leaves is taken after.
  Undo undo = Undo::None;
  bool stopLater = false;
  {
    const vxnode::ArpGateLock arps(plug_.dsp_.params().arpGate);
    undo = runHeld(code, asEdit ? &stopLater : nullptr);
  }
  if (undo == Undo::Aux) plug_.pushAuxUndo(true);
  if (undo == Undo::Take && !plug_.undo_.held()) {
    // A take that changed steps is one undo step, merged like other editor edits.
    plug_.captureUndoState("Matrix / Editor");
    plug_.undo_.markAuxEdit();
  }
  // Comes last, with the gate released and the take's undo step already captured, so that
  // switching Play off is an edit after the take and not part of it.
  if (stopLater) stopPlay(ArpOf(code), true);
}

LearnActions::Undo LearnActions::runHeld(int code, bool* stopLater) {
  Undo undo = Undo::None;
  const auto took = [&undo](bool edited) {
    if (edited) undo = Undo::Take;
  };
  const int arp = ArpOf(code);
  // The code's place among its arpeggiator's 64: kArpActionFirst + 69 is arpeggiator 1 with a = 5,
  // a rest.
  const int a = code - Corvalith::kArpActionFirst - kActionsPerArp * arp;
  Bank& b = plug_.dsp_.params().arpBank[arp];
  std::atomic_ref<std::int32_t> paused(Xport(b, vxnode::TestParams::kXportPaused));
  std::atomic_ref<std::int32_t> request(Xport(b, vxnode::TestParams::kXportReq));
  std::int32_t& mode = Xport(b, vxnode::TestParams::kRecMode);
  std::int32_t& stepSel = Xport(b, vxnode::TestParams::kRecStepSel);
  std::int32_t& recPos = Xport(b, vxnode::TestParams::kRecPos);
  switch (a) {
  case kActStop:
    if (mode != kRecIdle) {
      mode = kRecIdle;
      took(finishRecording(arp));
    }
    paused.store(0);
    // The editor's Stop only notes here that Play must go off, because that edit has to wait until
    // the gate is released.
    if (stopLater) *stopLater = true;
    else stopPlay(arp, false);
    break;
  case kActPause: paused.store(paused.load() != 0 ? 0 : 1); break;
  case kActRewind:
    request.fetch_or(1);
    recPos = 0;
    break;
  case kActRecord:
    took(setRecordState(arp, mode != kRecIdle ? kRecIdle : (stepSel == 1 ? kRecStep : kRecLive)));
    break;
  case kActLiveStep:
    stepSel = stepSel == 1 ? 0 : 1;
    if (mode != kRecIdle) took(setRecordState(arp, stepSel == 1 ? kRecStep : kRecLive));
    break;
  case kActRest:
    if (mode == kRecStep) {
      const vxnode::TestParams::ArpLaneRefs lanes = plug_.dsp_.params().arpLanesAt(arp, std::clamp(b.selPattern, 0, 15));
      const int len = std::clamp(*lanes.length, 1, vxnode::TestParams::kArpSteps);
      // With a length of 8 and a position left at 12, step 7 is cleared and the position goes to
      // 0.
      const int at = std::clamp(static_cast<int>(recPos), 0, len - 1);
      lanes.on[at] = 0;
      // From the step it cleared, as a recorded key goes on: a position left
      // past the end of a shortened pattern wraps to the first step.
      recPos = (at + 1) % len;
      // A rest counts as an edit, so a take of rests alone still leaves an undo step.
      std::atomic_ref<std::int32_t>(Xport(b, vxnode::TestParams::kRecCount)).fetch_add(1);
    }
    break;
  default:
    if (a >= kActPattern1 && a <= kActPattern16) {
      const int n = a - kActPattern1;
      const int sel = std::clamp(static_cast<int>(b.selPattern), 0, 15), chained = b.chainLen;
      int in = -1;
      for (int i = 0; i < std::min(chained, 16) && in < 0; ++i)
        if (b.chain[i] == n) in = i;
      // Choosing the selected pattern again changes nothing, unless it lies outside a running
      // chain, which the choice then ends.
      if (n == sel && (chained <= 0 || in >= 0)) break;
      // A pattern outside the running chain ends the chain.
      if (chained > 0 && in < 0) b.chainLen = 0;
      b.selPattern = n;
      if (b.solo != -1) b.solo = n;
      undo = Undo::Aux;
    } else if (a >= kActSong1 && a <= kActSong8) {
      const int n = a - kActSong1;
      const int sel = b.selSong >= 0 && b.selSong <= 7 ? b.selSong : -1;
      // Pressing the selected song again deselects it: with selSong at 2, action 34 gives n = 2
      // and selSong becomes -1.
      b.selSong = sel == n ? -1 : n;
      undo = Undo::Aux;
    } else {
      // Codes in the range that have no action, such as a = 6, are not counted as run.
      return undo;
    }
    break;
  }
  actionsRun_.fetch_add(1, std::memory_order_relaxed);
  return undo;
}

} // namespace vxapp
