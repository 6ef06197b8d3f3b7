/*
 * Lets the host run its real start, audio and MIDI paths while a test plays the part of the
 * driver. The factories pass ownership of each device or port on in a unique_ptr and keep a raw
 * pointer to the latest one, which is valid just as long as its owner keeps the object. Audio goes
 * from RunCallback through the callback given to OpenStream to FakePlug::ProcessBlock; MIDI comes
 * in through Receive and goes out into sent. Unless threaded is set, no callback happens until a
 * test calls RunCallback.
 */
#pragma once
// Fakes for the host tests: an instrument that records what it is handed, and
// audio and MIDI device objects that need no sound card.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/host/AudioDevice.h"
#include "framework/host/IPlugAPPHost.h"
#include "framework/plugin/IPlugAPP.h"

namespace hosttest {

inline iplug::Config FakeConfig() {
  iplug::Config c;
  c.nParams = 3;
  c.nPresets = 1;
  // Both layouts have two outputs, which fits the two-channel buffers that RunCallback builds.
  c.channelIOStr = "0-2 2-2";
  c.pluginName = "Corvalith";
  c.productName = "Corvalith";
  c.mfrName = "Test";
  c.vendorVersion = 0x00010101;
  c.plugDoesMidiIn = true;
  c.plugDoesMidiOut = true;
  c.plugType = iplug::kInstrument;
  c.plugHasUI = true;
  c.plugWidth = 200;
  c.plugHeight = 100;
  c.plugMinWidth = 100;
  c.plugMaxWidth = 400;
  c.plugMinHeight = 50;
  c.plugMaxHeight = 200;
  c.plugHostResize = true;
  return c;
}

class FakeAudioDevice;

// Writes input + kOffset to the output (kNoInputMark + kOffset without input) and
// records the length of every piece, without allocating.
class FakePlug : public iplug::IPlugAPP {
public:
  // Missing input shows up as -7.0 + 0.5 = -6.5, a level that neither silence (0.5) nor the
  // positive ramp of RunCallback can give.
  static constexpr double kNoInputMark = -7.0;
  static constexpr double kOffset = 0.5;  // added to every output sample
  static constexpr int kMaxPieces = 4096;

  explicit FakePlug(const iplug::InstanceInfo& info) : IPlugAPP(info, FakeConfig()) {}

  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override {
    // A fixed array keeps this free of allocation, which tests count during a callback. Beyond
    // 4096 pieces the lengths are dropped, but the audio is still processed.
    if (pieceCount < kMaxPieces) pieces[pieceCount++] = nFrames;
    // Stays set once a null input was seen, so one check at the end covers all earlier blocks.
    sawNullInput = sawNullInput || inputs == nullptr;
    for (int c = 0; c < NOutChannels(); ++c)
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = (inputs ? inputs[c][i] : kNoInputMark) + kOffset;
  }
  // The vector may allocate here, so a callback measured for allocations must carry no MIDI.
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override { midi.push_back(msg); }
  void OnReset() override;
  void OnActivate(bool active) override { activated = active; }
  void OnParamChange(int) override { ++paramChanges; }

  std::vector<int> Pieces() const { return {pieces, pieces + pieceCount}; }
  void ClearPieces() { pieceCount = 0; }

  int pieces[kMaxPieces] = {};
  int pieceCount = 0;
  bool sawNullInput = false;
  bool activated = false;
  int paramChanges = 0;
  int resets = 0;
  bool resetWhileRunning = false;
  std::vector<iplug::IMidiMsg> midi;
  // Not owned. While it is null, resets are counted but not checked against a running stream.
  FakeAudioDevice* device = nullptr;
};

inline iplug::IPlugAPP* MakeFakePlug(const iplug::InstanceInfo& info) { return new FakePlug(info); }

// The position in the device list decides the id: the first entry is device 1.
struct FakeDeviceSpec {
  std::string name;
  unsigned inputs = 0;
  unsigned outputs = 0;
  bool defaultIn = false;
  bool defaultOut = false;
  std::vector<unsigned> rates = {};
};

// What the host asked for in one OpenStream call. The frames are the requested size, not the one
// the device then accepted.
struct OpenRequest {
  iplug::AudioStreamParameters output;
  unsigned inputChannels = 0;  // 0: no input parameters given
  iplug::AudioDeviceId inputDevice = 0;
  unsigned firstInputChannel = 0;
  unsigned sampleRate = 0;
  unsigned frames = 0;
};

// A device object whose stream runs its callback on a thread of its own.
class FakeAudioDevice : public iplug::IAudioDevice {
public:
  explicit FakeAudioDevice(std::vector<FakeDeviceSpec> devices) : mDevices(std::move(devices)) {}
  // Joins the stream thread before the members it uses go away; destroying a std::thread that is
  // still joinable would end the program.
  ~FakeAudioDevice() override { CloseStream(); }

  std::vector<iplug::AudioDeviceId> GetDeviceIds() override {
    std::vector<iplug::AudioDeviceId> ids;
    for (std::size_t i = 0; i < mDevices.size(); ++i) ids.push_back(static_cast<iplug::AudioDeviceId>(i + 1));
    return ids;
  }
  iplug::AudioDeviceInfo GetDeviceInfo(iplug::AudioDeviceId id) override {
    // Counted even for an unknown id, so a test can see how often the host asks the driver.
    ++infoQueries;
    iplug::AudioDeviceInfo info;
    // Ids start at 1, so 0 and ids past the list give a default record.
    if (id < 1 || id > mDevices.size()) return info;
    const FakeDeviceSpec& d = mDevices[id - 1];
    info.id = id;
    info.name = d.name;
    info.inputChannels = d.inputs;
    info.outputChannels = d.outputs;
    info.isDefaultInput = d.defaultIn;
    info.isDefaultOutput = d.defaultOut;
    info.sampleRates = d.rates;
    return info;
  }

  iplug::EAudioError OpenStream(const iplug::AudioStreamParameters* output, const iplug::AudioStreamParameters* input,
                                unsigned sampleRate, unsigned* bufferFrames, iplug::AudioDeviceCallback callback,
                                void* userData, bool) override {
    OpenRequest r;
    // Output parameters are required; a null input means an output-only stream.
    r.output = *output;
    if (input) {
      r.inputChannels = input->nChannels;
      r.inputDevice = input->deviceId;
      r.firstInputChannel = input->firstChannel;
    }
    r.sampleRate = sampleRate;
    r.frames = *bufferFrames;
    // Recorded before the refusal below, so a failed attempt with input also counts in opens.
    opens.push_back(r);
    if (input && failWithInput) return iplug::EAudioError::kInvalidParameter;
    // Imitates a driver that picks its own size and reports it through the pointer. 0 accepts the
    // request as it is.
    if (acceptedFrames) *bufferFrames = acceptedFrames;
    mFrames = *bufferFrames;
    mHasInput = input != nullptr;
    mCallback = callback;
    mUser = userData;
    mOpen = true;
    return iplug::EAudioError::kNoError;
  }
  iplug::EAudioError StartStream() override {
    if (!mOpen) return iplug::EAudioError::kInvalidUse;
    mRunning = true;
    if (threaded) {
      // StopThread leaves this set, so without clearing it a restarted stream would end its loop
      // before the first callback.
      mStop = false;
      mThread = std::thread([this] {
        while (!mStop) {
          RunCallback();
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
      });
    }
    return iplug::EAudioError::kNoError;
  }
  // Leaves the stream open but not running, unlike CloseStream. Tests use that state for a stream
  // the driver stopped by itself.
  iplug::EAudioError AbortStream() override {
    StopThread();
    mRunning = false;
    return iplug::EAudioError::kNoError;
  }
  void CloseStream() override {
    StopThread();
    mRunning = false;
    mOpen = false;
  }
  bool IsStreamOpen() const override { return mOpen; }
  bool IsStreamRunning() const override { return mRunning; }

  // One device callback with a device buffer of the opened size (or frames).
  // Input is channel c frame j = 1000 c + j + 1 when the stream has input.
  std::vector<double> RunCallback(unsigned frames = 0) {
    const unsigned n = frames ? frames : mFrames;
    // Channels lie one after the other, not interleaved: with n = 64, channel 1 starts at index 64
    // and its first input sample is 1001. The fill of 99.0 exposes samples the host did not write.
    std::vector<double> out(static_cast<std::size_t>(n) * 2, 99.0);
    std::vector<double> in;
    if (mHasInput)
      for (unsigned c = 0; c < 2; ++c)
        for (unsigned j = 0; j < n; ++j) in.push_back(1000.0 * c + j + 1);
    mCallback(out.data(), mHasInput ? in.data() : nullptr, n, 0.0, 0, mUser);
    // In threaded mode a test reads recorded while this thread appends. The lock is taken after
    // the callback, so a reading test never holds up the host's own code.
    std::lock_guard<std::mutex> lock(recordMutex);
    recorded.push_back(out);
    return out;
  }

  std::vector<OpenRequest> opens;
  int infoQueries = 0;
  bool failWithInput = false;
  unsigned acceptedFrames = 0;
  bool threaded = false;
  std::mutex recordMutex;
  std::vector<std::vector<double>> recorded;

private:
  // Does no harm when no thread was started. It must not be called from the stream's own thread,
  // which would then join itself.
  void StopThread() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }

  std::vector<FakeDeviceSpec> mDevices;
  unsigned mFrames = 0;
  bool mHasInput = false;
  iplug::AudioDeviceCallback mCallback = nullptr;
  void* mUser = nullptr;
  std::atomic<bool> mOpen{false};
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

// Defined down here because it needs the complete FakeAudioDevice. One reset during a running
// stream leaves the mark set for good.
inline void FakePlug::OnReset() {
  ++resets;
  if (device && device->IsStreamRunning()) resetWhileRunning = true;
}

class FakeAudioFactory : public iplug::IAudioDeviceFactory {
public:
  // The count and the error callback are taken even when no device is made. configure runs before
  // the host gets the device, so its settings already act on the first OpenStream.
  std::unique_ptr<iplug::IAudioDevice> Create(unsigned driverType, iplug::AudioErrorCallback cb) override {
    ++creates;
    errorCallback = std::move(cb);
    if (driverType != 0 || !available) return nullptr;
    auto d = std::make_unique<FakeAudioDevice>(devices);
    configure(*d);
    last = d.get();
    return d;
  }
  std::vector<FakeDeviceSpec> devices;
  std::function<void(FakeAudioDevice&)> configure = [](FakeAudioDevice&) {};
  bool available = true;
  int creates = 0;
  FakeAudioDevice* last = nullptr;
  iplug::AudioErrorCallback errorCallback;
};

// Shares the port list and open state between the input and output interfaces. An openIndex of -1
// means closed; OpenPort accepts whatever index it is given, so tests check openIndex.
template <typename Base>
class FakeMidiPort : public Base {
public:
  explicit FakeMidiPort(std::vector<std::string> names) : mNames(std::move(names)) {}
  unsigned GetPortCount() override { return static_cast<unsigned>(mNames.size()); }
  std::string GetPortName(unsigned i) override { return i < mNames.size() ? mNames[i] : std::string(); }
  bool OpenPort(unsigned i, const std::string&) override {
    openIndex = static_cast<int>(i);
    return true;
  }
  void ClosePort() override { openIndex = -1; }
  bool IsPortOpen() const override { return openIndex >= 0; }
  int openIndex = -1;

private:
  std::vector<std::string> mNames;
};

class FakeMidiIn : public FakeMidiPort<iplug::IMidiInputPort> {
public:
  using FakeMidiPort::FakeMidiPort;
  void SetCallback(iplug::MidiInputCallback cb, void* user) override {
    callback = cb;
    userData = user;
  }
  void CancelCallback() override { callback = nullptr; }
  void IgnoreTypes(bool sysex, bool timing, bool sense) override {
    ignored = {sysex, timing, sense};
  }
  // Calls the host directly on the caller's thread. The bytes live only during the call, so the
  // receiver has to copy what it wants to keep. After CancelCallback the message is dropped.
  void Receive(std::vector<unsigned char> bytes) {
    if (callback) callback(0.0, &bytes, userData);
  }
  iplug::MidiInputCallback callback = nullptr;
  void* userData = nullptr;
  std::vector<bool> ignored;
};

class FakeMidiOut : public FakeMidiPort<iplug::IMidiOutputPort> {
public:
  using FakeMidiPort::FakeMidiPort;
  void SendMessage(const unsigned char* bytes, std::size_t size) override { sent.emplace_back(bytes, bytes + size); }
  std::vector<std::vector<unsigned char>> sent;
};

// One counter covers inputs and outputs. Ports copy the name lists when made, so a later change to
// a list reaches new ports only.
class FakeMidiFactory : public iplug::IMidiPortFactory {
public:
  std::unique_ptr<iplug::IMidiInputPort> CreateInput(const std::string&, unsigned) override {
    ++creates;
    if (!available) return nullptr;
    auto p = std::make_unique<FakeMidiIn>(inputs);
    lastIn = p.get();
    return p;
  }
  std::unique_ptr<iplug::IMidiOutputPort> CreateOutput(const std::string&) override {
    ++creates;
    if (!available) return nullptr;
    auto p = std::make_unique<FakeMidiOut>(outputs);
    lastOut = p.get();
    return p;
  }
  std::vector<std::string> inputs{"Keys:0"};
  std::vector<std::string> outputs{"Synth:0"};
  bool available = true;
  int creates = 0;
  FakeMidiIn* lastIn = nullptr;
  FakeMidiOut* lastOut = nullptr;
};

} // namespace hosttest
