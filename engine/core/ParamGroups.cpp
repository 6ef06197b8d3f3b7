#include "engine/core/ParamGroups.h"

#include <cstring>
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

#define VX_SIZE(field) +sizeof(std::declval<TestParams&>().field)
#define VX_SPAN(field) std::as_bytes(std::span(&p.field, 1)),

constexpr std::size_t kLfoBytes = 0 VX_LFO_FIELDS(VX_SIZE);
constexpr std::size_t kEnvelopeBytes = 0 VX_ENVELOPE_FIELDS(VX_SIZE);
constexpr std::size_t kTuneBytes = 2 * sizeof(float);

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
  static_assert(kLfoBytes + kEnvelopeBytes + kTuneBytes <= std::tuple_size_v<decltype(copy_)>,
                "the group copies outgrew their room");
  const std::array lfo{VX_LFO_FIELDS(VX_SPAN)};
  const std::array envelopes{VX_ENVELOPE_FIELDS(VX_SPAN)};
  std::byte* at = copy_.data();
  const bool lfoChanged = takeChanges(lfo, at);
  bool envelopesChanged = takeChanges(envelopes, at + kLfoBytes);
  // Key tracking reads the transposition and the master tune, which other
  // threads store: they are loaded, never compared in place.
  const float tune[2] = {p.transposeCents.load(std::memory_order_relaxed),
                         p.masterTuneCents.load(std::memory_order_relaxed)};
  const std::array tuneBytes{std::span<const std::byte>(std::as_bytes(std::span(tune)))};
  envelopesChanged = takeChanges(tuneBytes, at + kLfoBytes + kEnvelopeBytes) || envelopesChanged;
  auto& count = p.groupCounts.count;
  if (lfoChanged || !taken_) ++count[static_cast<std::size_t>(ParamGroup::kLfos)];
  if (envelopesChanged || !taken_) ++count[static_cast<std::size_t>(ParamGroup::kEnvelopes)];
  taken_ = true;
}

#undef VX_SPAN
#undef VX_SIZE
#undef VX_ENVELOPE_FIELDS
#undef VX_LFO_FIELDS

} // namespace vxnode
