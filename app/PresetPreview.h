#pragma once
// The note a preset plays when the browser auditions it: armed by a request,
// struck once nothing has been loading for a moment, released after its hold.
// UI thread only; the notes go out through the sender it was made with.
#include <functional>

#include "framework/plugin/IMidiMsg.h"

namespace vxapp {

class PresetPreview {
public:
  using Send = std::function<void(const iplug::IMidiMsg&)>;
  static constexpr int kMinHoldMs = 100;
  static constexpr int kMaxHoldMs = 10000;
  // Nothing may have been loading for this long before the note is struck.
  static constexpr double kSettleMs = 60.0;
  static constexpr int kVelocity = 100;

  explicit PresetPreview(Send send) : send_(std::move(send)) {}

  // Arms `note` (clamped to 0..127) for holdMs (clamped to the hold range),
  // releasing a note still sounding.
  void request(int note, int holdMs);
  // One idle tick at nowMs (steady clock): releases a note whose hold ran
  // out, and strikes the armed note once `loading` has been false for the
  // settle time.
  void service(double nowMs, bool loading);
  // Disarms and releases.
  void stop();
  bool sounding() const { return sounding_; }
  // What the preview did so far, for the developer reports: its state, the
  // notes struck and released, and the requests that replaced an armed or
  // sounding note.
  struct Counts {
    bool armed = false, sounding = false;
    int note = 60;
    int requests = 0, sent = 0, released = 0, superseded = 0;
  };
  Counts counts() const { return {armed_, sounding_, note_, requests_, sent_, released_, superseded_}; }

private:
  void release_();

  Send send_;
  bool armed_ = false;
  bool sounding_ = false;
  bool settling_ = false;
  int note_ = 60;
  int holdMs_ = 500;
  double settleStartMs_ = 0.0;
  double noteOnMs_ = 0.0;
  int requests_ = 0, sent_ = 0, released_ = 0, superseded_ = 0;
};

} // namespace vxapp
