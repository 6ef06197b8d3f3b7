#pragma once
// Tuning files of the user: Scala scales (.scl) and AnaMark tunings (.tun),
// read into plain descriptions, and the per-note tables built from them.
// Every count, degree, ratio and cent value is checked; a refused file says
// why and fills nothing.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vxtuning {

inline constexpr int kNotes = 128;
inline constexpr int kMaxDegrees = 1200;
inline constexpr int kDescriptionBytes = 63;
inline constexpr double kMiddleCHz = 261.6255653005986;
inline constexpr double kMaxNoteCents = 120000.0;
// Larger files are refused unread: no tuning file comes close.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

struct ScalaScale {
  std::string description;
  // The pitch lines in cents, in file order; the last one is the period.
  std::vector<double> degrees;
};

struct AnaMarkTuning {
  // Cents of each note above baseHz.
  std::array<double, kNotes> cents{};
  double baseHz = kMiddleCHz;
  int noteLines = 0;
  bool exact = false;
};

// Parses Scala text. False with a reason when the file is refused.
bool parseScala(std::string_view text, ScalaScale& out, std::string& reason);
// Parses AnaMark text. False with a reason when the file is refused.
bool parseAnaMark(std::string_view text, AnaMarkTuning& out, std::string& reason);

// Expands degree cents (entry 0 the unison, entries 1..count the pitch
// lines) into the cents of every note above the base: degree 0 sits on note
// 60 and the scale repeats every `count` notes by its period.
std::array<double, kNotes> expandScale(const double* degreeCents, int count);

// The published table: cents by which each note leaves 12-tone equal
// temperament at A4 = 440 Hz, from note cents above a base frequency.
std::array<float, kNotes> deviationFromEqual(const std::array<double, kNotes>& noteCents, double baseHz);

// Reads a whole file of at most kMaxFileBytes; false with a reason.
bool readTuningFile(const std::string& path, std::string& bytes, std::string& reason);

} // namespace vxtuning
