#include "engine/core/TestParams.h"

namespace vxnode {

namespace {
constexpr std::int32_t kNone = -1;
} // namespace

TestParams::TestParams() {
  for (float& m : arpModOut) m = 0.0f;
  for (int a = 0; a < 2; ++a) arpPatResetAt(a, 0);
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
  for (int p = 1; p < kArpPatterns; ++p) arpPatResetAt(arp, p);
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
