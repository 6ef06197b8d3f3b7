// Commands around the engine and the sampler that work past the editor's
// controls: the init patch, drones and loads (INIT, CHAKRA, LOAD), and the
// reports of oscillators, the noise sample, the impulse response, the wavetable library, sampler
// zones, captured MIDI, modulation routes, the Simple-view groups and the
// routing rails (OSCREP, OSCSMP, NOISESMP, IRREP, BANNERREP, WTKEY, ZONEREP, ARPCAPREP,
// XMODREP, SIMPLEREP, RAILREP) and of the MIDI output (MIDIOUTREP).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "dev/OscReport.h"
#include "engine/library/WavetableBank.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/MidiStatus.h"
#include "ui/editor/SimpleModel.h"
#include "ui/mod/RoutingRail.h"
#include "ui/voice/PageRules.h"

namespace vxdev {

using Ctx = GuiScriptRunner::Ctx;
using R = GuiScriptRunner;

namespace {

// Registers handlers that change the engine's sound or write its state to the script log. A
// handler gets the plug-in, the graphics, the split tokens and the raw rest of the line through
// Ctx, and the number it returns is the wait before the script goes on. The reports read snapshots
// and accessors, then log lines of fixed wording that a script can match, often a header with a
// count followed by one row per item. Loads go through LoadAny, which picks a loader by file
// extension.
constexpr int kLoadWait = 30;
constexpr int kOscSourceParam = 1015;
// The shape parameters are not consecutive, so they need a table, while the source parameters
// follow one another from 1015. Oscillator 2 reads 1016 for its source and 60 for its shape.
constexpr int kOscShapeParam[3] = {1, 60, 67};
constexpr int kNoiseTypeParam = 288;
constexpr int kRootKnobParam = 294;
constexpr int kSimpleBudget = 48;
// Lies above the MIDI note range of 0 to 127, so it can mark a captured event that is not a note.
constexpr std::uint8_t kAllNotesOff = 255;
constexpr int kMidiOutParam = 1521;
constexpr int kMidiOutNotesShown = 64;

// Truncates the value toward zero. The index has to name an existing parameter, because the result
// is dereferenced directly.
int IntParam(Corvalith& plug, int idx) { return static_cast<int>(plug.GetParam(idx)->Value()); }

// Takes the text after the last dot of the whole path, so "Kit.SFZ" gives "sfz" and a path without
// a dot gives an empty string. If the last dot is in a folder name, as in "a.b/kit", the result
// "b/kit" matches no loader in LoadAny.
std::string LowerExt(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  // The cast to unsigned char matters for non-ASCII bytes: std::tolower is undefined for negative
  // values other than EOF.
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

// Instruments and audio go to the sampler's own loaders, sampler presets to
// theirs, everything else to the drop handler (program presets, tunings).
void LoadAny(Corvalith& plug, const std::string& path) {
  const std::string ext = LowerExt(path);
  if (ext == "sfz") plug.loadSfz(path, true, true, false, -1, 255);
  else if (ext == "sf2") plug.loadSf2(path, true, -1, 255, 0);
  else if (ext == "exs") plug.loadExs(path);
  else if (ext == "dspreset") plug.loadDspreset(path, true);
  else if (ext == "wav" || ext == "flac" || ext == "aif" || ext == "aiff") plug.loadSamplerFromWav(path, true);
  else if (ext == "vxp") plug.loadPreset(path);
  else plug.handleDroppedPresetOrTuning(path.c_str());
}

// Zone velocities are fractions of 1, and the upper bound is treated as exclusive. Two zones split
// at 0.5 therefore report 0-63 and 64-127: 127 * 0.5 = 63.5 rounds to 64, the low end of the upper
// zone, and VelocityHigh takes one off for the lower zone.
int VelocityLow(float v) { return static_cast<int>(std::lround(127.0 * v)); }
int VelocityHigh(float v) {
  // Full scale is handled apart, as the subtraction below would turn it into 126. The clamp covers
  // the other end, where 0 would become -1.
  if (v >= 1.0f) return 127;
  return std::clamp(static_cast<int>(std::lround(127.0 * v)) - 1, 0, 127);
}

} // namespace

void addEngineCommands(GuiScriptRunner& r) {
  r.AddCommand("INIT", [](Ctx& c) {
    c.plug.requestPresetLoad(Corvalith::kPresetKindInit, "", "Init");
    return R::kDefaultWait;
  });
  r.AddCommand("CHAKRA", [](Ctx& c) {
    // A missing number reads as 0, as for every command.
    const int n = static_cast<int>(R::NumAt(c.tok, 1));
    // A number outside the slots is ignored without a log line. The cast truncates first, so -0.5
    // becomes 0 and passes the test.
    if (n >= 0 && n < Corvalith::kChakraSlots) c.plug.toggleChakra(n, true);
    return R::kDefaultWait;
  });
  r.AddCommand("LOAD", [](Ctx& c) {
    // An empty argument loads nothing, yet the command still takes the long wait.
    if (!c.rest.empty()) LoadAny(c.plug, c.rest);
    return kLoadWait;
  });
  r.AddCommand("OSCREP", [](Ctx& c) {
    if (c.rest.empty()) {
      c.runner.Log("OSCREP (yol yok)");
      return R::kDefaultWait;
    }
    writeOscReport(c.plug, c.rest, true);
    c.runner.Log("OSCREP " + c.rest);
    return R::kDefaultWait;
  });
  r.AddCommand("OSCSMP", [](Ctx& c) {
    // Scripts count oscillators from 1 and the sampler from 0, hence the o - 1 below. A missing
    // number ends as oscillator 1, and 7 as oscillator 3.
    const int o = std::clamp(R::IntAt(c.tok, 1), 1, 3);
    c.runner.Logf("OSCSMP osc=%d mode=%d shape=%d disp='%s'", o, IntParam(c.plug, kOscSourceParam + o - 1),
                  IntParam(c.plug, kOscShapeParam[o - 1]), c.plug.sampler().getOscSampleDisplay(o - 1).c_str());
    return R::kDefaultWait;
  });
  r.AddCommand("NOISESMP", [](Ctx& c) {
    c.runner.Logf("NOISESMP type=%d failed=%d path='%s'", IntParam(c.plug, kNoiseTypeParam),
                  c.plug.noiseLoader().lastFailed() ? 1 : 0, c.plug.noiseSamplePath().c_str());
    return R::kDefaultWait;
  });
  r.AddCommand("IRREP", [](Ctx& c) {
    c.runner.Logf("IRREP installed=%d status='%s'", c.plug.irInstalled.load() ? 1 : 0, c.plug.reverbIrStatus().c_str());
    return R::kDefaultWait;
  });
  r.AddCommand("BANNERREP", [](Ctx& c) {
    c.runner.Logf("BANNERREP serial=%d text='%s'", c.plug.statusBannerSerial(), c.plug.statusBannerLast().c_str());
    return R::kDefaultWait;
  });
  r.AddCommand("WTKEY", [](Ctx& c) {
    vxnode::WavetableBank& bank = vxnode::WavetableBank::get();
    // The key is the whole rest of the line, so it may contain spaces.
    const int i = bank.indexOfKey(c.rest);
    // A negative index counts as not found: the bank is not asked for names and both texts are
    // logged empty.
    c.runner.Logf("WTKEY idx=%d cat='%s' name='%s'", i, i >= 0 ? bank.shapeCategory(i).c_str() : "",
                  i >= 0 ? bank.shapeName(i).c_str() : "");
    return R::kDefaultWait;
  });
  r.AddCommand("ZONEREP", [](Ctx& c) {
    // No copy while a load builds zones: it would show a half-made set.
    std::vector<vxnode::PolySamplerLayer::Zone> zones;
    const bool ok = !c.plug.sampler().loading() && c.plug.dsp().samplerLayer().snapshotZones(zones);
    // Drops whatever a failed snapshot left behind, so that no ZONE rows follow. The ok field then
    // tells a refused copy (n=0 ok=0) from a set that is really empty (n=0 ok=1).
    if (!ok) zones.clear();
    c.runner.Logf("ZONES n=%d ok=%d rootKnob=%d canKeyB=%d", static_cast<int>(zones.size()), ok ? 1 : 0,
                  IntParam(c.plug, kRootKnobParam), c.plug.canMapToWholeKeyboard() ? 1 : 0);
    for (std::size_t i = 0; i < zones.size(); ++i) {
      const auto& z = zones[i];
      // The path field says whether the zone has a source path, not which one.
      c.runner.Logf("ZONE %d key=%d-%d vel=%d-%d root=%d vol=%.4f pan=%.3f tune=%.1f rr=%d pb=%d-%d loop=%d kt=%.0f "
                    "path=%d user=%d sec=%d",
                    static_cast<int>(i), z.keyLo, z.keyHi, VelocityLow(z.velLo), VelocityHigh(z.velHi), z.rootKey,
                    static_cast<double>(z.gain), static_cast<double>(z.pan), static_cast<double>(z.tuneCents),
                    z.seqPosition, z.startFrame, z.endFrame, z.loopMode, static_cast<double>(z.pitchKeytrack),
                    z.sourcePath.empty() ? 0 : 1, z.kitFile, z.switchSlot);
    }
    return R::kDefaultWait;
  });
  r.AddCommand("ARPCAPREP", [](Ctx& c) {
    const std::vector<vxnode::MidiCaptureEvent> events = c.plug.dsp().midiCapSnapshot();
    c.runner.Logf("ARPCAPREP n=%d", static_cast<int>(events.size()));
    for (const vxnode::MidiCaptureEvent& e : events) {
      // All notes off is controller 123; the float field is the tempo.
      const bool marker = e.note == kAllNotesOff;
      // The marker test comes first, so a marker is logged as a controller whatever its on flag
      // says. The status is printed in decimal: a note-on of key 60 at velocity 100 and tempo 120
      // ends in "144 60 100 120", and a marker has "176 123 0" before its tempo.
      const int status = marker ? 0xB0 : e.on ? 0x90 : 0x80;
      c.runner.Logf("ARPCAP %llu %d %d %d %.0f", static_cast<unsigned long long>(e.time), status,
                    marker ? 123 : e.note, marker ? 0 : e.velocity, static_cast<double>(e.tempo));
    }
    return R::kDefaultWait;
  });
  r.AddCommand("MIDIOUTREP", [](Ctx& c) {
    const vxnode::DspCoreRuntime& dsp = c.plug.dsp();
    std::uint32_t sent = 0;
    // The call fills sent, whereas the on, off and cc123 counts below are taken from the messages
    // in scan.
    const std::vector<vxnode::MidiOutMessage> scan = dsp.midiOutSentSnapshot(sent);
    int on = 0, off = 0, cc123 = 0;
    std::vector<int> notes;
    for (const vxnode::MidiOutMessage& m : scan) {
      // Note-off statuses are the ones below note-on, on whichever channel: 0x83 is counted here,
      // while 0x93 goes on to the masked test.
      if (m.status < vxmidi::kNoteOnStatus) {
        ++off;
      } else if ((m.status & vxmidi::kStatusMask) == vxmidi::kNoteOnStatus) {
        ++on;
        notes.push_back(m.data1);
      } else if ((m.status & vxmidi::kStatusMask) == vxmidi::kControlStatus && m.data1 == vxmidi::kAllNotesOffCC) {
        ++cc123;
      }
    }
    std::string line = Fmt("MIDIOUTREP param %d sent %u on %d off %d cc123 %d hang %d drop %u notes",
                           IntParam(c.plug, kMidiOutParam), sent, on, off, cc123, dsp.midiOutHeldNotes(),
                           dsp.midiOutDropped());
    // Keeps the latest notes when there are too many: with 70 notes the list starts at index 6 and
    // shows 64.
    const std::size_t first = notes.size() > kMidiOutNotesShown ? notes.size() - kMidiOutNotesShown : 0;
    for (std::size_t i = first; i < notes.size(); ++i) {
      // A space opens the list and commas part it, as in "notes 60,64,67". With no notes the line
      // ends at the word "notes".
      line += i == first ? ' ' : ',';
      line += std::to_string(notes[i]);
    }
    c.runner.Log(line);
    return R::kDefaultWait;
  });
  r.AddCommand("XMODREP", [](Ctx& c) {
    const int n = c.plug.extraModSlotCount();
    // Rows count from 0, so "XMOD n=2" is followed by rows 0 and 1.
    c.runner.Logf("XMOD n=%d", n);
    for (int i = 0; i < n; ++i) {
      const vxnode::ExtraSlot s = c.plug.extraModSlot(i);
      c.runner.Logf("XMOD %d src=%d dst=%d amt=%.3f", i, s.source, s.dest, static_cast<double>(s.depth));
    }
    return R::kDefaultWait;
  });
  r.AddCommand("SIMPLEREP", [](Ctx& c) {
    std::vector<vxnode::ModSlot> slots;
    // Routes are looked up through the first control. While the editor has none, the groups are
    // worked out from an empty route list.
    if (c.g.NControls() > 0) slots = vxrules::routesOf(c.g.GetControl(0));
    int total = 0;
    for (const vxsimple::Group& grp : vxsimple::analyze(&c.plug, slots, kSimpleBudget)) {
      std::string line = "SIMPLE " + grp.name + ":";
      for (std::size_t k = 0; k < grp.params.size(); ++k)
        line += (k == 0 ? " " : " | ") + std::string(c.plug.GetParam(grp.params[k])->GetName());
      // Adds up group sizes, so a parameter listed in two groups would count twice.
      total += static_cast<int>(grp.params.size());
      c.runner.Log(line);
    }
    c.runner.Logf("SIMPLE toplam=%d", total);
    return R::kDefaultWait;
  });
  r.AddCommand("RAILREP", [](Ctx& c) {
    bool any = false;
    for (int i = 0; i < c.g.NControls(); ++i) {
      auto* rail = dynamic_cast<VXRoutingRail*>(c.g.GetControl(i));
      // The cast gives null for other kinds of control. Rails already marked as removed are left
      // out, but hidden ones are still reported, with hidden=1.
      if (!rail || c.g.IsRemoved(rail)) continue;
      const iplug::igraphics::IRECT& b = rail->GetRECT();
      c.runner.Logf("RAIL hidden=%d %.1f,%.1f,%.1f,%.1f", rail->IsHiddenWithParents() ? 1 : 0, b.L, b.T, b.R, b.B);
      any = true;
    }
    // An explicit line for the empty case gives UNTIL something to match when no rail is left.
    if (!any) c.runner.Log("RAIL YOK");
    return R::kDefaultWait;
  });
}

} // namespace vxdev
