// State signatures for scripts that check an action changed what it should
// and nothing else: SIG and CMP sign and compare the whole state, XS and
// XCMP the set of dimmed controls, PLIST and PV print parameters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/DevChecksum.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IByteChunk.h"
#include "framework/plugin/IParam.h"

namespace vxdev {

namespace {

// The developer checksum over little-endian bytes; it only has to tell states apart.
class Hash {
public:
  // Feeds the running sum back in, so several calls build up one checksum.
  void bytes(const void* data, std::size_t n) { h_ = devSum(h_, data, n); }
  template <class T>
  void value(T v) {
    // Signs the raw bytes of v, so T must have no padding. Values that compare equal can still
    // differ here: 0.0 and -0.0 have different bytes.
    bytes(&v, sizeof v);
  }
  std::uint64_t get() const { return h_; }

private:
  std::uint64_t h_ = kDevSumStart;
};

// One signed state. The sums only tell whether a part changed; the parameter values are kept in
// full as well, so that CMP can name the ones that differ.
struct Snap {
  std::uint64_t full = 0, prm = 0, aux = 0, zonesHash = 0;
  int zoneCount = 0;
  int undoCursor = -1, undoCount = 0;
  std::vector<double> values;
  std::string topLabel;
};

// The snapshots last as long as the process and are not tied to one runner. Signing a name again
// replaces its snapshot.
std::map<std::string, Snap>& stateSnaps() {
  static std::map<std::string, Snap> snaps;
  return snaps;
}

Snap takeSnap(Corvalith& plug) {
  Snap s;
  iplug::IByteChunk chunk;
  // When saving fails, full stays 0; an empty chunk gives the checksum's start value.
  if (plug.SerializeState(chunk)) {
    Hash h;
    if (chunk.Size() > 0) h.bytes(chunk.GetData(), static_cast<std::size_t>(chunk.Size()));
    s.full = h.get();
  }
  Hash prm;
  for (int i = 0; i < plug.NParams(); ++i) {
    const double v = plug.GetParam(i)->Value();
    s.values.push_back(v);
    prm.value(v);
  }
  s.prm = prm.get();
  std::vector<std::uint8_t> aux;
  plug.serializeUndoAux(aux);
  Hash ah;
  ah.bytes(aux.data(), aux.size());
  s.aux = ah.get();
  const std::vector<vxnode::PolySamplerLayer::Zone> zones = plug.dsp().samplerLayer().cloneZones();
  Hash zh;
  for (const auto& z : zones) {
    // The fields go in one at a time, since signing the whole struct would take in padding bytes
    // and could tell equal zones apart. A zone field that is not listed here goes unseen by SIG
    // and CMP.
    for (std::int32_t v : {z.rootKey, z.keyLo, z.keyHi, z.groupId, z.startFrame, z.endFrame, z.loopStart, z.loopEnd})
      zh.value(v);
    for (float v : {z.velLo, z.velHi, z.tuneCents, z.gain, z.pan}) zh.value(v);
    // The block signs by its address, not by its samples. The same audio loaded into a new block
    // therefore counts as a change, and the sum means something only within one run.
    zh.value(reinterpret_cast<std::uint64_t>(z.block.get()));
  }
  s.zonesHash = zh.get();
  s.zoneCount = static_cast<int>(zones.size());
  const vxstate::UndoRing& ring = plug.undoRing();
  s.undoCursor = ring.cursor();
  s.undoCount = ring.count();
  // The cursor is used only when it points into the ring: with a count of 3, that is 0 to 2.
  // Otherwise the label stays empty.
  if (s.undoCursor >= 0 && s.undoCursor < s.undoCount)
    if (const vxstate::UndoState* top = ring.at(s.undoCursor)) s.topLabel = top->label;
  return s;
}

// Disabled controls that show: the parameter index, or -1000000 - position.
std::vector<std::int32_t> dimmedSet(iplug::igraphics::IGraphics& g) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < g.NControls(); ++i) {
    const iplug::igraphics::IControl* c = g.GetControl(i);
    if (!c || !c->IsDisabled() || c->IsHidden()) continue;
    // A control at position 42 without a parameter becomes -1000042, well away from the parameter
    // indices. Such a number holds only as long as the order of the controls does.
    ids.push_back(c->GetParamIdx() >= 0 ? c->GetParamIdx() : -1000000 - i);
  }
  // XCMP needs the order: it searches these lists with binary_search and compares them with ==. A
  // parameter with two dimmed controls stays in twice.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The two parameters that SMPPCM prints as start and end.
constexpr int kSampStart = 295;
constexpr int kSampEnd = 296;
// WTHAS and WTRT return these waits in place of the default one.
constexpr int kWtHasWait = 1;
constexpr int kWtRoundTripWait = 6;
// The kind byte of a full editor table, as the state keeps it.
constexpr int kFullTableKind = 2;

// Each oscillator's own editor table, whether it is kept as the
// oscillator's content, and its kind (0 none, 2 a full table).
struct OscTables {
  std::vector<float> table[3];
  int kind[3] = {}, has[3] = {};
};

// Copies the tables out, so WTRT can hold the old ones while the plug-in restores over its own. An
// oscillator without a snapshot is left with an empty table and zeros.
OscTables oscTables(Corvalith& plug) {
  OscTables t;
  for (int o = 0; o < 3; ++o) {
    const std::shared_ptr<Corvalith::OscNpSnap> s = plug.snapOscNp_(o);
    if (!s) continue;
    t.table[o] = s->editorTable;
    // Only a table of exactly the full length gets the kind; one of another length is still
    // copied, with kind 0.
    t.kind[o] = s->editorTable.size() == Corvalith::kWtEditorSamples ? kFullTableKind : 0;
    t.has[o] = s->editorCommitted ? 1 : 0;
  }
  return t;
}

// SIG and XS without a name store under a question mark, and a compare can reach that snapshot by
// the same sign.
std::string nameAt(const std::vector<std::string>& tok, std::size_t i) { return i < tok.size() ? tok[i] : "?"; }
// A missing name compares as the empty one, which nothing is stored under.
std::string textAt(const std::vector<std::string>& tok, std::size_t i) { return i < tok.size() ? tok[i] : std::string(); }

} // namespace

// SIG has to run before CMP, and XS before XCMP: the compares read stored snapshots and do not
// take new ones. Of the rest, WTRT stands out because it restores a state into the plug-in.
void addStateCommands(GuiScriptRunner& r) {
  using R = GuiScriptRunner;
  using Ctx = R::Ctx;
  r.AddCommand("SIG", [](Ctx& c) {
    const std::string name = nameAt(c.tok, 1);
    const Snap s = takeSnap(c.plug);
    stateSnaps()[name] = s;
    c.runner.Logf("SIG %s full=%016llx prm=%016llx aux=%016llx zones=%d/%016llx undo=%d/%d top='%s'", name.c_str(),
                  static_cast<unsigned long long>(s.full), static_cast<unsigned long long>(s.prm),
                  static_cast<unsigned long long>(s.aux), s.zoneCount, static_cast<unsigned long long>(s.zonesHash),
                  s.undoCursor, s.undoCount, s.topLabel.c_str());
    return R::kDefaultWait;
  });
  r.AddCommand(
      "CMP",
      [](Ctx& c) {
        const std::string a = textAt(c.tok, 1), b = textAt(c.tok, 2);
        const auto& snaps = stateSnaps();
        const auto ia = snaps.find(a), ib = snaps.find(b);
        if (ia == snaps.end() || ib == snaps.end()) {
          c.runner.Log("CMP " + a + " " + b + " YOK");
          return R::kDefaultWait;
        }
        const Snap &x = ia->second, &y = ib->second;
        int diff = 0;
        std::string list;
        // If the two lists differ in length, only the shared front is compared value by value; the
        // checksum covers the rest.
        const std::size_t common = std::min(x.values.size(), y.values.size());
        for (std::size_t i = 0; i < common; ++i) {
          // NaN never equals itself: it counts as a difference.
          if (x.values[i] == y.values[i]) continue;
          // diff counts all the changes, but only the first 12 are named: 20 changed parameters
          // print as NE(20) with 12 entries in the list.
          if (diff++ < 12) {
            const iplug::IParam* p = c.plug.GetParam(static_cast<int>(i));
            if (!list.empty()) list += ',';
            list += std::to_string(i);
            list += ':';
            list += p ? p->GetName() : "";
          }
        }
        auto eq = [](bool same) { return same ? "EQ" : "NE"; };
        // prm needs both tests to agree. A parameter that goes from 0.0 to -0.0 can print NE(0),
        // because the values compare equal while their bytes do not.
        c.runner.Logf("CMP %s %s full=%s prm=%s(%d) aux=%s zones=%s(%d/%d) undo=%d/%d->%d/%d %s", a.c_str(), b.c_str(),
                      eq(x.full == y.full), eq(diff == 0 && x.prm == y.prm), diff, eq(x.aux == y.aux),
                      eq(x.zoneCount == y.zoneCount && x.zonesHash == y.zonesHash), x.zoneCount, y.zoneCount,
                      x.undoCursor, x.undoCount, y.undoCursor, y.undoCount, list.c_str());
        return R::kDefaultWait;
      });
  // XS [name]: prints the dimmed controls and keeps them for XCMP. These sets belong to the
  // runner, unlike the state snapshots.
  r.AddCommand("XS", [](Ctx& c) {
    const std::string name = nameAt(c.tok, 1);
    const std::vector<std::int32_t> ids = dimmedSet(c.g);
    c.runner.dimSnaps[name] = ids;
    std::string line = "XS " + name + " n=" + std::to_string(ids.size()) + " :";
    for (std::int32_t id : ids) {
      line += ' ';
      line += std::to_string(id);
    }
    c.runner.Log(line);
    return R::kDefaultWait;
  });
  r.AddCommand(
      "XCMP",
      [](Ctx& c) {
        const std::string a = textAt(c.tok, 1), b = textAt(c.tok, 2);
        // find leaves the map alone, whereas indexing it with an unknown name would store an empty
        // set there.
        const auto ia = c.runner.dimSnaps.find(a), ib = c.runner.dimSnaps.find(b);
        if (ia == c.runner.dimSnaps.end() || ib == c.runner.dimSnaps.end()) {
          c.runner.Log("XCMP " + a + " " + b + " YOK");
          return R::kDefaultWait;
        }
        const std::vector<std::int32_t>&x = ia->second, &y = ib->second;
        std::string line = "XCMP " + a + " " + b + (x == y ? " EQ" : " NE");
        // A plus marks what is dimmed only in the second set, a minus what is dimmed only in the
        // first: 3 7 against 7 9 prints NE +9 -3. Sets that differ only in how often a number
        // occurs print NE with nothing after it.
        for (std::int32_t id : y)
          if (!std::binary_search(x.begin(), x.end(), id)) line += " +" + std::to_string(id);
        for (std::int32_t id : x)
          if (!std::binary_search(y.begin(), y.end(), id)) line += " -" + std::to_string(id);
        c.runner.Log(line);
        return R::kDefaultWait;
      });
  // PLIST: index, type number, minimum, maximum, default and name of each parameter. The name
  // stands last, so spaces in it cannot shift the other fields.
  r.AddCommand("PLIST", [](Ctx& c) {
    for (int i = 0; i < c.plug.NParams(); ++i) {
      const iplug::IParam* p = c.plug.GetParam(i);
      c.runner.Logf("P %d %d %.9g %.9g %.9g %s", i, static_cast<int>(p->Type()), p->GetMin(), p->GetMax(), p->GetDefault(),
                    p->GetName());
    }
    return R::kDefaultWait;
  });
  r.AddCommand("PV", [](Ctx& c) {
    std::string line = "PV";
    for (std::size_t i = 1; i < c.tok.size(); ++i) {
      // A token is an index when it starts with an integer; what follows the digits is ignored.
      const std::string& t = c.tok[i];
      // Skips a leading sign. A lone + is dropped on the next line, and so is an empty token,
      // whose t[0] is the terminating null; -3 passes there but fails the range check.
      const std::size_t digits = t[0] == '-' || t[0] == '+' ? 1 : 0;
      if (digits >= t.size() || t[digits] < '0' || t[digits] > '9') continue;
      const int index = R::Int(c.tok[i]);
      if (index < 0 || index >= c.plug.NParams()) continue;
      line += Fmt(" %d=%.6g", index, c.plug.GetParam(index)->Value());
    }
    c.runner.Log(line);
    return R::kDefaultWait;
  });
  // SMPPCM: the sample the destructive edits work on, signed.
  r.AddCommand("SMPPCM", [](Ctx& c) {
    const vxapp::SamplerDesk::EditSnapshot e = c.plug.sampler().editSnapshot();
    // Stereo needs a right side as long as the left: 1000 and 1000 samples give 2, 1000 and none
    // give 1. A right side of another length does not count as a channel, yet still goes into its
    // peak and the checksum.
    const int ch = !e.right.empty() && e.right.size() == e.left.size() ? 2 : e.left.empty() ? 0 : 1;
    float peakL = 0.0f, peakR = 0.0f;
    for (float v : e.left) peakL = std::max(peakL, std::fabs(v));
    for (float v : e.right) peakR = std::max(peakR, std::fabs(v));
    Hash h;
    h.bytes(e.left.data(), e.left.size() * sizeof(float));
    h.bytes(e.right.data(), e.right.size() * sizeof(float));
    c.runner.Logf("SMPPCM n=%zu ch=%d pkL=%.6f pkR=%.6f h=%016llx undo=%d redo=%d start=%.6f end=%.6f", e.left.size(),
                  ch, static_cast<double>(peakL), static_cast<double>(peakR), static_cast<unsigned long long>(h.get()),
                  static_cast<int>(e.undo), static_cast<int>(e.redo), c.plug.GetParam(kSampStart)->Value(),
                  c.plug.GetParam(kSampEnd)->Value());
    return R::kDefaultWait;
  });
  // WTHAS [name]: each oscillator's own editor table: kept or not, its kind
  // and its length.
  r.AddCommand("WTHAS", [](Ctx& c) {
    const OscTables t = oscTables(c.plug);
    c.runner.Logf("WTHAS %s has=%d/%d/%d t=%d/%d/%d n=%zu/%zu/%zu", nameAt(c.tok, 1).c_str(), t.has[0], t.has[1],
                  t.has[2], t.kind[0], t.kind[1], t.kind[2], t.table[0].size(), t.table[1].size(), t.table[2].size());
    return kWtHasWait;
  });
  // WTRT: the oscillator tables across a save and a restore of the state
  // (the restore stays in force).
  r.AddCommand("WTRT", [](Ctx& c) {
    const OscTables before = oscTables(c.plug);
    iplug::IByteChunk chunk;
    // If saving fails, both stay -1 and the restore is skipped, so the tables below are compared
    // with nothing done in between.
    int bytes = -1, pos = -1;
    if (c.plug.SerializeState(chunk)) {
      bytes = chunk.Size();
      pos = c.plug.UnserializeState(chunk, 0);
      // Lets the plug-in catch up with the restored values, so it has to follow UnserializeState,
      // and it must run before the tables are read again.
      c.plug.OnRestoreState();
    }
    const OscTables after = oscTables(c.plug);
    std::string line = Fmt("WTRT bayt=%d son=%d", bytes, pos);
    for (int k = 0; k < 3; ++k) {
      const std::vector<float>& a = before.table[k];
      const std::vector<float>& b = after.table[k];
      // fark=-1 means the lengths differ and no samples were compared; 0 means the table came back
      // bit for bit.
      int diff = -1;
      if (a.size() == b.size()) {
        diff = 0;
        // Compares bits, not values: an unchanged NaN counts as equal, and 0.0 turned into -0.0
        // counts as a difference, where == would say the opposite in both cases.
        for (std::size_t i = 0; i < a.size(); ++i) diff += std::memcmp(&a[i], &b[i], sizeof(float)) != 0 ? 1 : 0;
      }
      line += Fmt(" o%d(n=%zu/%zu t=%d/%d fark=%d has=%d)", k, a.size(), b.size(), before.kind[k], after.kind[k], diff,
                  after.has[k]);
    }
    c.runner.Log(line);
    return kWtRoundTripWait;
  });
}

} // namespace vxdev
