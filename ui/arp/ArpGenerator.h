#pragma once
// The pattern generator: a random but musical pattern (rhythm, accents,
// levels, ratchets, gates and a melodic line inside a scale) from a seed, or
// a song of eight entries built around a pattern. The same seed always
// gives the same result: the draws come from one xorshift32 state in a fixed order.
#include <cstdint>

#include "app/ArpPatterns.h"

namespace vxarpgen {

struct Scale {
  const char* name;
  int count;
  int tones[9];
};
inline constexpr int kScales = 18;
const Scale& scale(int index);

inline constexpr std::uint32_t kZeroSeed = 0x9e3779b9u;
// Modes: 0 classic, 1 follow MIDI, 2 fixed notes.
void generatePattern(vxapp::ArpPatterns& pats, int arp, int pattern, int mode, int key, int scale, std::uint32_t seed,
                     int rhythmFrom, bool endOnRoot);
// Returns the song 0..7 it wrote.
int generateSong(vxapp::ArpPatterns& pats, int arp, int pattern, int mode, int key, int scale, std::uint32_t seed);

} // namespace vxarpgen
