// The whole instrument through its state chunk: a full round trip is byte
// for byte and sample for sample the same, and a refused chunk changes nothing.
#include "app/Corvalith.h"

#include "framework/plugin/IParam.h"
#include "presets/PresetLibrary.h"
#include "presets/VXMeta.h"
#include "state/StateChunk.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes save(const Corvalith& plug) {
  iplug::IByteChunk chunk;
  EXPECT_TRUE(plug.SerializeState(chunk));
  return Bytes(chunk.GetData(), chunk.GetData() + chunk.Size());
}

int restore(Corvalith& plug, const Bytes& bytes) {
  iplug::IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  const int pos = plug.UnserializeState(chunk, 0);
  if (pos > 0) plug.OnRestoreState();
  return pos;
}

std::vector<float> ramp(int n, float scale) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = scale * std::sin(0.01f * static_cast<float>(i));
  return v;
}

// A record whose sections no live store owns yet, all non-default.
vxstate::StateRecord keptSections() {
  vxstate::StateRecord rec;
  for (auto& w : rec.customWaves) w.assign(512, 0.0f);
  rec.oscUnison.fill(vxstate::defaultOscUnison());
  rec.samplerUnison = vxstate::defaultSamplerUnison();
  rec.samplerUnison[3] = {0.25f, -0.5f, 0.75f};
  for (auto& a : rec.arpLive) a = vxstate::defaultArpLive();
  rec.importedTables[1] = ramp(2 * 2048, 0.5f);
  vxstate::Tuning t;
  t.active = 1;
  for (int n = 0; n < 128; ++n) t.notes[static_cast<std::size_t>(n)] = (n - 60) * 100.0 + (n % 12 == 4 ? -14.0 : 0.0);
  std::snprintf(t.name.data(), t.name.size(), "Just-ish");
  rec.tuning = t;
  rec.retainedPath = "/samples/kept.wav";
  rec.retainedAudio = vxstate::Audio{ramp(100, 0.3f), ramp(100, 0.2f), 48000.0};
  rec.samplerSourcePath = "/samples/source.wav";
  rec.samplerSource = vxstate::Audio{ramp(300, 0.9f), ramp(300, 0.8f), 44100.0};
  rec.instrument = vxstate::InstrumentRef{"/inst/piano.sfz", "", -1, 0, -1};
  rec.oscSamplePaths = {"/a.wav", "", "/c.wav"};
  rec.oscStacks[2] = {"/c.wav", "/c2.wav"};
  rec.kitZones.push_back({"/kit/snare.wav", 38, 38, 38, 0, 0.0f, 1.0f, 0, 0.8f, 0.1f, -5.0f});
  rec.slices.push_back({60, 60, 61, 0, 0, 100, 0.0f, 1.0f, -3.0f, 0.0f, 0.0f, 0, 1, 2, 0});
  rec.edits.push_back({36, 40, 38, 0.5f, 0.0f, 0.0f, 1, 1, 0.0f, 1.0f, 2, 7});
  rec.editFlag = 1;
  rec.articulationMasks = std::array<std::int32_t, 2>{5, 2};
  rec.chopMarkers = {{0, 50}, {50, 120}};
  rec.editorTables[0].kind = 2;
  rec.editorTables[0].samples = ramp(vxstate::kEditorTableFloats, 0.7f);
  rec.presetName = "Glass Harp";
  rec.oscSamples[0].installed = true;
  rec.oscSamples[0].main = {vxstate::Audio{ramp(64, 0.5f), {}, 22050.0}, 57};
  rec.samplerIr = vxstate::Audio{ramp(32, 0.1f), ramp(32, 0.2f), 48000.0};
  rec.reverbIr = vxstate::Audio{ramp(40, 0.3f), ramp(40, 0.4f), 44100.0};
  rec.importedNames = {"Table A", "", "Table C"};
  rec.sourcePitch = {440.0f, 0.0f, 110.0f};
  rec.metadata = {'V', 'X', 'M', 'T', 1, 2, 3};
  rec.trailer = {'V', 'X', 'P', 'Z', 3, 0, 0, 0, 9, 8, 7};
  rec.noise.action = vxstate::NoiseSample::Action::Install;
  rec.noise.path = "/noise/rain.wav";
  rec.noise.audio = {ramp(4800, 0.4f), ramp(4800, 0.3f), 48000.0};
  return rec;
}

// Every parameter at a random legal value.
void randomiseParams(Corvalith& plug, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < plug.NParams(); ++i) {
    iplug::IParam* p = plug.GetParam(i);
    p->Set(p->FromNormalized(u(rng)));
  }
  // A restore stops both arpeggiators' transports.
  plug.GetParam(1507)->Set(0.0);
  plug.GetParam(1508)->Set(0.0);
}

// Non-default content in every store the instrument owns.
void fillStores(Corvalith& plug) {
  std::vector<float> wt = ramp(3 * 512, 0.6f);
  plug.setCustomWT(1, wt.data(), 3);
  plug.setCustomWT(5, wt.data(), 2);
  for (int i = 0; i < 1000; ++i) {
    const int r = plug.addExtraModSlot(static_cast<std::uint8_t>(i % 60), static_cast<std::uint16_t>(i % 700),
                                       0.001f * static_cast<float>(i));
    plug.setExtraModShaping(r, 1, 0.5f, static_cast<std::uint8_t>(i & 1));
  }
  const Corvalith::RemapNode nodes[3] = {{0.0f, 0.2f}, {0.4f, 0.9f}, {1.0f, 0.1f}};
  plug.setRemapNodes(7, nodes, 3);
  vxnode::MpEnvStore::Shape s;
  s.count = 3;
  s.sustain = 2;
  s.time = {0.0f, 0.2f, 0.5f};
  s.level = {0.0f, 1.0f, 0.3f};
  s.type[1] = 3;
  s.loopStart = 1;
  s.loopEnd = 2;
  s.loop = 1;
  plug.setMpEnvShape(2, s);
  vxnode::StepSeq seq;
  seq.count = 5;
  seq.values[2] = 0.5f;
  seq.ratchet[1] = 3;
  plug.setStepSeqData(4, seq);
  plug.setMacroName(1, "Wobble");
  const vxlfo::Node lfo[3] = {{0.0f, 0.5f, 0.0f, 0}, {0.5f, -1.0f, 0.3f, 1}, {1.0f, 0.5f, 0.0f, 2}};
  plug.setLfoNodes(6, lfo, 3);
  auto& tp = plug.dsp().params();
  plug.dsp().unisonTables().write(2, vxnode::UnisonTables::kLevel, 4, 0.25f);
  tp.arpLive[1].length = 24;
  tp.arpLive[1].degree[3] = 11;
  const int order[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 14, 13};
  plug.dsp().setFxOrderAll(order, 19);
  plug.setPresetName("Round Trip");
}

TEST(CorvalithState, FullRoundTripIsByteAndSampleIdentical) {
  std::mt19937 rng(1234);
  testsupport::OfflineRender a, b;
  Bytes kept;
  ASSERT_TRUE(vxstate::writeState([&] {
    auto rec = keptSections();
    for (int i = 0; i < a.plug().NParams(); ++i) rec.params.push_back(a.plug().GetParam(i)->Value());
    return rec;
  }(), kept));
  ASSERT_EQ(restore(a.plug(), kept), static_cast<int>(kept.size()));
  randomiseParams(a.plug(), rng);
  fillStores(a.plug());
  const Bytes first = save(a.plug());
  ASSERT_EQ(restore(b.plug(), first), static_cast<int>(first.size()));
  const Bytes second = save(b.plug());
  ASSERT_EQ(second.size(), first.size());
  const auto diff = std::mismatch(first.begin(), first.end(), second.begin());
  ASSERT_TRUE(diff.first == first.end()) << "first difference at byte " << (diff.first - first.begin()) << " of " << first.size();

}

// The preset's metadata is part of the sound a host keeps: a session saved
// and opened again still names its author, tags and description, and a
// restore of a chunk without them leaves none from before.
TEST(CorvalithState, ThePresetsMetadataComesBackWithTheState) {
  testsupport::OfflineRender a, b;
  vxmeta::PresetMeta meta;
  meta.author = "Ada";
  meta.category = "Pads";
  meta.tags = "warm, slow";
  meta.desc = "A pad for the last chorus";
  meta.extras = {{"style", "Ambient"}};
  a.plug().setPresetMeta(meta);
  const Bytes withMeta = save(a.plug());
  ASSERT_EQ(restore(b.plug(), withMeta), static_cast<int>(withMeta.size()));
  EXPECT_EQ(b.plug().presetMeta(), meta);
  // Saved again from the restored instrument, it still carries them.
  testsupport::OfflineRender c;
  const Bytes again = save(b.plug());
  ASSERT_EQ(restore(c.plug(), again), static_cast<int>(again.size()));
  EXPECT_EQ(c.plug().presetMeta(), meta);

  a.plug().setPresetMeta(vxmeta::PresetMeta{});
  const Bytes without = save(a.plug());
  ASSERT_EQ(restore(b.plug(), without), static_cast<int>(without.size()));
  EXPECT_EQ(b.plug().presetMeta(), vxmeta::PresetMeta{});

  // A chunk with no metadata block at all (a program preset's) leaves none either.
  b.plug().setPresetMeta(meta);
  Bytes bare;
  ASSERT_TRUE(vxstate::writeState([&] {
    auto rec = keptSections();
    rec.metadata.clear();
    for (int i = 0; i < a.plug().NParams(); ++i) rec.params.push_back(a.plug().GetParam(i)->Value());
    return rec;
  }(), bare));
  ASSERT_EQ(restore(b.plug(), bare), static_cast<int>(bare.size()));
  EXPECT_EQ(b.plug().presetMeta(), vxmeta::PresetMeta{});
}

// Renders the same phrase on two instruments and compares every sample.
void expectSamePhrase(testsupport::OfflineRender& a, testsupport::OfflineRender& b) {
  for (testsupport::OfflineRender* r : {&a, &b}) {
    r->noteOn(0, 60, 100);
    r->noteOn(1000, 64, 90);
    r->noteOff(6000, 60);
    r->noteOff(7000, 64);
  }
  const auto ra = a.render(9600), rb = b.render(9600);
  ASSERT_EQ(ra.size(), rb.size());
  float peak = 0.0f;
  for (float x : ra.left) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 1e-3f) << "the phrase should sound";
  for (std::size_t i = 0; i < ra.size(); ++i) {
    ASSERT_EQ(ra.left[i], rb.left[i]) << "frame " << i;
    ASSERT_EQ(ra.right[i], rb.right[i]) << "frame " << i;
  }
}

TEST(CorvalithState, RestoredCopyPlaysSampleIdentical) {
  std::mt19937 rng(99);
  testsupport::OfflineRender a, b;
  fillStores(a.plug());
  // A sounding patch: every continuous parameter of the oscillators' and
  // filters' tone nudged a little from its default.
  std::uniform_real_distribution<double> u(-0.05, 0.05);
  for (int i = 0; i < a.plug().NParams(); ++i) {
    iplug::IParam* p = a.plug().GetParam(i);
    const std::string name = p->GetName();
    if (p->Type() == iplug::IParam::kTypeDouble &&
        (name.find("Cutoff") != std::string::npos || name.find("Detune") != std::string::npos ||
         name.find("WT Pos") != std::string::npos || name.find("Pan") != std::string::npos))
      p->SetNormalized(std::clamp(p->GetNormalized() + u(rng), 0.0, 1.0));
  }
  a.plug().dsp().extraRoutes().clear();
  a.plug().addExtraModSlot(1, 10, 0.3f);
  const Bytes first = save(a.plug());
  ASSERT_EQ(restore(a.plug(), first), static_cast<int>(first.size()));
  ASSERT_EQ(restore(b.plug(), first), static_cast<int>(first.size()));
  expectSamePhrase(a, b);
}

// The reverbs' own impulse response travels with the state: a restore
// installs the one the chunk carries and clears it when the chunk has none.
TEST(CorvalithState, ReverbImpulseResponseComesBackWithTheState) {
  testsupport::OfflineRender a, b;
  std::vector<float> left(3000), right(3000);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = std::exp(-static_cast<float>(i) / 400.0f) * ((i % 7) == 0 ? 1.0f : -0.25f);
    right[i] = -left[i];
  }
  auto& dsp = a.plug().dsp();
  ASSERT_TRUE(dsp.installReverbIR(dsp.newReverbIrRequest(), left.data(), right.data(), 3000, 44100.0));
  const Bytes withIr = save(a.plug());
  const Bytes without = save(b.plug());
  ASSERT_EQ(restore(b.plug(), withIr), static_cast<int>(withIr.size()));
  std::vector<float> l, r;
  double rate = 0.0;
  ASSERT_TRUE(b.plug().dsp().reverbIrCopy(l, r, rate));
  EXPECT_EQ(l, left);
  EXPECT_EQ(r, right);
  EXPECT_EQ(rate, 44100.0);
  EXPECT_EQ(save(b.plug()), withIr);
  ASSERT_EQ(restore(b.plug(), without), static_cast<int>(without.size()));
  EXPECT_FALSE(b.plug().dsp().hasReverbIR());
  EXPECT_EQ(save(b.plug()), without);
}

TEST(CorvalithState, RefusedChunksChangeNothing) {
  testsupport::OfflineRender a;
  fillStores(a.plug());
  const Bytes before = save(a.plug());

  Bytes foreign = before;
  foreign[3] = 'Q'; // no version tag
  Bytes rejected = before;
  // Every parameter value out of range: the block is refused.
  const std::size_t block = [&] {
    for (std::size_t i = before.size() - 8; i > 0; --i)
      if (std::memcmp(&before[i], "PRT3", 4) == 0) return i;
    return std::size_t{0};
  }();
  ASSERT_GT(block, 0u);
  for (int i = 0; i < a.plug().NParams(); ++i) {
    const double bad = 1e9;
    std::memcpy(&rejected[block + 8 + static_cast<std::size_t>(i) * 8], &bad, 8);
  }
  Bytes shortTagged(before.begin(), before.begin() + vxstate::kMinStateBytes - 1);

  struct Case {
    const char* name;
    const Bytes& bytes;
    int expected;
  } cases[] = {{"foreign", foreign, 0}, {"rejected", rejected, -1}, {"short", shortTagged, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    iplug::IByteChunk chunk;
    chunk.PutBytes(c.bytes.data(), static_cast<int>(c.bytes.size()));
    const int serial = a.plug().statusBannerSerial();
    EXPECT_EQ(a.plug().UnserializeState(chunk, 0), c.expected);
    EXPECT_EQ(save(a.plug()), before);
    // A refusal says why at the next idle tick; what is no state says nothing.
    a.plug().OnIdle();
    EXPECT_EQ(a.plug().statusBannerSerial(), serial + (c.expected < 0 ? 1 : 0));
    if (c.expected < 0) {
      EXPECT_NE(a.plug().statusBannerText(vxapp::steadyNowMs()).find("parameter values are out of range"),
                std::string::npos)
          << a.plug().statusBannerText(vxapp::steadyNowMs());
    }
  }
}

// A host restoring a damaged session: every cut of a factory state that the
// instrument refuses leaves it as it was, byte for byte and sample for sample.
TEST(CorvalithState, RefusedTruncationsOfAFactoryStateChangeNothing) {
  std::vector<std::string> paths;
  for (const auto& e : vxpresets::scanLibrary(vxpresets::factoryBankDir()))
    if (!e.path.empty()) paths.push_back(e.path);
  ASSERT_GE(paths.size(), 2u);
  testsupport::OfflineRender source, a, twin;
  ASSERT_TRUE(source.plug().loadVxwpFile(paths[0].c_str())) << source.plug().lastLoadError();
  const Bytes factory = save(source.plug());
  for (testsupport::OfflineRender* r : {&a, &twin})
    ASSERT_TRUE(r->plug().loadVxwpFile(paths[1].c_str())) << r->plug().lastLoadError();
  const Bytes before = save(a.plug());

  // Cuts spread over the whole chunk, and every cut near its end.
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n < factory.size(); n += std::max<std::size_t>(factory.size() / 499, 1)) cuts.push_back(n);
  for (std::size_t n = factory.size() - std::min<std::size_t>(factory.size(), 64); n < factory.size(); ++n) cuts.push_back(n);
  int refused = 0;
  for (std::size_t n : cuts) {
    const int pos = restore(a.plug(), Bytes(factory.begin(), factory.begin() + static_cast<std::ptrdiff_t>(n)));
    if (pos > 0) {
      // A cut inside the optional trailer still holds the whole state.
      EXPECT_GT(n + 64, factory.size()) << "a cut at " << n << " of " << factory.size() << " bytes was taken";
      ASSERT_GT(restore(a.plug(), before), 0);
      continue;
    }
    ++refused;
    ASSERT_TRUE(save(a.plug()) == before) << "a refused cut at " << n << " of " << factory.size() << " bytes changed the state";
  }
  EXPECT_GT(refused, 500);
  expectSamePhrase(a, twin);
}

TEST(CorvalithState, RestoreStartsTheUndoHistoryAgain) {
  testsupport::OfflineRender a;
  a.plug().captureUndoState("one");
  a.plug().captureUndoState("two");
  ASSERT_EQ(restore(a.plug(), save(a.plug())), static_cast<int>(save(a.plug()).size()));
  ASSERT_EQ(a.plug().undoRing().count(), 1);
  EXPECT_EQ(a.plug().undoRing().current()->label, "Restore");
}

// A host may restore a state while its audio thread keeps rendering: the
// restore fades the sound out around its change, and what is heard is finite
// and never louder than the patches themselves. (Run under ThreadSanitizer by
// `scripts/test --tsan`.)
TEST(CorvalithStateThreads, RestoresWhileTheAudioThreadRenders) {
  testsupport::OfflineRender a;
  const Bytes plain = save(a.plug());
  a.plug().GetParam(5)->SetNormalized(0.9);
  a.plug().OnParamChange(5);
  const Bytes edited = save(a.plug());
  a.noteOn(0, 60);
  a.noteOn(0, 67);
  a.skip(4800);

  std::atomic<bool> stop{false};
  std::atomic<bool> bad{false};
  std::thread audio([&] {
    while (!stop.load()) {
      const auto block = a.render(64);
      for (std::size_t i = 0; i < block.size(); ++i)
        if (!std::isfinite(block.left[i]) || std::fabs(block.left[i]) > 4.0f) bad.store(true);
    }
  });
  for (int i = 0; i < 12; ++i) EXPECT_GT(restore(a.plug(), (i & 1) ? plain : edited), 0) << i;
  stop.store(true);
  audio.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(save(a.plug()), plain);
}

// Learned controllers move parameters on the audio thread, and with them the
// rules that set companions (a spectral-morph mode its amount, the reference
// pitch the master tune), while the editor edits the same parameters and
// restores states. Run under ThreadSanitizer this finds any plain member the
// two threads share.
TEST(CorvalithStateThreads, LearnedControllersRaceEditorEditsAndRestores) {
  testsupport::OfflineRender a;
  const Bytes plain = save(a.plug());
  // Spectral morph 1, a warp type, "Ref Freq", "Morph A/B", the wavetable
  // interpolation, the status sections, unison, disk streaming and the
  // granular source.
  const std::vector<int> targets = {214, 772, 316, 434, 219, 9, 13, 14, 15, 17, 32, 37, 1118, 1119};
  for (std::size_t i = 0; i < targets.size(); ++i) a.plug().learnTarget[20 + i].store(targets[i]);
  a.noteOn(0, 60);
  a.skip(640);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::mt19937 rng(5);
    while (!stop.load()) {
      for (std::size_t i = 0; i < targets.size(); ++i)
        a.controlChange(a.position(), 20 + static_cast<int>(i), static_cast<int>(rng() % 128));
      a.skip(64);
    }
  });
  std::mt19937 rng(9);
  for (int round = 0; round < 40; ++round) {
    for (const int idx : targets) {
      a.plug().GetParam(idx)->SetNormalized(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
      a.plug().OnParamChange(idx);
    }
    if (round % 8 == 0) {
      EXPECT_GT(restore(a.plug(), plain), 0);
    }
  }
  stop.store(true);
  audio.join();
  for (std::size_t i = 0; i < targets.size(); ++i) a.plug().learnTarget[20 + i].store(0);
}

} // namespace

namespace {

// An arpeggiator paused by a learned controller and then given a preset: the
// restore stops its playback, and switching it on again plays, where a pause
// kept from before would leave it silent with the pause lit.
TEST(CorvalithStateMends, ARestoreLiftsAnArpeggiatorsPause) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  const Bytes state = save(plug);
  using TP = vxnode::TestParams;
  constexpr int kPause = 1, kArp2 = 0x10040;
  plug.learnTarget[20].store(0x10000 + kPause);
  plug.learnTarget[21].store(kArp2 + kPause);
  for (const int cc : {20, 21}) {
    r.controlChange(r.position(), cc, 127);
    r.skip(64);
    r.controlChange(r.position(), cc, 0);
    r.skip(64);
    plug.OnIdle();
  }
  auto& arps = plug.dsp().params().arpBank;
  ASSERT_NE(arps[0].xport[TP::kXportPaused], 0);
  ASSERT_NE(arps[1].xport[TP::kXportPaused], 0);
  ASSERT_EQ(restore(plug, state), static_cast<int>(state.size()));
  EXPECT_EQ(arps[0].xport[TP::kXportPaused], 0);
  EXPECT_EQ(arps[1].xport[TP::kXportPaused], 0);
  EXPECT_DOUBLE_EQ(plug.GetParam(1507)->Value(), 0.0);
}

// A chunk without the pattern data of the trailer (an older sound, or one
// whose trailer was cut off) plays the 32 steps it stores and defaults
// everywhere else: nothing of the last sound's lanes, later steps or banks
// is left to play under it.
TEST(CorvalithState, AChunkWithoutPatternDataLeavesNothingOfTheLastPattern) {
  testsupport::OfflineRender a;
  auto& tp = a.plug().dsp().params();
  using TP = vxnode::TestParams;
  for (TP::ArpLivePattern& live : tp.arpLive) {
    live.length = 64;
    for (int s = 0; s < TP::kArpSteps; ++s) {
      live.on[s] = 0;
      live.degree[s] = 3;
      live.level[s] = 0.25f;
      live.tie[s] = 1;
      live.ratchet[s] = 4;
      live.pitch[s] = 7;
      live.gate[s] = 40;
      live.chance[s] = 10;
      live.chord[s] = 2;
      live.accent[s] = 1;
      live.octave[s] = -1;
      live.delay[s] = 5;
      for (auto& lane : live.mod) lane[s] = 0.5f;
    }
  }
  tp.arpBank[0].slots[2].gate[5] = 10;
  tp.arpBank[1].chainLen = 3;
  vxstate::StateRecord rec = keptSections();
  rec.trailer.clear();
  rec.arpLive[0].length = 20;
  rec.arpLive[0].steps[3] = {0, 9, 0.5f, 1, 3};
  for (int i = 0; i < a.plug().NParams(); ++i) rec.params.push_back(a.plug().GetParam(i)->Value());
  Bytes chunk;
  ASSERT_TRUE(vxstate::writeState(rec, chunk));
  ASSERT_EQ(restore(a.plug(), chunk), static_cast<int>(chunk.size()));

  TP::ArpLivePattern& first = tp.arpLive[0];
  EXPECT_EQ(first.length, 20);
  EXPECT_EQ(first.on[3], 0);
  EXPECT_EQ(first.degree[3], 9);
  EXPECT_FLOAT_EQ(first.level[3], 0.5f);
  EXPECT_EQ(first.tie[3], 1);
  EXPECT_EQ(first.ratchet[3], 3);
  // With its own two changes put back, the first pattern is the default one.
  first.length = 16;
  first.on[3] = 1;
  first.degree[3] = 3;
  first.level[3] = 1.0f;
  first.tie[3] = 0;
  first.ratchet[3] = 1;
  for (int arp = 0; arp < 2; ++arp)
    for (int p = 0; p < TP::kArpPatterns; ++p) EXPECT_TRUE(tp.arpPatIsInit(arp, p)) << "arpeggiator " << arp + 1 << ", pattern " << p;
  EXPECT_EQ(tp.arpBank[1].chainLen, 0);
}

TEST(CorvalithStateMends, EnvelopeLoopPointsStayInsideTheEnvelope) {
  testsupport::OfflineRender a;
  vxstate::StateRecord rec = keptSections();
  rec.mpPoints.emplace();
  (*rec.mpPoints)[1].count = 3;
  rec.mpLoops.emplace();
  (*rec.mpLoops)[1] = {40, 99, 1};
  for (int i = 0; i < a.plug().NParams(); ++i) rec.params.push_back(a.plug().GetParam(i)->Value());
  Bytes chunk;
  ASSERT_TRUE(vxstate::writeState(rec, chunk));
  ASSERT_EQ(restore(a.plug(), chunk), static_cast<int>(chunk.size()));
  EXPECT_EQ(a.plug().modView().mpEnvShape(1).loopStart, 2);
  EXPECT_EQ(a.plug().modView().mpEnvShape(1).loopEnd, 2);
}

} // namespace

namespace {

// A step sequence edited and saved before the audio thread has rendered (the
// device stopped, a host saving before it plays), and one edited twice
// between two blocks so the second waits for the idle hub: the saved state
// and an undo step taken at once both hold the newest edit.
TEST(CorvalithStateNewest, AnEditNotYetTakenByTheAudioThreadIsSavedAndInTheUndoStep) {
  for (const bool rendered : {false, true}) {
    SCOPED_TRACE(rendered ? "while playing" : "before any audio");
    testsupport::OfflineRender r;
    Corvalith& plug = r.plug();
    vxnode::StepSeq seq;
    if (rendered) {
      r.render(128);
      seq.count = 3;
      plug.setStepSeq(2, seq);
    }
    seq.count = 5;
    seq.values[2] = 0.75f;
    seq.gate[2] = 1;
    plug.setStepSeq(2, seq);
    if (rendered) {
      ASSERT_TRUE(plug.modView().stepSeqs().pending(2));
    }
    plug.captureUndoState("Steps");
    std::vector<std::uint8_t> undoAux;
    plug.serializeUndoAux(undoAux);
    const Bytes state = save(plug);

    for (int from = 0; from < 2; ++from) {
      SCOPED_TRACE(from == 0 ? "saved state" : "undo step");
      Corvalith other{iplug::InstanceInfo{}};
      if (from == 0) {
        ASSERT_GT(restore(other, state), 0);
      } else {
        ASSERT_TRUE(other.unserializeUndoAux(undoAux, false));
      }
      const vxnode::StepSeq got = other.modView().latestStepSeq(2);
      EXPECT_EQ(got.count, 5);
      EXPECT_EQ(got.values[2], 0.75f);
      EXPECT_EQ(got.gate[2], 1);
    }
  }
}

} // namespace
