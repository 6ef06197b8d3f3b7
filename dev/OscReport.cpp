/*
 * Folds the instrument's oscillator state into checksums and prints them as tab-separated lines.
 * The modulation routes are sorted first, each into the sums of the oscillators it targets or into
 * one global sum, because the header lines already print the global one. Then a snapshot of each
 * oscillator is taken and its parts are summed separately, so a difference between two reports
 * points at one part.
 */
#include "dev/OscReport.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/Corvalith.h"
#include "dev/DevChecksum.h"
#include "params/OscParamMap.h"

namespace vxdev {

namespace {

constexpr int kOscs = 3;

// A running checksum: h_ carries over from call to call, and each adder returns the object so that
// calls can be chained.
class Sum {
public:
  Sum& bytes(const void* p, std::size_t n) {
    h_ = devSum(h_, p, n);
    return *this;
  }
  // Takes the raw bytes of the object. Callers pass single fields or values cast to a fixed width,
  // since a whole struct could bring in padding bytes that differ between equal values.
  template <class T>
  Sum& value(T v) {
    return bytes(&v, sizeof v);
  }
  // Only the elements go in, not their number, so an empty container adds nothing and the boundary
  // between two containers leaves no mark.
  template <class V>
  Sum& floats(const V& v) {
    return bytes(v.data(), v.size() * sizeof(v[0]));
  }
  // A text and one zero byte after it.
  Sum& text(const std::string& s) { return bytes(s.c_str(), s.size() + 1); }
  unsigned long long get() const { return h_; }

private:
  std::uint64_t h_ = kDevSumStart;
};

// A route's fields after its destination, each with its own bytes only.
void RouteTail(Sum& s, const vxnode::ExtraSlot& r) {
  s.value(r.source).value(r.depth).value(r.polarity).value(r.curve).value(r.stereo).value(r.remap)
      .value(r.depthModSource).value(r.depthModAmount).value(r.bypass);
}

} // namespace

void writeOscReport(Corvalith& plug, const std::string& path, bool flag) {
  if (path.empty()) return;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  vxparams::ParamTable table([&plug](int idx) { return plug.GetParam(idx); }, plug.NParams());
  const vxparams::VxOscPrmMap& map = vxparams::vxOscPrmMap_(table, [](int) { return 0; });

  std::vector<vxnode::ExtraSlot> routes;
  for (int i = 0; i < plug.extraModSlotCount(); ++i) routes.push_back(plug.extraModSlot(i));
  Sum global, own[kOscs];
  int owned[kOscs] = {};
  for (const vxnode::ExtraSlot& r : routes) {
    bool matched = false;
    for (int w = 0; w < kOscs; ++w) {
      for (std::size_t row = 0; row < map.dst.size(); ++row) {
        if (map.dst[row][static_cast<std::size_t>(w)] != r.dest) continue;
        // The row goes into the sum instead of the destination number, which differs per
        // oscillator. A route to row 4 of oscillator 1 and an otherwise equal one to row 4 of
        // oscillator 2 therefore add the same bytes, and the two mtx values can be compared after
        // a copy.
        own[w].value(static_cast<std::int32_t>(row));
        RouteTail(own[w], r);
        ++owned[w];
        matched = true;
        // Ends the row search for this oscillator only; the others are still searched, so a
        // destination mapped under two of them counts in both.
        break;
      }
    }
    if (!matched) {
      // A route that belongs to no oscillator has no row, so its destination number itself is
      // summed.
      global.value(static_cast<std::int32_t>(r.dest));
      RouteTail(global, r);
    }
  }
  const vxstate::UndoRing& ring = plug.undoRing();
  std::fprintf(f, "ok\t%d\ntriples\t%d\nsync\t%d,%d,%d\nundo\t%d/%d\nmoddst\t%d\nmdmiss\t%d\nroutes\t%d\nmtxg\t%016llx\n",
               flag ? 1 : 0, static_cast<int>(map.prm.size()), map.sync[0], map.sync[1], map.sync[2], ring.cursor(),
               ring.count(), static_cast<int>(map.dst.size()), map.mismatches, static_cast<int>(routes.size()),
               global.get());

  for (int o = 0; o < kOscs; ++o) {
    const std::shared_ptr<Corvalith::OscNpSnap> snap = plug.snapOscNp_(o);
    // Without a snapshot the oscillator gets no line at all, so a reader must go by the "osc"
    // label and not by the line count.
    if (!snap) continue;
    const Corvalith::OscNpSnap& s = *snap;
    Sum bank, disp, ed, smp, uni, prm;
    bank.value(static_cast<std::uint8_t>(s.hasTable ? 1 : 0));
    for (const auto& frame : s.tableFrames) bank.floats(frame);
    disp.value(static_cast<std::int32_t>(s.customFrames)).floats(s.customWave);
    // An editor table that was not committed is left out; `ed` then prints the bare start value,
    // and edTouched=0 tells the two cases apart.
    if (s.editorCommitted) ed.floats(s.editorTable);
    for (const vxnode::SampleBlock& b : s.sampleBlocks) {
      smp.floats(b.left).floats(b.right).value(b.rate).value(static_cast<std::int32_t>(b.rootNote));
      smp.value(static_cast<std::uint8_t>(b.stereo ? 1 : 0));
      for (const auto& level : b.mipLeft) smp.floats(level);
      for (const auto& level : b.mipRight) smp.floats(level);
    }
    smp.value(static_cast<std::int32_t>(s.stackCount));
    // The zero byte after each text keeps the names apart: "ab", "c" and "a", "bc" give different
    // bytes.
    for (const std::string& name : s.stackNames) smp.text(name);
    smp.text(s.samplePath).text(s.displayName);
    const vxnode::UnisonTable& u = plug.dsp().unisonTables().custom(o);
    for (int i = 0; i < vxnode::UnisonTable::kSlots; ++i) {
      const auto k = static_cast<std::size_t>(i);
      uni.value(u.cents[k]).value(u.pan[k]).value(u.level[k]);
    }
    for (const vxparams::Triple& row : map.prm) {
      const int idx = row[static_cast<std::size_t>(o)];
      // A row with no parameter for this oscillator still adds a 0.0, so later rows keep their
      // place in the sum.
      prm.value(idx >= 0 ? plug.GetParam(idx)->Value() : 0.0);
    }
    const int syncIdx = map.sync[static_cast<std::size_t>(o)];
    const double sync = syncIdx >= 0 ? plug.GetParam(syncIdx)->Value() : 0.0;
    std::fprintf(f,
                 "osc%d\tbank=%016llx\tdisp=%016llx\ted=%016llx\tsmp=%016llx\tuni=%016llx\tprm=%016llx\tmtx=%016llx\t"
                 "seeded=%d\tframes=%d\tbankFrames=%d\tedTouched=%d\tsamples=%d\tstack=%d\tname=%s\thz=%.6g\tsync=%g\t"
                 "routes=%d\n",
                 o + 1, bank.get(), disp.get(), ed.get(), smp.get(), uni.get(), prm.get(), own[o].get(),
                 s.hasTable ? 1 : 0, s.customFrames, static_cast<int>(s.tableFrames.size()),
                 s.editorCommitted ? 1 : 0, static_cast<int>(s.sampleBlocks.size()), s.stackCount,
                 s.importedName.c_str(), static_cast<double>(s.sourcePitch), sync, owned[o]);
  }
  std::fclose(f);
}

} // namespace vxdev
