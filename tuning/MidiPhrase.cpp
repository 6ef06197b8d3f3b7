/*
 * Pairs captured note events into timed notes, keeps those after the last long silence and encodes
 * them as the bytes of a one-track MIDI file. lastPhrase walks the events with a table of sounding
 * keys, sorts the finished notes by start and cuts them at the gap. toSmf then turns sample times
 * into ticks counted from the phrase's origin. The events must come in time order, because the
 * last element supplies the tempo and rate for the gap and for notes still open.
 */
#include "tuning/MidiPhrase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "framework/plugin/IPlugConstants.h"
#include "framework/plugin/MidiStatus.h"

namespace vxmidicap {

namespace {
constexpr double kMinRate = 1000.0;
constexpr double kMinBpm = 1.0;
constexpr int kReleaseVelocity = 64;

// Tempos of 1 or less become the default, and so does NaN, which fails the comparison; the
// divisions by tempo rely on this.
double bpmOf(float t) { return t > kMinBpm ? t : iplug::kDefaultTempo; }
double rateOf(float r) { return r > kMinRate ? r : iplug::kDefaultSampleRate; }
std::int64_t roundHalfAway(double v) { return static_cast<std::int64_t>(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Writes seven bits per byte, high group first, with the top bit set on every byte but the last.
// Groups are split off low first and so written backwards: 200 splits into 0x48 and 0x01 and is
// written 0x81 0x48. Five groups cover 32 bits, and 0 still writes one byte.
void vlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}
} // namespace

namespace detail {
void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
} // namespace detail

Phrase lastPhrase(const std::vector<Ev>& events, double gapSeconds) {
  Phrase p;
  if (events.empty()) return p;
  // Start of each sounding key, or -1 when it is silent, since 0 is a valid sample time.
  std::array<std::int64_t, 128> openStart;
  std::array<int, 128> openVel{};
  openStart.fill(-1);
  std::uint64_t maxTime = 0;
  std::vector<Note> notes;
  for (const Ev& e : events) {
    const std::uint64_t t = static_cast<std::uint64_t>(e.time);
    maxTime = std::max(maxTime, t);
    if (e.note == kAllNotesOff) {
      for (int k = 0; k < 128; ++k)
        if (openStart[static_cast<std::size_t>(k)] >= 0) {
          notes.push_back({static_cast<std::uint64_t>(openStart[static_cast<std::size_t>(k)]), t, k, openVel[static_cast<std::size_t>(k)]});
          openStart[static_cast<std::size_t>(k)] = -1;
        }
      continue;
    }
    if (e.note >= 128) continue;
    const std::size_t k = e.note;
    // A key struck again before its release ends its earlier note here, so a key holds one open
    // note at most. A release for a silent key does nothing.
    if (openStart[k] >= 0) {
      notes.push_back({static_cast<std::uint64_t>(openStart[k]), t, e.note, openVel[k]});
      openStart[k] = -1;
    }
    if (e.on) {
      openStart[k] = e.time;
      openVel[k] = std::max<int>(e.velocity, 1);
    }
  }
  const Ev& last = events.back();
  const double lastRate = rateOf(last.sampleRate);
  // At 120 BPM and 44100 Hz this is 44100 * 0.5 * 0.25 = 5512.5, rounded to 5513 samples.
  const std::uint64_t sixteenth = static_cast<std::uint64_t>(roundHalfAway(lastRate * 60.0 / bpmOf(last.tempo) * 0.25));
  for (int k = 0; k < 128; ++k)
    if (openStart[static_cast<std::size_t>(k)] >= 0) {
      const std::uint64_t s = static_cast<std::uint64_t>(openStart[static_cast<std::size_t>(k)]);
      notes.push_back({s, std::max(maxTime, s + sixteenth), k, openVel[static_cast<std::size_t>(k)]});
    }
  if (notes.empty()) return p;
  std::sort(notes.begin(), notes.end(),
            [](const Note& a, const Note& b) { return a.start != b.start ? a.start < b.start : a.note < b.note; });
  const std::uint64_t gap = static_cast<std::uint64_t>(std::max<std::int64_t>(0, roundHalfAway(lastRate * gapSeconds)));
  // The latest end so far, not the previous note's end, so a long held note bridges the rests
  // between shorter ones.
  std::uint64_t u = notes[0].end;
  std::size_t first = 0;
  for (std::size_t i = 1; i < notes.size(); ++i) {
    // Testing start > u first keeps the unsigned subtraction from wrapping. Later gaps overwrite
    // first, so the last one wins.
    if (notes[i].start > u && notes[i].start - u >= gap) first = i;
    u = std::max(u, notes[i].end);
  }
  p.notes.assign(notes.begin() + static_cast<std::ptrdiff_t>(first), notes.end());
  p.origin = p.notes.front().start;
  for (const Ev& e : events)
    if (static_cast<std::uint64_t>(e.time) >= p.origin) {
      p.bpm = bpmOf(e.tempo);
      p.sampleRate = rateOf(e.sampleRate);
      break;
    }
  return p;
}

std::vector<std::uint8_t> toSmf(const Phrase& phrase, int ppq, const char* trackName) {
  std::vector<std::uint8_t> file;
  if (phrase.notes.empty()) return file;
  struct Event {
    std::uint32_t tick;
    bool on;
    std::uint8_t note, velocity;
  };
  // Ticks per sample: at 120 BPM, 480 ticks a quarter and 44100 Hz, 22050 samples become 480
  // ticks.
  const double k = phrase.bpm / 60.0 * ppq / phrase.sampleRate;
  std::vector<Event> events;
  events.reserve(phrase.notes.size() * 2);
  for (const Note& n : phrase.notes) {
    const auto on = static_cast<std::uint32_t>(roundHalfAway(static_cast<double>(n.start - phrase.origin) * k));
    const auto end = static_cast<std::uint32_t>(roundHalfAway(static_cast<double>(n.end - phrase.origin) * k));
    // A note that rounds to no length still gets one tick, so its release stays after its strike.
    const std::uint32_t off = end > on ? end : on + 1;
    const auto note = static_cast<std::uint8_t>(n.note & 0x7F);
    // Velocity stays at 1 or more because MIDI reads a note-on with velocity 0 as a release.
    events.push_back({on, true, note, static_cast<std::uint8_t>(std::clamp(n.velocity, 1, 127))});
    events.push_back({off, false, note, kReleaseVelocity});
  }
  // On a shared tick releases go before strikes; otherwise the end of one note would cut off the
  // next on the same key.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : (!a.on && b.on);
  });
  std::vector<std::uint8_t> track;
  const std::size_t nameLen = trackName ? std::strlen(trackName) : 0;
  track.insert(track.end(), {0x00, 0xFF, 0x03});
  vlq(track, static_cast<std::uint32_t>(nameLen));
  track.insert(track.end(), trackName, trackName + nameLen);
  // Microseconds per quarter note, stored in three bytes: 120 BPM gives 500000, or 07 A1 20.
  const auto tempo = static_cast<std::uint32_t>(roundHalfAway(60000000.0 / std::max(phrase.bpm, 1.0)));
  track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
                             static_cast<std::uint8_t>(tempo)});
  track.insert(track.end(), {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
  std::uint32_t prev = 0;
  for (const Event& e : events) {
    vlq(track, e.tick - prev);
    prev = e.tick;
    track.push_back(static_cast<std::uint8_t>(e.on ? vxmidi::kNoteOnStatus : vxmidi::kNoteOffStatus));
    track.push_back(e.note);
    track.push_back(e.velocity);
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  file.insert(file.end(), {'M', 'T', 'h', 'd'});
  detail::be32(file, 6);
  detail::be16(file, 0);
  detail::be16(file, 1);
  detail::be16(file, static_cast<std::uint16_t>(ppq));
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  // The chunk length precedes the data, which is why the track is built in its own buffer first.
  detail::be32(file, static_cast<std::uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

} // namespace vxmidicap
