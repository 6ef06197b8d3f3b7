/*
 * Copies one arpeggiator pattern between its parameter lanes and a plain description of its steps.
 * Both directions resolve the arp and pattern number through the same helper, so they address the
 * same lanes for the same arguments. Reading reports the full set of steps as found, while writing
 * limits the step fields to their ranges and resets the steps past the found count.
 */
#include "engine/arp/ArpPatternSteps.h"

#include <algorithm>

#include "engine/core/TestParams.h"

namespace vxarpfile {

namespace {
using vxnode::TestParams;

constexpr int kSteps = TestParams::kArpSteps;

int pickPattern(const TestParams& params, int arp, int pattern) {
  // A negative number means the arp's selected pattern, held to 0..15; a number above 15 becomes
  // 15.
  if (pattern < 0) return std::clamp(params.arpBank[arp != 0 ? 1 : 0].selPattern, 0, 15);
  return std::min(pattern, 15);
}
} // namespace

PatternText patternSteps(TestParams& params, int arp, int pattern) {
  const TestParams::ArpLaneRefs l = params.arpLanesAt(arp, pickPattern(params, arp, pattern));
  PatternText out;
  out.length = *l.length;
  out.lines = kSteps;
  for (int s = 0; s < kSteps; ++s) {
    Step& st = out.steps[static_cast<std::size_t>(s)];
    st.on = l.on[s] & 1;
    st.degree = l.degree[s];
    st.level = l.level[s];
    st.tie = l.tie[s] & 1;
    st.ratchet = l.ratchet[s];
    st.pitch = l.pitch[s];
    st.gate = l.gate[s];
    st.chance = l.chance[s];
    st.chord = l.chord[s];
    for (int k = 0; k < 4; ++k) st.mod[k] = l.mod[k][s];
    st.accent = l.accent[s] & 1;
    st.octave = l.octave[s];
    st.delay = l.delay[s];
  }
  return out;
}

void applyPatternSteps(TestParams& params, int arp, int pattern, const PatternText& parsed) {
  const TestParams::ArpLaneRefs l = params.arpLanesAt(arp, pickPattern(params, arp, pattern));
  for (int s = 0; s < kSteps; ++s) {
    // A description with 16 lines writes steps 0 to 15 and puts steps 16 and up back to their
    // defaults, so nothing of the old pattern remains behind it.
    if (s >= parsed.lines) {
      TestParams::arpStepInit_(l, s, s % TestParams::kArpDegreeCycle);
      continue;
    }
    const Step& st = parsed.steps[static_cast<std::size_t>(s)];
    l.on[s] = st.on != 0;
    l.degree[s] = std::clamp(st.degree, 0, 15);
    l.level[s] = std::clamp(st.level, 0.0f, 1.0f);
    l.tie[s] = st.tie != 0;
    l.ratchet[s] = std::clamp(st.ratchet, 1, 8);
    l.pitch[s] = std::clamp(st.pitch, -24, 24);
    l.gate[s] = std::clamp(st.gate, 10, 200);
    l.chance[s] = std::clamp(st.chance, 0, 100);
    l.chord[s] = std::clamp(st.chord, 0, 19);
    for (int k = 0; k < 4; ++k) l.mod[k][s] = std::clamp(st.mod[k], 0.0f, 1.0f);
    l.accent[s] = st.accent != 0;
    l.octave[s] = std::clamp(st.octave, -4, 4);
    l.delay[s] = std::clamp(st.delay, -50, 50);
  }
  *l.length = parsed.length;
}

} // namespace vxarpfile
