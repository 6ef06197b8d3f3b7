#pragma once
// Values of a voice core that patch application and the voices' note set-up
// write and the core's render reads: core-wide patch values shared by the
// eight lanes, and the per-lane pitch, tuning and unison start values.
#include <array>
#include <cstdint>

namespace vxnode {

struct CorePatch {
  static constexpr int kLanes = 8;
  static constexpr int kOsc = 3;
  static constexpr int kSubVoices = 16;
  static constexpr int kEnvs = 6;

  // Core-wide: master level (0..1), the mod wheel, true stereo per
  // oscillator. The pitch bend, hard sync and lane pitch live in the
  // oscillator state, which the render reads.
  float masterLevel = 0.7f;
  float modWheel = 0.0f;
  std::array<std::uint8_t, kOsc> trueStereo{};
  // Envelope polarity and scale, and the retrigger modes (0 Retrig, 1 Legato).
  std::array<std::uint8_t, kEnvs> envPolarity{};
  std::array<float, kEnvs> envScale{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::array<std::int32_t, kEnvs> envRetrig{};
  // Per lane: the six envelopes' mixes, and whether some lane's mix
  // differs from the shared one.
  std::array<std::array<float, kEnvs>, kLanes> laneEnvMix{};
  std::uint8_t envMixPerLane = 0;
  // Per lane: the noise sample's tune (semitones) and the voice's values of
  // the four random generators.
  std::array<float, kLanes> laneNoiseTune{};
  std::array<std::array<float, 4>, kLanes> laneRandom{};
  // The largest lane drive target of each filter for which the filter
  // rates were last decided.
  std::array<float, 3> driveTargetMax{};

  // Per lane: the voice's layer id (0 ordinary, 1 mono layer, 2 legato
  // layer), whether it plays a drone note, the keep-randoms flag for the
  // note start, and the tuning offset of the played key in cents.
  std::array<std::int32_t, kLanes> laneMonoTag{};
  std::array<std::uint8_t, kLanes> laneDrone{};
  std::array<std::uint8_t, kLanes> laneKeepRandoms{};
  std::array<float, kLanes> laneCentsOffset{};
  // Per lane and oscillator: the sub-oscillator ratio of the glide.
  std::array<std::array<float, kOsc>, kLanes> laneSubRatio{};
  // Per lane: the octave offset in cents and oscillator 1's glide offset.
  std::array<float, kLanes> laneOctaveCents{};
  std::array<float, kLanes> laneGlideCents{};
  // Lane unison values as the copies were last built from them, and the
  // lane's current unison random detune (cents).
  float laneDetuneBuilt[kLanes][kOsc] = {};
  float laneBlendBuilt[kLanes][kOsc] = {};
  float laneRandomCents[kLanes][kOsc] = {};
  float laneRandomBuilt[kLanes][kOsc] = {};
  // Spectral and distortion spreads across the copies (current and as
  // built), with the distortion spread a starting lane snapped to.
  float laneSpecSpread[kLanes][kOsc] = {};
  float laneSpecSpreadBuilt[kLanes][kOsc] = {};
  float laneDistSpread[kLanes][kOsc] = {};
  float laneDistSpreadBuilt[kLanes][kOsc] = {};
  float laneDistSpreadSnap[kLanes][kOsc] = {};
  // The unison spread and the spread its two gains were made for.
  float laneSpread[kLanes][kOsc] = {};
  float laneSpreadGainsFor[kLanes][kOsc] = {};
  std::uint8_t laneSpreadGainsValid[kLanes][kOsc] = {};
  // Start-phase fan of the copies ("Stack Phase" with the lane's modulation).
  float laneStackPhase[kLanes] = {};

  // Spectral morph per oscillator: type, smoothed amount, spectral unison
  // and the base frequency of the spectral analysis (Hz).
  std::array<std::int32_t, kOsc> specMorphType{};
  std::array<float, kOsc> specMorphAmount{};
  std::array<std::uint8_t, kOsc> specUnison{};
  std::array<float, kOsc> specBaseHz{21.533203125f, 21.533203125f, 21.533203125f};
  // The grain-source stamp each oscillator's grains were last flushed for.
  std::array<std::int32_t, kOsc> grainSourceStamp{};
  // The grain settings last given to every lane's grains of an oscillator
  // that plays no grains (no lane writes them then), and whether they still
  // stand in every lane.
  static constexpr int kGrainInputs = 11;
  std::array<std::array<float, kGrainInputs>, kOsc> grainInputs{};
  std::array<std::uint8_t, kOsc> grainInputsStand{};
  // Filter cross-FM: whether filter 2's envelope (first) and filter 1's
  // envelope (second) are read by a cross-FM amount.
  std::array<std::uint8_t, 2> crossFmEnvRead{};
  // The noise sample starts at a random frame of its region.
  std::uint8_t noiseRandomStart = 0;

  // What a core-wide group of settings was last applied under: the group's
  // change count, the lanes then active (low byte) and sounding (high
  // byte), and for the LFOs which ones a route read. The appliers also write
  // the lanes that no voice re-applies, so the same key means a new
  // application would write what the core already holds.
  struct GroupKey {
    std::uint32_t count = 0;
    std::uint16_t lanes = 0;
    std::uint8_t routed = 0;
    std::uint8_t valid = 0;
    bool operator==(const GroupKey&) const = default;
  };
  GroupKey lfosApplied, envelopesApplied;
  // On a core whose oscillators are all off: the key the oscillator settings
  // were last applied under, and the settings they read outside the group's
  // count, as they then stood.
  GroupKey oscillatorsApplied;
  std::array<std::uint32_t, 40> oscillatorInputs{};
  // The lanes whose voices sound, set by the pool before the core-wide patch.
  std::uint8_t soundingLanes = 0;
  // Moves at every forgetting, so that lane keys taken before it no longer match.
  std::uint32_t appliedEpoch = 0;
  // Moves at every application of the shared envelope settings.
  std::uint32_t envelopeApplications = 0;
  // The next application of every group writes in full.
  void forgetAppliedGroups() {
    lfosApplied.valid = envelopesApplied.valid = oscillatorsApplied.valid = 0;
    grainInputsStand.fill(0);
    ++appliedEpoch;
  }

  CorePatch() {
    for (auto& l : laneSubRatio) l.fill(1.0f);
  }
};

} // namespace vxnode
