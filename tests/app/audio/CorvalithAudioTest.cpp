// The instrument's audio members hand host audio, MIDI and resets to the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "engine/core/SampleView.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/ModIds.h"
#include "engine/mirror/SpecialParams.h"
#include "engine/runtime/EngineFront.h"
#include "support/AllocCounter.h"
#include "support/OfflineRender.h"

// Reaches the members a test needs without making them public.
struct CorvalithTestAccess {
  static const vxnode::EngineFront& front(const Corvalith& c) { return c.front_; }
  static vxnode::ParamMirror& mirror(Corvalith& c) { return c.front_.mirror(); }
};

namespace {

std::unique_ptr<Corvalith> makePrepared() {
  auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  plug->SetSampleRate(48000.0);
  plug->SetBlockSize(64);
  plug->OnReset();
  return plug;
}

bool noteActive(Corvalith& plug, int note) {
  auto& voices = plug.dsp().voices();
  for (int i = 0; i < voices.voiceCount(); ++i)
    if (voices.voice(i).active() && voices.voice(i).keyDown && voices.voice(i).note() == note) return true;
  return false;
}

} // namespace

TEST(CorvalithAudio, ResetPreparesTheEngineForTheHostRate) {
  auto plug = makePrepared();
  EXPECT_EQ(plug->dsp().sampleRate(), 48000.0);
  // Sized for the one grid piece it renders at a time, whatever the host's block.
  EXPECT_EQ(plug->dsp().maxBlock(), vxnode::EngineFront::kGrid);
}

TEST(CorvalithAudio, SilentBlocksAndPlayedNotesReachTheEngine) {
  auto plug = makePrepared();
  std::vector<double> l(512, 1.0), r(512, 1.0), il(512, 0.0), ir(512, 0.0);
  iplug::sample* outs[2] = {l.data(), r.data()};
  iplug::sample* ins[2] = {il.data(), ir.data()};
  for (int n : {1, 63, 64, 65, 100, 512}) {
    plug->ProcessBlock(ins, outs, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)], 0.0) << n;
  }
  iplug::IMidiMsg on;
  on.MakeNoteOnMsg(60, 100, 10);
  plug->ProcessMidiMsg(on);
  plug->ProcessBlock(ins, outs, 64);
  EXPECT_TRUE(noteActive(*plug, 60));
  iplug::IMidiMsg off;
  off.MakeNoteOffMsg(60, 0);
  plug->ProcessMidiMsg(off);
  plug->ProcessBlock(ins, outs, 64);
  EXPECT_FALSE(noteActive(*plug, 60));
}

TEST(CorvalithAudio, HostBlocksOfAnyLengthRenderWhatOneLongBlockDoes) {
  // The engine is sized for one grid piece: a host block of any length is
  // cut into pieces, and the same notes give the same samples whichever
  // blocks carry them, a reset for a longer block included.
  auto render = [](int resetBlock, std::initializer_list<int> blocks) {
    auto plug = makePrepared();
    plug->SetBlockSize(resetBlock);
    plug->OnReset();
    for (int note : {48, 60, 67}) {
      iplug::IMidiMsg on;
      on.MakeNoteOnMsg(note, 100, 0);
      plug->ProcessMidiMsg(on);
    }
    std::vector<double> out, l, r;
    for (int n : blocks) {
      l.assign(static_cast<std::size_t>(n), 0.0);
      r.assign(static_cast<std::size_t>(n), 0.0);
      iplug::sample* outs[2] = {l.data(), r.data()};
      plug->ProcessBlock(nullptr, outs, n);
      out.insert(out.end(), l.begin(), l.end());
    }
    return out;
  };
  const std::vector<double> whole = render(16384, {16384});
  double peak = 0.0;
  for (double x : whole) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 0.01);
  EXPECT_EQ(render(64, {64, 1000, 8192, 7, 7121}), whole);
}

TEST(CorvalithAudio, BlocksAllocateNothingAfterReset) {
  auto plug = makePrepared();
  std::vector<double> l(4096), r(4096);
  iplug::sample* outs[2] = {l.data(), r.data()};
  plug->ProcessBlock(nullptr, outs, 64);
  testsupport::AllocationScope allocs;
  for (int b = 0; b < 20; ++b) {
    iplug::IMidiMsg msg;
    msg.MakeNoteOnMsg(48 + b, 90, b);
    plug->ProcessMidiMsg(msg);
    plug->ProcessBlock(nullptr, outs, 4096);
  }
  EXPECT_EQ(allocs.count(), 0u);
}

// Settings whose transforms run on the audio thread: every live-input mode
// on a sung input (the phase vocoder shifting pitch and formants), the
// linear-phase EQ and the EQ's analyser in its first watched second. Each
// second of playing makes no heap call at all, C allocations inside the
// libraries included.
TEST(CorvalithAudio, EverySpectralSettingPlaysWithoutAHeapCall) {
  namespace pid = vxnode::pid;
  constexpr int kEqBand2On = 603, kEqBand2Gain = 607;
  struct Scenario {
    const char* name;
    std::vector<std::pair<int, double>> settings;
  };
  std::vector<Scenario> scenarios;
  const char* const modes[] = {"Mix", "Replace", "PitchTrack", "Vocoder", "HardTune", "PVShift", "LPCVoc", "KlattVow"};
  for (int mode = 1; mode <= 8; ++mode)
    scenarios.push_back({modes[mode - 1], {{pid::kAudioIn, 1.0}, {pid::kPvPitch, 3.0}, {pid::kPvFormant, 2.0},
                                           {pid::kAudioInMode, mode}}});
  scenarios.push_back({"EQ display read", {{kEqBand2On, 1.0}, {kEqBand2Gain, 6.0}}});
  scenarios.push_back({"EQ Phase Linear", {{kEqBand2On, 1.0}, {kEqBand2Gain, 6.0}, {pid::kEqPhase, 1.0}}});
  constexpr double kRate = 48000.0;
  std::vector<float> sung(static_cast<std::size_t>(kRate));
  for (std::size_t i = 0; i < sung.size(); ++i)
    sung[i] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 220.0 * static_cast<double>(i) / kRate));
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    testsupport::OfflineRender r(kRate, 64);
    for (const auto& [index, value] : sc.settings) {
      r.plug().GetParam(index)->Set(value);
      r.plug().OnParamChange(index);
    }
    r.setInput(sung, sung);
    r.noteOn(0, 57);
    r.skip(64);
    testsupport::AllocationScope heap;
    r.skip(static_cast<std::int64_t>(kRate) - 64);
    EXPECT_EQ(heap.count(), 0u);
  }
}

TEST(CorvalithAudio, OfflineRenderCarriesEventsAcrossHostBlocks) {
  for (int block : {37, 64, 512}) {
    testsupport::OfflineRender r(48000.0, block);
    r.noteOn(100, 60);
    const auto before = r.render(99);
    EXPECT_FALSE(noteActive(r.plug(), 60)) << block;
    r.render(block + 1);
    EXPECT_TRUE(noteActive(r.plug(), 60)) << block;
    r.noteOff(r.position() + 5, 60);
    const auto after = r.render(2 * block);
    EXPECT_FALSE(noteActive(r.plug(), 60)) << block;
    EXPECT_TRUE(testsupport::allFinite(before.left) && testsupport::allFinite(after.right));
    EXPECT_EQ(after.size(), static_cast<std::size_t>(2 * block));
  }
}

// The standalone host sets no transport: the engine sees a stopped 4/4
// transport at 120 BPM with no position (so nothing syncs to a host). A
// host's record reaches the engine whole, field by field.
TEST(CorvalithAudio, TheHostsTransportReachesTheEngineAndTheStandaloneGivesNone) {
  auto plug = makePrepared();
  std::vector<double> l(64), r(64);
  double* outs[2] = {l.data(), r.data()};
  plug->ProcessBlock(nullptr, outs, 64);
  const vxnode::HostTransport& seen = CorvalithTestAccess::front(*plug).transport();
  EXPECT_EQ(seen.tempo, 120.0);
  EXPECT_LT(seen.samplePos, 0.0);
  EXPECT_LT(seen.ppqPos, 0.0);
  EXPECT_LT(seen.lastBarPos, 0.0);
  EXPECT_EQ(seen.numerator, 4);
  EXPECT_EQ(seen.denominator, 4);
  EXPECT_FALSE(seen.running);
  EXPECT_FALSE(seen.loopEnabled);

  iplug::TimeInfo t;
  t.mTempo = 93.0;
  t.mSamplePos = 4800.0;
  t.mPPQPos = 6.5;
  t.mLastBar = 6.0;
  t.mCycleStart = 2.0;
  t.mCycleEnd = 10.0;
  t.mNumerator = 3;
  t.mDenominator = 8;
  t.mTransportIsRunning = true;
  t.mTransportLoopEnabled = true;
  plug->SetTimeInfo(t);
  plug->ProcessBlock(nullptr, outs, 64);
  EXPECT_EQ(seen.tempo, 93.0);
  EXPECT_EQ(seen.samplePos, 4800.0);
  EXPECT_EQ(seen.ppqPos, 6.5);
  EXPECT_EQ(seen.lastBarPos, 6.0);
  EXPECT_EQ(seen.loopStart, 2.0);
  EXPECT_EQ(seen.loopEnd, 10.0);
  EXPECT_EQ(seen.numerator, 3);
  EXPECT_EQ(seen.denominator, 8);
  EXPECT_TRUE(seen.running);
  EXPECT_TRUE(seen.loopEnabled);
}

TEST(CorvalithAudio, PublishedSamplesAndSamplerSettingsReachTheEngine) {
  auto plug = makePrepared();
  std::vector<double> l(64), r(64);
  iplug::sample* outs[2] = {l.data(), r.data()};
  // silence puts the engine to sleep; a published sample wakes it
  for (int i = 0; i < 400 && !CorvalithTestAccess::front(*plug).idle(); ++i) plug->ProcessBlock(nullptr, outs, 64);
  ASSERT_TRUE(CorvalithTestAccess::front(*plug).idle());
  vxnode::SampleView view;
  vxnode::SampleStack stack;
  plug->setOscSample(1, &view);
  plug->publishOscStack_(2, &stack);
  plug->ProcessBlock(nullptr, outs, 64);
  const vxnode::TestParams& p = plug->dsp().params();
  EXPECT_EQ(p.osc[1].sample, &view);
  EXPECT_EQ(p.osc[1].sampleVersion, 1);
  EXPECT_EQ(p.osc[2].sampleStack, &stack);
  EXPECT_EQ(p.osc[0].sample, nullptr);

  // a sampler setting wakes the engine and reaches the layer and its cascade
  plug->GetParam(293)->Set(0.25); // "Samp Level"
  plug->OnParamChange(293);
  plug->GetParam(304)->Set(1234.0); // "F2 Cutoff"
  plug->OnParamChange(304);
  plug->ProcessBlock(nullptr, outs, 64);
  EXPECT_FLOAT_EQ(plug->dsp().samplerLayer().level, 0.25f);
  EXPECT_FLOAT_EQ(plug->dsp().samplerCascade().slotCutoffHz[1], 1234.0f);
}

// The editor's displays read the routes as the matrix took them: an edit made
// while the engine sleeps reaches them, and the engine sleeps again after.
TEST(CorvalithAudio, ARouteEditedInSilenceReachesTheEditorAndTheEngineSleepsAgain) {
  auto plug = makePrepared();
  std::vector<double> l(64), r(64);
  iplug::sample* outs[2] = {l.data(), r.data()};
  const vxnode::EngineFront& front = CorvalithTestAccess::front(*plug);
  auto sleep = [&] {
    for (int i = 0; i < 400 && !front.idle(); ++i) plug->ProcessBlock(nullptr, outs, 64);
    return front.idle();
  };
  ASSERT_TRUE(sleep());
  const int route = plug->addExtraModSlot(vxnode::modsrc::kLfo1, vxnode::moddst::kFilter1Cutoff, 0.4f);
  ASSERT_GE(route, 0);
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"added", [] {}},
      {"depth changed", [&] { plug->setExtraModSlot(route, vxnode::modsrc::kLfo1, vxnode::moddst::kFilter1Cutoff, -0.7f); }},
      {"removed", [&] { plug->removeExtraModSlot(route); }},
  };
  const std::vector<float> depths = {0.4f, -0.7f};
  for (std::size_t e = 0; e < edits.size(); ++e) {
    edits[e].second();
    plug->ProcessBlock(nullptr, outs, 64);
    const std::vector<vxnode::ModSlot> seen = plug->dsp().matrix().slotsCopy();
    if (e < depths.size()) {
      ASSERT_EQ(seen.size(), 1u) << edits[e].first;
      EXPECT_EQ(seen[0].dest, vxnode::moddst::kFilter1Cutoff) << edits[e].first;
      EXPECT_FLOAT_EQ(seen[0].depth, depths[e]) << edits[e].first;
    } else {
      EXPECT_TRUE(seen.empty()) << edits[e].first;
    }
    EXPECT_TRUE(sleep()) << edits[e].first << ": the engine sleeps again";
  }
}

// The whole instrument with every pass the check would shorten run whole and
// compared: notes, bend, wheel, a parameter change, wheel routes to the
// fields the modulation stage rewrites between passes (tuning, fine tune, an
// envelope time) and an LFO moving the first filter's cutoff and the pitch
// every block (offsets only the sampler's cascades, or no row, read) write
// nothing new, and the sound is bit for bit the sound of the shortened passes.
TEST(MirrorPass, TheInstrumentsShortenedPassesChangeNothingAndSoundTheSame) {
  auto play = [](bool audit, int& shortened, int& wroteNew, vxnode::ParamMirror::SkipAudit& a) {
    testsupport::OfflineRender r;
    CorvalithTestAccess::mirror(r.plug()).auditSkips(audit);
    constexpr int kWheelSource = 8, kEnv1AttackDst = 87;
    for (int dst : {vxnode::moddst::kMasterTune, vxnode::moddst::kOsc1FineTune, kEnv1AttackDst})
      r.plug().addExtraModSlot(kWheelSource, dst, 0.3f);
    for (int dst : {vxnode::moddst::kFilter1Cutoff, vxnode::moddst::kPitch})
      r.plug().addExtraModSlot(vxnode::modsrc::kLfo1, dst, -0.4f);
    r.noteOn(0, 60);
    r.noteOn(100, 64, 90);
    r.midi(3000, 0xE0, 0, 80);   // bend up
    r.controlChange(6000, 1, 90); // wheel
    r.noteOff(20000, 60);
    std::vector<float> out;
    auto take = [&](std::int64_t frames) {
      const testsupport::StereoBuffer b = r.render(frames);
      out.insert(out.end(), b.left.begin(), b.left.end());
      out.insert(out.end(), b.right.begin(), b.right.end());
    };
    take(12000);
    r.plug().GetParam(vxnode::mirror::sp::kVolume)->Set(5.0);
    take(16000);
    a = CorvalithTestAccess::mirror(r.plug()).skipAudit();
    shortened = a.shortened;
    wroteNew = a.wroteNew;
    return out;
  };
  int shortened = 0, wroteNew = 0, unused = 0;
  vxnode::ParamMirror::SkipAudit audit, plain;
  const std::vector<float> audited = play(true, shortened, wroteNew, audit);
  const std::vector<float> fast = play(false, unused, unused, plain);
  EXPECT_GT(shortened, 100);
  EXPECT_EQ(wroteNew, 0) << "first changed bytes: parameters " << audit.firstParamsByte << ", effects "
                         << audit.firstFxByte << ", sampler " << audit.firstSamplerByte << ", cascades " << audit.firstCascadeByte;
  ASSERT_EQ(audited.size(), fast.size());
  EXPECT_EQ(std::memcmp(audited.data(), fast.data(), sizeof(float) * fast.size()), 0);
}

// The sampler borrowing an oscillator's custom unison bars takes each bar the
// editor moves while a note sounds, with no parameter changing: the copies it
// plays are those the whole pass would make, block after block.
TEST(MirrorPass, ABarTheUnisonEditorMovesReachesTheSamplerBorrowingIt) {
  for (bool audit : {false, true}) {
    testsupport::OfflineRender r;
    CorvalithTestAccess::mirror(r.plug()).auditSkips(audit);
    const struct {
      int param;
      double value;
    } settings[] = {{1120, 2.0}, {64, 4.0}, {384, 30.0}, {396, 7.0}}; // from OSC2: 4 copies, 30 cents, Custom
    for (const auto& s : settings) {
      r.plug().GetParam(s.param)->Set(s.value);
      r.plug().OnParamChange(s.param);
    }
    r.noteOn(0, 60);
    r.render(4096);
    const vxnode::PolySamplerLayer& layer = r.plug().dsp().samplerLayer();
    ASSERT_EQ(layer.uniComputed, 0);
    const struct {
      int attr, bar;
      float value;
    } edits[] = {{0, 0, 0.9f}, {1, 1, -0.5f}, {2, 2, 0.25f}, {0, 3, -0.4f}};
    for (const auto& e : edits) {
      r.plug().setUnisonValue(1, e.attr, e.bar, e.value);
      r.render(256);
      const auto k = static_cast<std::size_t>(e.bar);
      const float heard = e.attr == 0 ? layer.uniSubDetune[k] : e.attr == 1 ? layer.uniSubPan[k] : layer.uniSubGain[k];
      const float want = e.attr == 0 ? 30.0f * e.value / 1200.0f : e.value;
      EXPECT_FLOAT_EQ(heard, want) << "attribute " << e.attr << " bar " << e.bar << (audit ? " audited" : "");
    }
    if (audit) {
      EXPECT_EQ(CorvalithTestAccess::mirror(r.plug()).skipAudit().wroteNew, 0);
    }
  }
}

// In silence the engine takes its idle path once 8,192 quiet frames have gone
// by with nothing else sounding: from a fresh instrument, and after played
// notes have rung out, in small and large host blocks alike.
TEST(CorvalithAudio, SilenceTakesTheIdlePathAfter8192QuietFrames) {
  constexpr int kQuietFrames = 8192;
  for (int hostBlock : {64, 256}) {
    for (bool played : {false, true}) {
      testsupport::OfflineRender r(48000.0, hostBlock);
      if (played) {
        r.noteOn(0, 60);
        r.noteOn(0, 64);
        r.noteOff(4800, 60);
        r.noteOff(4800, 64);
      }
      const auto& front = CorvalithTestAccess::front(r.plug());
      std::int64_t lastSound = 0, idleAt = -1;
      while (r.position() - lastSound <= 4 * kQuietFrames && r.position() < 48000 * 60) {
        const auto out = r.render(hostBlock);
        bool sound = false;
        for (std::size_t i = 0; i < out.size(); ++i)
          sound = sound || std::fabs(out.left[i]) > 1e-5f || std::fabs(out.right[i]) > 1e-5f;
        if (sound) {
          lastSound = r.position();
          idleAt = -1;
        } else if (idleAt < 0 && front.idle()) {
          idleAt = r.position();
        }
      }
      const char* what = played ? ", after notes" : ", fresh";
      if (played) {
        EXPECT_GT(lastSound, 4800) << hostBlock;
      }
      ASSERT_GE(idleAt, 0) << "never idle in " << 4 * kQuietFrames << " silent frames, host block " << hostBlock << what;
      EXPECT_LE(idleAt - lastSound, kQuietFrames + 2 * std::max(hostBlock, 64)) << "host block " << hostBlock << what;
    }
  }
}
