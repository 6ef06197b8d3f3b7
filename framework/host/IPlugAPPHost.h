#pragma once
// The standalone host: owns the instrument object, the audio device object and
// the two MIDI port objects; reads and writes the settings file, chooses and
// opens devices, and cuts device buffers into 64-frame pieces for the instrument.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/host/AppSettings.h"
#include "framework/host/AudioDevice.h"
#include "framework/plugin/IPlugAPP.h"

namespace iplug {

using PlugFactory = IPlugAPP* (*)(const InstanceInfo& info);

// Where the host gets its device objects; tests pass fakes.
struct HostDevices {
  IAudioDeviceFactory* audio = &RtAudioDeviceFactory();
  IMidiPortFactory* midi = &RtMidiPortFactory();
};

class IPlugAPPHost {
public:
  using AppState = iplug::AppState;
  // Shows a message to the user (text, caption); the default writes to stderr.
  using MessageFunc = std::function<void(const std::string& text, const std::string& caption)>;

  static constexpr const char* kHostName = "standalone";
  static constexpr unsigned kMidiQueueLimit = 100;
  static constexpr int kCloseWaitSteps = 50;
  static constexpr int kCloseWaitStepMs = 10;

  // The single host of the process.
  static std::unique_ptr<IPlugAPPHost> sInstance;

  // Deletes the host stored in sInstance, then makes a new one there.
  static IPlugAPPHost* Create(PlugFactory factory, HostDevices devices = {});

  IPlugAPPHost(PlugFactory factory, HostDevices devices);
  ~IPlugAPPHost();
  IPlugAPPHost(const IPlugAPPHost&) = delete;
  IPlugAPPHost& operator=(const IPlugAPPHost&) = delete;

  bool Init();
  bool TryToChangeAudio();
  // Hands out the last stored driver error and clears it; false when none.
  bool ConsumeAudioError(std::string& text);
  // UI thread: true once after a stream the host started has stopped without
  // the host closing it, i.e. the driver ended it.
  bool TakeDriverStop();

  // UI thread: sends what the instrument queued for the MIDI output.
  void FlushMidiOutput();

  IPlugAPP* GetPlug() { return mPlug.get(); }
  IAudioDevice* GetAudioDevice() { return mDAC.get(); }
  IMidiInputPort* GetMidiIn() { return mMidiIn.get(); }
  IMidiOutputPort* GetMidiOut() { return mMidiOut.get(); }
  const std::string& GetSettingsPath() const { return mINIPath; }
  unsigned GetSamplesElapsed() const { return mSamplesElapsed; }
  bool IsAudioRunning() const { return mDAC && mDAC->IsStreamRunning(); }

  void SetMessageFunc(MessageFunc f) { mShowMessage = std::move(f); }
  // The settings dialog's side (UI thread): the device lists probed again;
  // the names of the audio devices with channels in a direction; and picks
  // applied: the MIDI ports that changed reopen, audio restarts through
  // TryToChangeAudio when what the stream depends on differs from the
  // running stream (or none runs), and the settings file is written. False
  // when audio was to start and could not.
  void ProbeDevices();
  std::vector<std::string> AudioDeviceNames(ERoute direction);
  // The sample rates the named output device takes, in rising order: those
  // the named input device takes too when it names any in common. Empty when
  // the probe found no such device or its driver gave no rates.
  std::vector<unsigned> AudioDeviceRates(const std::string& outputName, const std::string& inputName) const;
  bool ApplySettings(const AppState& next);
  void ShowMessage(const std::string& text, const std::string& caption) const;

  // Settings in use, the copy held while the settings dialog is open, and
  // the settings of the running stream.
  AppState mState;
  AppState mTempState;
  AppState mActiveState;

  std::string mScreenshotPath;
  bool mNoIO = false;

  std::vector<AudioDeviceId> mAudioInputDevs;
  std::vector<AudioDeviceId> mAudioOutputDevs;
  // What the last probe learnt of each listed device (asking again may open it).
  std::vector<AudioDeviceInfo> mProbedAudioDevs;
  std::optional<AudioDeviceId> mDefaultInputDev;
  std::optional<AudioDeviceId> mDefaultOutputDev;
  std::vector<std::string> mMidiInputDevNames;
  std::vector<std::string> mMidiOutputDevNames;

private:
  friend struct IPlugAPPHostTestAccess;

  // The start-up steps Init runs in order.
  bool InitState();
  bool TryToChangeAudioDriverType();
  bool InitMidi();
  // Device probe: devices with inputs and with outputs, and the system defaults.
  void ProbeAudioIO();
  void ProbeMidiIO();
  // Opens the named port of a direction; "off", the placeholders and unknown
  // names close it. True when a port is open afterwards.
  bool SelectMIDIDevice(ERoute direction, const std::string& portName);
  std::optional<AudioDeviceId> GetAudioDeviceID(const std::string& name, ERoute direction);
  bool InitAudio(AudioDeviceId inId, AudioDeviceId outId, unsigned sampleRate, unsigned bufferFrames, bool useInput);
  void CloseAudio();
  void UpdateINI();

  static int AudioCallback(void* outputBuffer, void* inputBuffer, unsigned nFrames, double streamTime,
                           unsigned status, void* userData);
  // The device object's error callback: goes to the host in sInstance.
  static void ErrorCallback(EAudioError type, const std::string& text);
  // Keeps the text of a report of kind error; ErrorCallback has logged it.
  void OnDeviceError(EAudioError type, const std::string& text);
  void ProcessCallback(double* output, const double* input, unsigned nFrames);
  static void MidiCallback(double deltaTime, std::vector<unsigned char>* message, void* userData);
  void ApplyMidiChannels();
  // Puts the settings in use into the file's content read before, and saves it.
  void WriteSettings(IniFile& ini);

  // Declared first so it is destroyed last, after every device is gone.
  std::unique_ptr<IPlugAPP> mPlug;
  HostDevices mDevices;
  std::unique_ptr<IAudioDevice> mDAC;
  std::unique_ptr<IMidiInputPort> mMidiIn;
  std::unique_ptr<IMidiOutputPort> mMidiOut;
  int mMidiOutChannel = -1;
  std::atomic<int> mMidiInChannel{-1};

  unsigned mSamplesElapsed = 0;
  std::atomic<unsigned> mFirstCallback{0};
  // A stream the host started and has not closed since (UI thread only).
  bool mStreamStarted = false;
  std::atomic<bool> mAudioEnding{false};
  std::atomic<bool> mAudioDone{false};

  std::atomic<std::uint8_t> mErrorBusy{0};
  std::mutex mErrorMutex;
  std::string mErrorText;

  std::string mINIPath;
  MessageFunc mShowMessage;

  // Silence for a device without input: one 64-frame piece per input channel.
  std::vector<double> mZeroInput;
  std::vector<sample*> mInputBufPtrs;
  std::vector<sample*> mOutputBufPtrs;
};

} // namespace iplug
