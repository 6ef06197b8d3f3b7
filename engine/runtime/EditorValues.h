#pragma once
// Values the render works out that the editor's views show, published by the
// audio thread at the end of every render through a SnapshotCell each, so an
// editor copies them whole and never reads the render's own fields: the
// modulation (destination offsets, source values, envelope levels, the LFOs'
// effective settings, the X-Morph, the random generators' histories) and the
// effects' meters (gain reductions and the distortion bands' levels).
#include <array>
#include <cstdint>

#include "engine/core/GlobalModParams.h"
#include "engine/core/ModIds.h"
#include "engine/mod/RandomGen.h"

namespace vxnode {

struct ModUiValues {
  static constexpr int kLfos = GlobalModParams::kLfos;
  static constexpr int kEnvs = GlobalModParams::kEnvs;
  std::array<float, kNumModDests> destOffset{}, destAbs{};
  std::array<float, kNumModSources> source{}, sourceScale{};
  std::array<std::uint8_t, kNumModSources> sourceBipolar{};
  std::array<float, kEnvs> envLevel{}, envMix{};
  std::array<float, kLfos> lfoSmooth{}, lfoRateHz{}, lfoPhaseOffset{};
  std::array<std::int32_t, kLfos> lfoMode{};
  // 1 while something the render runs reads the LFO.
  std::array<std::uint8_t, kLfos> lfoRouted{};
  float xMorph = 0.0f, xMorph2 = 0.0f;
  std::int32_t xMorphOn = 0, xMorph2On = 0;
  struct RandomTrace {
    std::array<float, RandomGenerators::kHistory> history{};
    std::uint32_t written = 0;
  };
  std::array<RandomTrace, RandomGenerators::kCount> random{};
};

// The player's controls and the transport as the render last took them.
struct PlayUiValues {
  std::int32_t pitchBend14 = 8192; // 0..16383, 8192 centred
  float modWheel = 0.0f;
  float samplerLegatoMs = 0.0f;
  float tempo = 120.0f, beatsPerBar = 4.0f;
  // The last note's key as it glides, without the octave shift; 0 for none.
  float keyHz = 0.0f;
};

struct FxMeterValues {
  static constexpr int kBands = 3;
  // The largest over the effect chains.
  float compressorGrDb = 0.0f;
  std::array<float, kBands> compressorBandGrDb{};
  std::array<float, kBands> distortionBandDb{};
  float gateGrDb = 0.0f;
  // The compressor's settings as the render plays them, modulation
  // included: the thresholds of the three bands (all the single one outside
  // three-band mode), the two splits (the high one kept above the low one)
  // and the mode.
  std::array<float, kBands> compressorThresholdDb{};
  float compressorXoverLoHz = 0.0f, compressorXoverHiHz = 0.0f;
  std::int32_t compressorMultiband = 0;
};

// One chain's equalizer response as its filters are designed now: each
// band's sections and the tilt's two shelves, enough for the editor to draw
// the curve without the filters themselves.
struct EqCurve {
  static constexpr int kBands = 8;
  static constexpr int kStages = 16;
  struct Section {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  };
  double sampleRate = 48000.0;
  std::array<std::uint8_t, kBands> enabled{};
  std::array<std::int32_t, kBands> stages{};
  std::array<std::array<Section, kStages>, kBands> sections{};
  std::int32_t tiltOn = 0;
  double tiltRate = 48000.0;
  std::array<Section, 2> tilt{};
};

// The response in dB at hz of one band (0 when off or out of range) and of the tilt.
float eqCurveBandDb(const EqCurve& curve, int band, float hz);
float eqCurveTiltDb(const EqCurve& curve, float hz);

} // namespace vxnode
