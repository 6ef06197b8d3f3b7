// State signatures for scripts that check an action changed what it should
// and nothing else: SIG and CMP sign and compare the whole state, XS and
// XCMP the set of dimmed controls, PLIST and PV print parameters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IByteChunk.h"
#include "framework/plugin/IParam.h"

namespace vxdev {

namespace {

// FNV-1a over little-endian bytes; it only has to tell states apart.
class Hash {
public:
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * kPrime;
  }
  template <class T>
  void value(T v) {
    bytes(&v, sizeof v);
  }
  std::uint64_t get() const { return h_; }

private:
  static constexpr std::uint64_t kBasis = 0x14650FB0739D0383ull;
  static constexpr std::uint64_t kPrime = 0x100000001B3ull;
  std::uint64_t h_ = kBasis;
};

struct Snap {
  std::uint64_t full = 0, prm = 0, aux = 0, zonesHash = 0;
  int zoneCount = 0;
  int undoCursor = -1, undoCount = 0;
  std::vector<double> values;
  std::string topLabel;
};

std::map<std::string, Snap>& stateSnaps() {
  static std::map<std::string, Snap> snaps;
  return snaps;
}

Snap takeSnap(Corvalith& plug) {
  Snap s;
  iplug::IByteChunk chunk;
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
    for (std::int32_t v : {z.rootKey, z.keyLo, z.keyHi, z.groupId, z.startFrame, z.endFrame, z.loopStart, z.loopEnd})
      zh.value(v);
    for (float v : {z.velLo, z.velHi, z.tuneCents, z.gain, z.pan}) zh.value(v);
    zh.value(reinterpret_cast<std::uint64_t>(z.block.get()));
  }
  s.zonesHash = zh.get();
  s.zoneCount = static_cast<int>(zones.size());
  const vxstate::UndoRing& ring = plug.undoRing();
  s.undoCursor = ring.cursor();
  s.undoCount = ring.count();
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
    ids.push_back(c->GetParamIdx() >= 0 ? c->GetParamIdx() : -1000000 - i);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string nameAt(const std::vector<std::string>& tok, std::size_t i) { return i < tok.size() ? tok[i] : "?"; }

} // namespace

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
        const std::string a = c.tok[1], b = c.tok[2];
        const auto& snaps = stateSnaps();
        const auto ia = snaps.find(a), ib = snaps.find(b);
        if (ia == snaps.end() || ib == snaps.end()) {
          c.runner.Log("CMP " + a + " " + b + " YOK");
          return R::kDefaultWait;
        }
        const Snap &x = ia->second, &y = ib->second;
        int diff = 0;
        std::string list;
        const std::size_t common = std::min(x.values.size(), y.values.size());
        for (std::size_t i = 0; i < common; ++i) {
          // NaN never equals itself: it counts as a difference.
          if (x.values[i] == y.values[i]) continue;
          if (diff++ < 12) {
            const iplug::IParam* p = c.plug.GetParam(static_cast<int>(i));
            if (!list.empty()) list += ',';
            list += std::to_string(i);
            list += ':';
            list += p ? p->GetName() : "";
          }
        }
        auto eq = [](bool same) { return same ? "EQ" : "NE"; };
        c.runner.Logf("CMP %s %s full=%s prm=%s(%d) aux=%s zones=%s(%d/%d) undo=%d/%d->%d/%d %s", a.c_str(), b.c_str(),
                      eq(x.full == y.full), eq(diff == 0 && x.prm == y.prm), diff, eq(x.aux == y.aux),
                      eq(x.zoneCount == y.zoneCount && x.zonesHash == y.zonesHash), x.zoneCount, y.zoneCount,
                      x.undoCursor, x.undoCount, y.undoCursor, y.undoCount, list.c_str());
        return R::kDefaultWait;
      },
      3);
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
        const std::string a = c.tok[1], b = c.tok[2];
        const auto ia = c.runner.dimSnaps.find(a), ib = c.runner.dimSnaps.find(b);
        if (ia == c.runner.dimSnaps.end() || ib == c.runner.dimSnaps.end()) {
          c.runner.Log("XCMP " + a + " " + b + " YOK");
          return R::kDefaultWait;
        }
        const std::vector<std::int32_t>&x = ia->second, &y = ib->second;
        std::string line = "XCMP " + a + " " + b + (x == y ? " EQ" : " NE");
        for (std::int32_t id : y)
          if (!std::binary_search(x.begin(), x.end(), id)) line += " +" + std::to_string(id);
        for (std::int32_t id : x)
          if (!std::binary_search(y.begin(), y.end(), id)) line += " -" + std::to_string(id);
        c.runner.Log(line);
        return R::kDefaultWait;
      },
      3);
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
      if (c.tok[i].empty() || c.tok[i].find_first_not_of("-0123456789") != std::string::npos) continue;
      const int index = R::Int(c.tok[i]);
      if (index < 0 || index >= c.plug.NParams()) continue;
      line += Fmt(" %d=%.6g", index, c.plug.GetParam(index)->Value());
    }
    c.runner.Log(line);
    return R::kDefaultWait;
  });
}

} // namespace vxdev
