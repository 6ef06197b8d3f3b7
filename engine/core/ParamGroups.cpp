#include "engine/core/ParamGroups.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>

#include "engine/core/TestParams.h"

namespace vxnode {

namespace {

// The fields each group's appliers read, member by member.
#define VX_LFO_FIELDS(X) X(gmod.lfo)
#define VX_ENVELOPE_FIELDS(X)                                                                                          \
  X(ampAttackSec) X(ampDecaySec) X(ampSustain) X(ampReleaseSec) X(envAdsr) X(envDelayHold) X(envCurve) X(envLoop)   \
  X(envKeyTrack) X(envLoop46) X(envKeyTrack46) X(envLoopAmt) X(envRetrig) X(envSync) X(envRetrig46) X(envPolarity)  \
  X(envMix) X(envMode) X(tempoBpm) X(beatsPerBar) X(ampSustainBase) X(ampAttackBase) X(ampDecayBase)                 \
  X(ampReleaseBase) X(env1DelayBase) X(env1HoldBase) X(envSustainBase) X(envKeyTrackBase) X(voiceTolerance)          \
  X(gmod.envTimeRow) X(voice.tuningActive) X(voice.tuningRefHz)

// The oscillators' plain fields; their levels, voice layers and the voice
// mode are atomics other threads store, loaded rather than compared in place.
#define VX_OSCILLATOR_FIELDS(X)                                                                                        \
  X(gmod.spreadEff) X(globalVelSens) X(globalVelSensBase) X(stackPhase) X(stackPhaseBase) X(voiceTolerance) X(uniPan) \
  X(oscOn) X(oscSolo) X(arpAnyActive) X(arpRouteOsc) X(arpRouteSampler) X(arpUnroutedOscs) X(oscKeyLo) X(oscKeyHi)   \
  X(oscChord) X(voice.chordStackCount)

// The three filters' fields as the filter appliers gather them.
#define VX_FILTER_FIELDS(X)                                                                                            \
  X(filterBind) X(miniNoiseToFilter) X(filterModel) X(filterKeyTrackBase) X(filterEnvAmt) X(filterEnvAmtBase)         \
  X(filterDriveBase) X(filterMix) X(filterSlope) X(crossFm) X(combPolarity) X(phaserPolarity) X(formantY)            \
  X(filterEnvDelayMs) X(filterEnvAttackMs) X(filterEnvHoldMs) X(filterEnvDecayMs) X(filterEnvSustain)                \
  X(filterEnvReleaseMs) X(filterEnvAtkPow) X(filterEnvDecPow) X(filterEnvRelPow) X(filterType) X(filterCutoffHz)     \
  X(filterRes) X(filterKeyTrack) X(filterDrive) X(combFeedback) X(combDamp) X(combCross) X(svfMorph)                 \
  X(formantVowel) X(vowelMorph) X(f2FilterType) X(f2CutoffHz) X(f2Res) X(filterKeyTrack23) X(f2Drive)                \
  X(f2CombFeedback) X(f2CombDamp) X(f2CombCross) X(f2SvfMorph) X(f2Vowel) X(f2VowelMorph) X(f3FilterType)            \
  X(f3CutoffHz) X(f3Res) X(f3Drive) X(f3CombFeedback) X(f3CombDamp) X(f3CombCross) X(f3SvfMorph) X(f3Vowel)          \
  X(f3VowelMorph) X(voiceTolerance)

// The plain fields of the lanes' pitch; the oscillators' pitch settings and
// the transposition are atomics, loaded.
#define VX_PITCH_FIELDS(X)                                                                                             \
  X(oscGlideMs) X(oscGlideBase) X(oscGlideTo) X(glideMs) X(glideCurve) X(voice.mpeBendRange) X(voice.tuningActive)     \
  X(voice.tuningRefHz)

#define VX_SIZE(field) +sizeof(std::declval<TestParams&>().field)

constexpr std::size_t kLfoBytes = 0 VX_LFO_FIELDS(VX_SIZE);
constexpr std::size_t kEnvelopeBytes = 0 VX_ENVELOPE_FIELDS(VX_SIZE);
constexpr std::size_t kTuneBytes = 2 * sizeof(float);
constexpr std::size_t kOscillatorBytes = 0 VX_OSCILLATOR_FIELDS(VX_SIZE);
using OscParams = TestParams::OscParams;
// The byte runs of one oscillator's parameters between its atomics.
struct Run {
  std::size_t from, to;
};
// The (globally modulated) table position is left out: it moves every block
// under a table-position LFO, and the only reader, the lanes' oscillator
// application, keys on the positions it makes of it.
constexpr Run kOscRuns[] = {
    {0, offsetof(OscParams, wtPos)},
    {offsetof(OscParams, wtPos) + sizeof(float), offsetof(OscParams, level)},
    {offsetof(OscParams, level) + sizeof(float), offsetof(OscParams, semi)},
    {offsetof(OscParams, pitch12) + sizeof(float), offsetof(OscParams, fineCents)},
    {offsetof(OscParams, fineCents) + sizeof(float), offsetof(OscParams, keyTrack)},
    {offsetof(OscParams, keyTrack) + sizeof(float), sizeof(OscParams)},
};
constexpr std::size_t kOscRunBytes = [] {
  std::size_t n = 0;
  for (const Run& r : kOscRuns) n += r.to - r.from;
  return n;
}();
// Per oscillator its level and voice layer, then the voice mode.
constexpr std::size_t kOscAtomicBytes = (2 * TestParams::kNumOsc + 1) * sizeof(float);
constexpr std::size_t kOscillatorGroupBytes = kOscillatorBytes + TestParams::kNumOsc * kOscRunBytes + kOscAtomicBytes;
constexpr std::size_t kFilterBytes = 0 VX_FILTER_FIELDS(VX_SIZE);
// Per oscillator semitone, octave step, fine tune and key tracking, then the
// transposition and the master tune.
constexpr std::size_t kPitchAtomicBytes = (4 * TestParams::kNumOsc + 2) * sizeof(float);
constexpr std::size_t kPitchBytes = 0 VX_PITCH_FIELDS(VX_SIZE) + kPitchAtomicBytes;

// Compares one field with its copy at `at`, copies it when it differs and
// moves `at` past it; true when it differed. The size is known here, so a
// small field is compared in a few loads rather than a call.
template <class T> bool takeField(const T& field, std::byte*& at) {
  const bool changed = std::memcmp(at, &field, sizeof field) != 0;
  if (changed) std::memcpy(at, &field, sizeof field);
  at += sizeof field;
  return changed;
}
#define VX_TAKE(field) changed = takeField(p.field, at) || changed;

// Compares the fields with their copy at `at` and copies those that differ;
// true when any did.
template <std::size_t N>
bool takeChanges(const std::array<std::span<const std::byte>, N>& fields, std::byte* at) {
  bool changed = false;
  for (const auto& f : fields) {
    if (std::memcmp(at, f.data(), f.size()) != 0) {
      std::memcpy(at, f.data(), f.size());
      changed = true;
    }
    at += f.size();
  }
  return changed;
}

} // namespace


void ParamGroupWatch::refresh(TestParams& p) {
  static_assert(kLfoBytes + kEnvelopeBytes + kTuneBytes + kOscillatorGroupBytes + kFilterBytes + kPitchBytes <=
                    std::tuple_size_v<decltype(copy_)>,
                "the group copies outgrew their room");
  std::byte* at = copy_.data();
  bool changed = false;
  VX_LFO_FIELDS(VX_TAKE)
  const bool lfoChanged = changed;
  changed = false;
  VX_ENVELOPE_FIELDS(VX_TAKE)
  bool envelopesChanged = changed;
  at = copy_.data();
  // Key tracking reads the transposition and the master tune, which other
  // threads store: they are loaded, never compared in place.
  const float tune[2] = {p.transposeCents.load(std::memory_order_relaxed),
                         p.masterTuneCents.load(std::memory_order_relaxed)};
  const std::array tuneBytes{std::span<const std::byte>(std::as_bytes(std::span(tune)))};
  envelopesChanged = takeChanges(tuneBytes, at + kLfoBytes + kEnvelopeBytes) || envelopesChanged;
  std::byte* oscAt = at + kLfoBytes + kEnvelopeBytes + kTuneBytes;
  at = oscAt;
  changed = false;
  VX_OSCILLATOR_FIELDS(VX_TAKE)
  bool oscillatorsChanged = changed;
  oscAt += kOscillatorBytes;
  float atomics[2 * TestParams::kNumOsc + 1];
  for (int o = 0; o < TestParams::kNumOsc; ++o) {
    const auto* base = reinterpret_cast<const std::byte*>(&p.osc[o]);
    std::array<std::span<const std::byte>, std::size(kOscRuns)> runs;
    for (std::size_t r = 0; r < runs.size(); ++r) runs[r] = std::span(base + kOscRuns[r].from, kOscRuns[r].to - kOscRuns[r].from);
    oscillatorsChanged = takeChanges(runs, oscAt) || oscillatorsChanged;
    oscAt += kOscRunBytes;
    atomics[2 * o] = p.osc[o].level.load(std::memory_order_relaxed);
    atomics[2 * o + 1] = static_cast<float>(p.oscVoiceMode[o].load(std::memory_order_relaxed));
  }
  atomics[2 * TestParams::kNumOsc] = static_cast<float>(p.voiceMode.load(std::memory_order_relaxed));
  const std::array atomicBytes{std::span<const std::byte>(std::as_bytes(std::span(atomics)))};
  oscillatorsChanged = takeChanges(atomicBytes, oscAt) || oscillatorsChanged;
  oscAt += kOscAtomicBytes;
  at = oscAt;
  changed = false;
  VX_FILTER_FIELDS(VX_TAKE)
  const bool filtersChanged = changed;
  changed = false;
  VX_PITCH_FIELDS(VX_TAKE)
  float pitch[4 * TestParams::kNumOsc + 2];
  for (int o = 0; o < TestParams::kNumOsc; ++o) {
    const TestParams::OscParams& op = p.osc[o];
    pitch[4 * o] = op.semi.load(std::memory_order_relaxed);
    pitch[4 * o + 1] = op.pitch12.load(std::memory_order_relaxed);
    pitch[4 * o + 2] = op.fineCents.load(std::memory_order_relaxed);
    pitch[4 * o + 3] = op.keyTrack.load(std::memory_order_relaxed);
  }
  pitch[4 * TestParams::kNumOsc] = p.transposeCents.load(std::memory_order_relaxed);
  pitch[4 * TestParams::kNumOsc + 1] = p.masterTuneCents.load(std::memory_order_relaxed);
  const std::array pitchBytes{std::span<const std::byte>(std::as_bytes(std::span(pitch)))};
  const bool pitchChanged = takeChanges(pitchBytes, at) || changed;
  auto& count = p.groupCounts.count;
  if (lfoChanged || !taken_) ++count[static_cast<std::size_t>(ParamGroup::kLfos)];
  if (envelopesChanged || !taken_) ++count[static_cast<std::size_t>(ParamGroup::kEnvelopes)];
  if (oscillatorsChanged || !taken_) ++count[static_cast<std::size_t>(ParamGroup::kOscillators)];
  if (filtersChanged || !taken_) ++count[static_cast<std::size_t>(ParamGroup::kFilters)];
  if (pitchChanged || !taken_) ++count[static_cast<std::size_t>(ParamGroup::kPitch)];
  taken_ = true;
}

#undef VX_TAKE
#undef VX_SIZE
#undef VX_ENVELOPE_FIELDS
#undef VX_LFO_FIELDS
#undef VX_OSCILLATOR_FIELDS
#undef VX_FILTER_FIELDS
#undef VX_PITCH_FIELDS

} // namespace vxnode
