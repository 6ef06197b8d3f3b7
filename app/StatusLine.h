#pragma once
// The header's status line: what the instrument plays and which sections
// are active, rebuilt from plain inputs every eighth editor tick.
#include <array>
#include <string>

namespace vxstatus {

struct Inputs {
  double noteHz = 0.0; // last played note, 0 none
  std::array<bool, 12> drones{};
  float masterTuneCents = 0.0f;
  int voices = 0, voiceLimit = 0;
  int chordNotes = 0;
  int unison = 1;
  float binauralHz = 0.0f, comp = 0.0f, reverb = 0.0f, delay = 0.0f, dist = 0.0f;
  float filterCutoffHz = 20000.0f, lfoDepth = 0.0f, glideMs = 0.0f;
  bool arp1 = false, arp2 = false; // on with a mode above 0
  int refFreqMode = 0;
  int keySet = 0;
  // Snap report of the last note: count, cents and mode (-1 none).
  int snapCount = 0;
  float snapCents = 0.0f;
  int snapMode = -1;

  bool operator==(const Inputs&) const = default;
};

// The line, at most 510 characters: a piece that would pass that is left
// out and later pieces are still tried.
std::string line(const Inputs& in);

} // namespace vxstatus
