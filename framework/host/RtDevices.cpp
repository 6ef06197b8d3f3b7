// The real device objects: RtAudio and RtMidi behind the host's device interfaces.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <rtaudio/RtAudio.h>
#include <rtmidi/RtMidi.h>

#include "framework/host/AudioDevice.h"
#include "framework/host/PulseStream.h"

namespace iplug {
namespace {

// RtAudio numbers its devices from 0; our ids start at 1 so that 0 means none.
constexpr AudioDeviceId kFirstDeviceId = 1;

EAudioError FromRtAudio(RtAudioError::Type t) {
  switch (t) {
    case RtAudioError::WARNING:
    case RtAudioError::DEBUG_WARNING: return EAudioError::kWarning;
    case RtAudioError::NO_DEVICES_FOUND: return EAudioError::kNoDevicesFound;
    case RtAudioError::INVALID_DEVICE: return EAudioError::kInvalidDevice;
    case RtAudioError::MEMORY_ERROR: return EAudioError::kMemory;
    case RtAudioError::INVALID_PARAMETER: return EAudioError::kInvalidParameter;
    case RtAudioError::INVALID_USE: return EAudioError::kInvalidUse;
    case RtAudioError::DRIVER_ERROR: return EAudioError::kDriver;
    case RtAudioError::SYSTEM_ERROR: return EAudioError::kSystem;
    case RtAudioError::THREAD_ERROR: return EAudioError::kThread;
    case RtAudioError::UNSPECIFIED: break;
  }
  return EAudioError::kUnknown;
}

class RtAudioDevice;

// RtAudio's error callback carries no user pointer; the host has one device
// object at a time, and reports go to it. Reports can come from the device's
// callback thread, so the pointer is atomic rather than locked; a device is
// destroyed only after its stream is closed, so no report is in flight then.
std::atomic<RtAudioDevice*> gReportTarget{nullptr};

class RtAudioDevice final : public IAudioDevice {
public:
  RtAudioDevice(std::unique_ptr<RtAudio> rt, AudioErrorCallback cb) : mRt(std::move(rt)), mErrorCallback(std::move(cb)) {
    gReportTarget.store(this);
  }
  ~RtAudioDevice() override {
    CloseStream();
    RtAudioDevice* self = this;
    gReportTarget.compare_exchange_strong(self, nullptr);
  }

  static void OnRtError(RtAudioError::Type type, const std::string& text) {
    if (RtAudioDevice* target = gReportTarget.load()) target->Report(FromRtAudio(type), text);
  }

  std::vector<AudioDeviceId> GetDeviceIds() override {
    std::vector<AudioDeviceId> ids;
    const unsigned n = Guard([&] { return mRt->getDeviceCount(); }, 0u);
    for (unsigned i = 0; i < n; ++i) ids.push_back(i + kFirstDeviceId);
    return ids;
  }

  AudioDeviceInfo GetDeviceInfo(AudioDeviceId id) override {
    AudioDeviceInfo info;
    if (id < kFirstDeviceId) return info;
    Guard(
        [&] {
          const RtAudio::DeviceInfo rt = mRt->getDeviceInfo(id - kFirstDeviceId);
          if (!rt.probed) return 0;
          info.id = id;
          info.name = rt.name;
          info.outputChannels = rt.outputChannels;
          info.inputChannels = rt.inputChannels;
          info.isDefaultOutput = rt.isDefaultOutput;
          info.isDefaultInput = rt.isDefaultInput;
          info.sampleRates.assign(rt.sampleRates.begin(), rt.sampleRates.end());
          return 0;
        },
        0);
    return info;
  }

  EAudioError OpenStream(const AudioStreamParameters* output, const AudioStreamParameters* input, unsigned sampleRate,
                         unsigned* bufferFrames, AudioDeviceCallback callback, void* userData,
                         bool nonInterleaved) override {
    mLastError = EAudioError::kNoError;
    if (mRt->getCurrentApi() == RtAudio::LINUX_PULSE)
      return OpenOnSoundServer(output, input, sampleRate, *bufferFrames, callback, userData, nonInterleaved);
    RtAudio::StreamParameters out, in;
    if (output) out = ToRt(*output);
    if (input) in = ToRt(*input);
    RtAudio::StreamOptions options;
    options.flags = (nonInterleaved ? RTAUDIO_NONINTERLEAVED : 0) | RTAUDIO_SCHEDULE_REALTIME;
    options.priority = AudioCallbackPriority();
    options.numberOfBuffers = kDeviceBuffers;
    try {
      mRt->openStream(output ? &out : nullptr, input ? &in : nullptr, RTAUDIO_FLOAT64, sampleRate, bufferFrames,
                      callback, userData, &options, &RtAudioDevice::OnRtError);
    } catch (const RtAudioError& e) {
      Report(FromRtAudio(e.getType()), e.getMessage());
    }
    if (mRt->isStreamOpen()) return EAudioError::kNoError;
    return LastFailure();
  }

  EAudioError StartStream() override {
    mLastError = EAudioError::kNoError;
    if (mPulse) {
      std::string why;
      if (mPulse->Start(&why)) return EAudioError::kNoError;
      Report(EAudioError::kDriver, why);
      return LastFailure();
    }
    Guard([&] { mRt->startStream(); return 0; }, 0);
    if (mRt->isStreamRunning()) return EAudioError::kNoError;
    return LastFailure();
  }

  EAudioError AbortStream() override {
    mLastError = EAudioError::kNoError;
    if (mPulse) {
      mPulse->Abort();
      return mLastError;
    }
    if (mRt->isStreamRunning()) Guard([&] { mRt->abortStream(); return 0; }, 0);
    return mLastError;
  }

  void CloseStream() override {
    mPulse.reset();
    if (mRt->isStreamOpen()) Guard([&] { mRt->closeStream(); return 0; }, 0);
  }
  bool IsStreamOpen() const override { return mPulse || mRt->isStreamOpen(); }
  bool IsStreamRunning() const override { return mPulse ? mPulse->Running() : mRt->isStreamRunning(); }

private:
  // Device buffers queued ahead of the speaker. ALSA takes this many periods
  // when none is asked (RtAudio's own default); the sound server's stream
  // queues as many and is asked for one at a time.
  static constexpr unsigned kDeviceBuffers = 4;

  // RtAudio serves the sound server through three threads handing each
  // buffer on (a blocking writer and a client loop per direction, about six
  // wakes a buffer); this stream runs the callback on the one client thread
  // when the server asks. The device is RtAudio's one device of the server,
  // and its checks are kept: a known device with the channels asked for, a
  // rate it lists, and no stream already open.
  EAudioError OpenOnSoundServer(const AudioStreamParameters* output, const AudioStreamParameters* input,
                                unsigned sampleRate, unsigned frames, AudioDeviceCallback callback, void* userData,
                                bool nonInterleaved) {
    if (IsStreamOpen()) {
      Report(EAudioError::kInvalidUse, "An audio stream is already open");
      return LastFailure();
    }
    for (const AudioStreamParameters* p : {output, input}) {
      if (!p) continue;
      const AudioDeviceInfo info = GetDeviceInfo(p->deviceId);
      const unsigned has = p == output ? info.outputChannels : info.inputChannels;
      if (info.id == kNoAudioDevice || p->nChannels == 0 || p->firstChannel + p->nChannels > has) {
        Report(EAudioError::kInvalidParameter, "The sound server has no device with the channels asked for");
        return LastFailure();
      }
      if (!info.sampleRates.empty() &&
          std::find(info.sampleRates.begin(), info.sampleRates.end(), sampleRate) == info.sampleRates.end()) {
        Report(EAudioError::kInvalidParameter, "The sound server takes no stream at " + std::to_string(sampleRate) + " Hz");
        return LastFailure();
      }
    }
    if (!output) {
      Report(EAudioError::kInvalidParameter, "The sound server's stream needs an output");
      return LastFailure();
    }
    PulseStreamSpec spec;
    spec.outChannels = output->nChannels;
    spec.inChannels = input ? input->nChannels : 0;
    spec.sampleRate = sampleRate;
    spec.frames = frames;
    spec.buffers = kDeviceBuffers;
    spec.priority = AudioCallbackPriority();
    spec.nonInterleaved = nonInterleaved;
    spec.clientName = program_invocation_short_name;
    std::string why;
    mPulse = PulseStream::Open(spec, callback, userData,
                               [this](EAudioError type, const std::string& text) { Report(type, text); }, &why);
    if (mPulse) return EAudioError::kNoError;
    Report(EAudioError::kDriver, why);
    return LastFailure();
  }

  // The callback thread runs real-time, as an audio device's thread does on
  // every system with one, so other programs cannot hold a block past its
  // deadline; above the render workers, which it waits for. Where the system
  // refuses it, the device opens with the thread at normal priority.
  static int AudioCallbackPriority() {
    constexpr int kBelowMax = 5;
    return std::max(sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR) - kBelowMax);
  }

  static RtAudio::StreamParameters ToRt(const AudioStreamParameters& p) {
    RtAudio::StreamParameters rt;
    rt.deviceId = p.deviceId >= kFirstDeviceId ? p.deviceId - kFirstDeviceId : 0;
    rt.nChannels = p.nChannels;
    rt.firstChannel = p.firstChannel;
    return rt;
  }

  // The last error reported during a call that failed without saying why.
  EAudioError LastFailure() const {
    const EAudioError e = mLastError.load();
    return e == EAudioError::kNoError ? EAudioError::kUnknown : e;
  }

  void Report(EAudioError type, const std::string& text) {
    if (type != EAudioError::kWarning) mLastError = type;
    if (mErrorCallback) mErrorCallback(type, text);
  }

  // RtAudio throws where our interface returns codes.
  template <typename F, typename R>
  R Guard(F&& f, R fallback) {
    try {
      return f();
    } catch (const RtAudioError& e) {
      Report(FromRtAudio(e.getType()), e.getMessage());
      return fallback;
    }
  }

  std::unique_ptr<RtAudio> mRt;
  std::unique_ptr<PulseStream> mPulse;
  AudioErrorCallback mErrorCallback;
  std::atomic<EAudioError> mLastError{EAudioError::kNoError};
};

class RtAudioFactory final : public IAudioDeviceFactory {
public:
  std::unique_ptr<IAudioDevice> Create(unsigned driverType, AudioErrorCallback errorCallback) override {
    if (driverType != 0) return nullptr;
    try {
      // Driver type 0: the first API of the build that finds devices.
      auto rt = std::make_unique<RtAudio>(RtAudio::UNSPECIFIED);
      rt->showWarnings(false);
      return std::make_unique<RtAudioDevice>(std::move(rt), std::move(errorCallback));
    } catch (const RtAudioError& e) {
      if (errorCallback) errorCallback(FromRtAudio(e.getType()), e.getMessage());
      return nullptr;
    }
  }
};

void LogMidiError(RtMidiError::Type type, const std::string& text, void*) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  std::fprintf(stderr, "MIDI: %s\n", text.c_str());
}

template <typename Base, typename Rt>
class RtMidiPortBase : public Base {
public:
  explicit RtMidiPortBase(std::unique_ptr<Rt> rt) : mRt(std::move(rt)) { mRt->setErrorCallback(&LogMidiError, nullptr); }
  unsigned GetPortCount() override { return mRt->getPortCount(); }
  std::string GetPortName(unsigned index) override { return mRt->getPortName(index); }
  bool OpenPort(unsigned index, const std::string& portName) override {
    mRt->openPort(index, portName);
    return mRt->isPortOpen();
  }
  void ClosePort() override { mRt->closePort(); }
  bool IsPortOpen() const override { return mRt->isPortOpen(); }

protected:
  std::unique_ptr<Rt> mRt;
};

class RtMidiInputPort final : public RtMidiPortBase<IMidiInputPort, RtMidiIn> {
public:
  using RtMidiPortBase::RtMidiPortBase;
  void SetCallback(MidiInputCallback callback, void* userData) override { mRt->setCallback(callback, userData); }
  void CancelCallback() override { mRt->cancelCallback(); }
  void IgnoreTypes(bool sysex, bool timing, bool activeSensing) override {
    mRt->ignoreTypes(sysex, timing, activeSensing);
  }
};

class RtMidiOutputPort final : public RtMidiPortBase<IMidiOutputPort, RtMidiOut> {
public:
  using RtMidiPortBase::RtMidiPortBase;
  void SendMessage(const unsigned char* bytes, std::size_t size) override { mRt->sendMessage(bytes, size); }
};

class RtMidiFactory final : public IMidiPortFactory {
public:
  std::unique_ptr<IMidiInputPort> CreateInput(const std::string& clientName, unsigned queueLimit) override {
    try {
      return std::make_unique<RtMidiInputPort>(
          std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, clientName, queueLimit));
    } catch (const RtMidiError& e) {
      std::fprintf(stderr, "MIDI input unavailable: %s\n", e.getMessage().c_str());
      return nullptr;
    }
  }
  std::unique_ptr<IMidiOutputPort> CreateOutput(const std::string& clientName) override {
    try {
      return std::make_unique<RtMidiOutputPort>(std::make_unique<RtMidiOut>(RtMidi::UNSPECIFIED, clientName));
    } catch (const RtMidiError& e) {
      std::fprintf(stderr, "MIDI output unavailable: %s\n", e.getMessage().c_str());
      return nullptr;
    }
  }
};

} // namespace

IAudioDeviceFactory& RtAudioDeviceFactory() {
  static RtAudioFactory factory;
  return factory;
}

IMidiPortFactory& RtMidiPortFactory() {
  static RtMidiFactory factory;
  return factory;
}

} // namespace iplug
