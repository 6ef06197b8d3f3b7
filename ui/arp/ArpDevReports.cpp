// The developer reports of the pattern editor, the transport and the
// X-Morph: one line each, tab-led items, rectangles as left top right bottom.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/EditorFace.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/arp/VXArpTransport.h"
#include "ui/arp/VXArpXMorph.h"

using namespace iplug::igraphics;

namespace {

std::string Rect(const IRECT& r) {
  char b[80];
  std::snprintf(b, sizeof b, "%.1f %.1f %.1f %.1f", r.L, r.T, r.R, r.B);
  return b;
}

// A comma list, "-" when empty.
struct List {
  // Entries are joined without spaces so that a list stays one word inside its item; pair(3, -12)
  // adds "3:-12".
  std::string s;
  void add(const std::string& v) { s += (s.empty() ? "" : ",") + v; }
  void add(int v) { add(std::to_string(v)); }
  void pair(int step, int v) { add(std::to_string(step) + ":" + std::to_string(v)); }
  std::string str() const { return s.empty() ? "-" : s; }
};

std::string Hex6(const IColor& c) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X%02X%02X", c.R, c.G, c.B);
  return b;
}

} // namespace

std::string VXArpTransport::DevReport() {
  static const char* const kKeys[kElements] = {"stop", "play", "pause", "rew",   "rec",     "loop",  "rev",
                                               "rand", "sync", "tempo", "recmode", "rest", "fwdrev"};
  std::string out = "TRREP\tlane " + std::to_string(arp_);
  // Every element is listed, whether or not a plugin is attached, in the order of kKeys, which has
  // to follow the element indices that rectOf takes.
  for (int e = 0; e < kElements; ++e) out += std::string("\t") + kKeys[e] + " " + Rect(rectOf(e));
  Corvalith* p = plug_();
  // Reads a slot only when there is a plugin. Without one the report still has all its fields,
  // filled with the fallbacks: slot 4 reads 1, slot 5 reads 120.0 and the rest read 0.
  const auto on = [&](int slot, int fallback) { return p ? (value_(slot) > 0.5 ? 1 : 0) : fallback; };
  int paused = 0, state = 0, rec = 0, mode = 0, cur = 0, writes = 0;
  if (p) {
    vxapp::ArpPatterns pats = vxface::arpPatterns(*p);
    paused = pats.word(arp_, vxnode::TestParams::kXportPaused);
    state = pats.word(arp_, vxnode::TestParams::kXportStatus);
    rec = pats.word(arp_, vxnode::TestParams::kRecMode);
    mode = pats.word(arp_, vxnode::TestParams::kRecStepSel);
    cur = pats.word(arp_, vxnode::TestParams::kRecPos);
    writes = pats.word(arp_, vxnode::TestParams::kRecCount);
  }
  char b[160];
  std::snprintf(b, sizeof b, "\tst %d %d %d %d %d %.1f paused %d state %d", on(0, 0), on(1, 0), on(2, 0), on(3, 0),
                on(4, 1), p ? value_(5) : 120.0, paused, state);
  out += b;
  std::snprintf(b, sizeof b, "\tfr %d\trecst %d mode %d cur %d writes %d", on(6, 0), rec, mode, cur, writes);
  return out + b;
}

std::string VXArpXMorph::DevReport() {
  static const char* const kItems[kParts] = {"title", "target", "a", "b", "fader", "motion", "len", "sync", "arp"};
  Corvalith* p = plug_();
  const int target = value_(kTarget);
  float pos = -1.0f;
  int step = -1;
  if (p) {
    vxapp::ArpPatterns pats = vxface::arpPatterns(*p);
    // Target 0 reports the position as -1, just as a missing plugin does, while the step is still
    // read from the patterns.
    pos = target == 0 ? -1.0f : pats.morphPosition();
    step = pats.morphStep();
  }
  char b[160];
  std::snprintf(b, sizeof b, "XMREP\tst %d %.4f %.4f %d %d %d %d %d %d", target, p ? vxface::param(*p, kParam[kFader])->Value() : 0.0,
                pos, value_(kA), value_(kB), value_(kMotion), value_(kLength), p && vxface::param(*p, kParam[kSync])->Value() > 0.5 ? 1 : 0,
                value_(kArp));
  std::string out = b;
  std::snprintf(b, sizeof b, "\tstep %d\ttrack %.1f %.1f", step, mRECT.L + 306, mRECT.R - 320);
  out += b;
  for (int part = 0; part < kParts; ++part) out += std::string("\t") + kItems[part] + " " + Rect(partRect(part));
  return out;
}

std::string VXArpPatternEditor::DevReport() const {
  // Used only for the modRoutes_ call further down; the rest of the report reads through the const
  // object.
  auto* self = const_cast<VXArpPatternEditor*>(this);
  Corvalith* plug = plug_();
  if (!plug) return "ARPED none";
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug);
  const auto& b = pats.bank(arp_);
  const Lanes l = pats.edited(arp_);
  const int stored = *l.length;
  // The header prints the stored length as it is, but the loops run on this bounded one. A stored
  // length of 0 shows as len=0 and still reports one step, and a length above kCap cannot run past
  // the lanes.
  const int n = std::max(1, std::min(stored, kCap));
  char buf[160];
  std::string out;
  std::snprintf(buf, sizeof buf, "ARPED lane=%d len=%d hidden=%d ui=1", arp_, stored, IsHidden() ? 1 : 0);
  out = buf;
  const auto item = [&out](const char* tag, const std::string& v) { out += std::string("\t") + tag + " " + v; };
  item("all", Rect(lenRect_(0)));
  item("minus", Rect(lenRect_(1)));
  item("value", Rect(lenRect_(2)));
  item("plus", Rect(lenRect_(3)));
  item("grid", Rect(gridRect()));
  const View v = view_(n);
  std::snprintf(buf, sizeof buf, "\tpage %d %d %d %d", v.page, v.pages, v.first, v.count);
  out += buf;
  // Page tags count from 1 and pageRect_ from 0, so "pg1" is page index 0.
  for (int k = 1; k <= v.pages; ++k) item(("pg" + std::to_string(k)).c_str(), Rect(pageRect_(k - 1)));
  // Counts the steps from 32 on that differ from the defaults in on, degree, level, tie or
  // ratchet. Step 35, for example, is expected to hold degree 3. Writing the level test as a
  // negated equality makes a NaN level count as different too.
  int odd = 0;
  for (int s = 32; s < kCap; ++s)
    if (!(l.on[s] & 1) || l.degree[s] != s % 8 || !(l.level[s] == 1.0f) || l.tie[s] || l.ratchet[s] != 1) ++odd;
  std::snprintf(buf, sizeof buf, "\tlanes %u %d", patternHash_(l), odd);
  out += buf;
  List semi;
  // This list and the gate and chance lists below scan all kCap steps, so values left beyond the
  // pattern's length are reported as well; the lists that follow them stop at n.
  for (int s = 0; s < kCap; ++s)
    if (l.pitch[s] != 0) semi.pair(s, l.pitch[s]);
  item("semi", std::to_string(lane_ == kPitch ? 1 : 0) + " " + semi.str());
  item("velsel", Rect(laneSelRect_(kVel)));
  item("pitchsel", Rect(laneSelRect_(kPitch)));
  item("vellane", Rect(laneRect()));
  List gates, chances;
  for (int s = 0; s < kCap; ++s) {
    if (l.gate[s] != 100) gates.pair(s, l.gate[s]);
    if (l.chance[s] != 100) chances.pair(s, l.chance[s]);
  }
  item("gc", std::to_string(lane_) + " " + gates.str() + " " + chances.str());
  item("gatesel", Rect(laneSelRect_(kGate)));
  item("chancesel", Rect(laneSelRect_(kChance)));
  List offs, rats, ties, chords, accents, octs, delays, vels, degs;
  // Most of these lists name just the steps that differ from the default, to keep the line short.
  // Levels and degrees are written for every step, so their position in the list is the step
  // number.
  for (int s = 0; s < n; ++s) {
    if (!(l.on[s] & 1)) offs.add(s);
    if (l.ratchet[s] != 1) rats.pair(s, l.ratchet[s]);
    if (l.tie[s]) ties.add(s);
    if (l.chord[s] != 0) chords.pair(s, l.chord[s]);
    if (l.accent[s]) accents.add(s);
    if (l.octave[s] != 0) octs.pair(s, l.octave[s]);
    if (l.delay[s] != 0) delays.pair(s, l.delay[s]);
    // Levels are reported as rounded percentages: 0.583 becomes 58.
    vels.add(static_cast<int>(std::lround(l.level[s] * 100.0f)));
    degs.add(l.degree[s]);
  }
  item("tab", std::to_string(lane_) + " " + offs.str() + " " + rats.str() + " " + ties.str());
  item("mutesel", Rect(laneSelRect_(kMute)));
  item("ratsel", Rect(laneSelRect_(kRatchet)));
  item("tiesel", Rect(laneSelRect_(kTie)));
  item("chd", chords.str());
  item("chdsel", Rect(laneSelRect_(kChord)));
  item("acc", accents.str());
  item("accsel", Rect(laneSelRect_(kAccent)));
  item("oct", std::to_string(fixed_() ? 1 : 0) + " " + octs.str());
  item("dly", std::to_string(lane_ == kDelay ? 1 : 0) + " " + delays.str());
  item("dlysel", Rect(laneSelRect_(kDelay)));
  item("vel", vels.str());
  item("deg", degs.str());
  // The clamped lane is what indexes l.mod, while the report prints modLane_ unclamped. The source
  // number has four consecutive values per arpeggiator: arp 1 with lane 2 gives 62 + 4 + 2 = 68.
  const int ml = std::clamp(modLane_, 0, 3), src = 62 + 4 * arp_ + ml;
  List mods;
  bool anyMod = false;
  for (int s = 0; s < n; ++s) {
    const float m = l.mod[ml][s];
    // One value other than zero is enough to have the whole row printed, zeros included; a row of
    // zeros is shortened to "-" after the loop.
    if (m != 0.0f || std::isnan(m)) anyMod = true;
    std::snprintf(buf, sizeof buf, "%.2f", m);
    mods.add(buf);
  }
  std::snprintf(buf, sizeof buf, "\tmod %d %d %d %d ", lane_ == kMod ? 1 : 0, modLane_, src, self->modRoutes_(nullptr));
  out += buf + (anyMod ? mods.str() : std::string("-"));
  item("modsel", Rect(laneSelRect_(kMod)));
  for (int k = 1; k <= 4; ++k) item(("modchip" + std::to_string(k)).c_str(), Rect(modChipRect_(k - 1)));
  item("moddot", Rect(modDotR_()));
  out += "\tlanecol";
  for (int id = 0; id < kTabs; ++id) out.append(" ").append(Hex6(laneColor(id)));
  List chain;
  // The stored chain length is bounded to 16 before it is used as a loop limit, so a bad count
  // cannot read past that many entries.
  for (int i = 0; i < std::clamp(static_cast<int>(b.chainLen), 0, 16); ++i) chain.add(b.chain[i]);
  // One bit per pattern that is no longer in its initial state, printed in hex: patterns 0 and 3
  // alone give 9.
  unsigned content = 0;
  for (int p = 0; p < 16; ++p)
    if (!pats.isInit(arp_, p)) content |= 1u << p;
  std::snprintf(buf, sizeof buf, "\tbank %d %d %s %x %x", pats.selected(arp_), pats.playingPattern(arp_), chain.str().c_str(),
                static_cast<unsigned>(b.muteMask), content);
  out += buf;
  item("bankrow", Rect(bankRowRect_()));
  item("banklbl", "58");
  out += "\tbankfill";
  for (int p = 0; p < 16; ++p) out.append(" ").append(Hex6(bankFill_[p]));
  out += "\tsongfill";
  for (int s = 0; s < 8; ++s) out.append(" ").append(Hex6(songFill_[s]));
  if (headerH_ > 0) {
    // The numbers match the generator's modes: 2 for fixed notes, 1 for following MIDI, 0 for
    // classic. Fixed notes win over the follow parameter, which is then not read.
    const int source = fixed_() ? 2 : (GetDelegate()->GetParam(kFollowMidi[arp_])->Value() >= 0.5 ? 1 : 0);
    std::snprintf(buf, sizeof buf, "\tgen %d %d %d %d", genKey_[arp_], genScale_[arp_], source, genRuns_);
    out += buf;
    item("genkey", Rect(genKeyRect_()));
    item("genscale", Rect(genScaleRect_()));
    item("genbtn", Rect(genButtonRect_()));
  }
  std::snprintf(buf, sizeof buf, "\tshift %d %d", b.transpose[pats.selected(arp_)], bakes_);
  out += buf;
  item("shiftbox", Rect(shiftRect_(0)));
  out += "\tks";
  // The stored key is one higher than the reported one, which leaves 0 free to mean no key: 61 is
  // reported as 60, and 0 as -1.
  for (int p = 0; p < 16; ++p) out.append(" ").append(std::to_string(b.keySwitch[p] > 0 ? b.keySwitch[p] - 1 : -1));
  item("kslearn", std::to_string(b.keySwitchArm));
  // The level ramp of the selected tab and its handles, where the wide layout draws them.
  if (const int row = levLane_(); headerH_ > 0 && row >= 0) {
    // levValues_ fills all four values first, because the handle rectangles below are worked out
    // from them.
    float lv[4];
    levValues_(row, lv);
    std::snprintf(buf, sizeof buf, "\tlev %d %.3f %.3f %.3f %.3f", row, static_cast<double>(lv[0]),
                  static_cast<double>(lv[1]), static_cast<double>(lv[2]), static_cast<double>(lv[3]));
    out += buf;
    item("levmaxL", Rect(levHandle_(1, 0, lv)));
    item("levmaxR", Rect(levHandle_(1, 1, lv)));
    item("levminL", Rect(levHandle_(0, 0, lv)));
  }
  out += "\tpathash";
  // All 16 patterns are hashed, not just the edited one, so a change to a pattern that is not on
  // screen shows up here too.
  for (int p = 0; p < 16; ++p) {
    std::snprintf(buf, sizeof buf, " %08x", patHash_(pats.lanes(arp_, p)));
    out += buf;
  }
  item("patmove", std::to_string(moves_));
  item("follow", std::to_string(b.solo) + " " + std::to_string(follows_));
  // Any selection outside 0 to 7 becomes -1, which also keeps it from indexing b.songs below; the
  // entry list then reads "-".
  const int song = b.selSong >= 0 && b.selSong <= 7 ? b.selSong : -1;
  List entries;
  if (song >= 0)
    for (int i = 0; i < std::clamp(static_cast<int>(b.songs[song].len), 0, 32); ++i) entries.add(b.songs[song].entries[i]);
  // One bit per song that has entries, in hex like the pattern mask above: songs 0 and 2 give 5.
  unsigned used = 0;
  for (int s = 0; s < 8; ++s)
    if (b.songs[s].len > 0) used |= 1u << s;
  std::snprintf(buf, sizeof buf, "\tsong %d %d %s %x", song, pats.sequencePosition(arp_), entries.str().c_str(), used);
  out += buf;
  item("songrow", Rect(songRowRect_()));
  return out;
}
