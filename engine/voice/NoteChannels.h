#pragma once
// The channel values a note carries from the runtime to the players: the
// voice manager and the sampler must read a drone or an MPE member alike.
namespace vxnode {

struct NoteChannels {
  // A drone note, or one the drone hold plays: no held-key list or pedal keeps it.
  static constexpr int kDrone = -2;
  // A note of no channel (the arpeggiator, the live input): any lane of its key.
  static constexpr int kNone = -1;
  // MPE member channels start here; below it a note matches every channel.
  static constexpr int kFirstMember = 2;
  static constexpr int kMax = 16;
  // The slide (timbre) of an MPE channel at rest, on its 0..1 scale.
  static constexpr float kSlideRest = 0.5f;
};

} // namespace vxnode
