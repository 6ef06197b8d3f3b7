// The arpeggiators end to end: keys in through ProcessMidiMsg, notes out of
// ProcessBlock, read from the instrument's MIDI output (which reports every
// note the engine starts or ends, at its frame) and from the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/arp/ArpHost.h"
#include "engine/core/EngineParamIds.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
const vxnode::ArpEngineIds& kIds1 = vxnode::kArpIds[0];
const vxnode::ArpEngineIds& kIds2 = vxnode::kArpIds[1];

struct NoteOut {
  std::int64_t frame;
  int note;
  bool on;
  int velocity;
};

constexpr int kRate16th = 1;
constexpr int kUp = 1;

class ArpRig {
public:
  ArpRig(double sampleRate, int block) : r(sampleRate, block) {
    set(vxnode::pid::kMidiOut, 1);
    set(vxnode::pid::kOsc1ToArp, 1);
    set(kIds1.modeId, kUp);
    set(kIds1.rateId, kRate16th);
    set(kIds1.restartId, 1);
  }
  void set(int index, double value) {
    r.plug().GetParam(index)->Set(value);
    r.plug().OnParamChange(index);
  }
  // Renders block by block and collects the MIDI the instrument sends.
  void run(std::int64_t frames) {
    const std::int64_t end = r.position() + frames;
    while (r.position() < end) {
      const std::int64_t start = r.position();
      r.render(std::min<std::int64_t>(r.hostBlock(), end - start));
      iplug::IMidiMsg msg;
      while (r.plug().PopMidiOutput(msg)) {
        const int status = msg.mStatus & 0xF0;
        if (status != 0x90 && status != 0x80) continue;
        out.push_back({start + msg.mOffset, msg.mData1, status == 0x90 && msg.mData2 > 0, msg.mData2});
      }
    }
  }
  std::vector<NoteOut> ons() const {
    std::vector<NoteOut> v;
    for (const NoteOut& n : out)
      if (n.on) v.push_back(n);
    return v;
  }
  std::vector<int> onNotes() const {
    std::vector<int> v;
    for (const NoteOut& n : ons()) v.push_back(n.note);
    return v;
  }
  // Notes started and not yet ended at the end of what was rendered.
  int sounding() const {
    int count[128] = {};
    for (const NoteOut& n : out) count[n.note] += n.on ? 1 : -1;
    int s = 0;
    for (int c : count) s += c > 0 ? 1 : 0;
    return s;
  }

  OfflineRender r;
  std::vector<NoteOut> out;
};

// At 120 BPM a sixteenth lasts 0.125 s; the first step fires with the key.
TEST(ArpTiming, EveryNoteOnLandsOnItsStepAtEveryRateAndBlockSize) {
  for (double sr : {44100.0, 48000.0, 96000.0})
    for (int block : {37, 64, 512}) {
      SCOPED_TRACE(testing::Message() << sr << " Hz, blocks of " << block);
      ArpRig rig(sr, block);
      const std::int64_t press = 1001;
      rig.r.noteOn(press, 60);
      rig.r.noteOn(press, 64);
      rig.r.noteOn(press, 67);
      rig.run(static_cast<std::int64_t>(sr * 2.05));
      const auto ons = rig.ons();
      ASSERT_EQ(ons.size(), 17u);
      const double step = 0.125 * sr;
      for (std::size_t k = 0; k < ons.size(); ++k) {
        EXPECT_LE(std::fabs(static_cast<double>(ons[k].frame - press) - k * step), 0.5) << "step " << k;
        constexpr int kUpOrder[] = {60, 64, 67};
        EXPECT_EQ(ons[k].note, kUpOrder[k % 3]);
      }
    }
}

TEST(ArpTiming, SwingMovesEverySecondStepAndPairsKeepTheirLength) {
  const double sr = 48000.0;
  ArpRig rig(sr, 64);
  rig.set(kIds1.swingId, 0.5);
  const std::int64_t press = 640;
  rig.r.noteOn(press, 60);
  rig.run(press + static_cast<std::int64_t>(sr * 1.01));
  const auto ons = rig.ons();
  ASSERT_EQ(ons.size(), 9u);
  // The first step after a restart is the second of a pair: 25 % short, the
  // next 25 % long, and every pair lasts two steps.
  for (std::size_t k = 0; k < ons.size(); ++k) {
    const double expected = k * 6000.0 - ((k & 1) ? 0.25 * 6000.0 : 0.0);
    EXPECT_EQ(ons[k].frame - press, static_cast<std::int64_t>(expected)) << k;
  }
}

TEST(ArpTiming, TempoChangeMidStepStretchesTheRunningStepAndKeepsTheGrid) {
  const double sr = 48000.0;
  ArpRig rig(sr, 64);
  rig.set(kIds1.syncId, 0);
  rig.set(kIds1.tempoId, 120.0);
  const std::int64_t press = 640;
  rig.r.noteOn(press, 60);
  rig.run(press + 3 * 6000 + 1536); // a quarter into the fourth step
  rig.set(kIds1.tempoId, 150.0);
  rig.run(48000);
  const auto ons = rig.ons();
  ASSERT_GE(ons.size(), 6u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ons[static_cast<std::size_t>(k)].frame, press + k * 6000);
  // 150 BPM: 4800 samples a step; three quarters of the running one remain
  // (the change lands on the first sub-block after it was made).
  const std::int64_t change = press + 3 * 6000 + 1536;
  const double rest = (1.0 - 1536 / 6000.0) * 4800.0;
  EXPECT_NEAR(static_cast<double>(ons[4].frame), change + rest, 1.0);
  for (std::size_t k = 5; k < ons.size(); ++k) EXPECT_NEAR(static_cast<double>(ons[k].frame - ons[k - 1].frame), 4800.0, 1.0);
}

} // namespace
