/*
 * Plays one short note after a preset has loaded: request() arms it, and repeated service() calls
 * send note-on once loading has stayed over for the settle time, then note-off after the hold.
 */
#include "app/PresetPreview.h"

#include <algorithm>
#include <cstdint>

#include "framework/plugin/MidiStatus.h"

namespace vxapp {

namespace {
} // namespace

void PresetPreview::release_() {
  if (!sounding_) return;
  send_(iplug::IMidiMsg(0, vxmidi::kNoteOffStatus, static_cast<std::uint8_t>(note_), 0));
  sounding_ = false;
  ++released_;
}

void PresetPreview::request(int note, int holdMs) {
  if (armed_ || sounding_) ++superseded_;
  ++requests_;
  // Must run before note_ changes, or the note-off would name the new key and leave the old one
  // sounding.
  release_();
  armed_ = true;
  settling_ = false;
  note_ = std::clamp(note, 0, 127);
  holdMs_ = std::clamp(holdMs, kMinHoldMs, kMaxHoldMs);
}

void PresetPreview::service(double nowMs, bool loading) {
  if (sounding_ && nowMs - noteOnMs_ >= holdMs_) release_();
  if (!armed_) return;
  if (loading) {
    // Loading that resumes restarts the settle time from zero.
    settling_ = false;
    return;
  }
  if (!settling_) {
    settling_ = true;
    settleStartMs_ = nowMs;
  }
  if (nowMs - settleStartMs_ < kSettleMs) return;
  send_(iplug::IMidiMsg(0, vxmidi::kNoteOnStatus, static_cast<std::uint8_t>(note_), kVelocity));
  armed_ = false;
  sounding_ = true;
  ++sent_;
  noteOnMs_ = nowMs;
}

void PresetPreview::stop() {
  armed_ = false;
  release_();
}

} // namespace vxapp
