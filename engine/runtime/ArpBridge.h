/*
 * Implements ArpHost on top of a FrontHost and a DspCoreRuntime, so arpeggiator code depends on
 * neither. It keeps no musical state of its own: apart from the fixed drone note, calls go through
 * to the two objects.
 */
#pragma once
// The engine and the instrument's parameters as the arpeggiators see them.
#include "engine/arp/ArpHost.h"

namespace vxnode {

class FrontHost;
class DspCoreRuntime;

class ArpBridge final : public ArpHost {
public:
  // Both references are kept, not owned, so host and dsp must outlive the bridge.
  ArpBridge(FrontHost& host, DspCoreRuntime& dsp, int droneNote) : host_(host), dsp_(dsp), droneNote_(droneNote) {}

  double param(int index) const override;
  double modulated(int index, int dest) const override;
  float modOffset(int dest) const override;
  void noteOn(int key, float velocity) override;
  void noteOff(int key) override;
  void releaseGlobalEnv(int key) override;
  void setEventOffset(int offset) override;
  int eventOffset() const override;
  int droneNote() const override { return droneNote_; }
  void setDetune(int key, float cents, bool on) override;
  float detune(int key) const override;
  void setChordMarker(int key, bool on) override;
  void sendModOut(int index, float value) override;

private:
  FrontHost& host_;
  DspCoreRuntime& dsp_;
  int droneNote_;
};

} // namespace vxnode
