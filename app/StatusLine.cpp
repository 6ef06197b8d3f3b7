/*
 * Turns a set of plain inputs into one line of text, with no state kept between calls. The pieces
 * are appended in a fixed order: note, binaural pair, drones, tuning, voices, active sections, key
 * set and snap. Each goes through a small builder that enforces the length limit, so the order
 * also decides which pieces get the room first.
 */
#include "app/StatusLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/runtime/ChakraDrone.h"

namespace vxstatus {

namespace {

constexpr std::size_t kMaxLine = 510;
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* kKeySetNames[6] = {"Standard", "Standard", "Standard", "Standard", "Standard", "Custom SCL"};
// The "Master Tune" offset that puts A at 432 Hz.
constexpr float kA432Cents = -31.766f;
constexpr float kOn = 0.01f;

class Line {
public:
  template <class... A>
  void add(const char* fmt, A... args) {
    char piece[160];
    std::snprintf(piece, sizeof(piece), fmt, args...);
    addText(piece);
  }
  void addText(const std::string& piece) {
    // A piece goes in whole or not at all, so the limit cannot split the two-byte middle dot
    // between drones.
    if (text.size() + piece.size() <= kMaxLine) text += piece;
  }
  std::string text;
};

} // namespace

std::string line(const Inputs& in) {
  Line out;
  const double f = in.noteHz;
  if (f > 0.0) {
    // Fractional MIDI note number: 432 Hz gives about 68.68, which rounds to 69 and prints as "A4
    // -32ct  432.0 Hz". Index 69 % 12 = 9 is A, and 69 / 12 - 1 = 4 is the octave.
    const double m = 12.0 * std::log2(f / 440.0) + 69.0;
    const long n = std::lround(m);
    if (n >= 0 && n <= 127)
      out.add("%s%d %+.0fct  %.1f Hz", kNoteNames[n % 12], static_cast<int>(n / 12 - 1), (m - static_cast<double>(n)) * 100.0, f);
    else
      out.add("%.1f Hz", f);
  }
  const float b = in.binauralHz;
  if (f > 0.0 && b > kOn) {
    out.add("  |  L %.1f + R %.1f Hz", f, f + static_cast<double>(b));
    // The suffix is 12 characters long, so 498 is the longest text it still fits behind.
    if (b < 1.0f && out.text.size() <= 498) out.addText(" [beat<1Hz!]");
  }
  // Drones, in slot order, joined by a middle dot.
  std::string drones;
  for (int i = 0; i < vxnode::ChakraDrone::kSlots; ++i) {
    if (!in.drones[static_cast<std::size_t>(i)]) continue;
    char hz[32];
    std::snprintf(hz, sizeof(hz), "%.1f Hz", vxnode::ChakraDrone::kFreq[i]);
    drones += (drones.empty() ? "" : " \xC2\xB7 ") + std::string(hz);
  }
  if (drones.empty()) {
    // The placeholder stands in only when neither a note nor a drone has a frequency to show.
    if (f <= 0.0) out.addText("-- Hz");
  } else {
    out.addText((f > 0.0 ? "  |  " : "") + drones);
  }
  const float t = in.masterTuneCents;
  if (std::fabs(t) > 1.0f) {
    // Offsets within half a cent of the 432 Hz tuning get its name: -32 prints "A=432", -33 prints
    // "-33ct".
    if (std::fabs(t - kA432Cents) < 0.5f)
      out.addText("  |  A=432");
    else
      out.add("  |  %+.0fct", static_cast<double>(t));
  }
  if (in.voiceLimit > 0) out.add("  |  %d/%dv", in.voices, in.voiceLimit);
  const std::pair<const char*, bool> words[] = {
      {"Chord", in.chordNotes > 0},        {"Unison", in.unison > 1},          {"Binaural", b > kOn},
      {"Comp", in.comp > kOn},             {"Reverb", in.reverb > kOn},        {"Delay", in.delay > kOn},
      {"Dist", in.dist > kOn},             {"Filter", in.filterCutoffHz < 19000.0f},
      {"LFO", in.lfoDepth > kOn},          {"Arp", in.arp1 || in.arp2},        {"Glide", in.glideMs > 1.0f},
  };
  std::string sections;
  for (const auto& [word, on] : words)
    if (on) sections += (sections.empty() ? "" : " + ") + std::string(word);
  if (!sections.empty()) out.addText("  |  " + sections);
  if (in.refFreqMode == 1) out.addText("  |  A=432");
  // The clamp keeps an out-of-range key set inside the six names: 9 reads as entry 5, -1 as entry
  // 0.
  out.addText(std::string("  |  ") + kKeySetNames[std::clamp(in.keySet, 0, 5)]);
  if (f > 0.0 && in.keySet != 0) {
    if (in.snapCount > 0)
      out.add("  |  snap %d %+.1fct %s", in.snapCount, static_cast<double>(in.snapCents),
              in.snapMode == 0 ? "Shadow" : in.snapMode == 1 ? "Avatar" : "");
    else if (in.snapCents != 0.0f)
      out.add("  |  %+.1fct", static_cast<double>(in.snapCents));
  }
  return out.text;
}

} // namespace vxstatus
