/*
 * Tests use these two types to run the engine front without a real plugin around it. Rig holds a
 * host, an engine and the front built on that engine, and passes the same host into every front
 * call. A test steers the front by writing the host's public members, which the getters hand back
 * unchanged, and reads results from the output buffers, the sent messages and the learn state.
 */
#pragma once
// A host for the engine's audio path: parameter values in an array, a
// transport record, and the MIDI it was sent.
#include <array>
#include <memory>
#include <vector>

#include "engine/runtime/EngineFront.h"
#include "engine/core/EngineParamIds.h"
#include "framework/plugin/IParam.h"

namespace enginetest {

class FakeHost final : public vxnode::FrontHost {
public:
  FakeHost() {
    params.fill(0.0);
    params[vxnode::pid::kPitchBendUp] = 2;
    params[vxnode::pid::kPitchBendDown] = 2;
    params[vxnode::pid::kOversample] = 2;
    // Left at zero this would give a polyphony of 1 instead of 32.
    params[vxnode::pid::kMaxVoices] = 32;
    params[vxnode::pid::kVoiceOverride] = 1;
    params[vxnode::pid::kArpOn] = 1;
    params[vxnode::pid::kArp2On] = 1;
  }
  double sampleRate() const override { return rate; }
  int declaredInputs() const override { return 2; }
  int declaredOutputs() const override { return 2; }
  int inputChannelsConnected() const override { return 2; }
  double paramValue(int index) const override {
    return (index >= 0 && index < vxnode::pid::kNumParams) ? params[static_cast<std::size_t>(index)] : 0.0;
  }
  // Parameter objects exist only for the parameters a test gives one.
  const iplug::IParam* param(int index) const override {
    // Null for an index out of range and for a parameter without an object, even though paramValue
    // still answers for the latter.
    return (index >= 0 && index < vxnode::pid::kNumParams) ? objects[static_cast<std::size_t>(index)].get() : nullptr;
  }
  // Gives a parameter an object of the range and sets its value.
  void setWithObject(int index, double value, double min, double max) {
    auto& o = objects[static_cast<std::size_t>(index)];
    o = std::make_unique<iplug::IParam>();
    o->InitDouble("test", value, min, max, 0.0001);
    o->Set(value);
    // paramValue reads this array and not the object, so both must be set to agree.
    params[static_cast<std::size_t>(index)] = value;
  }
  void readTransport(vxnode::HostTransport& t) const override { t = transport; }
  // Messages pile up across blocks until the test clears them.
  void sendMidi(const iplug::IMidiMsg& msg) override { sent.push_back(msg); }
  int engineQuality() const override { return quality; }

  int learnArmed() const override { return armed; }
  void setLearnArmed(int target) override { armed = target; }
  // The controller number indexes 128 entries unchecked, so it must lie in 0 to 127.
  int learnTargetOf(int cc) const override { return learnMap[static_cast<std::size_t>(cc)]; }
  void setLearnTargetOf(int cc, int target) override { learnMap[static_cast<std::size_t>(cc)] = target; }
  bool learnToggleOf(int cc) const override { return toggles[static_cast<std::size_t>(cc)]; }
  void setLearnToggleOf(int cc, bool t) override { toggles[static_cast<std::size_t>(cc)] = t; }
  bool learnTwoState(int index) const override { return index == twoStateParam; }
  double paramNormalized(int index) const override { return normalized[static_cast<std::size_t>(index)]; }
  // Kept apart from params: a value set here shows in paramNormalized but leaves paramValue as it
  // was.
  void setParamFromMidi(int index, double n) override { normalized[static_cast<std::size_t>(index)] = n; }

  double rate = 48000.0;
  // Caps polyphony: with 32 voices asked for, 2 gives 32, 1 gives 16 and 0 gives 8.
  int quality = 2;
  std::array<double, vxnode::pid::kNumParams> params{};
  std::array<std::unique_ptr<iplug::IParam>, vxnode::pid::kNumParams> objects{};
  vxnode::HostTransport transport{};
  std::vector<iplug::IMidiMsg> sent;
  int armed = -1;
  int twoStateParam = -1;
  // Plain initialisation would give 0, itself a parameter index, so every entry is filled with -1.
  std::array<int, 128> learnMap = [] {
    std::array<int, 128> m{};
    m.fill(-1);
    return m;
  }();
  std::array<bool, 128> toggles{};
  std::array<double, vxnode::pid::kNumParams> normalized{};
};

// An engine with its audio front, prepared like the instrument reset does.
struct Rig {
  explicit Rig(double rate = 48000.0) {
    // Must precede the reset, which gets its sample rate from the host.
    host.rate = rate;
    front.onReset(host);
  }
  // Renders one host block of n frames; returns the stereo output.
  void block(int n) {
    // A negative n gives empty buffers, yet reaches processBlock unchanged.
    left.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    right.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    double* outs[2] = {left.data(), right.data()};
    inL.assign(left.size(), 0.0);
    inR.assign(left.size(), 0.0);
    double* ins[2] = {inL.data(), inR.data()};
    front.processBlock(host, ins, outs, n);
  }
  void midi(int offset, int status, int d1, int d2) {
    front.processMidiMsg(host, iplug::IMidiMsg(offset, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
                                               static_cast<std::uint8_t>(d2)));
  }

  FakeHost host;
  // Declaration order matters: the reference and the front below need the engine built first, and
  // the front is destroyed before it.
  std::unique_ptr<vxnode::DspCoreRuntime> dspPtr = std::make_unique<vxnode::DspCoreRuntime>();
  vxnode::DspCoreRuntime& dsp = *dspPtr;
  vxnode::EngineFront front{dsp};
  std::vector<double> left, right, inL, inR;
};

} // namespace enginetest
