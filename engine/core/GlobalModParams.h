#pragma once
// The parameter-block record of the global modulation: the settings the
// mirroring writes for the engine's LFOs, envelopes, random generators and
// matrix, the envelope-time rows, and what the render hands back (the four
// per-destination sums, the source snapshot, the LFO phase counts).
#include <array>
#include <cstdint>

#include "engine/core/ModIds.h"

namespace vxnode {

struct StepSeq;

// The global random generators (matrix sources Rnd1..Rnd4) and the settings
// the mirroring writes for each.
inline constexpr int kNumRandomGenerators = 4;
struct RandGenSettings {
  std::int32_t mode = 0;     // "Perlin", "S&H", "Lorenz", "Gauss", "Walk", "Phi"
  float rateHz = 1.0f;
  std::int32_t sync = 0;     // "Free", "1/1".."1/8T", "Note (Global)", then LFO divisions
  std::int32_t polarity = 0; // 0 "Bi", 1 "Uni"
  float smooth = 0.0f;       // 0..1
  float stereo = 0.0f;       // 0..1, for the editor's panel
  bool used = false;         // some live route reads the generator
};

// One envelope-time target: the parameter behind it and its knob curve.
struct EnvTimeModRow {
  static constexpr float kUnset = -1e9f;
  static constexpr float kValid = -1e8f;
  float value = kUnset; // parameter units
  float min = 0.0f;
  float range = 1.0f;
  float curve = 1.0f; // exponent of the knob curve
  float scale = 1.0f;
  float floor = kUnset;
};
// The curve exponent of a knob from its range and the value at its middle:
// ln((max - min)/(mid - min))/ln 2, or 1 when that is not inside 0.05..20.
float knobCurveExponent(double min, double max, double mid);
// The target value of a row under a modulation offset, in the knob's curve.
float envTimeModValue(const EnvTimeModRow& row, float offset);

struct GlobalModParams {
  static constexpr int kLfos = 8;
  static constexpr int kEnvs = 6;
  static constexpr int kEnvCells = 11; // A D S R, delay, hold, three curves, loop amount, key tracking
  static constexpr int kEnvTimeRows = kEnvs * kEnvCells;

  struct LfoSettings {
    std::int32_t shape = 0; // internal id
    float rateHz = 1.0f;
    std::int32_t sync = 0;
    float depth = 1.0f;
    std::int32_t polarity = 0; // 0 "Bi", 1 "Uni"
    float phase = 0.0f;
    std::int32_t mode = 0;      // 0 "Loop", 1 "One-Shot"
    std::int32_t transport = 0;
    float transportPhase01 = -1.0f;
    std::int32_t transportCycle = 0;
    float smooth = 0.0f;
    float fadeInMs = 0.0f;
    float delayMs = 0.0f;
    float stereo = 0.0f; // -0.5..0.5
    float width = 0.0f;
    float wtStart = 0.0f, wtEnd = 1.0f;
    const float* customTable = nullptr; // 512 entries
    const StepSeq* stepSeq = nullptr;
    // With its switch on the LFO follows only a transport that plays (the
    // mirroring gives it a phase then); while it follows one it loops.
    bool followsTransport() const { return transport != 0 && transportPhase01 >= 0.0f; }
  };
  struct EnvSettings {
    std::int32_t mode = 0; // 1 multi-point
    std::int32_t loop = 0;
    std::int32_t sync = 0;
    std::int32_t polarity = 0;
    float mix = 1.0f;
    float velocity = 0.0f;
  };

  std::array<LfoSettings, kLfos> lfo{};
  std::array<EnvSettings, kEnvs> env{};
  // Envelope cells by envelope and cell; written from the rows (attack,
  // decay, release in ms, env 1 in seconds; delay and hold in seconds).
  std::array<std::array<float, kEnvCells>, kEnvs> envCell{};
  std::array<EnvTimeModRow, kEnvTimeRows> envTimeRow{};
  std::array<RandGenSettings, kNumRandomGenerators> rand{};
  float modSmoothMs = 0.0f;
  std::array<float, 4> macro{}; // stored values; the render adds their offsets
  std::array<std::uint8_t, 4> macroBipolar{};
  float xyPad1X = 0.0f, xyPad1Y = 0.0f, xyPad2X = 0.0f, xyPad2Y = 0.0f;
  float xMorph = 0.0f, xMorph2 = 0.0f;
  std::int32_t xMorphOn = 0, xMorph2On = 0;
  // Wavetable reads of every core: 1 cubic ("WT Interp" "Cubic"), 0 linear.
  std::int32_t wtInterp = 1;
  std::array<std::int32_t, 3> oscAmpEnv{};
  // Unison spreads per oscillator: wavetable, spectral, distortion (base
  // from the mirror, effective after modulation; negative = off).
  std::array<std::array<float, 3>, 3> spreadBase{};
  std::array<std::array<float, 3>, 3> spreadEff{{{-1.0f, -1.0f, -1.0f}, {-1.0f, -1.0f, -1.0f}, {-1.0f, -1.0f, -1.0f}}};
  // Spectral morph mode of each oscillator ("Spec Morph", "O2 Spec Morph",
  // "O3 Spec Morph"); mode 12 wraps around.
  std::array<std::int32_t, 3> specMorphMode{};
  // The last MPE pressure (0..1) and bipolar slide (-1..1) stamped on a voice.
  float mpeLastPressure = 0.0f;
  float mpeLastSlide = 0.0f;

  // Written by the render.
  std::array<float, kNumModDests> modOffset{};
  // modOffset without the routes every voice applies in its own slots: what
  // the settings the voices read take, so such a route acts once.
  std::array<float, kNumModDests> modOffsetShared{};
  std::array<float, kNumModDests> modAbs{};
  std::array<float, kNumModDests> modLow{};
  std::array<float, kNumModDests> modHigh{};
  std::array<std::uint8_t, kNumModDests> modDstActive{};
  std::array<float, kNumModSources> sourceSnapshot{};
  std::array<float, kLfos> lfoRateEffHz{};
  std::array<float, kLfos> lfoPhaseEff{};
  std::array<double, kLfos> lfoCyclesLastRender{};
  std::array<float, kLfos> lfoSmoothed{};
  std::array<float, kLfos> lfoDelayEffMs{}, lfoFadeEffMs{};
  std::array<float, kLfos> lfoSmoothEff{}, lfoStereoEff{}, lfoWidthEff{};
  std::array<float, kEnvs> envMixEff{};
  std::array<float, 3> envValue46{};
  std::array<std::int32_t, kLfos> lfoModeEff{};
  std::array<std::uint8_t, kLfos> lfoLocked{};
};

// The destination each envelope-time record answers to, and the envelope
// cell it writes: attack, decay, sustain and release of envelopes 1..6, then
// delay, hold, the three curves, loop amount and key tracking of each.
int envTimeDest(int slot);
float& envTimeCell(GlobalModParams& g, int slot);

} // namespace vxnode
