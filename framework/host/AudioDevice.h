#pragma once
// The host's view of the audio and MIDI device libraries. The audio side has
// the shape of a device object with numeric device ids, error codes returned
// from every call and one error callback given at creation; the real objects
// wrap RtAudio and RtMidi, and tests hand the host fakes through the factories.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug {

// 0 is never a valid device id.
using AudioDeviceId = unsigned int;
constexpr AudioDeviceId kNoAudioDevice = 0;

enum class EAudioError {
  kNoError = 0,
  kWarning,
  kUnknown,
  kNoDevicesFound,
  kInvalidDevice,
  kDeviceDisconnect,
  kMemory,
  kInvalidParameter,
  kInvalidUse,
  kDriver,
  kSystem,
  kThread,
};

struct AudioDeviceInfo {
  AudioDeviceId id = kNoAudioDevice;
  std::string name;
  unsigned outputChannels = 0;
  unsigned inputChannels = 0;
  bool isDefaultOutput = false;
  bool isDefaultInput = false;
  // The sample rates the device takes; empty when its driver does not say.
  std::vector<unsigned> sampleRates;
};

struct AudioStreamParameters {
  AudioDeviceId deviceId = kNoAudioDevice;
  unsigned nChannels = 0;
  unsigned firstChannel = 0;
};

// Device callback: non-interleaved 64-bit float buffers (inputBuffer may be null).
using AudioDeviceCallback = int (*)(void* outputBuffer, void* inputBuffer, unsigned nFrames, double streamTime,
                                    unsigned status, void* userData);
using AudioErrorCallback = std::function<void(EAudioError, const std::string&)>;

class IAudioDevice {
public:
  virtual ~IAudioDevice() = default;
  virtual std::vector<AudioDeviceId> GetDeviceIds() = 0;
  virtual AudioDeviceInfo GetDeviceInfo(AudioDeviceId id) = 0;
  // Opens a stream of 64-bit float samples; input may be null. The device may
  // change *bufferFrames.
  virtual EAudioError OpenStream(const AudioStreamParameters* output, const AudioStreamParameters* input,
                                 unsigned sampleRate, unsigned* bufferFrames, AudioDeviceCallback callback,
                                 void* userData, bool nonInterleaved) = 0;
  virtual EAudioError StartStream() = 0;
  virtual EAudioError AbortStream() = 0;
  virtual void CloseStream() = 0;
  virtual bool IsStreamOpen() const = 0;
  virtual bool IsStreamRunning() const = 0;
};

class IAudioDeviceFactory {
public:
  virtual ~IAudioDeviceFactory() = default;
  // Null when the driver type is not available.
  virtual std::unique_ptr<IAudioDevice> Create(unsigned driverType, AudioErrorCallback errorCallback) = 0;
};

using MidiInputCallback = void (*)(double deltaTime, std::vector<unsigned char>* message, void* userData);

class IMidiPort {
public:
  virtual ~IMidiPort() = default;
  virtual unsigned GetPortCount() = 0;
  virtual std::string GetPortName(unsigned index) = 0;
  virtual bool OpenPort(unsigned index, const std::string& portName) = 0;
  virtual void ClosePort() = 0;
  virtual bool IsPortOpen() const = 0;
};

class IMidiInputPort : public IMidiPort {
public:
  virtual void SetCallback(MidiInputCallback callback, void* userData) = 0;
  virtual void CancelCallback() = 0;
  virtual void IgnoreTypes(bool sysex, bool timing, bool activeSensing) = 0;
};

class IMidiOutputPort : public IMidiPort {
public:
  virtual void SendMessage(const unsigned char* bytes, std::size_t size) = 0;
};

class IMidiPortFactory {
public:
  virtual ~IMidiPortFactory() = default;
  // Null when the port object cannot be made (no MIDI system).
  virtual std::unique_ptr<IMidiInputPort> CreateInput(const std::string& clientName, unsigned queueLimit) = 0;
  virtual std::unique_ptr<IMidiOutputPort> CreateOutput(const std::string& clientName) = 0;
};

// The factories of the real device libraries (process-wide, never null).
IAudioDeviceFactory& RtAudioDeviceFactory();
IMidiPortFactory& RtMidiPortFactory();

} // namespace iplug
