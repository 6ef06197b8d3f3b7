#pragma once
// The last played phrase as a Standard MIDI File: captured note events in,
// the phrase after the last long silence found, and a one-track file
// (format 0) of it written out in the phrase's tempo.
#include <cstdint>
#include <vector>

namespace vxmidicap {

inline constexpr std::uint8_t kAllNotesOff = 255;
inline constexpr int kTicksPerQuarter = 480;
inline constexpr double kPhraseGapSeconds = 2.0;

// One captured event: engine sample time, the tempo and rate in effect,
// the note (kAllNotesOff ends every note), velocity 1..127 and on/off.
struct Ev {
  std::int64_t time = 0;
  float tempo = 120.0f;
  float sampleRate = 44100.0f;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  std::uint8_t on = 0;
};

struct Note {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  int note = 0;
  int velocity = 1;
};

struct Phrase {
  std::vector<Note> notes;
  double bpm = 120.0;
  double sampleRate = 44100.0;
  std::uint64_t origin = 0;
};

// The notes after the last silence of at least gapSeconds, from events in
// time order; notes still sounding end at the last event, at least a
// sixteenth after their start.
Phrase lastPhrase(const std::vector<Ev>& events, double gapSeconds);
// The file bytes (empty for a phrase without notes).
std::vector<std::uint8_t> toSmf(const Phrase& phrase, int ppq, const char* trackName);

namespace detail {
void be32(std::vector<std::uint8_t>& out, std::uint32_t v);
void be16(std::vector<std::uint8_t>& out, std::uint16_t v);
} // namespace detail

} // namespace vxmidicap
