// Commands that change content directly rather than through the editor's
// controls: arpeggiator patterns, chains, songs and MOD lanes; the played
// phrase as a MIDI file; pad exports and copies; destructive sample edits;
// and live-chop taps. Each logs one line.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IPlugConstants.h"
#include "ui/sampler/SamplerToolbar.h"

namespace vxdev {

using Ctx = GuiScriptRunner::Ctx;
using R = GuiScriptRunner;

namespace {

// Velocity that PadZone passes with the note, so the pad commands below resolve a given note the
// same way.
constexpr int kPadVelocity = 100;
// Equals the size of the sources array in ArpLanes; the two must change together, since this cap
// keeps the printing loop inside that array.
constexpr int kMaxSourceNotes = 16;
// An engine rate at or below this counts as the fallback rate.
constexpr double kMinEngineRate = 1000.0;

// The leading integer of a text; false when it has none.
bool LeadingInt(const std::string& t, long& out) {
  const char* s = t.c_str();
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  // strtol leaves end at the start when it read no digits. Returning before out is written lets
  // the caller's default stand: "12x" gives 12, while "x" or an empty text changes nothing.
  if (end == s) return false;
  out = v;
  return true;
}

// Empty fields between separators are kept, so positions hold: "1,,3" gives three fields. A
// trailing separator adds none ("1,2," gives two), and an empty text gives an empty list.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(text);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// Pattern numbers of a list ("-" or nothing: none), each clamped to 0..15.
int ReadPatternList(const std::string& token, std::int32_t* dst, int cap) {
  // Without this test "-" would reach Int as a field without digits, read as 0 and become a list
  // holding pattern 0.
  if (token == "-") return 0;
  int n = 0;
  for (const std::string& f : Split(token, ',')) {
    if (n >= cap) break;
    // A field without a number counts as pattern 0 rather than being dropped: "3,99,x" stores 3,
    // 15, 0.
    dst[n++] = std::clamp(R::Int(f), 0, 15);
  }
  return n;
}

// Any value but 0 selects arpeggiator 1, so the result is a valid index of the two whatever was
// typed; a missing token gives 0.
int ArpOf(const std::vector<std::string>& tok) { return R::IntAt(tok, 1) == 0 ? 0 : 1; }
int PatternOf(const std::vector<std::string>& tok) { return std::clamp(R::IntAt(tok, 2), 0, 15); }

// ARPPAT arp pattern steps: step records "on,tie,ratchet,degree,accent,octave,delay"
// separated by ";"; a record without any integer is skipped.
int ArpPat(Ctx& c) {
  const int arp = ArpOf(c.tok), pattern = PatternOf(c.tok);
  vxapp::ArpPatterns pats = c.plug.arpPatterns();
  const vxapp::ArpPatterns::Lanes l = pats.lanes(arp, pattern);
  // Kept in a named local so that it lives until the function returns and spans the lane and
  // length writes below.
  const auto hold = pats.editing();
  int steps = 0;
  for (const std::string& record : Split(c.tok[3], ';')) {
    if (steps >= vxapp::ArpPatterns::kSteps) break;
    // Values for fields that are absent or hold no number: on, no tie, ratchet 1, the rest 0. The
    // record "1,,2,5" thus gives ratchet 2 and degree 5, with the tie left at 0.
    long v[7] = {1, 0, 1, 0, 0, 0, 0};
    bool any = false;
    const std::vector<std::string> fields = Split(record, ',');
    for (std::size_t i = 0; i < fields.size() && i < 7; ++i) {
      long x = 0;
      if (LeadingInt(fields[i], x)) {
        v[i] = x;
        any = true;
      }
    }
    // Skipping before steps is advanced leaves no gap: the next usable record takes this index.
    if (!any) continue;
    const int s = steps++;
    // The degree goes in through the init call, which must come first: the other fields are
    // written after it, so nothing it sets for them survives. With the clamps, "1,0,12,40,1,-9"
    // ends as ratchet 8, degree 31, octave -4.
    vxnode::TestParams::arpStepInit_(l, s, static_cast<int>(std::clamp(v[3], 0L, 31L)));
    l.on[s] = v[0] != 0 ? 1 : 0;
    l.tie[s] = v[1] != 0 ? 1 : 0;
    l.ratchet[s] = static_cast<std::int32_t>(std::clamp(v[2], 1L, 8L));
    l.accent[s] = v[4] != 0 ? 1 : 0;
    l.octave[s] = static_cast<std::int32_t>(std::clamp(v[5], -4L, 4L));
    // The delay lane can be null; the record's delay is then dropped.
    if (l.delay) l.delay[s] = static_cast<std::int32_t>(std::clamp(v[6], -50L, 50L));
  }
  // A list without one usable record leaves the old length, so a mistyped line doesn't empty the
  // pattern.
  if (steps > 0) *l.length = steps;
  c.runner.Logf("ARPPAT %d %d n=%d", arp, pattern, steps);
  return R::kDefaultWait;
}

int ArpBank(Ctx& c) {
  const int arp = ArpOf(c.tok);
  vxapp::ArpPatterns pats = c.plug.arpPatterns();
  const auto hold = pats.editing();
  pats.select(arp, R::IntAt(c.tok, 2));
  vxnode::TestParams::ArpBankState& b = pats.bank(arp);
  b.chainLen = ReadPatternList(c.tok[3], b.chain, vxapp::ArpPatterns::kPatterns);
  // The mask is read as hexadecimal and cut to 16 bits: "8001" sets bits 0 and 15, and "18001"
  // gives the same. Text that isn't hexadecimal gives 0.
  b.muteMask = static_cast<std::int32_t>(std::strtoul(c.tok[4].c_str(), nullptr, 16) & 0xFFFFu);
  c.runner.Logf("ARPBANK sel=%d zincir=%d", b.selPattern, b.chainLen);
  return R::kDefaultWait;
}

int ArpSong(Ctx& c) {
  const int arp = ArpOf(c.tok);
  const int song = std::clamp(R::IntAt(c.tok, 2), 0, vxapp::ArpPatterns::kSongs - 1);
  vxapp::ArpPatterns pats = c.plug.arpPatterns();
  vxnode::TestParams::ArpBankState& b = pats.bank(arp);
  vxnode::TestParams::ArpSong& s = b.songs[song];
  const auto hold = pats.editing();
  s.len = ReadPatternList(c.tok[3], s.entries, vxapp::ArpPatterns::kSongEntries);
  // The optional token picks the song just written when positive and clears the selection when
  // negative; 0 or no token leaves the selection alone.
  if (c.tok.size() > 4) {
    const int select = R::Int(c.tok[4]);
    if (select > 0) b.selSong = song;
    else if (select < 0) b.selSong = -1;
  }
  c.runner.Logf("ARPSONG sarki=%d n=%d secili=%d", song, s.len, b.selSong);
  return R::kDefaultWait;
}

int ArpMod(Ctx& c) {
  const int arp = ArpOf(c.tok), pattern = PatternOf(c.tok);
  const int lane = std::clamp(R::IntAt(c.tok, 3), 0, vxnode::TestParams::kArpModLanes - 1);
  vxapp::ArpPatterns pats = c.plug.arpPatterns();
  float* m = pats.lanes(arp, pattern).mod[lane];
  const auto hold = pats.editing();
  int n = 0;
  // A lane can be null; nothing is written then and the log shows n=0.
  if (m) {
    // Clearing the whole lane first means steps past the end of the list become 0 instead of
    // keeping old values: "0.5,2" gives 0.5, 1.0, then zeros.
    std::fill(m, m + vxapp::ArpPatterns::kSteps, 0.0f);
    for (const std::string& f : Split(c.tok[4], ',')) {
      if (n >= vxapp::ArpPatterns::kSteps) break;
      m[n++] = static_cast<float>(std::clamp(R::Num(f), 0.0, 1.0));
    }
  }
  c.runner.Logf("ARPMOD serit=%d n=%d", lane, n);
  return R::kDefaultWait;
}

int ArpLanes(Ctx& c) {
  const int arp = ArpOf(c.tok), pattern = PatternOf(c.tok);
  vxapp::ArpPatterns pats = c.plug.arpPatterns();
  const vxapp::ArpPatterns::Lanes l = pats.lanes(arp, pattern);
  // The audio thread writes the steps while it records.
  const auto hold = pats.editing();
  // The stored length bounds the loop over the lanes, so it is clamped to what they hold; a stored
  // 0 still prints one step.
  const int len = std::clamp(*l.length, 1, vxapp::ArpPatterns::kSteps);
  const int monitor = c.plug.keys().arpMonitorCount(arp);
  std::array<int, 16> sources{};
  const int shown = std::min(c.plug.keys().arpSources(arp, sources), kMaxSourceNotes);
  std::string src;
  for (int i = 0; i < shown; ++i) src.append(" ").append(std::to_string(sources[static_cast<std::size_t>(i)]));
  std::string out = Fmt("ARPLANES %d %d len %d rec %d cur %d writes %d mon %d vox %d src", arp, pattern, len,
                        pats.word(arp, vxnode::TestParams::kRecMode), pats.word(arp, vxnode::TestParams::kRecPos),
                        pats.word(arp, vxnode::TestParams::kRecCount), monitor,
                        c.plug.dsp().scopeTap().soundingVoices());
  out += src + " steps";
  for (int s = 0; s < len; ++s)
    out += Fmt(" %d,%d,%d,%d,%d", l.on[s] & 1, l.degree[s], static_cast<int>(std::lround(l.level[s] * 100.0f)),
               l.octave[s], l.pitch[s]);
  c.runner.Log(out);
  return R::kDefaultWait;
}

int ArpMidi(Ctx& c) {
  // Both start at 0 so that the log line has defined numbers even if the export sets neither.
  int notes = 0;
  double bpm = 0.0;
  const bool ok = c.plug.exportPlayedMidi(c.rest, &notes, &bpm);
  c.runner.Logf("ARPMIDI %s notes=%d bpm=%.2f", ok ? "ok" : "HATA", notes, bpm);
  return R::kDefaultWait;
}

// The text after the n-th space of a line (empty when there is none).
std::string AfterSpace(const std::string& line, int n) {
  // Used for paths, which may hold spaces that the tokens would split: with n = 3, "PADEXPORT 36
  // 24 my pads/a.wav" gives "my pads/a.wav". Each space counts and tabs don't, so the fields
  // before the path must be parted by exactly one space.
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  return line.substr(at);
}

// A negative result means no zone; callers test for it before they pass the zone on.
int PadZone(Ctx& c, int note) { return c.plug.padZoneForNote(note, kPadVelocity); }

void AddPadCommands(GuiScriptRunner& r) {
  r.AddCommand("PADEXPORT", [](Ctx& c) {
    const int note = R::IntAt(c.tok, 1), bits = R::IntAt(c.tok, 2);
    const int zone = PadZone(c, note);
    const std::string path = AfterSpace(c.line, 3);
    // The zone and path tests come first, so the export isn't called without both. A bit depth
    // other than 16, 24 or 32 falls back to 24.
    const bool ok = zone >= 0 && !path.empty() &&
                    c.plug.exportZoneWavCore_(zone, path, bits == 16 || bits == 24 || bits == 32 ? bits : 24);
    c.runner.Logf("PADEXPORT %s note=%d zone=%d", ok ? "ok" : "HATA", note, zone);
    return R::kDefaultWait;
  });
  r.AddCommand("PADEXPORTALL", [](Ctx& c) {
    const int n = c.rest.empty() ? 0 : c.plug.exportAllPads(c.rest, 24);
    c.runner.Logf("PADEXPORTALL n=%d stem=%s", n, c.plug.padExportStem().c_str());
    return R::kDefaultWait;
  });
  r.AddCommand("PADTOOSC", [](Ctx& c) {
    const int note = R::IntAt(c.tok, 1), osc = R::IntAt(c.tok, 2);
    const int zone = PadZone(c, note);
    // The script counts oscillators from 1, the call from 0: "2" passes 1. Without the token -1 is
    // passed, and the log then shows osc=0.
    const bool ok = zone >= 0 && c.plug.copyZoneToOsc(zone, c.tok.size() > 2 ? osc - 1 : -1, R::IntAt(c.tok, 3) != 0, "");
    c.runner.Logf("PADTOOSC %s note=%d osc=%d", ok ? "ok" : "HATA", note, osc);
    return R::kDefaultWait;
  });
  r.AddCommand("PADTOWTLIB", [](Ctx& c) {
    const int note = R::IntAt(c.tok, 1);
    const int zone = PadZone(c, note);
    int slot = -1;
    // An empty path stands for failure, both for a note without a zone and for a save that
    // returned none; the slot is logged only on success.
    const std::string path = zone >= 0 ? c.plug.saveZoneToWtLibrary(zone, "Pad " + std::to_string(note), &slot) : "";
    c.runner.Logf("PADTOWTLIB %s note=%d idx=%d path=%s", path.empty() ? "HATA" : "ok", note, path.empty() ? -1 : slot,
                  path.c_str());
    return R::kDefaultWait;
  });
  r.AddCommand("PADTOMINI", [](Ctx& c) {
    const int note = R::IntAt(c.tok, 1);
    const int zone = PadZone(c, note);
    const bool ok = zone >= 0 && c.plug.copyZoneToMini(zone, "");
    c.runner.Logf("PADTOMINI %s note=%d", ok ? "ok" : "HATA", note);
    return R::kDefaultWait;
  });
}

int SmpEdit(Ctx& c) {
  // The position in this table is the operation number handed to applySamplerEdit ("trim" is 4,
  // "redo" is 9), so entries must not be reordered.
  static const char* const kOps[] = {"normalize", "dc", "fadein", "fadeout", "trim",
                                     "reverse",   "undo", "trimsil", "gain",  "redo"};
  std::string op = c.tok.size() > 1 ? c.tok[1] : "";
  // Matching uses the lower-case copy, so "FadeIn" finds entry 2, while the log repeats the word
  // as typed.
  std::string lower = op;
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  const auto* it = std::find_if(std::begin(kOps), std::end(kOps), [&](const char* k) { return lower == k; });
  if (it == std::end(kOps)) {
    c.runner.Log("SMPEDIT bilinmeyen '" + op + "'");
    return R::kDefaultWait;
  }
  c.plug.applySamplerEdit(static_cast<int>(it - std::begin(kOps)), c.tok.size() > 2 ? R::Num(c.tok[2]) : 0.0,
                          c.tok.size() > 3 ? R::Num(c.tok[3]) : 1.0);
  // Says only that the call was made; a script that needs the result follows with WAITEDIT.
  c.runner.Log("SMPEDIT " + op + " ok");
  return R::kDefaultWait;
}

int LiveChop(Ctx& c) {
  vxapp::SamplerDesk& desk = c.plug.sampler();
  const std::string sub = c.tok.size() > 1 ? c.tok[1] : "";
  if (sub == "tapat") {
    c.runner.Logf("LIVECHOP tapat %d", desk.liveChopTapAt(c.tok.size() > 2 ? R::Int(c.tok[2]) : 0));
    return R::kDefaultWait;
  }
  if (sub == "learn") {
    // Drained before the fields are read, so the line shows the state after the drain.
    desk.liveChopDrainMidi();
    auto* bar = dynamic_cast<VXSmpToolbar*>(c.g.GetControlWithTag(VXSmpToolbar::kTag));
    // lit is -1 when there is no toolbar, which keeps that apart from 0, a toolbar that isn't lit.
    c.runner.Logf("LIVECHOPLEARN note=%d key=%d rt=%d qwerty=%d lit=%d n=%d", desk.liveChopTapNote(), desk.liveChopTapKey(),
                  desk.liveChopTapArmed() ? 1 : 0, c.plug.qwertyOn() ? 1 : 0, bar ? (bar->devLiveLit() ? 1 : 0) : -1,
                  static_cast<int>(desk.liveChopCuts().size()));
    return R::kDefaultWait;
  }
  // liveChopActive cancels a take whose preview a newer sampler content replaced.
  const bool active = desk.liveChopActive();
  // Read after liveChopActive, as are the source and the cuts, so the line doesn't mix in state
  // from before a cancel.
  const bool playing = desk.liveChopPlaying();
  const vxapp::SamplerDesk::BlockPtr src = desk.liveChopSource();
  // One audio block in the take's frames.
  const double engineRate = c.plug.dsp().sampleRate() > kMinEngineRate ? c.plug.dsp().sampleRate() : iplug::kDefaultSampleRate;
  // A block of 512 at an engine rate of 48000 is 470 frames of a 44100 take (470.4 rounded). A
  // block size of 0 counts as 1.
  const long long block = std::llround(std::max(1, c.plug.GetBlockSize()) * desk.liveChopSourceRate() / engineRate);
  std::string marks;
  for (std::int32_t cut : desk.liveChopCuts()) marks.append(marks.empty() ? "" : ",").append(std::to_string(cut));
  c.runner.Logf("LIVECHOP active=%d playing=%d pos=%lld n=%d block=%lld marks=%s", active ? 1 : 0, playing ? 1 : 0,
                static_cast<long long>(playing ? desk.liveChopPosFrames() : -1), active && src ? src->frames() : 0,
                block, marks.empty() ? "-" : marks.c_str());
  return R::kDefaultWait;
}

int LiveRec(Ctx& c) {
  const std::string sub = c.tok.size() > 1 ? c.tok[1] : "";
  if (sub == "start" && c.tok.size() >= 3)
    c.runner.Logf("LIVEREC start HATA sr=%d ms=%lld", static_cast<int>(c.plug.GetSampleRate()),
                  static_cast<long long>(c.runner.Now()));
  else if (sub == "stop")
    c.runner.Log("LIVEREC stop frames=0 dropped=0");
  else
    c.runner.Log("LIVEREC ?");
  return R::kDefaultWait;
}

} // namespace

void addEditCommands(GuiScriptRunner& r) {
  // The minimum counts include the command word and guard the handlers' unchecked indexing: ArpPat
  // and ArpSong read tok[3], ArpBank and ArpMod read tok[4]. Raise a count when its handler reads
  // further.
  r.AddCommand("ARPPAT", ArpPat, 4);
  r.AddCommand("ARPBANK", ArpBank, 5);
  r.AddCommand("ARPSONG", ArpSong, 4);
  r.AddCommand("ARPMOD", ArpMod, 5);
  r.AddCommand("ARPLANES", ArpLanes, 3);
  r.AddCommand("ARPMIDI", ArpMidi);
  AddPadCommands(r);
  r.AddCommand("SMPEDIT", SmpEdit);
  // Holds the script until every edit asked for has been applied and taken
  // by the idle tick, however long the edit worker takes on a busy machine.
  r.AddCommand("WAITEDIT", [](Ctx& c) {
    // Stepping next back runs this line again, and the wait of 1 lets the editor tick between
    // polls. Nothing is logged while it holds, so the log gets one line per WAITEDIT.
    if (c.plug.sampler().sampleEditPending()) {
      --c.runner.next;
      return 1;
    }
    c.runner.Log("WAITEDIT");
    return 0;
  }, 1);
  r.AddCommand("LIVECHOP", LiveChop);
  r.AddCommand("LIVEREC", LiveRec);
  r.AddCommand("LIVEMARK", [](Ctx& c) {
    c.runner.Logf("LIVEMARK frame=0 ms=%lld %s", static_cast<long long>(c.runner.Now()), c.rest.c_str());
    return R::kDefaultWait;
  });
}

} // namespace vxdev
