// The runner's engine, sampler and browser commands against the real
// instrument: what each reports on a fresh instrument, and how the reports
// follow loads, edits, routes, notes and a state round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "engine/arp/ArpHost.h"
#include "engine/library/WavetableBank.h"
#include "params/OscParamMap.h"
#include "presets/PresetLibrary.h"
#include "support/OpenEditor.h"
#include "support/PlayingEditor.h"
#include "support/RunScript.h"
#include "support/SamplerDeskAccess.h"
#include "support/TestWav.h"
#include "ui/browsers/VXSfzBrowser.h"

namespace {

namespace fs = std::filesystem;
using testsupport::OpenEditor;
using testsupport::RunScript;
using testsupport::Joined;
using testsupport::LinesStarting;

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A stereo ramp the sampler loads as one zone over the keyboard.
std::string Tone(const std::string& dir) {
  std::vector<float> l(4800), r(4800);
  for (std::size_t i = 0; i < l.size(); ++i) {
    l[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    r[i] = -0.25f * std::sin(0.05f * static_cast<float>(i));
  }
  return testsupport::writeWav(dir + "/tone.wav", l, r);
}

TEST(RunnerEngine, ReportsOnAFreshInstrumentSayWhatIsThere) {
  OpenEditor ed;
  const std::string d = ed.dir.path();
  vxnode::WavetableBank& bank = vxnode::WavetableBank::get();
  ASSERT_GT(bank.count(), 30);
  const std::string key = bank.shapeKey(30);
  const std::vector<std::string> log = RunScript(*ed.plug, d,
                                                 "OSCREP\n"
                                                 "OSCREP " + d + "/osc.txt\n"
                                                 "OSCSMP 0\nOSCSMP 9\nNOISESMP\n"
                                                 "WTKEY " + key + "\nWTKEY no/such.wt\n"
                                                 "ZONEREP\nXMODREP\nSMPPCM\nWTHAS a\nWTRT\n"
                                                 "SIMPLEREP\nRAILREP\nBRREP\n");
  const std::string all = Joined(log);
  auto p = [&ed](int idx) { return std::to_string(static_cast<int>(ed.plug->GetParam(idx)->Value())); };
  auto f6 = [&ed](int idx) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", ed.plug->GetParam(idx)->Value());
    return std::string(buf);
  };
  const std::vector<std::string> want = {
      "OSCREP (yol yok)",
      "OSCREP " + d + "/osc.txt",
      "OSCSMP osc=1 mode=" + p(1015) + " shape=" + p(1) + " disp=''",
      "OSCSMP osc=3 mode=" + p(1017) + " shape=" + p(67) + " disp=''",
      "NOISESMP type=" + p(288) + " failed=0 path=''",
      "WTKEY idx=30 cat='" + bank.shapeCategory(30) + "' name='" + bank.shapeName(30) + "'",
      "WTKEY idx=-1 cat='' name=''",
      "ZONES n=0 ok=1 rootKnob=" + p(294) + " canKeyB=0",
      "XMOD n=0",
      "SMPPCM n=0 ch=0 pkL=0.000000 pkR=0.000000 h=14650fb0739d0383 undo=0 redo=0 start=" + f6(295) + " end=" + f6(296),
      "WTHAS a has=0/0/0 t=0/0/0 n=0/0/0",
  };
  for (const std::string& w : want) EXPECT_NE(all.find(w + "\n"), std::string::npos) << w << "\n" << all;
  const std::vector<std::string> rt = LinesStarting(log, "WTRT ");
  ASSERT_EQ(rt.size(), 1u) << all;
  EXPECT_NE(rt[0].find(" o0(n=0/0 t=0/0 fark=0 has=0) o1(n=0/0 t=0/0 fark=0 has=0) o2(n=0/0 t=0/0 fark=0 has=0)"),
            std::string::npos)
      << rt[0];
  EXPECT_EQ(rt[0].rfind("WTRT bayt=", 0), 0u);
  // The total counts the parameters of every group line: one after the
  // colon and one after each " | ".
  int listed = 0;
  for (const std::string& l : LinesStarting(log, "SIMPLE ")) {
    if (l.rfind("SIMPLE toplam=", 0) == 0) continue;
    ++listed;
    for (std::size_t at = l.find(" | "); at != std::string::npos; at = l.find(" | ", at + 3)) ++listed;
  }
  EXPECT_GT(listed, 0) << all;
  EXPECT_EQ(LinesStarting(log, "SIMPLE toplam="), std::vector<std::string>{"SIMPLE toplam=" + std::to_string(listed)})
      << all;
  EXPECT_FALSE(LinesStarting(log, "RAIL").empty()) << all;
  EXPECT_EQ(LinesStarting(log, "PVW armed=0 on=0 note=60 sent=0 released=0 superseded=0 ").size(), 1u) << all;

  // No routes: every route checksum is the start value; untouched editor
  // tables print the start value too.
  const std::vector<std::string> rep = FileLines(d + "/osc.txt");
  ASSERT_EQ(rep.size(), 11u) << Joined(rep);
  EXPECT_EQ(rep[0], "ok\t1");
  EXPECT_EQ(rep[6], "routes\t0");
  EXPECT_EQ(rep[7], "mtxg\t14650fb0739d0383");
  for (int o = 0; o < 3; ++o) {
    const std::string& l = rep[static_cast<std::size_t>(8 + o)];
    EXPECT_EQ(l.rfind("osc" + std::to_string(o + 1) + "\t", 0), 0u) << l;
    EXPECT_NE(l.find("\ted=14650fb0739d0383\t"), std::string::npos) << l;
    EXPECT_NE(l.find("\tmtx=14650fb0739d0383\t"), std::string::npos) << l;
    EXPECT_NE(l.find("\troutes=0"), std::string::npos) << l;
  }
}

// ZONEREP prints each zone's orchestra section and copies nothing while a
// load is building zones.
TEST(RunnerEngine, ZoneReportShowsSectionsAndNothingWhileALoadBuildsZones) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  vxnode::PolySamplerLayer& layer = plug.dsp().samplerLayer();
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.keyLo = 36;
  a.keyHi = 47;
  for (const int section : {-1, 7}) {
    const int zi = layer.addZone(std::vector<float>(512, 0.25f), {}, a);
    ASSERT_GE(zi, 0);
    vxnode::PolySamplerLayer::Zone z = *layer.zoneAt(zi);
    z.switchSlot = section;
    ASSERT_TRUE(layer.setZone(zi, z));
  }
  const std::vector<std::string> idle = LinesStarting(RunScript(plug, ed.dir.path(), "ZONEREP\n"), "ZONE");
  ASSERT_EQ(idle.size(), 3u) << Joined(idle);
  EXPECT_EQ(idle[0].rfind("ZONES n=2 ok=1 ", 0), 0u) << idle[0];
  const std::string tail[] = {" sec=-1", " sec=7"};
  for (int i = 0; i < 2; ++i) {
    const std::string& line = idle[static_cast<std::size_t>(i + 1)];
    EXPECT_EQ(line.rfind("ZONE " + std::to_string(i) + " key=36-47 ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - tail[i].size()), tail[i]) << line;
  }

  vxtest::samplerBook(plug).loading.store(true);
  const std::vector<std::string> busy = LinesStarting(RunScript(plug, ed.dir.path(), "ZONEREP\n"), "ZONE");
  vxtest::samplerBook(plug).loading.store(false);
  ASSERT_EQ(busy.size(), 1u) << Joined(busy);
  EXPECT_EQ(busy[0].rfind("ZONES n=0 ok=0 ", 0), 0u) << busy[0];
}

TEST(RunnerEngine, ReportsFollowLoadsEditsRoutesAndNotes) {
  testsupport::PlayingEditor ed;
  Corvalith& plug = *ed.plug;
  const std::string d = ed.dir.path();
  const std::string wav = Tone(d);
  std::ofstream(d + "/fifths.scl") << "! fifths\nfifths\n 2\n!\n 701.955\n 2/1\n";
  // A route into oscillator 2's first destination and one into no oscillator's.
  const int dest = vxparams::kVxOscModDst[0][1];
  int other = 1;
  auto oscDest = [](int d) {
    for (const vxparams::Triple& row : vxparams::kVxOscModDst)
      for (int v : row)
        if (v == d) return true;
    return false;
  };
  while (oscDest(other)) ++other;
  plug.addExtraModSlot(3, static_cast<std::uint16_t>(dest), 0.5f);
  plug.addExtraModSlot(4, static_cast<std::uint16_t>(other), -0.25f);
  plug.GetParam(2)->Set(0.3);
  const std::vector<std::string> log =
      RunScript(plug, d,
                "XMODREP\n"
                "OSCREP " + d + "/osc.txt\n"
                "LOAD " + wav + "\n"
                "ZONEREP\nSMPPCM\nSMPEDIT reverse\nWAITEDIT\nSMPPCM\n"
                "LOAD " + d + "/fifths.scl\n"
                "CHAKRA 3\nCHAKRA 12\nCHAKRA -1\nCHAKRA\n"
                "NOTEON 60 90\nWAIT 5\nNOTEOFF 60\nWAIT 5\nARPCAPREP\n",
                [&plug] { testsupport::EditorAudioBlock(plug); });
  const std::string all = Joined(log);
  EXPECT_EQ(LinesStarting(log, "XMOD "),
            (std::vector<std::string>{"XMOD n=2", "XMOD 0 src=3 dst=" + std::to_string(dest) + " amt=0.500",
                                      "XMOD 1 src=4 dst=" + std::to_string(other) + " amt=-0.250"}));
  const std::vector<std::string> rep = FileLines(d + "/osc.txt");
  ASSERT_EQ(rep.size(), 11u) << Joined(rep);
  EXPECT_EQ(rep[6], "routes\t2");
  EXPECT_NE(rep[7], "mtxg\t14650fb0739d0383");
  EXPECT_NE(rep[8].find("\troutes=0"), std::string::npos) << rep[8];
  EXPECT_NE(rep[9].find("\troutes=1"), std::string::npos) << rep[9];
  EXPECT_EQ(rep[9].find("\tmtx=14650fb0739d0383\t"), std::string::npos) << rep[9];

  const std::vector<std::string> zones = LinesStarting(log, "ZONE");
  ASSERT_EQ(zones.size(), 2u) << all;
  EXPECT_EQ(zones[0].rfind("ZONES n=1 ok=1 ", 0), 0u) << zones[0];
  EXPECT_EQ(zones[1].rfind("ZONE 0 key=0-127 vel=0-127 ", 0), 0u) << zones[1];
  EXPECT_NE(zones[1].find(" path=0 "), std::string::npos) << zones[1] << ": the single sample names no file";
  const std::vector<std::string> pcm = LinesStarting(log, "SMPPCM ");
  ASSERT_EQ(pcm.size(), 2u) << all;
  EXPECT_EQ(pcm[0].rfind("SMPPCM n=4800 ch=2 pkL=0.500000 pkR=0.250000 ", 0), 0u) << pcm[0];
  EXPECT_NE(pcm[0].find(" undo=0 redo=0 "), std::string::npos) << pcm[0];
  EXPECT_NE(pcm[1].find(" undo=1 redo=0 "), std::string::npos) << pcm[1];
  EXPECT_NE(pcm[0].substr(pcm[0].find(" h=")), pcm[1].substr(pcm[1].find(" h="))) << "a reversed sample signs anew";

  // A bare CHAKRA reads its missing number as 0; numbers past the twelve drones do nothing.
  for (int i = 0; i < Corvalith::kChakraSlots; ++i) EXPECT_EQ(plug.keys().chakraOn(i), i == 0 || i == 3) << i;
  EXPECT_TRUE(plug.tuning().current().active != 0) << plug.tuning().status();
  const std::vector<std::string> cap = LinesStarting(log, "ARPCAP");
  ASSERT_GE(cap.size(), 3u) << all;
  EXPECT_EQ(cap[0], "ARPCAPREP n=" + std::to_string(cap.size() - 1));
  EXPECT_NE(all.find(" 144 60 90 120\n"), std::string::npos) << all;
  EXPECT_NE(all.find(" 128 60 0 120\n"), std::string::npos) << all;
  // The init patch brings the volume back.
  RunScript(plug, d, "INIT\nWAIT 5\n", [&plug] { testsupport::EditorAudioBlock(plug); });
  EXPECT_DOUBLE_EQ(plug.GetParam(2)->Value(), plug.GetParam(2)->GetDefault());
}

// MIDIOUTREP reads what the engine handed the MIDI output, and what the
// output still holds on, while the host takes its messages as usual.
TEST(RunnerEngine, MidiOutReportFollowsKeysANoteOffAndAllNotesOff) {
  testsupport::PlayingEditor ed;
  Corvalith& plug = *ed.plug;
  const std::vector<std::string> log =
      RunScript(plug, ed.dir.path(),
                "MIDIOUTREP\n"
                "NOTEON 50\nWAIT 3\nMIDIOUTREP\n" // MIDI Out is off: nothing goes out
                "NOTEOFF 50\nSET 1521 1\nWAIT 3\n"
                "NOTEON 60 100\nNOTEON 64 90\nNOTEON 60 80\nWAIT 3\nMIDIOUTREP\n"
                "NOTEOFF 64\nWAIT 3\nMIDIOUTREP\n"
                "CC 123 0\nMIDIOUTREP\n",
                [&plug] { testsupport::EditorAudioBlock(plug); });
  const std::vector<std::string> want = {
      "MIDIOUTREP param 0 sent 0 on 0 off 0 cc123 0 hang 0 drop 0 notes",
      "MIDIOUTREP param 0 sent 0 on 0 off 0 cc123 0 hang 0 drop 0 notes",
      // 60 again ends its first note-on before the new one; both are held.
      "MIDIOUTREP param 1 sent 4 on 3 off 1 cc123 0 hang 2 drop 0 notes 60,64,60",
      "MIDIOUTREP param 1 sent 5 on 3 off 2 cc123 0 hang 1 drop 0 notes 60,64,60",
      // All notes off: a note-off for each held key, then controller 123.
      "MIDIOUTREP param 1 sent 7 on 3 off 3 cc123 1 hang 0 drop 0 notes 60,64,60",
  };
  EXPECT_EQ(LinesStarting(log, "MIDIOUTREP"), want) << Joined(log);
}

// Notes the arpeggiator plays go out like keys; a long session keeps
// counting while the report scans only the ring's last 1024 entries.
TEST(RunnerEngine, MidiOutReportFollowsTheArpeggiatorAndScansTheLast1024) {
  testsupport::PlayingEditor ed;
  Corvalith& plug = *ed.plug;
  const vxnode::ArpEngineIds& arp = vxnode::kArpIds[0];
  // Up, sixteenths, from the first key; oscillator 1 plays through it.
  const std::string arpOn = "SET 1521 1\nSET 883 1\nSET " + std::to_string(arp.modeId) + " 1\nSET " +
                            std::to_string(arp.rateId) + " 1\nSET " + std::to_string(arp.restartId) + " 1\nWAIT 3\n";
  // Sixteen audio blocks a step: a sixteenth at 120 BPM lasts six steps.
  auto blocks = [&plug] {
    for (int i = 0; i < 16; ++i) testsupport::EditorAudioBlock(plug);
  };
  std::vector<std::string> log = RunScript(plug, ed.dir.path(),
                                           arpOn + "NOTEON 60\nNOTEON 67\nWAIT 80\nNOTEOFF 60\nNOTEOFF 67\n"
                                                   "WAIT 20\nMIDIOUTREP\n",
                                           blocks);
  std::vector<std::string> rep = LinesStarting(log, "MIDIOUTREP");
  ASSERT_EQ(rep.size(), 1u) << Joined(log);
  unsigned sent = 0;
  int on = 0, off = 0, cc = 0, hang = -1, drop = -1;
  char notes[512] = {};
  ASSERT_GE(std::sscanf(rep[0].c_str(), "MIDIOUTREP param 1 sent %u on %d off %d cc123 %d hang %d drop %d notes %511s",
                        &sent, &on, &off, &cc, &hang, &drop, notes),
            6)
      << rep[0];
  EXPECT_GE(on, 8) << rep[0];
  EXPECT_EQ(static_cast<int>(sent), on + off + cc) << rep[0];
  EXPECT_EQ(hang, 0) << "the arpeggiator ended its last note: " << rep[0];
  EXPECT_EQ(drop, 0) << rep[0];
  // 60 alone, then the second key restarts the pattern: Up over 60 and 67,
  // the two keys take turns.
  const std::string n(notes);
  ASSERT_EQ(n.rfind("60,", 0), 0u) << rep[0];
  const std::string turns = n.substr(3);
  EXPECT_EQ(turns.rfind("60,67,60,67", 0), 0u) << rep[0];
  EXPECT_EQ(turns.find("60,60"), std::string::npos) << rep[0];
  EXPECT_EQ(turns.find("67,67"), std::string::npos) << rep[0];

  // 600 more keys, each played and ended in its own block, wrap the ring.
  const std::uint32_t before = plug.dsp().midiOutSentCount();
  plug.GetParam(arp.modeId)->Set(0.0);
  plug.OnParamChange(arp.modeId);
  for (int k = 0; k < 600; ++k) {
    const int note = 20 + k % 80;
    ed.render.noteOn(ed.render.position(), note);
    ed.render.noteOff(ed.render.position() + 1, note);
    ed.render.skip(64);
  }
  log = RunScript(plug, ed.dir.path(), "MIDIOUTREP\n");
  rep = LinesStarting(log, "MIDIOUTREP");
  ASSERT_EQ(rep.size(), 1u) << Joined(log);
  std::string want = "MIDIOUTREP param 1 sent " + std::to_string(before + 1200) + " on 512 off 512 cc123 0 hang 0 drop 0 notes";
  for (int k = 600 - 64; k < 600; ++k) want += (k == 600 - 64 ? " " : ",") + std::to_string(20 + k % 80);
  EXPECT_EQ(rep[0], want);
}

// ARPLANES' "mon" and "src" are what the arpeggiator plays from: the keys
// it holds, and with latch on the keys it keeps after they are let go.
TEST(RunnerEngine, ArpLanesReportsTheKeysTheArpeggiatorPlaysFrom) {
  testsupport::PlayingEditor ed;
  Corvalith& plug = *ed.plug;
  const vxnode::ArpEngineIds& arp = vxnode::kArpIds[0];
  auto blocks = [&plug] {
    for (int i = 0; i < 4; ++i) testsupport::EditorAudioBlock(plug);
  };
  auto monAndSrc = [](const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& l : LinesStarting(log, "ARPLANES")) {
      const std::size_t mon = l.find(" mon "), vox = l.find(" vox "), src = l.find(" src"), steps = l.find(" steps");
      if (mon == std::string::npos || vox == std::string::npos || src == std::string::npos || steps == std::string::npos)
        out.push_back("?" + l);
      else
        out.push_back(l.substr(mon + 5, vox - mon - 5) + " src" + l.substr(src + 4, steps - src - 4));
    }
    return out;
  };
  // Up, with oscillator 1 played through it.
  const std::string on = "SET 883 1\nSET " + std::to_string(arp.modeId) + " 1\nWAIT 3\n";
  const std::string latch = "SET " + std::to_string(arp.latchId) + " 1\nWAIT 3\n";
  const std::string unlatch = "SET " + std::to_string(arp.latchId) + " 0\nWAIT 3\n";
  const std::vector<std::string> log =
      RunScript(plug, ed.dir.path(),
                on + "ARPLANES 0 0\nNOTEON 64\nNOTEON 60\nNOTEON 67\nWAIT 6\nARPLANES 0 0\nARPLANES 1 0\n"
                     "NOTEOFF 64\nWAIT 6\nARPLANES 0 0\nNOTEOFF 60\nNOTEOFF 67\nWAIT 6\nARPLANES 0 0\n" +
                     latch + "NOTEON 62\nNOTEON 69\nWAIT 6\nNOTEOFF 62\nNOTEOFF 69\nWAIT 6\nARPLANES 0 0\n" + unlatch +
                     "NOTEON 50\nWAIT 6\nARPLANES 0 0\n",
                blocks);
  const std::vector<std::string> want = {
      "0 src",           // nothing played yet
      "3 src 60 64 67",  // three keys held, in key order
      "0 src",           // the second arpeggiator is off and holds none
      "2 src 60 67",     // one let go
      "0 src",           // all let go, latch off
      "2 src 62 69",     // let go with latch on: kept
      "1 src 50",        // latch off drops them; a new key plays alone
  };
  EXPECT_EQ(monAndSrc(log), want) << Joined(log);
}

// LFOREP ends with eight lines of what the engine holds of each LFO's step
// sequence: the steps of the record in force, the block counter, the count
// of records put in force, and whether an audio callback reads them now.
TEST(RunnerEngine, LfoReportEndsWithTheStepSequencesTheEngineHolds) {
  testsupport::PlayingEditor ed;
  Corvalith& plug = *ed.plug;
  const vxnode::StepSeqBank& bank = plug.dsp().stepSeqBank();
  auto engineLines = [](const std::vector<std::string>& log) { return LinesStarting(log, "LFOENG "); };
  auto lfoLine = [](int k, int steps, unsigned long long blk, std::uint32_t pb, int idle) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "LFOENG %d steps=%d blk=%llu pb=%u idle=%d", k, steps, blk, pb, idle);
    return std::string(buf);
  };
  // No audio has run: every reader is idle, the counter has not moved.
  const std::uint32_t pb0 = bank.recordsPutInForce();
  std::vector<int> steps0;
  for (int k = 0; k < 8; ++k) steps0.push_back(bank.stepsInForce(k));
  std::vector<std::string> log = RunScript(plug, ed.dir.path(), "LFOREP\n");
  std::vector<std::string> want;
  for (int k = 0; k < 8; ++k) want.push_back(lfoLine(k + 1, steps0[static_cast<std::size_t>(k)], 0, pb0, 1));
  EXPECT_EQ(engineLines(log), want) << Joined(log);
  EXPECT_EQ(LinesStarting(log, "LFOREP ekran YOK").size(), 0u) << "the VOICE page has its LFO display";

  // While a device renders, new step counts reach the engine a few blocks
  // after they were edited.
  {
    testsupport::AudioThread audio(plug);
    for (int k = 0; k < 8; ++k) {
      vxnode::StepSeq seq;
      seq.count = 3 + 4 * k;
      plug.setStepSeq(k, seq);
    }
    // Three reports: on a loaded machine the device thread may oversleep
    // past the reader's window at one of them.
    log = RunScript(plug, ed.dir.path(), "WAIT 10\nLFOREP\nLFOREP\nLFOREP\n",
                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  }
  const std::vector<std::string> lines = engineLines(log);
  ASSERT_EQ(lines.size(), 24u) << Joined(log);
  int read = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int k = static_cast<int>(i % 8);
    int n = 0, steps = 0, idle = -1;
    unsigned long long blk = 0;
    unsigned pb = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "LFOENG %d steps=%d blk=%llu pb=%u idle=%d", &n, &steps, &blk, &pb, &idle), 5)
        << lines[i];
    EXPECT_EQ(n, k + 1);
    EXPECT_EQ(steps, 3 + 4 * k) << lines[i];
    EXPECT_GT(blk, 10u) << lines[i];
    EXPECT_LE(blk, plug.dsp().renderCounter());
    EXPECT_GE(pb, pb0 + 8) << lines[i];
    read += idle == 0 ? 1 : 0;
  }
  EXPECT_GE(read, 8) << "a device renders beside the runner: " << Joined(lines);
}

TEST(RunnerEngine, EditorTablesSurviveTheStateRoundTrip) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  std::vector<float> table(Corvalith::kWtEditorSamples);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = std::sin(0.001f * static_cast<float>(i));
  plug.setWtEditorTable(1, table);
  plug.commitWtEditorTable(1, true);
  const std::vector<std::string> log = RunScript(plug, ed.dir.path(), "WTHAS x\nWTRT\nWTHAS y\n");
  const std::string n = std::to_string(table.size());
  EXPECT_EQ(LinesStarting(log, "WTHAS "), (std::vector<std::string>{"WTHAS x has=0/1/0 t=0/2/0 n=0/" + n + "/0",
                                                                  "WTHAS y has=0/1/0 t=0/2/0 n=0/" + n + "/0"}))
      << Joined(log);
  const std::vector<std::string> rt = LinesStarting(log, "WTRT ");
  ASSERT_EQ(rt.size(), 1u);
  EXPECT_NE(rt[0].find(" o1(n=" + n + "/" + n + " t=2/2 fark=0 has=1)"), std::string::npos) << rt[0];
}

TEST(RunnerEngine, TheInstrumentBrowserSearchesAndReportsItsRows) {
  // On the SAMPLER page, where the browser is shown and polled.
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  const std::string d = ed.dir.path();
  const fs::path lib = fs::path(d) / "lib";
  fs::create_directories(lib / "Drums");
  for (const char* n : {"Drums/kick.wav", "Drums/snare.wav", "piano.sfz", "notes.txt"}) std::ofstream(lib / n) << "x";
  auto* b = dynamic_cast<VXSfzBrowser*>(ed.g->GetControlWithTag(VXSfzBrowser::kTag));
  ASSERT_NE(b, nullptr);
  b->Open(lib.string());
  ASSERT_TRUE(b->WaitForListing(10000));
  const std::vector<std::string> log = RunScript(*ed.plug, d, "SFZBRREP\nSFZSEARCH kick\nWAIT 20\nSFZBRREP\n");
  const std::string all = Joined(log);
  const std::vector<std::string> head = LinesStarting(log, "SFZBR mode=");
  ASSERT_EQ(head.size(), 2u) << all;
  EXPECT_EQ(head[0].rfind("SFZBR mode=folder edit=0 query='' n=2 ", 0), 0u) << head[0];
  EXPECT_NE(head[0].find(" path='" + lib.string() + "'"), std::string::npos) << head[0];
  EXPECT_EQ(head[1].rfind("SFZBR mode=search edit=0 query='kick' n=1 done=1 capped=0 ", 0), 0u) << head[1];
  const std::vector<std::string> rows = LinesStarting(log, "SFZROW ");
  ASSERT_EQ(rows.size(), 3u) << all;
  EXPECT_EQ(rows[0].rfind("SFZROW i=0 dir=1 fav=0 y=", 0), 0u) << rows[0];
  // A row's y is its middle below the two header bars: T + 70 + 28 per row.
  const auto yText = [&](float y) {
    char t[32];
    std::snprintf(t, sizeof(t), " y=%.1f ", static_cast<double>(y));
    return std::string(t);
  };
  EXPECT_NE(rows[0].find(yText(b->GetRECT().T + 70.0f)), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find(yText(b->GetRECT().T + 98.0f)), std::string::npos) << rows[1];
  EXPECT_NE(rows[0].find(" name='Drums' "), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find(" name='piano.sfz' "), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find(" name='kick.wav' sub='Drums' full='" + (lib / "Drums" / "kick.wav").string() + "'"),
            std::string::npos)
      << rows[2];
  EXPECT_NE(all.find("SFZSEARCH ok\n"), std::string::npos);
}

TEST(RunnerEngine, BrowserCommandsWithoutTheInstrumentBrowserSaySo) {
  OpenEditor ed;
  ed.g->RemoveControlWithTag(VXSfzBrowser::kTag);
  const std::vector<std::string> log = RunScript(*ed.plug, ed.dir.path(), "SFZBRREP\nSFZSEARCH x\n");
  EXPECT_EQ(LinesStarting(log, "SFZ"), (std::vector<std::string>{"SFZBRREP tarayici YOK", "SFZSEARCH tarayici YOK"}))
      << Joined(log);
}

} // namespace
