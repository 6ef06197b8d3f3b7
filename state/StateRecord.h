#pragma once
// The whole instrument state as plain data: what a state chunk carries,
// section by section, in the form the current version writes it. The reader
// turns a chunk of any version into this record without touching the
// instrument; the instrument applies the record only once the whole chunk
// was found acceptable, and gathers a record from its stores to save.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/mod/ExtraRoutes.h"

namespace vxstate {

constexpr int kCustomWaveSlots = 11;
constexpr int kCustomWaveFrameLen = 512;
constexpr int kCustomWaveMaxFrames = 256;
constexpr int kOscs = 3;
constexpr int kTableFrameLen = 2048;
constexpr int kTableMaxFrames = 256;
constexpr int kUnisonVoices = 16;
constexpr int kMpEnvs = 6;
constexpr int kMpPoints = 48;
constexpr int kRemapCurves = 16;
constexpr int kRemapMaxNodes = 16;
constexpr int kStepSeqs = 8;
constexpr int kStepRecordBytes = 228;
constexpr int kArps = 2;
constexpr int kArpChunkSteps = 32;
constexpr int kMacros = 4;
constexpr int kLfos = 8;
constexpr int kLfoMaxNodes = 128;
constexpr int kFxSlots = 19;
constexpr int kTuningNotes = 128;
constexpr int kTuningDegrees = 1201;
constexpr int kTuningNameBytes = 64;
constexpr int kEditorTableFloats = kTableMaxFrames * kTableFrameLen;

// Identifiers a route may name; anything else in a chunk is dropped.
constexpr int kMaxRouteSource = 69;
constexpr int kMaxRouteDest = 788;
constexpr std::uint8_t kNoRemap = vxnode::ExtraSlot::kNoRemap;

// Left and right channels at a rate; right is empty for one channel.
struct Audio {
  std::vector<float> left, right;
  double rate = 0.0;
  bool operator==(const Audio&) const = default;
};

struct Tuning {
  static constexpr double kMiddleC = 261.6255653005986;
  std::uint8_t active = 0;
  std::int32_t period = 12;
  std::int32_t degrees = 0;
  double baseHz = kMiddleC;
  std::array<double, kTuningNotes> notes{};
  std::array<double, kTuningDegrees> scala{};
  std::array<char, kTuningNameBytes> name{};
  bool operator==(const Tuning&) const = default;
};

// One extra modulation route, as the matrix keeps it.
using Route = vxnode::ExtraSlot;

struct UnisonVoice {
  float detune = 0.0f, pan = 0.0f, gain = 1.0f;
  bool operator==(const UnisonVoice&) const = default;
};
using UnisonTable = std::array<UnisonVoice, kUnisonVoices>;
UnisonTable defaultOscUnison();
UnisonTable defaultSamplerUnison();

struct MpEnvPoints {
  std::int32_t enabled = 0, count = 2, sustain = 1;
  std::array<float, kMpPoints> time{}, level{}, curve{};
  bool operator==(const MpEnvPoints&) const = default;
};
struct MpEnvLoop {
  std::int32_t start = 0, end = 0, on = 0;
  bool operator==(const MpEnvLoop&) const = default;
};

struct RemapPoint {
  float x = 0.0f, y = 0.0f;
  bool operator==(const RemapPoint&) const = default;
};

using StepRecord = std::array<std::uint8_t, kStepRecordBytes>;
StepRecord defaultStepRecord();

struct ArpStep {
  std::uint8_t on = 1;
  std::int32_t degree = 0;
  float level = 1.0f;
  std::uint8_t tie = 0;
  std::uint8_t ratchet = 1;
  bool operator==(const ArpStep&) const = default;
};
struct ArpLive {
  std::int32_t length = 16;
  std::array<ArpStep, kArpChunkSteps> steps{};
  bool operator==(const ArpLive&) const = default;
};
ArpLive defaultArpLive();

// A zone of a kit file (its path) with the settings the user gave it.
struct KitZone {
  std::string path;
  std::int32_t root = 60, low = 0, high = 127;
  std::uint8_t muted = 0;
  float velLow = 0.0f, velHigh = 1.0f;
  std::int32_t rrGroup = 0;
  float gain = 1.0f, pan = 0.0f, tune = 0.0f;
  bool operator==(const KitZone&) const = default;
};

// A zone playing a range of the sampler source.
struct SliceZone {
  std::int32_t root = 60, low = 0, high = 127, rrGroup = 0, start = 0, end = 0;
  float velLow = 0.0f, velHigh = 1.0f, gainDb = 0.0f, pan = 0.0f, tune = 0.0f;
  std::uint8_t muted = 0;
  std::uint32_t wordA = 0xFFFFFFFFu, wordB = 0xFFFFFFFFu, wordC = 0;
  bool operator==(const SliceZone&) const = default;
};

// The user's changes to a zone of the loaded instrument file.
struct SampleEdit {
  std::int32_t low = 0, high = 127, root = 60;
  float gain = 1.0f, pan = 0.0f, tune = 0.0f;
  std::uint8_t muted = 0;
  std::uint8_t hasVelocity = 1;
  float velLow = 0.0f, velHigh = 1.0f;
  std::int32_t rrGroup = 0;
  std::int32_t zoneIndex = -1;
  bool operator==(const SampleEdit&) const = default;
};

struct InstrumentRef {
  std::string path, folder;
  std::int32_t sf2Preset = -1;
  std::uint8_t loadAll = 0;
  std::int32_t articulation = -1;
  bool operator==(const InstrumentRef&) const = default;
};

struct EditorTable {
  std::uint8_t kind = 0;            // 0 none, 2 a full table
  std::vector<float> samples;       // 256 x 2048 when kind 2
  bool operator==(const EditorTable&) const = default;
};

// An oscillator sample: channels, rate and root key.
struct SampleBlock {
  Audio audio;
  std::int32_t root = 60;
  bool operator==(const SampleBlock&) const = default;
};
struct OscSample {
  bool installed = false;           // the chunk carried the sample and its whole stack
  SampleBlock main;
  std::vector<SampleBlock> stack;
  bool operator==(const OscSample&) const = default;
};

struct LfoNode {
  float x = 0.0f, y = 0.0f, curve = 0.0f;
  std::uint8_t type = 0;
  bool operator==(const LfoNode&) const = default;
};

struct ChopMarker {
  std::int32_t start = 0, end = 0;
  bool operator==(const ChopMarker&) const = default;
};

// What a chunk asks of the noise sample.
struct NoiseSample {
  enum class Action : std::uint8_t { Clear, Install, LoadFile };
  Action action = Action::Clear;
  std::string path;
  Audio audio;
  bool operator==(const NoiseSample&) const = default;
};

struct StateRecord {
  // The version the chunk was written with (0 oldest .. 56 current).
  int version = 0;

  std::array<std::vector<float>, kCustomWaveSlots> customWaves;  // frames x 512, at least one frame
  std::array<std::vector<float>, kOscs> importedTables;          // frames x 2048; empty = none
  std::optional<Tuning> tuning;                                   // absent: keep the tuning in force
  std::vector<Route> routes;
  std::optional<std::array<std::int32_t, kFxSlots>> fxOrder;     // absent: keep the order
  // The retained sample: carried from a restore to the next save only.
  std::optional<std::string> retainedPath;                        // absent: keep it whole
  std::optional<Audio> retainedAudio;                             // absent: keep the channels
  // The sampler source (whole sample over all keys): absent keeps it.
  std::optional<std::string> samplerSourcePath;
  std::optional<Audio> samplerSource;                             // empty channels: cleared
  std::array<UnisonTable, kOscs> oscUnison;
  std::optional<std::array<MpEnvPoints, kMpEnvs>> mpPoints;      // absent: factory shapes
  UnisonTable samplerUnison;
  std::optional<InstrumentRef> instrument;                        // absent: no instrument
  std::array<std::optional<std::vector<RemapPoint>>, kRemapCurves> remap;  // absent: keep
  std::uint16_t remapIdentityMask = 0;                            // curves reset before the lists
  std::array<std::string, kOscs> oscSamplePaths;
  std::array<std::vector<std::string>, kOscs> oscStacks;
  std::optional<std::array<StepRecord, kStepSeqs>> stepSeqs;     // absent: keep
  std::optional<std::array<MpEnvLoop, kMpEnvs>> mpLoops;         // absent: keep
  bool mpLoopsReset = false;                                       // absent and reset to defaults
  bool kitZonesValid = true;
  std::vector<KitZone> kitZones;
  std::array<ArpLive, kArps> arpLive;
  std::vector<SliceZone> slices;
  std::vector<SampleEdit> edits;
  std::uint8_t editFlag = 0;
  std::optional<std::array<std::array<std::uint8_t, kMpPoints>, kMpEnvs>> segmentShapes;  // absent: keep
  std::optional<std::array<std::int32_t, 2>> articulationMasks;   // absent: keep
  std::vector<ChopMarker> chopMarkers;
  std::array<EditorTable, kOscs> editorTables;
  NoiseSample noise;
  std::array<std::string, kMacros> macroNames;
  std::string presetName = "Init";
  std::array<std::string, kOscs> shapeKeys;
  std::array<OscSample, kOscs> oscSamples;
  std::optional<Audio> samplerIr;                                 // absent: cleared
  std::optional<Audio> reverbIr;
  std::array<std::string, kOscs> importedNames;
  std::array<std::vector<LfoNode>, kLfos> lfoShapes;
  std::array<float, kOscs> sourcePitch{};
  std::vector<std::uint8_t> metadata;                             // the encoded metadata block

  // Parameter block.
  bool paramBlock = false;       // a block was found
  bool paramPrt3 = false;        // its anchor was "PRT3"
  std::int32_t paramCount = 0;   // the count the block states
  std::vector<double> params;    // the values present, at most one per parameter
  double storedMaxVoices = -1.0;

  // Trailer: the sub-block area, kept whole for its owners.
  std::vector<std::uint8_t> trailer;
};

// Cuts a text to at most n bytes without splitting a UTF-8 character.
std::string utf8Cut(const std::string& text, std::size_t n);

} // namespace vxstate
