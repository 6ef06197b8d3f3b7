// The last played phrase as a MIDI file: the engine's capture ring, the
// phrase after the last long silence, written whole through the save helper.
#include <algorithm>
#include <filesystem>

#include "app/Corvalith.h"
#include "app/EditorFace.h"
#include "framework/plugin/SaveFile.h"
#include "prefs/VXPrefs.h"
#include "tuning/MidiPhrase.h"

// Captured notes become a file in three steps: the snapshot is sorted by time, its last phrase is
// turned into bytes, and those go to disk in one atomic save. The folder is created on demand, and
// an empty string means it could not be had. Note count and tempo are written after the save
// succeeds, so a failed export leaves both at zero.
std::string Corvalith::midiExportDir() const {
  const std::string exports = vxprefs::joinRoot("Exports");
  if (exports.empty()) return {};
  const std::string dir = exports + "/MIDI";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return {};
  return dir;
}

bool Corvalith::exportPlayedMidi(const std::string& path, int* outNotes, double* outBpm, std::string* why) {
  if (outNotes) *outNotes = 0;
  if (outBpm) *outBpm = 0.0;
  const auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (path.empty()) return fail("no file name");
  std::vector<vxmidicap::Ev> events;
  for (const vxnode::MidiCaptureEvent& e : dsp_.midiCapSnapshot())
    events.push_back({e.time, e.tempo, e.sampleRate, e.note, e.velocity, e.on});
  // A stable sort keeps the captured order of events with equal times, so a release and a new
  // strike at the same moment do not swap.
  std::stable_sort(events.begin(), events.end(), [](const vxmidicap::Ev& a, const vxmidicap::Ev& b) { return a.time < b.time; });
  const vxmidicap::Phrase phrase = vxmidicap::lastPhrase(events, vxmidicap::kPhraseGapSeconds);
  const std::vector<std::uint8_t> bytes = vxmidicap::toSmf(phrase, vxmidicap::kTicksPerQuarter, "Corvalith");
  if (bytes.empty()) return fail(vxface::kNothingPlayed);
  std::string error;
  if (!iplug::SaveFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error)) {
    if (why) *why = error;
    return false;
  }
  if (outNotes) *outNotes = static_cast<int>(phrase.notes.size());
  if (outBpm) *outBpm = phrase.bpm;
  return true;
}
