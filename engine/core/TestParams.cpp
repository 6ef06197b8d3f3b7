#include "engine/core/TestParams.h"

namespace vxnode {

namespace {
constexpr std::int32_t kNone = -1;
constexpr float kFullLevel = 1.0f;
constexpr std::int32_t kNoRatchet = 1;
constexpr std::int32_t kFullGate = 100;
constexpr std::int32_t kCertain = 100;

// Every step at its defaults and the length at 16. Live and bank patterns
// share the lanes by name; only their order in memory differs.
template <class Pattern>
void resetPattern(Pattern& p) {
  p.length = TestParams::kArpDefaultLength;
  for (int k = 0; k < TestParams::kArpSteps; ++k) {
    p.on[k] = 1;
    p.degree[k] = k % TestParams::kArpDegreeCycle;
    p.level[k] = kFullLevel;
    p.tie[k] = 0;
    p.ratchet[k] = kNoRatchet;
    p.pitch[k] = 0;
    p.gate[k] = kFullGate;
    p.chance[k] = kCertain;
    p.chord[k] = 0;
    p.accent[k] = 0;
    p.octave[k] = 0;
    p.delay[k] = 0;
    for (auto& lane : p.mod) lane[k] = 0.0f;
  }
}
} // namespace

TestParams::TestParams() {
  for (ArpLivePattern& live : arpLive) {
    resetPattern(live);
    live.playStep = kNone;
  }
  for (float& m : arpModOut) m = 0.0f;
  for (ArpBankState& b : arpBank) {
    for (std::int32_t& w : b.xport) w = 0;
    b.solo = kNone;
  }
  arpBankReset(0);
  arpBankReset(1);
}

TestParams::~TestParams() = default;

void TestParams::arpBankReset(int arp) {
  ArpBankState& b = arpBank[arp != 0 ? 1 : 0];
  for (ArpBankPattern& p : b.slots) resetPattern(p);
  b.selPattern = 0;
  for (std::int32_t& c : b.chain) c = 0;
  b.chainLen = 0;
  b.muteMask = 0;
  b.playPattern = kNone;
  for (ArpSong& song : b.songs) {
    song.len = 0;
    for (std::int32_t& e : song.entries) e = 0;
  }
  b.selSong = kNone;
  b.playEntry = kNone;
  for (int p = 0; p < kArpPatterns; ++p) {
    b.transpose[p] = 0;
    b.keySwitch[p] = 0;
    for (ArpLaneRange& r : b.laneRange[p]) r = ArpLaneRange{0, 0, 0, 0};
  }
  b.keySwitchArm = kNone;
  if (!sArpSoloKeep) b.solo = kNone;
  b.moveNotice = kNone;
  // The transport and record words are left as they are.
}

void TestParams::seedVoiceDefaults() {
  // The default patch's oscillator level ("OSC1 Level" 7, the others 0) as
  // the mirroring stores it, so an engine plays before its first mirror pass.
  osc[0].level.store(kDefaultOsc1Level, std::memory_order_relaxed);
  for (OscParams& o : osc) {
    for (int k = 0; k < kUnisonLayoutSize; ++k) {
      const float pos = static_cast<float>(2 * k - (kUnisonLayoutSize - 1)) /
                        static_cast<float>(kUnisonLayoutSize - 1);
      o.customPosA[k] = pos;
      o.customPosB[k] = pos;
      o.customGain[k] = 1.0f;
    }
  }
}

} // namespace vxnode
