#pragma once
// Change counts of the parts of the parameter block that voice cores apply as
// groups. A core skips re-applying a group whose count has not moved since it
// last applied it. The watch finds changes by comparing each group's own
// fields with the copy it took at its previous check, once per rendered
// chunk, so every writer (the mirror pass, the engine's setters, a state
// restore) is seen without each reporting its writes; a group's count moves
// only when one of its bytes really changed.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vxnode {

struct TestParams;

enum class ParamGroup : std::uint8_t {
  kLfos,      // the eight LFOs' settings as the global stage hands them on
  kEnvelopes, // the six voice envelopes' settings, with the tempo they sync to
              // and the tuning their key tracking follows
  kOscillators, // what a lane takes of the three oscillators: unison, frame
                // window and spreads, level, pan, velocity and stereo amounts,
                // with the rules that mute an oscillator for a voice
  // Lane patch groups.
  kFilters, // the three voice filters' settings and envelopes, with the
            // tolerance that spreads the cutoff per voice
  kPitch,   // what a lane's pitch takes of the oscillators: semitone, octave
            // step, fine tune, key tracking and glide, with the MPE bend
            // ranges, the tuning reference and the transposition
  kCount
};

inline constexpr int kParamGroups = static_cast<int>(ParamGroup::kCount);

// What the parameter block carries for the voices: one count per group.
struct ParamGroupCounts {
  std::array<std::uint32_t, kParamGroups> count{};
  std::uint32_t operator[](ParamGroup g) const { return count[static_cast<std::size_t>(g)]; }
};

class ParamGroupWatch {
public:
  // Compares each group with its copy, takes a new copy of a group that
  // differs and moves its count in p.groupCounts. The first check counts
  // every group as changed. Never allocates.
  void refresh(TestParams& p);

private:
  std::array<std::byte, 8192> copy_{};
  bool taken_ = false;
};

} // namespace vxnode
