// The runner's content commands against the real instrument: arpeggiator
// patterns, banks, songs and MOD lanes written into the pattern model; pad
// exports, sample edits and live-chop taps on a loaded sample; the answers
// of the commands that have nothing to act on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "support/SamplerDeskAccess.h"
#include "ui/wtedit/VXWtEditor.h"

namespace {

namespace fs = std::filesystem;
using testsupport::OpenEditor;
using testsupport::RunScript;
using testsupport::Joined;
using testsupport::LinesStarting;
using Layer = vxnode::PolySamplerLayer;

// One sample over the whole keyboard, as a loose-file load leaves it.
void LoadRamp(Corvalith& plug, int frames, double rate = 48000.0) {
  // A ramp rises with its index (48000 frames end near 0.48), so a later reversal shows by
  // comparing the first and last sample alone.
  std::vector<float> left(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) left[static_cast<std::size_t>(i)] = 1e-5f * static_cast<float>(i);
  {
    // The book gets its copy of the samples first, because addZone below moves `left` away. The
    // inner block drops nameMutex before the layer's write lock is taken, so the two locks are
    // never held together here. An empty sourceRight marks the sample as mono.
    auto& book = vxtest::samplerBook(plug);
    std::lock_guard<std::mutex> lock(book.nameMutex);
    book.sourceLeft = left;
    book.sourceRight.clear();
    book.sourceRate = rate;
    book.sourcePath = "/tmp/sample.wav";
    book.instrumentPath.clear();
  }
  Layer& layer = plug.dsp().samplerLayer();
  Layer::WriteLock write(layer);
  layer.clearZones();
  Layer::ZoneArgs a;
  a.rate = rate;
  const int i = layer.addZone(std::move(left), {}, a);
  // The zone is edited as a copy and handed back through setZone. It has to name the same file as
  // the book, and switchSlot -1 puts it in no section.
  Layer::Zone z = *layer.zoneAt(i);
  z.sourcePath = "/tmp/sample.wav";
  z.switchSlot = -1;
  layer.setZone(i, z);
}

// Polls until no loader job is in flight, for at most 20 seconds, so a stuck job makes the
// caller's checks fail and does not hang the run. OnIdle runs once afterwards, also when the time
// ran out.
void WaitForJobs(Corvalith& plug) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (plug.loadersInFlight().load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  plug.OnIdle();
}

// One script writes patterns, banks, songs and MOD lanes; the test then checks the answers and the
// model itself. A step's numbers are on, tie, ratchet, degree, accent, octave and delay, and
// numbers left out take defaults: "0" is a silent step of degree 0.
TEST(RunnerEdits, ArpeggiatorCommandsWriteThePatternModel) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  const std::vector<std::string> log = RunScript(plug, ed.dir.path(),
                                                 "ARPPAT 0 1 1,0,1,3;0;1,1,2,5,1,-1,10\n"
                                                 "ARPPAT 1 2 abc;1,0,0,40;x;0,0,9,0,0,7,-99\n"
                                                 "ARPPAT 0 1\n"
                                                 "ARPBANK 1 3 - ff\n"
                                                 "ARPBANK 0 22 4,99,-3 10000\n"
                                                 "ARPSONG 0 9 1,2,3 1\n"
                                                 "ARPSONG 0 2 - -1\n"
                                                 "ARPMOD 0 0 5 0.5,2\n"
                                                 "ARPLANES 0 1\n"
                                                 "ARPBANK 0 3 -\n"
                                                 "ARPPAT 0 15 1,0,1,7\n");
  // The answers show the values after clamping: pattern 22 becomes 15, song 9 becomes 7 and MOD
  // lane 5 becomes 3. ARPPAT without steps and ARPBANK without a mask are refused as unknown
  // commands. ARPLANES still reports len 3 afterwards, so the refused ARPPAT did not clear its
  // pattern.
  const std::vector<std::string> want = {
      "ARPPAT 0 1 n=3",
      "ARPPAT 1 2 n=2",
      "BILINMEYEN KOMUT: ARPPAT 0 1",
      "ARPBANK sel=3 zincir=0",
      "ARPBANK sel=15 zincir=3",
      "ARPSONG sarki=7 n=3 secili=7",
      "ARPSONG sarki=2 n=0 secili=-1",
      "ARPMOD serit=3 n=2",
      "ARPLANES 0 1 len 3 rec 0 cur 0 writes 0 mon 0 vox 0 src steps 1,3,100,0,0 0,0,100,0,0 1,5,100,-1,0",
      "BILINMEYEN KOMUT: ARPBANK 0 3 -",
      "ARPPAT 0 15 n=1",
  };
  std::vector<std::string> got;
  // Refusals are kept along with the ARP answers, in log order, so the comparison also proves
  // which command was refused.
  for (const std::string& l : log)
    if (l.rfind("ARP", 0) == 0 || l.rfind("BILINMEYEN", 0) == 0) got.push_back(l);
  EXPECT_EQ(got, want) << Joined(log);

  vxapp::ArpPatterns pats = plug.arpPatterns();
  const auto a = pats.lanes(0, 1);
  EXPECT_EQ(*a.length, 3);
  EXPECT_EQ(a.degree[0], 3);
  EXPECT_EQ(a.on[1], 0);
  EXPECT_EQ(a.degree[1], 0);
  EXPECT_EQ(a.on[2], 1);
  EXPECT_EQ(a.tie[2], 1);
  EXPECT_EQ(a.ratchet[2], 2);
  EXPECT_EQ(a.degree[2], 5);
  EXPECT_EQ(a.accent[2], 1);
  EXPECT_EQ(a.octave[2], -1);
  EXPECT_EQ(a.delay[2], 10);
  // ARPPAT has no number for gate or chance; both read 100 after the write.
  EXPECT_EQ(a.gate[2], 100);
  EXPECT_EQ(a.chance[2], 100);

  EXPECT_EQ(pats.lanes(0, 15).degree[0], 7) << "the last pattern is reached too";

  // Letters only take no step; clamps hold every value inside its lane.
  const auto b = pats.lanes(1, 2);
  // Four pieces give two steps, since "abc" and "x" are dropped and the rest close up. In the
  // first, degree 40 becomes 31 and ratchet 0 becomes 1. In the second, ratchet 9 becomes 8,
  // octave 7 becomes 4 and delay -99 becomes -50.
  EXPECT_EQ(*b.length, 2);
  EXPECT_EQ(b.degree[0], 31);
  EXPECT_EQ(b.ratchet[0], 1);
  EXPECT_EQ(b.on[1], 0);
  EXPECT_EQ(b.ratchet[1], 8);
  EXPECT_EQ(b.octave[1], 4);
  EXPECT_EQ(b.delay[1], -50);

  EXPECT_EQ(pats.bank(1).selPattern, 3);
  // "-" stands for an empty chain. The mask is read as hexadecimal: "ff" gives 0x00FF, and "10000"
  // has only bit 16 set, so nothing of it is left.
  EXPECT_EQ(pats.bank(1).chainLen, 0);
  EXPECT_EQ(pats.bank(1).muteMask, 0x00FF);
  // The chain 4,99,-3 keeps its length; each entry is clamped to 0..15 on its own, giving 4,15,0.
  EXPECT_EQ(pats.bank(0).chain[0], 4);
  EXPECT_EQ(pats.bank(0).chain[1], 15);
  EXPECT_EQ(pats.bank(0).chain[2], 0);
  EXPECT_EQ(pats.bank(0).muteMask, 0) << "only the low 16 bits of the mask are kept";
  EXPECT_EQ(pats.bank(0).songs[7].len, 3);
  EXPECT_EQ(pats.bank(0).songs[7].entries[2], 3);

  const float* mod = pats.lanes(0, 0).mod[3];
  // 0.5 is stored as given and 2 is clamped to 1. Entries past the two given ones must stay zero.
  EXPECT_FLOAT_EQ(mod[0], 0.5f);
  EXPECT_FLOAT_EQ(mod[1], 1.0f);
  EXPECT_TRUE(std::all_of(mod + 2, mod + 128, [](float v) { return v == 0.0f; }));
}

// Runs the same family of commands twice, first with no sample and then on a loaded ramp, so both
// the refusals and the real effects are covered.
TEST(RunnerEdits, PadSampleAndLiveChopCommandsActOnTheLoadedSample) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  // The file name holds a space, so the export must take the path as a whole and not stop at the
  // first blank.
  const std::string wav = ed.dir.path() + "/pad 60.wav";
  const std::string none = ed.dir.path() + "/none.wav";

  // Nothing loaded: every pad command says HATA, live chop has no take.
  std::vector<std::string> log = RunScript(plug, ed.dir.path(),
                                           "PADEXPORT 60 24 " + none + "\nPADTOWTLIB 60\nPADTOMINI 60\nPADTOOSC 60 1\n"
                                           "LIVECHOP\nLIVECHOP tapat 100\nLIVECHOP learn\n");
  EXPECT_EQ(LinesStarting(log, "PAD"), (std::vector<std::string>{"PADEXPORT HATA note=60 zone=-1",
                                                         "PADTOWTLIB HATA note=60 idx=-1 path=",
                                                         "PADTOMINI HATA note=60", "PADTOOSC HATA note=60 osc=1"}))
      << Joined(log);
  EXPECT_FALSE(fs::exists(none));
  const std::vector<std::string> chop = LinesStarting(log, "LIVECHOP");
  ASSERT_EQ(chop.size(), 3u) << Joined(log);
  // Only the start and the end of this line are compared, because the block size between them
  // depends on the setup. "marks=-" means no marks.
  EXPECT_EQ(chop[0].rfind("LIVECHOP active=0 playing=0 pos=-1 n=0 block=", 0), 0u) << chop[0];
  EXPECT_EQ(chop[0].substr(chop[0].size() - 8), " marks=-");
  // A tap without a take answers -1; with a take it answers the number of marks so far, 1 and then
  // 2 below.
  EXPECT_EQ(chop[1], "LIVECHOP tapat -1");
  EXPECT_EQ(chop[2].rfind("LIVECHOPLEARN note=-1 key=0 rt=0 qwerty=" + std::to_string(plug.qwertyOn() ? 1 : 0) + " lit=", 0), 0u)
      << chop[2];

  LoadRamp(plug, 48000);
  ASSERT_TRUE(plug.sampler().liveChopStart());
  // One audio block in the take's frames (the engine runs at 44.1 kHz here).
  ASSERT_EQ(plug.dsp().sampleRate(), 44100.0);
  // Engine frames are scaled by the take's rate over the engine's: a block of 512 would count as
  // 512 * 48000 / 44100 = 557 frames.
  const long long block = std::llround(std::max(1, plug.GetBlockSize()) * 48000.0 / 44100.0);
  // The reversal comes last, so the export and the taps work on the untouched take.
  log = RunScript(plug, ed.dir.path(),
                  "PADEXPORT 60 16 " + wav + "\nLIVECHOP tapat 1000\nLIVECHOP tapat 30000\nLIVECHOP rep\n"
                  "SMPEDIT Reverse\nSMPEDIT foo\n");
  EXPECT_EQ(LinesStarting(log, "PADEXPORT"), std::vector<std::string>{"PADEXPORT ok note=60 zone=0"}) << Joined(log);
  // A 44-byte header and two bytes for each of 48000 frames: 96044 bytes.
  EXPECT_EQ(fs::file_size(wav), 44u + 2u * 48000u) << "16-bit mono WAV";
  const std::vector<std::string> taps = LinesStarting(log, "LIVECHOP");
  ASSERT_EQ(taps.size(), 3u) << Joined(log);
  EXPECT_EQ(taps[0], "LIVECHOP tapat 1");
  EXPECT_EQ(taps[1], "LIVECHOP tapat 2");
  EXPECT_NE(taps[2].find("active=1 "), std::string::npos) << taps[2];
  EXPECT_NE(taps[2].find(" n=48000 block=" + std::to_string(block) + " marks=1000,30000"), std::string::npos) << taps[2];
  EXPECT_EQ(LinesStarting(log, "SMPEDIT"), (std::vector<std::string>{"SMPEDIT Reverse ok", "SMPEDIT bilinmeyen 'foo'"}));

  // The reversal ran: the ramp now falls.
  WaitForJobs(plug);
  // The samples are read under the same mutex LoadRamp writes them with.
  const auto& book = vxtest::samplerBook(plug);
  std::lock_guard<std::mutex> lock(book.nameMutex);
  ASSERT_EQ(book.sourceLeft.size(), 48000u);
  EXPECT_GT(book.sourceLeft.front(), book.sourceLeft.back());
}

// LIVECHOP counts one audio block in the take's own frames, and the learn
// line says whether a MIDI note may tap the take now.
TEST(RunnerEdits, LiveChopReportsTheBlockInTheTakesFramesAndTheTapArming) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  // A take at 24 kHz lies below the engine's rate, so its block is shorter than the engine's: 512
  // would count as 279. A report in engine frames would fail here.
  LoadRamp(plug, 24000, 24000.0);
  ASSERT_TRUE(plug.sampler().liveChopStart());
  ASSERT_EQ(plug.dsp().sampleRate(), 44100.0);
  const long long block = std::llround(std::max(1, plug.GetBlockSize()) * 24000.0 / 44100.0);
  std::vector<std::string> log = RunScript(plug, ed.dir.path(), "LIVECHOP\nLIVECHOP learn\n");
  std::vector<std::string> chop = LinesStarting(log, "LIVECHOP");
  ASSERT_EQ(chop.size(), 2u) << Joined(log);
  EXPECT_NE(chop[0].find(" n=24000 block=" + std::to_string(block) + " marks=-"), std::string::npos) << chop[0];
  EXPECT_NE(chop[1].find(" rt=1 "), std::string::npos) << chop[1];
  // The take is cancelled directly between two scripts, so only its end can turn rt from 1 to 0.
  plug.sampler().liveChopCancel();
  log = RunScript(plug, ed.dir.path(), "LIVECHOP learn\n");
  chop = LinesStarting(log, "LIVECHOP");
  ASSERT_EQ(chop.size(), 1u) << Joined(log);
  EXPECT_NE(chop[0].find(" rt=0 "), std::string::npos) << chop[0];
}

TEST(RunnerEdits, CommandsWithoutAnythingToActOnAnswerAsTheTableSays) {
  OpenEditor ed;
  const std::vector<std::string> log = RunScript(*ed.plug, ed.dir.path(),
                                                 "LIVEREC start\nLIVEREC start take1\nLIVEREC stop\nLIVEREC what\n"
                                                 "LIVEMARK drop here\nARPMIDI\nPADEXPORTALL\n");
  // The prefix "LIVE" gathers LIVEREC and LIVEMARK answers in script order. A start without a name
  // and an unknown word both get "?", while a stop with nothing recorded still reports zero
  // frames.
  const std::vector<std::string> rec = LinesStarting(log, "LIVE");
  ASSERT_EQ(rec.size(), 5u) << Joined(log);
  EXPECT_EQ(rec[0], "LIVEREC ?");
  EXPECT_EQ(rec[1].rfind("LIVEREC start HATA sr=" + std::to_string(static_cast<int>(ed.plug->GetSampleRate())) + " ms=", 0),
            0u)
      << rec[1];
  EXPECT_EQ(rec[2], "LIVEREC stop frames=0 dropped=0");
  EXPECT_EQ(rec[3], "LIVEREC ?");
  EXPECT_EQ(rec[4].rfind("LIVEMARK frame=0 ms=", 0), 0u);
  // The last ten characters are the blank and "drop here": the label keeps its inner space.
  EXPECT_EQ(rec[4].substr(rec[4].size() - 10), " drop here");
  const std::vector<std::string> midi = LinesStarting(log, "ARPMIDI");
  ASSERT_EQ(midi.size(), 1u);
  EXPECT_EQ(midi[0].rfind("ARPMIDI HATA notes=0 bpm=", 0), 0u) << midi[0];
  EXPECT_EQ(LinesStarting(log, "PADEXPORTALL"), std::vector<std::string>{"PADEXPORTALL n=0 stem=" + ed.plug->padExportStem()});
}

TEST(RunnerEdits, WtedShowsTheEditorForTheClampedOscillator) {
  OpenEditor ed;
  auto* editor = dynamic_cast<VXWtEditor*>(ed.g->GetControlWithTag(VXWtEditor::kTag));
  ASSERT_NE(editor, nullptr);
  // The editor must be closed first, or the check after WTED would prove nothing.
  ASSERT_FALSE(editor->isOpen());
  RunScript(*ed.plug, ed.dir.path(), "WTED 5\n");
  EXPECT_TRUE(editor->isOpen());
  // Oscillators count from 0 here, so 5 is clamped to 2, the third.
  EXPECT_EQ(editor->model().curOsc, 2);
}

} // namespace
