#pragma once
// A one-track Standard MIDI File (format 0, 500 ticks a quarter at the file's
// default tempo: one tick a millisecond) from timed events, for the peer
// programs the tests render beside the instrument.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace testsupport {

struct MidiEvent {
  std::uint32_t tick; // milliseconds
  std::vector<unsigned char> bytes;
};

inline std::vector<unsigned char> midiSong(std::vector<MidiEvent> evs) {
  std::stable_sort(evs.begin(), evs.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
  std::vector<unsigned char> track;
  std::uint32_t last = 0;
  for (const MidiEvent& e : evs) {
    std::uint32_t v = e.tick - last;
    last = e.tick;
    unsigned char buf[5];
    int k = 0;
    buf[k++] = v & 0x7F;
    while (v >>= 7) buf[k++] = static_cast<unsigned char>((v & 0x7F) | 0x80);
    while (k) track.push_back(buf[--k]);
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<unsigned char> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xF4, 'M', 'T', 'r', 'k'};
  const auto len = static_cast<std::uint32_t>(track.size());
  f.insert(f.end(), {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                     static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)});
  f.insert(f.end(), track.begin(), track.end());
  return f;
}

} // namespace testsupport
