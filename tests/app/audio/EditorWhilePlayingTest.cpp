// The editor open while a musician plays: the audio thread renders notes,
// controllers and the wheel through every effect with the arpeggiators and a
// streamed sampler, while the editor thread draws every page (so every
// display reads what the instrument publishes), moves parameters, loads
// files of many kinds in turn, and edits on the SAMPLER page and in the
// arpeggiator pattern and wavetable editors. Run under ThreadSanitizer
// (scripts/test --tsan) this finds an editor read or write that races the
// audio thread. Its length is seconds of rendered audio, the instrument's
// own clock: CORVALITH_RACE_SECONDS (a few seconds unless set).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IMidiMsg.h"
#include "prefs/VXPrefs.h"
#include "support/PlayerSession.h"
#include "support/TempDir.h"
#include "support/TestWav.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/editor/EditorInstall.h"
#include "ui/fx/FxArpCard.h"
#include "wavetable/WtFiles.h"

namespace {

constexpr int kBlock = 64;
constexpr int kSamplerOn = 292, kDiskStream = 1118, kArpMode = 43, kArp2Mode = 1183, kOsc1ToArp = 883;
constexpr int kMasterFirst = 1356, kMasterLast = 1370; // every effect of the master chain on
constexpr double kDefaultSeconds = 3.0;
// Moves a second of rendered audio: about what a player's hands and the
// host's automation give together.
constexpr int kMovesPerSecond = 23;
const char* const kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Drag points of one pattern editor gesture before its release.
constexpr int kDragsPerGesture = 16;

double raceSeconds() {
  const char* v = std::getenv("CORVALITH_RACE_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0.0 ? s : kDefaultSeconds;
}

// What the page editors do in one round, as the GUI script runner does it:
// every main page and SAMPLER sub-page shown, arpeggiator patterns written
// step by step, the wavetable editor opened with its tools run, and the
// single sample edited.
const char* const kEditorRound = "MAINTAB 0\nMAINTAB 1\nMAINTAB 2\nMAINTAB 3\nMAINTAB 4\nMAINTAB 5\nMAINTAB 6\n"
                                 "MAINTAB 7\nSMPPAGE 0\nSMPPAGE 1\nSMPPAGE 2\nMAINTAB 2\n"
                                 "ARPPAT 0 0 1,0,1,0;1,0,2,3;0;1,1,1,5\nARPPAT 1 0 1,0,1,7;1,1,1,2;1,0,3,4\n"
                                 "WTED 0\nWTOP normalize\nWTOP invert\nWTOP smoothfrm\nWTED 1\nWTOP reverse\n"
                                 "SMPEDIT normalize\nSMPEDIT reverse\nSMPEDIT undo\n";

struct Session {
  testsupport::TempDir dir;
  testsupport::ScopedEnv docs{"XDG_DOCUMENTS_DIR", dir.path().c_str()};
  std::unique_ptr<Corvalith> owned;
  Corvalith* plug = nullptr;
  iplug::igraphics::IGraphics* g = nullptr;
  std::string sfz, preset, table, wav, pattern, script, log;
  std::vector<std::uint8_t> state;

  std::string file(const std::string& name) const { return dir.path() + "/" + name; }

  Session() {
    vxprefs::reopenStore();
    vxui::installEditorHooks();
    owned = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    plug = owned.get();
    g = plug->OpenWindow(nullptr);
    for (int p = kMasterFirst; p <= kMasterLast; ++p) plug->GetParam(p)->Set(1.0);
    plug->GetParam(kSamplerOn)->Set(1.0);
    plug->GetParam(kDiskStream)->Set(1.0);
    const double rate = plug->GetSampleRate() > 0.0 ? plug->GetSampleRate() : 48000.0;

    std::filesystem::create_directories(file("samples"));
    testsupport::writeWav(file("samples/low.wav"), testsupport::sine(220.0, rate, 96000, 0.3));
    testsupport::writeWav(file("samples/high.wav"), testsupport::sine(660.0, rate, 96000, 0.3));
    wav = file("samples/low.wav");
    sfz = file("kit.sfz");
    std::ofstream(sfz) << "<region> sample=samples/low.wav hikey=63 pitch_keycenter=57\n"
                          "<region> sample=samples/high.wav lokey=64 pitch_keycenter=76\n";
    EXPECT_GT(plug->loadSfz(sfz, true, true, false, -1, 255), 0) << plug->sampler().samplerLastError();
    state = testsupport::SaveState(*plug);
    preset = file("session.vxwp");
    std::string why;
    EXPECT_TRUE(plug->savePresetFile(preset.c_str(), "Session", &why)) << why;
    table = file("table.wav");
    std::vector<float> frames(8 * 2048);
    for (std::size_t i = 0; i < frames.size(); ++i)
      frames[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i % 2048) / 2048.0 * (1 + i / 2048)));
    EXPECT_TRUE(vxwav::writeWtClm(table, frames.data(), 8, 2048, &why)) << why;
    pattern = file("steps.vxarp");
    EXPECT_TRUE(plug->arpPatterns().savePatternFile(pattern, 0, -1, why)) << why;
    script = file("round.txt");
    log = file("round.log");
    std::ofstream(script) << kEditorRound;
  }
  ~Session() {
    plug->CloseWindow();
    vxprefs::reopenStore();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One file of the next kind, each on the path the editor takes.
  void loadNext(int n) {
    std::string why;
    switch (n % 9) {
    case 0: testsupport::RestoreState(*plug, state); break;
    case 1: {
      std::string name;
      EXPECT_TRUE(plug->loadPresetFile(preset.c_str(), &name));
      break;
    }
    case 2: EXPECT_TRUE(plug->loadWtOntoOsc(n % 3, table.c_str())); break;
    case 3: plug->sampler().requestSamplerLoad({sfz}); break;
    case 4:
      plug->startLoader([p = plug, n] { p->loadSf2(kSoundFont, true, -1, 255, n % 3); });
      break;
    case 5: plug->sampler().requestSamplerLoad({wav}); break;
    case 6: plug->sampler().requestSamplerLoad({file("samples/low.wav"), file("samples/high.wav")}); break;
    case 7: EXPECT_TRUE(plug->arpPatterns().loadPatternFile(pattern, n % 2, -1, why)) << why; break;
    case 8: plug->sampler().requestSamplerLoad({file("samples")}); break;
    }
  }
};

TEST(EditorWhilePlaying, EveryDisplayDrawsWhileNotesPlayFilesLoadAndTheEditorsEdit) {
  ASSERT_TRUE(std::filesystem::is_regular_file(kSoundFont)) << "the timgm6mb-soundfont package is missing";
  Session s;
  Corvalith& plug = *s.plug;
  const std::vector<int> movable = testsupport::MovableParams(plug);
  ASSERT_FALSE(movable.empty());
  const double rate = plug.GetSampleRate() > 0.0 ? plug.GetSampleRate() : 48000.0;
  const auto blocksFor = [rate](double seconds) { return static_cast<std::uint64_t>(seconds * rate / kBlock); };
  const std::uint64_t total = blocksFor(raceSeconds());

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> blocks{0};
  std::uint64_t badSamples = 0;
  const auto blockTime = std::chrono::microseconds(static_cast<long>(1e6 * kBlock / rate));
  std::thread audio([&] {
    std::vector<iplug::sample> a(kBlock), b(kBlock), l(kBlock), r(kBlock);
    iplug::sample* ins[2] = {a.data(), b.data()};
    iplug::sample* outs[2] = {l.data(), r.data()};
    std::mt19937 rng(5);
    bool held[128] = {};
    for (std::uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      const int key = 36 + static_cast<int>(rng() % 48);
      plug.ProcessMidiMsg(iplug::IMidiMsg(0, held[key] ? 0x80 : 0x90, static_cast<std::uint8_t>(key), 100));
      held[key] = !held[key];
      plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xB0, 1, static_cast<std::uint8_t>(n % 128)));
      plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0xE0, 0, static_cast<std::uint8_t>((n * 5) % 128)));
      plug.AppProcess(ins, outs, kBlock);
      for (int i = 0; i < kBlock; ++i)
        if (!std::isfinite(l[static_cast<std::size_t>(i)])) ++badSamples;
      blocks.store(n + 1, std::memory_order_relaxed);
      // At most the pace a device asks for blocks, so the editor draws between them.
      std::this_thread::sleep_for(blockTime);
    }
  });

  std::mt19937 rng(17);
  auto runner = std::make_unique<vxdev::GuiScriptRunner>([](int) {});
  const std::uint64_t blocksPerMove = std::max<std::uint64_t>(1, blocksFor(1.0) / kMovesPerSecond);
  const std::uint64_t blocksPerLoad = std::max<std::uint64_t>(1, blocksFor(1.5));
  std::uint64_t nextMove = 0, nextLoad = blocksPerLoad;
  int loads = 0;
  VXArpPatternEditor* pressed = nullptr;
  int drags = 0, patternEdits = 0;
  // A slow build (a sanitizer's) may reach the pattern editor's page late:
  // the session runs on until the editor has painted into a pattern.
  for (std::uint64_t now = blocks.load(); now < total || (patternEdits == 0 && now < 20 * total);
       now = blocks.load()) {
    while (nextMove <= now) {
      const int idx = movable[rng() % movable.size()];
      plug.SendParamFromUIGestured(idx, std::uniform_real_distribution<double>(0.0, 1.0)(rng));
      nextMove += blocksPerMove;
    }
    if (now >= nextLoad && plug.loadersInFlight().load() == 0) {
      s.loadNext(loads++);
      // The arpeggiators play in every other stretch, the keys directly in between.
      plug.SendParamFromUIGestured(kOsc1ToArp, 1.0);
      plug.SendParamFromUIGestured(kArpMode, loads % 2 ? 0.3 : 0.0);
      plug.SendParamFromUIGestured(kArp2Mode, loads % 2 ? 0.6 : 0.0);
      nextLoad = now + blocksPerLoad;
    }
    // A finished round starts again.
    if (!runner->Step(plug, s.script + "," + s.log)) runner = std::make_unique<vxdev::GuiScriptRunner>([](int) {});
    // A zone edit as the zone inspector sends it, on the first zone.
    vxnode::ZoneEdit edit;
    edit.generation = plug.sampler().view().zoneGeneration();
    edit.zone = 0;
    edit.kind = vxnode::ZoneEdit::kGain;
    edit.x = std::uniform_real_distribution<float>(0.5f, 1.0f)(rng);
    plug.sampler().editZone(edit);
    // The pattern editor paints notes into the pattern the arpeggiator plays,
    // a drag point a round, as a user's hand on the grid.
    if (auto* ed = dynamic_cast<VXArpPatternEditor*>(s.g->GetControlWithTag(vxfx::kTagArpEditor))) {
      const iplug::igraphics::IMouseMod left(true);
      const iplug::igraphics::IRECT gr = ed->gridRect();
      if (ed != pressed) {
        ed->OnMouseDown(gr.L + 1.0f, gr.T + 1.0f, left);
        pressed = ed;
        drags = 0;
      }
      const float x = gr.L + gr.W() * static_cast<float>(drags % 8) / 8.0f + 1.0f;
      ed->OnMouseDrag(x, drags < kDragsPerGesture / 2 ? gr.T + 1.0f : gr.MH(), 0, 0, left);
      ++patternEdits;
      if (++drags == kDragsPerGesture) {
        ed->OnMouseUp(x, gr.MH(), left);
        pressed = nullptr;
      }
    }
    plug.OnIdle();
    s.g->Draw();
  }
  stop.store(true);
  audio.join();
  for (int i = 0; i < 20000 && plug.loadersInFlight().load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  plug.OnIdle();

  EXPECT_EQ(badSamples, 0u);
  EXPECT_GE(blocks.load(), total);
  EXPECT_GT(loads, 0);
  EXPECT_GT(patternEdits, 0);
}

} // namespace
