/*
 * Drives the two arpeggiators block by block and keeps what they send, so a test can compare keys
 * and frames. ArpRig makes a new ArpContext from its own fields for each key() call and each block
 * of run(), and hands it to the engine functions together with the engines it owns. Their output
 * lands in FakeArpHost, where notes are stamped with an absolute frame. key() captures a press and
 * rebuilds the note list at once, while run() is what moves the clock. Nothing here clears the
 * recorded calls, so onKeys(), onFrames() and sounding() cover the rig's whole life.
 */
#pragma once
// Two arpeggiators run over sub-blocks against a recording stand-in for the
// engine, with the parameters at their declared defaults.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/arp/ArpEngine.h"
#include "engine/core/TestParams.h"

namespace arptest {

struct NoteCall {
  std::int64_t frame;
  int key;
  bool on;
  float velocity;
};

class FakeArpHost final : public vxnode::ArpHost {
public:
  // Both arpeggiators get the same values through their own ids. Whatever is not set here, such as
  // mode, latch, play or chord type, reads as 0 from param(), so a new rig has both arpeggiators
  // off until mode() is called.
  FakeArpHost() {
    for (int a = 0; a < 2; ++a) {
      const vxnode::ArpEngineIds& ids = vxnode::kArpIds[a];
      p[ids.rateId] = 2;
      p[ids.octaveId] = 1;
      p[ids.gateId] = 0.8;
      p[ids.eucStepsId] = 8;
      p[ids.eucPulsesId] = 5;
      p[ids.orderId] = 1;
      p[ids.speedId] = 1;
      p[ids.loopId] = 1;
      p[ids.syncId] = 1;
      p[ids.tempoId] = 120;
    }
    p[vxnode::arpid::kArpOn] = p[vxnode::arpid::kArp2On] = 1;
    p[vxnode::arpid::kXmB] = 1;
    p[vxnode::arpid::kXmLength] = 2;
    p[vxnode::arpid::kXmSync] = 1;
  }
  double param(int index) const override {
    const auto it = p.find(index);
    return it == p.end() ? 0.0 : it->second;
  }
  // The offset is added in the parameter's own units, without scaling or clamping: octaves at 1
  // with an offset of 2 read as 3.
  double modulated(int index, int dest) const override { return param(index) + (offsets.count(dest) ? offsets.at(dest) : 0.0); }
  float modOffset(int dest) const override { return offsets.count(dest) ? offsets.at(dest) : 0.0f; }
  void noteOn(int key, float velocity) override { calls.push_back({frame(), key, true, velocity}); }
  void noteOff(int key) override { calls.push_back({frame(), key, false, 0.0f}); }
  void releaseGlobalEnv(int key) override { envReleases.push_back(key); }
  void setEventOffset(int offset) override { offset_ = offset; }
  int eventOffset() const override { return offset_; }
  int droneNote() const override { return drone; }
  void setDetune(int key, float cents, bool on) override {
    detunes[key] = on ? cents : 0.0f;
  }
  float detune(int key) const override { return detunes.count(key) ? detunes.at(key) : 0.0f; }
  void setChordMarker(int key, bool on) override { markers[key] = on; }
  void sendModOut(int index, float value) override { mods.push_back({frame(), index, value}); }

  // An event offset below zero, which is also the starting value, counts as the block's first
  // frame. With blockStart 128, offset 10 gives 138 and offset -1 gives 128.
  std::int64_t frame() const { return blockStart + (offset_ < 0 ? 0 : offset_); }

  struct ModCall {
    std::int64_t frame;
    int index;
    float value;
  };
  std::map<int, double> p;
  std::map<int, float> offsets;
  std::map<int, float> detunes;
  std::map<int, bool> markers;
  std::vector<NoteCall> calls;
  std::vector<int> envReleases;
  std::vector<ModCall> mods;
  std::int64_t blockStart = 0;
  int drone = -1;

private:
  int offset_ = -1;
};

class ArpRig {
public:
  ArpRig() : tp(std::make_unique<vxnode::TestParams>()) {}

  vxnode::ArpContext ctx() {
    vxnode::ArpContext c{host, *tp, xm};
    c.sampleRate = sampleRate;
    c.hostTempo = 120.0;
    c.hostPlaying = hostPlaying;
    // A stopped transport is passed as position -1, whatever hostPpq holds.
    c.hostPpq = hostPlaying ? hostPpq : -1.0;
    vxnode::arpChordStack(host, c.chordStackType, c.customChord);
    return c;
  }
  // Mode of arp a ("Arp Mode"); 0 switches it off.
  void mode(int a, int m) {
    // The parameter and the engine's own field are set together, because key() rebuilds the list
    // without a run() in between to bring the parameter over.
    host.p[vxnode::kArpIds[a].modeId] = m;
    arps[a].mode = m;
  }
  void key(int note, bool on, float velocity = 0.8f, int arpMask = 1, int channel = 1) {
    vxnode::ArpContext c = ctx();
    for (int a = 0; a < 2; ++a) {
      // Bit a of the mask selects arpeggiator a: 1 is the first, 2 the second, 3 both.
      if (!(arpMask & (1 << a))) continue;
      vxnode::captureArpMidiKey(arps[a], note, note, on, channel, velocity);
      vxnode::rebuildArpNotes(arps[a], a, c);
    }
  }
  void run(std::int64_t frames, int block = 64) {
    for (std::int64_t done = 0; done < frames; done += block) {
      // The last block is cut to what is left: 100 frames in blocks of 64 run as 64 and 36.
      const int n = static_cast<int>(std::min<std::int64_t>(block, frames - done));
      host.blockStart = position;
      // Built after blockStart is set and before hostPpq moves on, so the context describes the
      // block's first frame. Both arpeggiators share it.
      vxnode::ArpContext c = ctx();
      c.lateFrames = late;
      // Cleared once handed over, so that left-out frames are made up in one block only.
      late = 0;
      vxnode::xmUpdate(xm, n + c.lateFrames, c, arps[0].playCount, arps[1].playCount);
      for (int a = 0; a < 2; ++a)
        vxnode::processArpEngine(arps[a], arps[1 - a], vxnode::kArpIds[a], a, arps[a].mode > 0, n, 0, c);
      position += n;
      // At 48000 Hz, 24000 frames are one beat. The 120 here and in leaveOut() has to agree with
      // the hostTempo that ctx() passes, or position and tempo drift apart.
      if (hostPlaying) hostPpq += n * 120.0 / (60.0 * sampleRate);
    }
  }
  // A block the arpeggiators are left out of, as while another thread holds
  // their patterns: the next block's clocks make it up.
  void leaveOut(int frames) {
    position += frames;
    late += frames;
    if (hostPlaying) hostPpq += frames * 120.0 / (60.0 * sampleRate);
  }
  std::vector<int> onKeys() const {
    std::vector<int> v;
    for (const NoteCall& c : host.calls)
      if (c.on) v.push_back(c.key);
    return v;
  }
  std::vector<std::int64_t> onFrames() const {
    std::vector<std::int64_t> v;
    for (const NoteCall& c : host.calls)
      if (c.on) v.push_back(c.frame);
    return v;
  }
  // Keys started and not ended.
  int sounding() const {
    // Starts minus ends for each key. A key started twice and ended once still counts as one, and
    // an end without a start counts as none.
    std::map<int, int> n;
    for (const NoteCall& c : host.calls) n[c.key] += c.on ? 1 : -1;
    int s = 0;
    for (const auto& [k, v] : n) s += v > 0 ? 1 : 0;
    return s;
  }

  FakeArpHost host;
  std::unique_ptr<vxnode::TestParams> tp;
  vxnode::ArpXMorph xm;
  vxnode::ArpEngine arps[2] = {vxnode::ArpEngine(0), vxnode::ArpEngine(1)};
  double sampleRate = 48000.0;
  std::int64_t position = 0;
  // A host transport at 120 BPM: while playing, its position runs with the blocks.
  bool hostPlaying = false;
  double hostPpq = 0.0;
  int late = 0;
};

} // namespace arptest
