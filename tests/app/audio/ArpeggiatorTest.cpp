// The arpeggiators end to end: keys in through ProcessMidiMsg, notes out of
// ProcessBlock, read from the instrument's MIDI output (which reports every
// note the engine starts or ends, at its frame) and from the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/arp/ArpHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/TestParams.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
const vxnode::ArpEngineIds& kIds1 = vxnode::kArpIds[0];
const vxnode::ArpEngineIds& kIds2 = vxnode::kArpIds[1];

using NoteOut = OfflineRender::SentNote;

constexpr int kRate16th = 1;
constexpr int kUp = 1;
constexpr int kSustain = 5; // amplifier envelope, %
constexpr int kRelease = 6; // amplifier envelope, ms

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
    const auto block = r.renderCollectingMidi(frames, out);
    audio.insert(audio.end(), block.left.begin(), block.left.end());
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

  // Level in dBFS of the left channel over [from, to) of what was rendered.
  double levelDb(std::int64_t from, std::int64_t to) const {
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i) sum += static_cast<double>(audio[static_cast<std::size_t>(i)]) * audio[static_cast<std::size_t>(i)];
    return 10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
  }

  OfflineRender r;
  std::vector<NoteOut> out;
  std::vector<float> audio;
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

// The editor reads the patterns under the arpeggiators' gate on every frame.
// A sub-block that meets such a read leaves the arpeggiators out; the clock
// makes the time up, so a step or a gate end due in it comes at the start of
// the next sub-block and every later one stays on its grid.
TEST(ArpTiming, ASubBlockTheArpeggiatorsAreLeftOutOfKeepsTheGrid) {
  struct Case {
    const char* what;
    std::int64_t held;            // first frame of the sub-block left out
    std::int64_t lateOn, lateOff; // the one note-on or note-off it moves, or -1
  };
  const Case cases[] = {
      {"between events", 9600, -1, -1},
      {"over a step", 12608, 12640, -1},
      {"over a gate end", 11392, -1, 11440},
  };
  constexpr std::int64_t kPress = 640, kStep = 6000, kGateLen = 4800; // 1/16, "Arp Gate" 0.8
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArpRig rig(48000.0, 64);
    rig.r.noteOn(kPress, 60);
    rig.run(c.held);
    vxnode::ArpGate& gate = rig.r.plug().dsp().params().arpGate;
    gate.lock();
    rig.run(64);
    gate.unlock();
    rig.run(kPress + 5 * kStep - c.held - 64);
    std::vector<std::int64_t> ons, offs;
    for (const NoteOut& n : rig.out) (n.on ? ons : offs).push_back(n.frame);
    ASSERT_EQ(ons.size(), 5u);
    ASSERT_GE(offs.size(), 4u);
    for (std::int64_t k = 0; k < 5; ++k) {
      const std::int64_t on = kPress + k * kStep, off = on + kGateLen;
      EXPECT_EQ(ons[static_cast<std::size_t>(k)], on == c.lateOn ? c.held + 64 : on) << "step " << k;
      if (k < 4) {
        EXPECT_EQ(offs[static_cast<std::size_t>(k)], off == c.lateOff ? c.held + 64 : off) << "step " << k;
      }
    }
  }
}

// A long wait for the patterns (a restore replacing them) holds the steps up
// rather than firing every step it passed at once when it ends.
TEST(ArpTiming, ALongWaitForThePatternsFiresNoHeldUpStepsAtOnce) {
  constexpr std::int64_t kPress = 640, kStep = 6000, kHold = 9600, kHeldBlocks = 200; // 12800 frames
  ArpRig rig(48000.0, 64);
  rig.r.noteOn(kPress, 60);
  rig.run(kHold);
  vxnode::ArpGate& gate = rig.r.plug().dsp().params().arpGate;
  gate.lock();
  rig.run(kHeldBlocks * 64);
  gate.unlock();
  rig.run(4 * kStep);
  const auto ons = rig.ons();
  ASSERT_GE(ons.size(), 5u);
  for (std::size_t k = 1; k < ons.size(); ++k)
    EXPECT_GE(ons[k].frame - ons[k - 1].frame, kStep - 64) << "note " << k;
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

// A synced arpeggiator holds key 60 over an eight-step pattern whose pitch
// lane raises step s by s semitones, so each note names its step. The key is
// held first (the host stopped), then the host starts at `from` beats: step
// 0 must sound on the downbeat and every later note on the step its grid
// line names, for either arpeggiator and host block size.
TEST(ArpSync, TheHostsGridNamesTheStepThatSounds) {
  constexpr double kSr = 48000.0;
  constexpr double kFramesPerBeat = kSr / 2.0; // 120 BPM
  constexpr int kLength = 8;
  struct Case {
    double from;  // host position when it starts, beats
    int nextLine; // the first sixteenth grid line at or after it
  };
  const Case cases[] = {{0.0, 0}, {1.25, 5}, {2.6, 11}, {3.95, 16}};
  for (int arp : {0, 1})
    for (int block : {64, 37})
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "arp " << arp + 1 << ", blocks of " << block << ", host from beat " << c.from);
        ArpRig rig(kSr, block);
        const vxnode::ArpEngineIds& ids = vxnode::kArpIds[arp];
        if (arp == 1) {
          rig.set(kIds1.modeId, 0);
          rig.set(vxnode::pid::kArp2On, 1);
          rig.set(ids.modeId, kUp);
          rig.set(ids.rateId, kRate16th);
        }
        rig.set(ids.restartId, 0);
        const vxnode::TestParams::ArpLaneRefs live = rig.r.plug().dsp().params().arpLanesAt(arp, 0);
        *live.length = kLength;
        for (int s = 0; s < kLength; ++s) live.pitch[s] = s;
        rig.r.noteOn(block, 60);
        rig.run(block * 100);
        const std::int64_t start = rig.r.position();
        rig.r.hostPlaysFrom(c.from);
        rig.out.clear();
        rig.run(static_cast<std::int64_t>(kSr * 2.0));
        const auto ons = rig.ons();
        ASSERT_GE(ons.size(), 16u);
        for (std::size_t i = 0; i < 16; ++i) {
          const int line = c.nextLine + static_cast<int>(i);
          const double at = static_cast<double>(start) + (line * 0.25 - c.from) * kFramesPerBeat;
          EXPECT_EQ(ons[i].note, 60 + line % kLength) << "grid line " << line;
          EXPECT_LE(std::fabs(static_cast<double>(ons[i].frame) - at), 1.0) << "grid line " << line;
        }
      }
}

// Both arpeggiators hold key 60 at 1/16; arp 2's gate (0.5) ends before
// arp 1's (0.8), and its release must not cut the note arp 1 still plays.
// (The MIDI output merges the two onto one key, so this is heard, not read.)
TEST(ArpShared, TwoArpeggiatorsOnOneKeyNeverCutEachOther) {
  ArpRig rig(48000.0, 64);
  rig.set(vxnode::pid::kArp2On, 1);
  rig.set(kIds2.modeId, kUp);
  rig.set(kIds2.rateId, kRate16th);
  rig.set(kIds2.restartId, 1);
  rig.set(kIds1.gateId, 0.8);
  rig.set(kIds2.gateId, 0.5);
  rig.set(kSustain, 100.0);
  rig.set(kRelease, 1.0);
  const std::int64_t press = 640;
  rig.r.noteOn(press, 60);
  rig.run(press + 6000);
  const double held = rig.levelDb(press + 1000, press + 2900);
  EXPECT_GT(rig.levelDb(press + 3300, press + 4700), held - 1.5) << "still sounding after arp 2's gate";
  EXPECT_LT(rig.levelDb(press + 5100, press + 5900), held - 30.0) << "released at arp 1's gate";
}

// A start delay of 250 ms lets the held keys sound directly for 12,000
// samples; the first step fires where they are let go.
TEST(ArpStartDelay, HeldKeysSoundFirstThenTheStepsStart) {
  ArpRig rig(48000.0, 64);
  rig.set(kIds1.startDelayId, 250.0);
  const std::int64_t press = 640;
  rig.r.noteOn(press, 60);
  rig.r.noteOn(press, 64);
  rig.run(press + 13000);
  ASSERT_GE(rig.out.size(), 5u);
  const auto& o = rig.out;
  EXPECT_TRUE(o[0].on && o[1].on && o[0].frame == press && o[1].frame == press);
  EXPECT_TRUE(!o[2].on && !o[3].on && o[2].frame == press + 12000 && o[3].frame == press + 12000);
  EXPECT_TRUE(o[4].on && o[4].frame == press + 12000 && o[4].note == 60);
}

// However an arpeggiator stops (its switch, its mode, or the init patch), a
// latched chord ends and the next key starts a fresh phrase on step one.
TEST(ArpSwitchOff, EveryWayOfStoppingLeavesNothingSounding) {
  enum class Stop { Switch, Mode, Init };
  for (Stop stop : {Stop::Switch, Stop::Mode, Stop::Init}) {
    SCOPED_TRACE(static_cast<int>(stop));
    ArpRig rig(48000.0, 64);
    rig.set(kIds1.latchId, 1);
    rig.r.noteOn(640, 60);
    rig.r.noteOn(640, 64);
    rig.r.noteOff(1280, 60);
    rig.r.noteOff(1280, 64);
    rig.run(20000);
    ASSERT_EQ(rig.sounding(), 1) << "the latched phrase plays on";
    switch (stop) {
      case Stop::Switch: rig.set(vxnode::pid::kArpOn, 0); break;
      case Stop::Mode: rig.set(kIds1.modeId, 0); break;
      case Stop::Init: rig.r.plug().doInitPatch(); break;
    }
    rig.run(9600);
    EXPECT_EQ(rig.sounding(), 0);
    if (stop == Stop::Init) continue; // the init patch also switches the MIDI output off
    rig.set(vxnode::pid::kArpOn, 1);
    rig.set(kIds1.modeId, kUp);
    rig.out.clear();
    const std::int64_t press = rig.r.position() + 64;
    rig.r.noteOn(press, 67);
    rig.run(6000 * 2 + 200);
    EXPECT_EQ(rig.onNotes(), (std::vector<int>{67, 67, 67}));
  }
}

} // namespace
