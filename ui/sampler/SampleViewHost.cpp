// The sample view's host over the instrument's sampler desk: everything it
// reads comes from the desk's view (zone copies and the playing state the
// audio thread publishes), never from the layer the audio thread plays.
#include "ui/sampler/SampleViewHost.h"

#include "app/Corvalith.h"
#include "app/ScopeView.h"

#include <algorithm>

namespace vxsview {

namespace {

// Adapts the Host interface to one Corvalith. Most calls forward to the sampler view, while the
// gate, lane, grain, envelope and filter getters pick fields out of the play state returned by
// play(). The object holds only references, so the plug and its view must outlive it.
class PlugHost final : public Host {
public:
  // view_ is bound from the parameter plug, and watching is switched on before the first play()
  // call.
  explicit PlugHost(Corvalith& plug) : plug_(plug), view_(plug.sampler().view()) {
    view_.watch(true);
    // Marks the blocks rendered so far: with no block after it, the next
    // read publishes the stopped layer's state itself.
    view_.play();
  }
  // Pairs with watch(true) in the constructor. Copying is deleted because a copy would skip that
  // constructor, yet its destructor would still switch watching off.
  ~PlugHost() override { view_.watch(false); }
  PlugHost(const PlugHost&) = delete;
  PlugHost& operator=(const PlugHost&) = delete;

  // Loading is reported while either the view has an active writer or the desk itself is loading,
  // so it can be true when writerActive() is false.
  bool loading() const override { return writerActive() || plug_.sampler().loading(); }
  bool writerActive() const override { return view_.writerActive(); }
  void loadProgress(int& done, int& total) const override { view_.loadProgress(done, total); }
  int zoneCount() const override { return view_.zoneCount(); }
  int zoneGeneration() const override { return view_.zoneGeneration(); }
  bool snapshotZones(std::vector<Zone>& out) override { return view_.snapshotZones(out); }
  ZoneList zones() override { return view_.zones(); }
  std::uint64_t zonesVersion() const override { return view_.zonesVersion(); }
  bool zoneStreamed(int zone, std::int64_t& total) override { return view_.zoneStreamed(zone, total); }
  void requestOverview(int zone, int columns, std::int64_t first, std::int64_t end) override {
    view_.requestOverview(zone, columns, first, end);
  }
  bool overview(int zone, std::vector<float>& mins, std::vector<float>& maxs, std::int64_t& total, std::int64_t& first,
                std::int64_t& end) override {
    return view_.overview(zone, mins, maxs, total, first, end);
  }
  bool streamWorker() const override { return view_.streamWorker(); }
  std::uint64_t lastPlayedZone() const override { return play().lastPlayedZone; }
  int keySwitch() const override { return play().gate.switchKey; }
  // Takes the articulation, key extension and section from the current gate. The result is meant
  // to be handed back to passesGate(), so a caller testing many zones works it out once per list.
  std::uint32_t artBits(const std::vector<Zone>& zones) const override {
    const vxnode::SamplerGateInputs& g = play().gate;
    return vxnode::samplerArtBitsIn(zones, g.articulation, g.keyExt != 0, g.section);
  }
  bool passesGate(const Zone& z, std::uint32_t artBits) const override {
    return vxnode::samplerZonePasses(z, play().gate, artBits);
  }
  bool conditionsHold(const Zone& z) const override { return vxnode::samplerCcConditionsHold(z, play().gate.cc); }
  bool playRegion01(int zone, float& r0, float& r1) const override { return view_.playRegion01(zone, r0, r1); }
  // False means only that the index is out of range. An idle lane returns true with out reset to
  // its defaults, so callers must check out.active before using the other fields.
  bool lane(int i, LaneView& out) const override {
    if (i < 0 || i >= kLanes) return false;
    const vxnode::SamplerLaneShown& l = play().lanes[static_cast<std::size_t>(i)];
    out = LaneView{};
    out.active = l.active != 0;
    if (!out.active) return true;
    out.zone = l.zone;
    out.pos = l.pos;
    out.looping = l.looping != 0;
    // Loop bounds are copied only for a looping lane; otherwise they keep the LaneView defaults.
    if (out.looping) {
      out.loopStart = l.loopStart;
      out.loopEnd = l.loopEnd;
    }
    out.reverse = l.reverse != 0;
    out.domain = l.domain;
    return true;
  }
  int grains(float* pos, float* phase, float* spread, int capacity) const override {
    const vxnode::SamplerPlayState& st = play();
    // If any of the arrays is null this is a count query, and capacity is ignored. With 40 grains
    // and capacity 16, the query returns 40, but a call with all three arrays fills and returns
    // 16.
    if (!(pos && phase && spread)) return st.grainCount;
    const int n = std::min(st.grainCount, capacity);
    for (int i = 0; i < n; ++i) {
      const vxnode::SamplerGrainShown& g = st.grains[static_cast<std::size_t>(i)];
      pos[i] = g.position;
      phase[i] = g.phase;
      spread[i] = g.spread;
    }
    return n;
  }
  int oscGrains(int osc, float* pos, float* phase, float* spread, int capacity) const override {
    std::uint32_t stamp = 0;
    // Only pos selects the count query, so phase and spread must be valid whenever pos is. The
    // query reads into scratch arrays and therefore asks for at most kMaxOscGrains grains.
    if (!pos) {
      float p[kMaxOscGrains], f[kMaxOscGrains], s[kMaxOscGrains];
      return plug_.playView().grains(osc, p, f, s, kMaxOscGrains, stamp);
    }
    return plug_.playView().grains(osc, pos, phase, spread, capacity, stamp);
  }
  void setDropPreview(int slice, int key) override {
    // Each relaxed store is atomic by itself, but the pair is not published as a unit.
    view_.dropSlice.store(slice, std::memory_order_relaxed);
    view_.dropKey.store(key, std::memory_order_relaxed);
  }
  int dropPreviewSlice() const override { return view_.dropSlice.load(std::memory_order_relaxed); }
  bool spectrum(float* bins) override {
    vxapp::ScopeView(plug_).readSpectrum(bins);
    return true;
  }
  std::uint64_t editSerial() const override {
    // The edit count fills the high 32 bits and the zone generation the low 32, so a change in
    // either changes the serial. Two edits at generation 5 give 2 * 2^32 + 5 = 8589934597. The
    // 32-bit cast stops a negative generation from sign-extending into the edit count.
    return (static_cast<std::uint64_t>(plug_.sampler().samplerEditsDone()) << 32) ^
           static_cast<std::uint32_t>(view_.zoneGeneration());
  }

  // Condenses the gate inputs into one value that can be compared to notice a change. Controller
  // values, which conditionsHold() reads, are not part of it.
  std::uint64_t gateSignature() const override {
    const vxnode::SamplerGateInputs& g = play().gate;
    std::uint64_t h = 1469598103934665603ull;
    // Multiplying after each xor makes the result depend on the order of the folds, so equal
    // values in swapped fields still count as a change.
    const auto fold = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    fold(static_cast<std::uint32_t>(g.switchKey));
    fold(g.masks.include);
    fold(g.masks.exclude);
    fold(static_cast<std::uint32_t>(g.section));
    fold(static_cast<std::uint32_t>(g.articulation));
    fold(static_cast<std::uint32_t>(g.keyExt));
    return h;
  }

  std::uint32_t zoneEditsApplied() const override { return view_.zoneEditsApplied(); }
  bool passesGateSafe(int zone, bool& lockFree) override { return view_.passesGateSafe(zone, lockFree); }
  void globalEnvelope(float& attackMs, float& decayMs, float& sustain, float& releaseMs) const override {
    const vxnode::SamplerPlayState& st = play();
    attackMs = st.attackMs;
    decayMs = st.decayMs;
    sustain = st.sustain;
    releaseMs = st.releaseMs;
  }
  void slotMasks(std::uint32_t& include, std::uint32_t& exclude) const override {
    const vxnode::SamplerGateInputs& g = play().gate;
    include = g.masks.include;
    exclude = g.masks.exclude;
  }
  bool toggleSlotMask(int slot, bool include) override { return view_.toggleSlotMask(slot, include); }
  void globalFilter(int& mode, float& cutoffHz, float& resonance) const override {
    const vxnode::SamplerPlayState& st = play();
    mode = st.filterType;
    cutoffHz = st.cutoffHz;
    resonance = st.resonance;
  }

private:
  // Returns a reference into the view, which is why the getters copy fields out rather than hand
  // it on.
  const vxnode::SamplerPlayState& play() const { return view_.play(); }

  static constexpr int kMaxOscGrains = 128;
  Corvalith& plug_;
  vxapp::SamplerView& view_;
};

} // namespace

// The caller owns the host and must destroy it before the plug, since the destructor still calls
// into the view.
std::unique_ptr<Host> makeHost(Corvalith& plug) { return std::make_unique<PlugHost>(plug); }

} // namespace vxsview
