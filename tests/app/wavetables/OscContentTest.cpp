// Oscillator content on the instrument: wavetable files and the editor's
// table onto oscillators, samples and stacks on loader threads, formulas,
// audio conversion, snapshots, and zones saved into the library.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Handover.h"
#include "engine/library/WavetableBank.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "state/StateChunk.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"
#include "wavetable/Formula.h"
#include "wavetable/WtFiles.h"

namespace {

using testsupport::OfflineRender;
using testsupport::sine;
using testsupport::writeWav;
using Frame = vxnode::Wavetable::Frame;


// Waits for the loader threads of the instrument, ticking its idle hub.
void settle(Corvalith& plug) {
  for (int i = 0; i < 2000 && plug.loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  plug.OnIdle();
}

double peakOfSlot(const Corvalith& plug, int slot, int& frames) {
  const float* d = plug.modView().customWaves().front(slot, frames);
  double p = 0;
  for (int i = 0; d && i < frames * 512; ++i) p = std::max(p, std::fabs(static_cast<double>(d[i])));
  return p;
}

TEST(OscContent, WavetableFilesOntoAnOscillator) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  std::vector<Frame> many(300);
  std::ofstream(dir.path() + "/big.wt", std::ios::binary) << vxwav::wtBytes(many);
  EXPECT_FALSE(plug.loadWtOntoOsc(0, (dir.path() + "/big.wt").c_str())) << "256 frames at most";
  EXPECT_FALSE(plug.oscContent().lastLoadError().empty());
  writeWav(dir.path() + "/cycle.wav", sine(1, 2048, 2048, 0.5));
  EXPECT_FALSE(plug.loadWtOntoOsc(0, (dir.path() + "/cycle.wav").c_str())) << "no clm chunk";
  EXPECT_FALSE(plug.loadWtOntoOsc(3, (dir.path() + "/cycle.wav").c_str()));
  EXPECT_FALSE(plug.dsp().oscTableBank().customActive[0].load()) << "the oscillator is unchanged";

  // N = 1024, 10 frames, loudest sample 0.5: 10 frames scaled so the loudest is 1.
  std::vector<float> s(10 * 1024);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(0.05 * (1 + i / 1024) * std::sin(2 * M_PI * (i % 1024) / 1024.0));
  std::string why;
  ASSERT_TRUE(vxwav::writeWtClm(dir.path() + "/table.wav", s.data(), 10, 1024, &why)) << why;
  plug.setOscSourcePitch(1, 123.0f);
  ASSERT_TRUE(plug.loadWtOntoOsc(1, (dir.path() + "/table.wav").c_str()));
  EXPECT_EQ(plug.dsp().oscTableBank().activeTable(1).frameCount, 10);
  EXPECT_TRUE(plug.dsp().oscTableBank().customActive[1].load());
  int frames = 0;
  EXPECT_NEAR(peakOfSlot(plug, 1, frames), 1.0, 0.01);
  EXPECT_EQ(frames, 10);
  EXPECT_EQ(plug.oscContent().importedWtName(1), "table");
  EXPECT_EQ(plug.oscContent().sourcePitch(1), 0.0f);

  plug.setImportedWtName(2, std::string(40, 'a').c_str());
  EXPECT_EQ(plug.oscContent().importedWtName(2).size(), 31u);
  plug.setImportedWtName(2, (std::string(30, 'a') + "\xE2\x82\xAC" + "b").c_str()); // bytes 30..32: one character
  EXPECT_EQ(plug.oscContent().importedWtName(2), std::string(30, 'a'));
}

TEST(OscContent, AFileLoadedOntoAnOscillatorPlaysOnEditorLive) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  std::vector<Frame> third(1);
  for (int i = 0; i < 2048; ++i) third[0][static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * M_PI * 3 * i / 2048.0));
  std::ofstream(dir.path() + "/third.wt", std::ios::binary) << vxwav::wtBytes(third);
  ASSERT_TRUE(plug.loadWtOntoOsc(0, (dir.path() + "/third.wt").c_str()));
  for (auto [idx, value] : {std::pair{310, 0.0}, std::pair{1, 22.0}}) {
    plug.GetParam(idx)->Set(value);
    plug.OnParamChange(idx);
  }
  r.noteOn(0, 45); // 110 Hz: the table's third harmonic sounds at 330 Hz
  const auto out = r.render(24000);
  EXPECT_NEAR(testsupport::dominantFrequency(out.left, 48000, 50, 1000, 9600, 9600), 330.0, 1.0);
}

// Normalised correlation of a cycle of n points, phases 0..1 inclusive, with harmonic h.
double correlationWithHarmonic(const std::vector<float>& v, int h) {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double ref = std::sin(2 * M_PI * h * static_cast<double>(i) / static_cast<double>(v.size() - 1));
    xy += v[i] * ref;
    xx += v[i] * v[i];
    yy += ref * ref;
  }
  return xx > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Between two frames the oscillator plays their mix, and so does its picture:
// a quarter of the way from a frame of harmonic 1 to one of harmonic 2 is
// three parts of the first to one of the second, for the oscillator's own
// table (read with either "WT Interp") and for a library table alike; at a
// frame's position the picture is that frame alone. A cycle runs from the
// frame's first sample to its last.
TEST(OscContent, ThePictureOfAPositionBetweenTwoFramesIsTheirMix) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  std::vector<Frame> frames(2);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 2048; ++i)
      frames[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * M_PI * (k + 1) * i / 2048.0));
  std::ofstream(dir.path() + "/own.wt", std::ios::binary) << vxwav::wtBytes(frames);
  ASSERT_TRUE(plug.loadWtOntoOsc(0, (dir.path() + "/own.wt").c_str()));
  plug.GetParam(1)->Set(22.0);
  std::ofstream(vxprefs::dirGet_("wavetables") + "/between.wt", std::ios::binary) << vxwav::wtBytes(frames);
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  lib.rescan();
  const int index = lib.indexOfKey("between.wt");
  ASSERT_GE(index, 0);
  plug.GetParam(60)->Set(index);
  const double mixed = 0.75 / std::sqrt(0.75 * 0.75 + 0.25 * 0.25);
  struct Case {
    int osc, wave, interp;
    float position;
    double h1, h2;
  };
  const Case cases[] = {{0, 1, 1, 0.25f, mixed, std::sqrt(1.0 - mixed * mixed)},
                        {0, 1, 0, 0.25f, mixed, std::sqrt(1.0 - mixed * mixed)},
                        {1, 60, 1, 0.25f, mixed, std::sqrt(1.0 - mixed * mixed)},
                        {0, 1, 1, 1.0f, 0.0, 1.0},
                        {1, 60, 1, 0.0f, 1.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "osc " << c.osc << " interp " << c.interp << " at " << c.position);
    plug.GetParam(219)->Set(c.interp);
    ASSERT_EQ(plug.displayFrameCount(c.osc, c.wave), 2);
    std::vector<float> cycle(512);
    plug.fillFrameForDisplay(c.osc, c.wave, c.position, cycle.data(), 512);
    EXPECT_NEAR(correlationWithHarmonic(cycle, 1), c.h1, 0.01);
    EXPECT_NEAR(correlationWithHarmonic(cycle, 2), c.h2, 0.01);
  }
  std::vector<float> ends(2);
  plug.fillFrameForDisplay(1, 60, 0.0f, ends.data(), 2);
  EXPECT_NEAR(ends[0], 0.0f, 1e-6f);
  EXPECT_NEAR(ends[1], frames[0][2047], 1e-6f);
  // Between two samples of a frame the picture is the straight line between them.
  std::vector<float> halves(4095);
  plug.fillFrameForDisplay(1, 60, 0.0f, halves.data(), 4095);
  for (int i : {1, 3, 1001, 4093})
    EXPECT_NEAR(halves[static_cast<std::size_t>(i)],
                0.5f * (frames[0][static_cast<std::size_t>(i / 2)] + frames[0][static_cast<std::size_t>(i / 2 + 1)]), 1e-6f)
        << i;
  // The two frames are the ones on either side of the position: a quarter of
  // the way through three frames is half frame 0 and half frame 1.
  std::vector<Frame> three(3);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 2048; ++i)
      three[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * M_PI * (k + 1) * i / 2048.0));
  std::ofstream(vxprefs::dirGet_("wavetables") + "/three.wt", std::ios::binary) << vxwav::wtBytes(three);
  lib.rescan();
  const int threeIndex = lib.indexOfKey("three.wt");
  ASSERT_GE(threeIndex, 0);
  plug.GetParam(67)->Set(threeIndex);
  ASSERT_EQ(plug.displayFrameCount(2, 67), 3);
  std::vector<float> cycle(512);
  plug.fillFrameForDisplay(2, 67, 0.25f, cycle.data(), 512);
  EXPECT_NEAR(correlationWithHarmonic(cycle, 1), std::sqrt(0.5), 0.01);
  EXPECT_NEAR(correlationWithHarmonic(cycle, 2), std::sqrt(0.5), 0.01);
  EXPECT_NEAR(correlationWithHarmonic(cycle, 3), 0.0, 0.01);
  // The full-resolution frame is shown, its highest harmonics included.
  std::vector<Frame> bright(1);
  for (int i = 0; i < 2048; ++i) bright[0][static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 900 * i / 2048.0));
  std::ofstream(vxprefs::dirGet_("wavetables") + "/bright.wt", std::ios::binary) << vxwav::wtBytes(bright);
  lib.rescan();
  const int brightIndex = lib.indexOfKey("bright.wt");
  ASSERT_GE(brightIndex, 0);
  plug.GetParam(67)->Set(brightIndex);
  plug.fillFrameForDisplay(2, 67, 0.0f, halves.data(), 4095);
  for (int k : {1, 7, 300, 1500})
    EXPECT_NEAR(halves[static_cast<std::size_t>(2 * k)], bright[0][static_cast<std::size_t>(k)], 1e-6f) << k;
  std::vector<float> one(1);
  plug.fillFrameForDisplay(1, 60, 0.5f, one.data(), 1);
  EXPECT_NEAR(one[0], 0.0f, 1e-6f);
  plug.fillFrameForDisplay(0, 1, 0.5f, ends.data(), 2);
  EXPECT_NEAR(ends[0], 0.0f, 1e-6f);
}

TEST(OscContent, TheEditorTableCommitPointsTheParametersOnce) {
  struct Case {
    int source;
    int expectedSource;
    int undoSteps;
  } cases[] = {{0, 0, 0}, {5, 4, 1}, {2, 0, 1}};
  for (const Case& c : cases) {
    OfflineRender r;
    Corvalith& plug = r.plug();
    plug.GetParam(1)->Set(22);
    plug.GetParam(1015)->Set(c.source);
    std::vector<float> table(Corvalith::kWtEditorSamples);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(std::sin(2 * M_PI * (i % 2048) / 2048.0));
    plug.setWtEditorTable(0, table);
    const int before = plug.undoRing().count();
    plug.commitWtEditorTable(0, true);
    EXPECT_EQ(static_cast<int>(plug.GetParam(1015)->Value()), c.expectedSource) << c.source;
    EXPECT_EQ(plug.undoRing().count() - before, c.undoSteps) << c.source;
    EXPECT_EQ(plug.dsp().oscTableBank().activeTable(0).frameCount, 256);
    const int switches = plug.dsp().oscTableBank().switchCount[0].load();
    plug.commitWtEditorTable(0, false);
    EXPECT_EQ(plug.dsp().oscTableBank().switchCount[0].load(), switches) << "the same frames reuse their slot";
  }
}

TEST(OscContent, SamplesLoadOnLoaderThreadsWithTheirRootAndRegion) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  std::vector<float> x(10000, 0.0f);
  for (std::size_t i = 1000; i < x.size(); ++i) x[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
  const std::string quiet = writeWav(dir.path() + "/quiet.wav", x, {}, 64);
  ASSERT_TRUE(plug.loadOscWav(0, quiet.c_str(), true));
  settle(plug);
  EXPECT_EQ(plug.oscContent().sampleName(0), "quiet");
  EXPECT_EQ(plug.oscContent().stackCount(0), 1);
  ASSERT_NE(plug.oscContent().sample(0), nullptr);
  const vxnode::SampleView& v = *plug.oscContent().sample(0);
  EXPECT_EQ(v.rootKey, 64);
  EXPECT_EQ(v.sourceLength, 10000);
  float peak = 0;
  for (int i = 0; i < v.sourceLength; ++i) peak = std::max(peak, std::fabs(v.levelData[0][i]));
  EXPECT_NEAR(peak, 1.0f, 1e-3f) << "a file peaking at 0.5 loads at twice its level";
  EXPECT_NEAR(plug.GetParam(1021)->Value(), 936.0 / 9999.0, 1e-3);
  EXPECT_NEAR(plug.GetParam(1024)->Value(), 1.0, 1e-3);
  EXPECT_EQ(static_cast<int>(plug.GetParam(1018)->Value()), 64);

  // A stack keeps the first 16 files that decode; a single file afterwards ends the stack.
  std::vector<std::string> paths;
  for (int i = 0; i < 18; ++i) {
    if (i == 2) {
      paths.push_back(dir.path() + "/missing.wav");
      continue;
    }
    paths.push_back(writeWav(dir.path() + "/s" + std::to_string(i) + ".wav", std::vector<float>(300, i * 0.01f + 0.01f)));
  }
  plug.loadOscWavStack(0, paths, false);
  settle(plug);
  EXPECT_EQ(plug.oscContent().stackCount(0), 16);
  EXPECT_EQ(plug.oscContent().sampleName(0), "16 samples (morph)");
  EXPECT_EQ(plug.oscSampleStack(0)->count, 16);
  float display[4];
  ASSERT_TRUE(plug.fillOscSampleDisplay(0, display, 4, 0.5f));
  plug.loadOscWav(0, quiet.c_str(), false);
  settle(plug);
  EXPECT_EQ(plug.oscContent().stackCount(0), 1);
  EXPECT_EQ(plug.oscContent().sampleName(0), "quiet");

  // A request of an older load generation changes nothing.
  const int gen = plug.oscContent().sampleGeneration(0);
  plug.loaders().advanceGeneration();
  plug.loadOscWav(0, paths[0].c_str(), false, static_cast<std::int64_t>(plug.loaders().generation()) - 1);
  settle(plug);
  EXPECT_EQ(plug.oscContent().sampleGeneration(0), gen);
  EXPECT_EQ(plug.oscContent().supersededLoads(), 1);
  plug.loadOscWav(1, (dir.path() + "/missing.wav").c_str(), false);
  settle(plug);
  EXPECT_EQ(plug.oscContent().sample(1), nullptr);
}

TEST(OscContent, ALoadedSamplePlaysAtItsRoot) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  const std::string path = writeWav(dir.path() + "/a440.wav", sine(440, 48000, 96000, 0.9), {}, 69);
  ASSERT_TRUE(plug.loadOscWav(0, path.c_str(), true));
  settle(plug);
  plug.GetParam(310)->Set(0.0); // no drift
  plug.OnParamChange(310);
  plug.GetParam(1015)->Set(1); // "Sample"
  plug.OnParamChange(1015);
  for (int note : {69, 81}) {
    r.noteOn(r.position(), note);
    const auto out = r.render(24000);
    r.noteOff(r.position(), note);
    r.skip(48000);
    const double expected = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    ASSERT_GT(testsupport::rms(out.left, 4800), 1e-3) << note;
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, 48000, expected * 0.8, expected * 1.2, 4800, 9600), expected,
                expected * 0.003)
        << note;
  }
}

// A musician saves a sound whose OSC 1 plays a sample and whose OSC 2 morphs
// a stack: reopening it on a fresh instrument plays the same sample at its
// root, with or without the sample data inside the state (without it the
// files are read again); Init leaves no sample behind.
TEST(OscContent, SamplesTravelInTheSavedStateAndInitDropsThem) {
  testsupport::TempDir dir;
  const std::string a440 = writeWav(dir.path() + "/a440.wav", sine(440, 48000, 48000, 0.9), {}, 69);
  const std::vector<std::string> stack{writeWav(dir.path() + "/p.wav", sine(100, 48000, 3000, 0.9)),
                                       writeWav(dir.path() + "/q.wav", sine(200, 48000, 3000, 0.9))};
  const auto playsA440 = [](OfflineRender& r) {
    Corvalith& plug = r.plug();
    for (const auto& [idx, v] : {std::pair{310, 0.0}, std::pair{1015, 1.0}}) { // no drift; "Sample"
      plug.GetParam(idx)->Set(v);
      plug.OnParamChange(idx);
    }
    // The note on the oscillator's root plays the file as recorded.
    const int root = static_cast<int>(plug.GetParam(1018)->Value());
    r.noteOn(r.position(), root);
    const auto out = r.render(14400);
    r.noteOff(r.position(), root);
    r.skip(48000);
    const double rms = testsupport::rms(out.left, 4800);
    const double hz = testsupport::dominantFrequency(out.left, 48000, 350, 530, 4800, 9600);
    return rms > 1e-3 && std::fabs(hz - 440.0) < 440.0 * 0.003;
  };
  const auto saved = [](const Corvalith& plug) {
    iplug::IByteChunk c;
    EXPECT_TRUE(plug.SerializeState(c));
    return std::vector<std::uint8_t>(c.GetData(), c.GetData() + c.Size());
  };
  const auto restored = [](Corvalith& plug, const std::vector<std::uint8_t>& bytes) {
    iplug::IByteChunk c;
    c.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_GT(plug.UnserializeState(c, 0), 0);
    plug.OnRestoreState();
    settle(plug);
  };

  OfflineRender first;
  ASSERT_TRUE(first.plug().loadOscWav(0, a440.c_str(), false));
  first.plug().loadOscWavStack(1, stack, false);
  settle(first.plug());
  const std::vector<std::uint8_t> state = saved(first.plug());

  std::vector<vxstate::ParamLimits> limits;
  for (int i = 0; i < first.plug().NParams(); ++i)
    limits.push_back({first.plug().GetParam(i)->GetMin(), first.plug().GetParam(i)->GetMax()});
  std::vector<std::uint8_t> pathsOnly;
  {
    vxstate::StateRecord rec;
    ASSERT_EQ(vxstate::readState(state, 0, limits, false, rec).outcome, vxstate::ReadOutcome::Read);
    ASSERT_TRUE(rec.oscSamples[0].installed) << "the sample data is in the state";
    EXPECT_EQ(rec.oscSamplePaths[0], a440);
    EXPECT_EQ(rec.oscStacks[1], stack);
    for (auto& s : rec.oscSamples) s = vxstate::OscSample{};
    ASSERT_TRUE(vxstate::writeState(rec, pathsOnly));
  }
  const std::vector<std::uint8_t>* const chunks[] = {&state, &pathsOnly};
  for (const std::vector<std::uint8_t>* bytes : chunks) {
    SCOPED_TRACE(bytes == &state ? "inline" : "from the files");
    OfflineRender r;
    restored(r.plug(), *bytes);
    ASSERT_NE(r.plug().oscContent().sample(0), nullptr);
    EXPECT_EQ(r.plug().oscContent().sample(0)->rootKey, 69);
    EXPECT_EQ(r.plug().oscContent().sampleName(0), "a440");
    EXPECT_EQ(r.plug().oscContent().stackCount(1), 2);
    EXPECT_EQ(r.plug().oscContent().sampleName(1), "2 samples (morph)");
    EXPECT_EQ(r.plug().oscSampleStack(1)->count, 2);
    EXPECT_TRUE(saved(r.plug()) == state) << "saved again unchanged";
    EXPECT_TRUE(playsA440(r));
  }

  ASSERT_TRUE(first.plug().requestPresetLoad(3, nullptr, "Init"));
  EXPECT_EQ(first.plug().oscContent().sample(0)->sourceLength, 0);
  EXPECT_EQ(first.plug().oscContent().sampleName(0), "");
  EXPECT_EQ(first.plug().oscContent().stackCount(1), 0);
  EXPECT_FALSE(playsA440(first));
  vxstate::StateRecord blank;
  ASSERT_EQ(vxstate::readState(saved(first.plug()), 0, limits, false, blank).outcome, vxstate::ReadOutcome::Read);
  for (int o = 0; o < 3; ++o) {
    EXPECT_FALSE(blank.oscSamples[static_cast<std::size_t>(o)].installed) << o;
    EXPECT_EQ(blank.oscSamplePaths[static_cast<std::size_t>(o)], "") << o;
    EXPECT_TRUE(blank.oscStacks[static_cast<std::size_t>(o)].empty()) << o;
  }
}

// Loads keep replacing the sample while the audio thread renders it: the
// render never allocates, and retired records wait for the render counter.
TEST(OscContent, SamplesAreReplacedWhileRenderingWithoutAllocationOrEarlyFrees) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  const std::string a = writeWav(dir.path() + "/a.wav", sine(220, 48000, 4800, 0.5));
  const std::string b = writeWav(dir.path() + "/b.wav", sine(330, 48000, 4800, 0.5));
  plug.GetParam(1015)->Set(1);
  plug.OnParamChange(1015);
  r.noteOn(0, 60);
  r.render(256);
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    for (int i = 0; i < 40 && !stop; ++i) {
      plug.loadOscWavStack(0, {i % 2 ? a : b, a}, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::uint64_t allocs = 0;
  for (int block = 0; block < 400; ++block) {
    testsupport::AllocationScope scope;
    r.skip(64);
    allocs += scope.count();
  }
  stop = true;
  loader.join();
  settle(plug);
  EXPECT_EQ(allocs, 0u);
  // What the last block took stays until a block takes the newest (a note may
  // come before it); after that block everything retired is freed by the idle
  // hub once the render has been quiet for its idle horizon (longer on a
  // loaded machine).
  r.skip(64);
  for (int i = 0; i < 200 && plug.oscContent().retiredSampleRecords(0) > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    plug.OnIdle();
  }
  EXPECT_EQ(plug.oscContent().retiredSampleRecords(0), 0u);
}

// A replaced record is freed once the audio thread has taken a newer one, or
// while no render runs unless the audio thread took it last, however long it
// waited before.
TEST(OscContent, RetiredRecordsWaitForTheAudioThreadNotForTime) {
  struct Record {
    bool* freed;
    ~Record() { *freed = true; }
  };
  bool firstFreed = false, secondFreed = false, thirdFreed = false;
  vxnode::Handover<Record> h;
  h.publish(std::shared_ptr<const Record>(new Record{&firstFreed}));
  h.acquire();
  h.publish(std::shared_ptr<const Record>(new Record{&secondFreed}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(h.collect(), 1u);
  EXPECT_FALSE(firstFreed) << "the audio thread may still read it";
  h.acquire();
  EXPECT_EQ(h.collect(), 0u);
  EXPECT_TRUE(firstFreed);
  h.publish(std::shared_ptr<const Record>(new Record{&thirdFreed}));
  bool fourthFreed = false;
  h.publish(std::shared_ptr<const Record>(new Record{&fourthFreed}));
  h.collectWhileIdle();
  EXPECT_TRUE(thirdFreed) << "nothing renders and it was never taken: nobody reads it";
  EXPECT_FALSE(secondFreed) << "a note before the next block still reads what the last block took";
  EXPECT_EQ(h.retiredCount(), 1u);
  h.acquire();
  h.collectWhileIdle();
  EXPECT_TRUE(secondFreed);
  EXPECT_EQ(h.retiredCount(), 0u);
  EXPECT_FALSE(fourthFreed);
}

TEST(OscContent, SnapshotsCarryTheWholeContentToAnotherOscillator) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  std::vector<float> s(4 * 2048);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(std::sin(2 * M_PI * (1 + i / 2048) * (i % 2048) / 2048.0));
  ASSERT_TRUE(vxwav::writeWtClm(dir.path() + "/four.wav", s.data(), 4, 2048));
  ASSERT_TRUE(plug.loadWtOntoOsc(0, (dir.path() + "/four.wav").c_str()));
  plug.loadOscWavStack(0, {writeWav(dir.path() + "/p.wav", sine(100, 48000, 3000, 0.9), {}, 50),
                           writeWav(dir.path() + "/q.wav", sine(200, 48000, 3000, 0.9)),
                           writeWav(dir.path() + "/t.wav", sine(300, 48000, 3000, 0.9))},
                       false);
  settle(plug);
  const auto snap = plug.snapOscNp_(0);
  EXPECT_TRUE(snap->hasTable);
  EXPECT_EQ(snap->tableFrames.size(), 4u);
  EXPECT_EQ(snap->customFrames, 4);
  EXPECT_EQ(snap->sampleBlocks.size(), 3u);
  EXPECT_EQ(snap->importedName, "four");

  plug.applyOscNp_(2, snap);
  EXPECT_TRUE(plug.dsp().oscTableBank().customActive[2].load());
  EXPECT_EQ(plug.dsp().oscTableBank().activeTable(2).frameCount, 4);
  EXPECT_EQ(plug.oscSampleStack(2)->count, 3);
  EXPECT_EQ(plug.oscContent().sample(2)->rootKey, 50);
  EXPECT_EQ(plug.oscContent().sampleName(2), "3 samples (morph)");
  EXPECT_EQ(plug.oscContent().importedWtName(2), "four");

  // An oscillator on a library wave: no table in the snapshot, and applying it forgets the imported one.
  auto plain = plug.snapOscNp_(1);
  EXPECT_FALSE(plain->hasTable);
  EXPECT_TRUE(plain->sampleBlocks.empty());
  auto odd = std::make_shared<Corvalith::OscNpSnap>(*plain);
  odd->sourcePitch = 25000.0f;
  plug.applyOscNp_(2, odd);
  EXPECT_FALSE(plug.dsp().oscTableBank().customActive[2].load());
  EXPECT_EQ(plug.oscContent().sourcePitch(2), 0.0f);
  ASSERT_NE(plug.oscContent().sample(2), nullptr);
  EXPECT_EQ(plug.oscContent().sample(2)->sourceLength, 0);
  EXPECT_EQ(plug.oscContent().sample(2)->sourceRate, 44100.0);
  EXPECT_EQ(plug.oscContent().sample(2)->rootKey, 60);
  EXPECT_EQ(plug.oscSampleStack(2)->count, 1) << "the empty primary alone";
  EXPECT_EQ(plug.oscContent().stackCount(2), 0);
}

// A table of one frame is a table too: the snapshot keeps it and carries it.
TEST(OscContent, ASnapshotCarriesASingleFrameTable) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  std::vector<Frame> one(1);
  for (int i = 0; i < 2048; ++i) one[0][static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * M_PI * 5 * i / 2048.0));
  std::ofstream(dir.path() + "/one.wt", std::ios::binary) << vxwav::wtBytes(one);
  ASSERT_TRUE(plug.loadWtOntoOsc(1, (dir.path() + "/one.wt").c_str()));
  const auto snap = plug.snapOscNp_(1);
  EXPECT_TRUE(snap->hasTable);
  EXPECT_EQ(snap->tableFrames.size(), 1u);
  plug.applyOscNp_(2, snap);
  EXPECT_TRUE(plug.dsp().oscTableBank().customActive[2].load());
  EXPECT_EQ(plug.dsp().oscTableBank().activeTable(2).frameCount, 1);
}

TEST(OscContent, FormulaAndDrawnWavesReachTheCustomWaveSlots) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  const std::string formula = "sin(x) + f*sin(3x)/3";
  ASSERT_TRUE(plug.generateWTFromFormula(4, formula.c_str(), 8));
  EXPECT_FALSE(plug.generateWTFromFormula(11, formula.c_str(), 8));
  EXPECT_FALSE(plug.generateWTFromFormula(-1, formula.c_str(), 8));
  EXPECT_FALSE(plug.generateWTFromFormula(4, "", 8));
  int frames = 0;
  const float* d = plug.modView().customWaves().front(4, frames);
  ASSERT_EQ(frames, 8);
  // Against the formula computed in double precision: within -90 dB of full scale.
  double worst = 0.0;
  for (int e = 0; e < 8; ++e) {
    const double f = e / 7.0;
    double peak = 0.0;
    std::vector<double> ref(512);
    for (int i = 0; i < 512; ++i) {
      const double x = 2 * M_PI * i / 512.0;
      ref[static_cast<std::size_t>(i)] = std::sin(x) + f * std::sin(3 * x) / 3;
      peak = std::max(peak, std::fabs(ref[static_cast<std::size_t>(i)]));
    }
    for (int i = 0; i < 512; ++i) worst = std::max(worst, std::fabs(d[e * 512 + i] - ref[static_cast<std::size_t>(i)] / peak));
  }
  EXPECT_LT(20 * std::log10(worst), -90.0);

  testsupport::TempDir dir;
  std::ofstream(dir.path() + "/w.svg") << "<svg><path d=\"M0 0 L100 -50 L200 0\"/></svg>";
  EXPECT_TRUE(plug.loadSvgAsWT(5, (dir.path() + "/w.svg").c_str()));
  d = plug.modView().customWaves().front(5, frames);
  EXPECT_EQ(frames, 1);
  EXPECT_FLOAT_EQ(d[300], 1.0f);
  EXPECT_FALSE(plug.loadSvgAsWT(11, (dir.path() + "/w.svg").c_str()));
  // A refused file says why where the user looks.
  std::ofstream(dir.path() + "/flat.svg") << "<svg><path d=\"M0 0 L100 0\"/></svg>";
  EXPECT_FALSE(plug.loadSvgAsWT(5, (dir.path() + "/flat.svg").c_str()));
  EXPECT_NE(plug.statusBannerText(vxapp::steadyNowMs()).find("flat.svg\" was not loaded: its path is flat"),
            std::string::npos)
      << plug.statusBannerText(vxapp::steadyNowMs());
}

TEST(OscContent, AudioBecomesAnOscillatorTableWithItsSourcePitch) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  const std::string shortFile = writeWav(dir.path() + "/short.wav", sine(48, 48000, 1000, 0.3));
  ASSERT_TRUE(plug.convertSampleToWt(0, shortFile.c_str(), 0));
  EXPECT_EQ(plug.dsp().oscTableBank().activeTable(0).frameCount, 1);
  EXPECT_FLOAT_EQ(plug.oscContent().sourcePitch(0), 48.0f);
  ASSERT_TRUE(plug.convertSampleToWt(0, shortFile.c_str(), 9));
  EXPECT_FLOAT_EQ(plug.oscContent().sourcePitch(0), 48000.0f / 2048.0f);
  const std::string tone = writeWav(dir.path() + "/tone.wav", sine(100, 48000, 48000, 0.5));
  ASSERT_TRUE(plug.convertSampleToWt(1, tone.c_str(), 2));
  EXPECT_NEAR(plug.oscContent().sourcePitch(1), 100.0f, 0.5f);
  EXPECT_FALSE(plug.convertSampleToWt(3, tone.c_str(), 0));
  EXPECT_FALSE(plug.convertSampleToWt(1, "", 0));
  EXPECT_FALSE(plug.convertSampleToWt(1, (dir.path() + "/none.wav").c_str(), 0));
  EXPECT_NEAR(plug.oscContent().sourcePitch(1), 100.0f, 0.5f) << "a failed conversion changes nothing";
}

// The "Vocode" spectral morph at its middle keeps a converted table's
// formants where the source had them: a 100 Hz tone of harmonics 1 and 3
// spliced into a table and played at 110 Hz keeps both harmonics near their
// plain levels, rather than moving the spectrum as if the table had sounded
// at 44100 / 2048 Hz (which reads harmonics 5 and up: silence here). The
// conversion may come while the oscillator already plays "Editor Live"; a
// library table chosen afterwards morphs as it does on a fresh instrument.
TEST(OscContent, AConvertedTableKeepsItsSourcesFormantsUnderTheVocodeMorph) {
  static constexpr int kWave = 1, kDrift = 310, kSpecMorph = 214, kSpecMorphAmt = 760, kVocode = 10;
  static constexpr int kEditorLive = 22, kTriangle = 1;
  testsupport::TempDir dir;
  std::vector<float> tone(48000);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double x = 2 * M_PI * 100.0 * static_cast<double>(i) / 48000.0;
    tone[i] = static_cast<float>(0.4 * std::sin(x) + 0.2 * std::sin(3 * x));
  }
  const std::string file = writeWav(dir.path() + "/tone.wav", tone);
  struct Level {
    double first, third;
  };
  // Harmonics 1 and 3 of a 110 Hz note on oscillator 1.
  auto play = [&](bool convert, int wave, int morph) {
    OfflineRender r;
    Corvalith& plug = r.plug();
    for (auto [idx, value] : {std::pair{kDrift, 0.0}, std::pair{kWave, double(kEditorLive)},
                              std::pair{kSpecMorph, double(morph)}, std::pair{kSpecMorphAmt, 0.5}}) {
      plug.GetParam(idx)->Set(value);
      plug.OnParamChange(idx);
    }
    r.skip(480);
    if (convert) {
      EXPECT_TRUE(plug.convertSampleToWt(0, file.c_str(), 2));
    }
    if (wave != kEditorLive) {
      plug.GetParam(kWave)->Set(wave);
      plug.OnParamChange(kWave);
      plug.preloadSelectedShapes_();
    }
    r.noteOn(r.position(), 45);
    const auto out = r.render(24000);
    return Level{testsupport::toneAmplitude(out.left, 48000, 110, 9600, 9600),
                 testsupport::toneAmplitude(out.left, 48000, 330, 9600, 9600)};
  };
  auto db = [](double a, double b) { return 20 * std::log10(a / b); };
  const Level plain = play(true, kEditorLive, 0), vocode = play(true, kEditorLive, kVocode);
  ASSERT_GT(plain.first, 1e-3);
  EXPECT_NEAR(db(vocode.first, plain.first), 0.0, 3.0) << "harmonic 1, dB against the plain table";
  EXPECT_NEAR(db(vocode.third, plain.third), 0.0, 3.0) << "harmonic 3, dB against the plain table";
  const Level triangle = play(true, kTriangle, kVocode), freshTriangle = play(false, kTriangle, kVocode);
  ASSERT_GT(freshTriangle.first, 1e-4);
  EXPECT_NEAR(db(triangle.first, freshTriangle.first), 0.0, 0.5) << "a library table after a conversion";
}

TEST(OscContent, ZonesAreSavedIntoThePadsFolderAndFound) {
  OfflineRender r;
  Corvalith& plug = r.plug();
  // The library folder is the program's for all its tests: an earlier run's
  // pads would take the names this run expects.
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(vxprefs::dirGet_("wavetables")) / "Pads", ec);
  // A zone of the sampler playing one cycle of 1500 samples out of a longer block.
  std::vector<float> cycle(4000, 0.9f);
  for (std::size_t i = 0; i < 1500; ++i) cycle[1000 + i] = static_cast<float>(0.2 * std::sin(2 * M_PI * static_cast<double>(i) / 1500.0));
  {
    auto& layer = plug.dsp().samplerLayer();
    vxnode::PolySamplerLayer::WriteLock write(layer);
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = 48000.0;
    const int z = layer.addZone(cycle, {}, a);
    vxnode::PolySamplerLayer::Zone zone = *layer.zoneAt(z);
    zone.startFrame = 1000;
    zone.endFrame = 2500;
    layer.setZone(z, zone);
  }
  int slot = 99;
  const std::string first = plug.saveZoneToWtLibrary(0, "", &slot);
  ASSERT_FALSE(first.empty()) << "the zone's own samples, without any hook";
  EXPECT_EQ(std::filesystem::path(first).filename().string(), "pad_z0.wav");
  EXPECT_EQ(std::filesystem::path(first).parent_path().filename().string(), "Pads");
  EXPECT_GE(slot, vxnode::WavetableBank::kReservedSlots);
  EXPECT_EQ(vxnode::WavetableBank::get().shapeKey(slot), "Pads/pad_z0.wav");
  const vxnode::Wavetable* t = vxnode::WavetableBank::get().getForDisplay(slot);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->frameCount, 1) << "only the zone's range: one cycle, not the block around it";
  EXPECT_EQ(std::filesystem::path(plug.saveZoneToWtLibrary(0, "", nullptr)).filename().string(), "pad_z0_2.wav");
  EXPECT_EQ(std::filesystem::path(plug.saveZoneToWtLibrary(0, "My:Pad", nullptr)).filename().string(), "pad_My_Pad.wav");
  EXPECT_TRUE(plug.saveZoneToWtLibrary(1, "", &slot).empty());
  EXPECT_EQ(slot, -1);
}

} // namespace
