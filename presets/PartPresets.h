#pragma once
// Presets of one part of a sound: an envelope ("VXEV"), an LFO ("VXLF"), the
// modulation matrix ("VXMX", an undo aux blob) and the effects rack with the
// arpeggiators ("VXFXP1" text, sealed). Pure encoders and checked decoders;
// the instrument applies what they read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/mod/MpEnvStore.h"
#include "engine/mod/StepSeq.h"
#include "engine/core/TestParams.h"

namespace vxparts {

// Parameter indices of the six envelopes' 18 columns (-1: the envelope has none).
inline constexpr int kEnvRows = 6;
inline constexpr int kEnvCols = 18;
inline constexpr int kEnvSustainCol = 4, kEnvMixCol = 6, kEnvPolarityCol = 16, kEnvVoicingCol = 17;
extern const int kEnvPrms[kEnvRows][kEnvCols];
// Parameter indices of the eight LFOs' 14 columns.
inline constexpr int kLfos = 8;
inline constexpr int kLfoCols = 14;
extern const int kLfoPrms[kLfos][kLfoCols];
inline constexpr int kLfoWaveLength = 512;

struct EnvPreset {
  std::uint32_t version = 3;
  std::uint32_t row = 0;
  std::array<double, kEnvCols> cols{};
  bool hasPolarityAndVoicing = true; // false for versions 1 and 2
  vxnode::MpEnvStore::Shape shape;
};
std::vector<std::uint8_t> encodeEnv(const EnvPreset& p);
// False for a wrong magic or version, a short or non-finite value, or fewer
// than 2 / more than 48 points; points are clamped to their ranges.
bool decodeEnv(const std::uint8_t* data, std::size_t len, EnvPreset& out);
// Sustain and mix run 0..100 in envelopes 1-3 and 0..1 in 4-6.
void convertEnvRange(EnvPreset& p, int targetRow);

struct LfoPreset {
  std::uint32_t version = 3;
  std::uint32_t index = 0;
  std::vector<double> values; // the first min(count, 14) columns
  bool hasWave = false;
  std::array<float, kLfoWaveLength> wave{};
  bool hasSteps = false;
  vxnode::StepSeq steps;
};
std::vector<std::uint8_t> encodeLfo(const LfoPreset& p);
bool decodeLfo(const std::uint8_t* data, std::size_t len, LfoPreset& out);
// The step record an LFO preset without one resets to.
vxnode::StepSeq neutralSteps();

inline constexpr std::uint32_t kMaxMatrixBody = 16777216;
std::vector<std::uint8_t> encodeMatrix(const std::vector<std::uint8_t>& auxBlob);
bool decodeMatrix(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& auxBlob);

// The effect preset's text, as far as the reader takes it apart.
inline constexpr int kFxSlots = 19;
inline constexpr std::size_t kMaxFxFile = 8388608;
struct FxPresetText {
  std::optional<std::array<int, kFxSlots>> order; // the last full "order=" line
  std::vector<int> scope;                          // items of the first "scope="
  std::vector<std::pair<std::string, double>> params;
  std::set<std::string> present; // names with a "P" line
  std::vector<std::pair<int, std::string>> arpLines; // arpeggiator, text after "A0\t"
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> blobs; // "AB".."AX", decoded
};
// False unless the text starts with "VXFXP1" and a line end.
bool parseFxText(const std::string& text, FxPresetText& out);
// The locale-free number reader of the text formats.
double vxStrtodC(const char* text, const char** end = nullptr);
// One arpeggiator line's fields (without the "A0\t"), and its reader, which
// resets the lanes the line covers before applying what it carries.
std::string arpLine(const vxnode::TestParams::ArpLivePattern& p);
void applyArpLine(const std::string& rest, vxnode::TestParams::ArpLivePattern& p);
// Every lane of a live pattern at its default.
void resetArpLive(vxnode::TestParams::ArpLivePattern& p);
// The per-step octave blob: records for the live pattern (0) or bank patterns 1..15.
std::string hexOf(const std::vector<std::uint8_t>& bytes);

} // namespace vxparts
