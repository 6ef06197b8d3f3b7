// Audio side of the instrument object: thin members that hand host audio,
// MIDI and resets to the engine's block entry, pipeline and MIDI handling.
#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"

namespace {

// The instrument and its framework as the engine's audio path sees them.
class CorvalithFrontHost final : public vxnode::FrontHost {
public:
  explicit CorvalithFrontHost(Corvalith& plug) : plug_(plug) {}

  double sampleRate() const override { return plug_.GetSampleRate(); }
  int declaredInputs() const override { return plug_.NInChannels(); }
  int declaredOutputs() const override { return plug_.NOutChannels(); }
  int inputChannelsConnected() const override { return plug_.NInChansConnected(); }
  double paramValue(int index) const override {
    const iplug::IParam* p = plug_.GetParam(index);
    return p ? p->Value() : 0.0;
  }
  const iplug::IParam* param(int index) const override { return plug_.GetParam(index); }
  std::uint64_t paramChangeCount() const override { return plug_.ParamChangeCount(); }
  void readTransport(vxnode::HostTransport& t) const override {
    const iplug::TimeInfo& i = plug_.GetTimeInfo();
    t.tempo = i.mTempo;
    t.samplePos = i.mSamplePos;
    t.ppqPos = i.mPPQPos;
    t.lastBarPos = i.mLastBar;
    t.loopStart = i.mCycleStart;
    t.loopEnd = i.mCycleEnd;
    t.numerator = i.mNumerator;
    t.denominator = i.mDenominator;
    t.running = i.mTransportIsRunning;
    t.loopEnabled = i.mTransportLoopEnabled;
  }
  void sendMidi(const iplug::IMidiMsg& msg) override { plug_.SendMidiMsg(msg); }
  bool invertWheels() const override { return plug_.wheelsInverted() != 0; }
  int engineQuality() const override { return vxprefs::engineQualityLive.load(std::memory_order_relaxed); }

  int learnArmed() const override { return plug_.learnArmedTarget.load(std::memory_order_acquire); }
  void setLearnArmed(int target) override { plug_.learnArmedTarget.store(target, std::memory_order_release); }
  int learnTargetOf(int cc) const override { return plug_.learnTarget[static_cast<std::size_t>(cc & 127)].load(); }
  void setLearnTargetOf(int cc, int target) override { plug_.learnTarget[static_cast<std::size_t>(cc & 127)].store(target); }
  bool learnToggleOf(int cc) const override { return plug_.learnToggle[static_cast<std::size_t>(cc & 127)].load(); }
  void setLearnToggleOf(int cc, bool toggle) override { plug_.learnToggle[static_cast<std::size_t>(cc & 127)].store(toggle); }
  bool learnTwoState(int index) const override {
    const iplug::IParam* p = plug_.GetParam(index);
    if (!p) return false;
    switch (p->Type()) {
    case iplug::IParam::kTypeBool:
      return true;
    case iplug::IParam::kTypeInt:
    case iplug::IParam::kTypeEnum:
      return p->GetRange() == 1.0;
    default:
      return false;
    }
  }
  double paramNormalized(int index) const override {
    const iplug::IParam* p = plug_.GetParam(index);
    return p ? p->GetNormalized() : 0.0;
  }
  const float* customWave(int slot) const override {
    int frames = 0;
    return plug_.modView().customWaves().front(slot, frames);
  }
  const vxnode::StepSeq* stepSeq(int lfo) const override { return plug_.modView().stepSeqs().current(lfo); }
  int refFreqMode() const override { return plug_.paramRules().refFreqMode(); }
  const vxnode::SampleView* oscSample(int osc) const override { return plug_.oscContent().takenSample(osc); }
  const vxnode::SampleStack* oscSampleStack(int osc) const override { return plug_.oscContent().takenStack(osc); }
  int oscSampleVersion(int osc) const override { return plug_.oscContent().sampleVersion(osc); }
  float oscSourcePitch(int osc) const override {
    return plug_.oscContent().playsOwnTable(osc) ? plug_.oscContent().sourcePitch(osc) : 0.0f;
  }
  bool restoreInProgress() const override { return plug_.restoreInProgress(); }
  void setParamFromMidi(int index, double normalized) override {
    iplug::IParam* p = plug_.GetParam(index);
    if (!p) return;
    p->SetNormalized(normalized);
    plug_.OnParamChange(index);
  }

private:
  Corvalith& plug_;
};

} // namespace

void Corvalith::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
  audioClock_.enter();
  CorvalithFrontHost host(*this);
  acquireOscSamples_();
  front_.processBlock(host, inputs, outputs, nFrames);
  audioClock_.onRender(vxapp::AudioClock::nowUs());
  audioClock_.leave();
}

void Corvalith::ProcessMidiMsg(const iplug::IMidiMsg& msg) {
  audioClock_.enter();
  CorvalithFrontHost host(*this);
  front_.processMidiMsg(host, msg);
  audioClock_.leave();
}

void Corvalith::OnReset() {
  endShapesAhead_();
  CorvalithFrontHost host(*this);
  front_.onReset(host);
  // The table publisher's idle test needs the real block period before any interval has been measured.
  customWaves_.setTiming(GetSampleRate(), GetBlockSize());
  SetLatency(predictPdcFromParams_());
  // The prepare gave the chains fresh memories: those of the effects switched
  // on become resident before the first block writes them.
  hub_.effectMemory(true);
  // The prepare built the library: the selected shapes load now, before the
  // first note, instead of starting on the fallback table.
  preloadSelectedShapes_();
}

int Corvalith::predictPdcFromParams_() {
  const CorvalithFrontHost host(*this);
  return front_.predictLatency(host);
}

int Corvalith::reportPdcAtLoad_() {
  const int latency = predictPdcFromParams_();
  // Reporting starts again from here: the chains still hold the old settings.
  front_.invalidateLatency();
  latencyWatch_.restart(latency);
  if (latency != GetLatency()) SetLatency(latency);
  pdcAtLoad_ = {latency, GetLatency()};
  return GetLatency();
}

VXMeterFrame Corvalith::takeMasterMeter_() {
  const vxnode::MasterMeterReading m = front_.takeMasterMeter();
  VXMeterFrame f;
  f.peakL = m.peakL;
  f.peakR = m.peakR;
  f.rmsL = m.rmsL;
  f.rmsR = m.rmsR;
  f.correlation = m.correlation;
  f.signal = m.hasCorrelation;
  f.frames = m.frames;
  f.limiterGr = m.limiterGrDb;
  return f;
}
