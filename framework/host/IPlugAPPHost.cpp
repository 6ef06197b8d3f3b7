/*
 * Connects the instrument to the audio and MIDI devices. Init reads the settings, makes and probes
 * the devices and opens the chosen MIDI ports; the sound starts later, when TryToChangeAudio picks
 * the devices and InitAudio opens the stream. From then on the device calls AudioCallback, which
 * hands the instrument its buffers in pieces of at most 64 frames. CloseAudio and the callback
 * talk through two atomic flags, one asking for a fade-out and one reporting it done. Device
 * errors wait as text behind a mutex until ConsumeAudioError takes them.
 */
#include "framework/host/IPlugAPPHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

#include "framework/plugin/ScopedFlushToZero.h"

namespace iplug {
namespace {

constexpr const char* kMidiInClientName = "RtMidi Input Client";
constexpr const char* kMidiOutClientName = "RtMidi Output Client";
constexpr int kMidiChannels = 16;

// First device channel of a pair: the 1-based setting, limited so the pair
// fits the device, never below 0.
unsigned FirstChannel(unsigned oneBased, unsigned deviceChannels, unsigned count) {
  // Signed 64-bit values let the steps go below 0. For a pair on 8 channels, setting 3 gives 2 and
  // setting 8 gives 7, lowered to 6; on a mono device the last start is -1, raised to 0.
  long long first = static_cast<long long>(oneBased) - 1;
  const long long last = static_cast<long long>(deviceChannels) - static_cast<long long>(count);
  if (first > last) first = last;
  if (first < 0) first = 0;
  return static_cast<unsigned>(first);
}

// Fade over one buffer: in from 0, or out to 0 at its last frame.
void ApplyFade(double* buffer, unsigned nChannels, unsigned nFrames, bool fadeOut) {
  // Channels lie one after another, nFrames samples each. With 4 frames the gains are 0, 0.25,
  // 0.5, 0.75 going in and 0.75, 0.5, 0.25, 0 going out.
  const double n = static_cast<double>(nFrames);
  for (unsigned c = 0; c < nChannels; ++c) {
    double* ch = buffer + static_cast<std::size_t>(c) * nFrames;
    for (unsigned j = 0; j < nFrames; ++j) {
      const double gain = fadeOut ? (n - 1.0 - j) / n : j / n;
      ch[j] *= gain;
    }
  }
}

// The leading :: is needed: unqualified, the name would find this overload, which hides the one
// taking a bool.
bool IsMidiOff(const std::string& name, ERoute direction) { return ::iplug::IsMidiOff(name, direction == kInput); }

// What a restart of the stream depends on.
bool SameAudio(const AppState& a, const AppState& b) {
  // The chosen names are left out too: they record a wish, not what the stream was opened with.
  return a.mAudioDriverType == b.mAudioDriverType && a.mAudioInDev == b.mAudioInDev &&
         a.mAudioOutDev == b.mAudioOutDev && a.mAudioSR == b.mAudioSR && a.mBufferSize == b.mBufferSize &&
         a.mAudioInChanL == b.mAudioInChanL && a.mAudioInChanR == b.mAudioInChanR &&
         a.mAudioOutChanL == b.mAudioOutChanL && a.mAudioOutChanR == b.mAudioOutChanR;
}

// Bytes of a short MIDI message by its status byte.
std::size_t MidiMessageLength(std::uint8_t status) {
  // A data byte gives 0, which makes FlushMidiOutput send nothing. Channel messages have 3 bytes
  // except program change and channel pressure: 0x90 gives 3, 0xC5 gives 2.
  if (status < 0x80) return 0;
  if (status < 0xF0) return ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 2 : 3;
  if (status == 0xF2) return 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  return 1;
}

// A channel setting of 1..16 selects that channel; 0 and anything else mean all (-1).
int ChannelFilter(unsigned setting) {
  return (setting >= 1 && setting <= kMidiChannels) ? static_cast<int>(setting) - 1 : -1;
}

// A channel filter of -1 passes everything; otherwise only channel messages of
// that channel and every system message pass.
bool PassesChannelFilter(const IMidiMsg& msg, int channel) {
  return channel < 0 || msg.StatusMsg() == IMidiMsg::kNone || msg.Channel() == channel;
}

} // namespace

std::unique_ptr<IPlugAPPHost> IPlugAPPHost::sInstance;

IPlugAPPHost* IPlugAPPHost::Create(PlugFactory factory, HostDevices devices) {
  // The old host goes first, so its stream is closed before the new one is made, and pointers from
  // an earlier Create are no longer valid. Until the new host is stored, ErrorCallback finds no
  // instance and only prints.
  sInstance.reset();
  sInstance = std::make_unique<IPlugAPPHost>(factory, devices);
  return sInstance.get();
}

// The instrument receives a pointer to a host still under construction: no settings are read and
// no device object exists until Init.
IPlugAPPHost::IPlugAPPHost(PlugFactory factory, HostDevices devices)
    : mPlug(factory(InstanceInfo{this})), mDevices(devices) {}

// The audio and MIDI callbacks both hold this host's address, so both are stopped before the
// members they use are destroyed.
IPlugAPPHost::~IPlugAPPHost() {
  CloseAudio();
  if (mMidiIn) mMidiIn->CancelCallback();
  if (mMidiOut) mMidiOut->ClosePort();
}

void IPlugAPPHost::ShowMessage(const std::string& text, const std::string& caption) const {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  if (mShowMessage) mShowMessage(text, caption);
}

// The order matters: a probe needs the device object, and a port can be selected only once
// InitMidi has made it. No audio stream is opened here. False means that settings will not be
// saved, not that the start failed.
bool IPlugAPPHost::Init() {
  mPlug->SetHost(kHostName, mPlug->GetPluginVersion(false));
  // Without a settings folder the instrument still starts, on defaults that
  // are not saved: skipping the rest would leave it never reset or activated.
  const bool stateOk = InitState();
  TryToChangeAudioDriverType();
  ProbeAudioIO();
  if (InitMidi() && mMidiIn && mMidiOut) ProbeMidiIO();
  // The results are ignored, because "off" also returns false and a missing port is no reason to
  // stop.
  SelectMIDIDevice(kInput, mState.mMidiInDev);
  SelectMIDIDevice(kOutput, mState.mMidiOutDev);
  mPlug->OnParamReset(kReset);
  mPlug->OnActivate(true);
  return stateOk;
}

bool IPlugAPPHost::InitState() {
  const std::string folder = SettingsFolder(mPlug->GetProductName());
  if (!CreateFolderPrivate(folder)) {
    std::fprintf(stderr, "Cannot create the settings folder \"%s\"; using default audio and MIDI settings.\n",
                 folder.c_str());
    // An empty path is the mark that makes UpdateINI do nothing, so later changes last for this
    // run only.
    mINIPath.clear();
    return false;
  }
  mINIPath = folder + kSettingsFileName;
  IniFile ini;
  std::string error;
  switch (ini.Load(mINIPath, error)) {
    case IniFile::ELoad::kLoaded: ReadAppState(ini, mState); break;
    case IniFile::ELoad::kMissing: break;
    case IniFile::ELoad::kFailed:
      // Writing defaults over a file that could not be read would lose it.
      std::fprintf(stderr, "%s; using default audio and MIDI settings and leaving the file as it is.\n",
                   error.c_str());
      mINIPath.clear();
      return false;
  }
  // A missing file gets the defaults this way, and a loaded one gets corrected values back: a
  // buffer of 100 was read as 128 and is stored as 128.
  WriteSettings(ini);
  return true;
}

void IPlugAPPHost::UpdateINI() {
  if (mINIPath.empty()) return;
  IniFile ini;
  // Re-read so that what the user wrote since the start is kept.
  if (std::string error; ini.Load(mINIPath, error) == IniFile::ELoad::kFailed) {
    std::fprintf(stderr, "%s; the settings are not saved.\n", error.c_str());
    return;
  }
  WriteSettings(ini);
}

void IPlugAPPHost::WriteSettings(IniFile& ini) {
  WriteAppState(mState, ini);
  // A file the user may edit by hand is rewritten only when a value changed.
  if (!ini.Changed()) return;
  // A failed save is reported and nothing more; the values in mState stay in force.
  if (std::string error; !ini.Save(mINIPath, error))
    std::fprintf(stderr, "Cannot write the settings file: %s.\n", error.c_str());
}

bool IPlugAPPHost::TryToChangeAudioDriverType() {
  // The stream must be closed while its device object still exists. Callers probe again
  // afterwards, since the id lists still describe the old object.
  CloseAudio();
  mDAC.reset();
  if (mNoIO) return true;
  if (mState.mAudioDriverType != 0) {
    std::fprintf(stderr, "Audio driver type %u is not available; running without audio.\n",
                 mState.mAudioDriverType);
    return false;
  }
  mDAC = mDevices.audio->Create(0, &IPlugAPPHost::ErrorCallback);
  if (!mDAC) std::fprintf(stderr, "No audio system could be opened; running without audio.\n");
  return mDAC != nullptr;
}

bool IPlugAPPHost::InitMidi() {
  // Succeeds without making ports, which is why Init tests both pointers before probing.
  if (mNoIO) return true;
  mMidiIn = mDevices.midi->CreateInput(kMidiInClientName, kMidiQueueLimit);
  if (!mMidiIn) {
    std::fprintf(stderr, "No MIDI input: the MIDI system is not available.\n");
    return false;
  }
  mMidiOut = mDevices.midi->CreateOutput(kMidiOutClientName);
  if (!mMidiOut) {
    std::fprintf(stderr, "No MIDI output: the MIDI system is not available.\n");
    return false;
  }
  // Set before any port is opened, so that the first message already reaches MidiCallback.
  mMidiIn->SetCallback(&IPlugAPPHost::MidiCallback, this);
  // Timing messages alone are ignored. System-exclusive ones do arrive, and MidiCallback drops
  // what is longer than 3 bytes.
  mMidiIn->IgnoreTypes(false, true, false);
  return true;
}

void IPlugAPPHost::ProbeAudioIO() {
  // Cleared before the device test, so that without a device the lists are empty rather than
  // stale. A device with channels both ways enters both id lists.
  mAudioInputDevs.clear();
  mAudioOutputDevs.clear();
  mProbedAudioDevs.clear();
  mDefaultInputDev.reset();
  mDefaultOutputDev.reset();
  if (!mDAC) return;
  for (AudioDeviceId id : mDAC->GetDeviceIds()) {
    const AudioDeviceInfo info = mDAC->GetDeviceInfo(id);
    if (info.id == kNoAudioDevice) continue;
    mProbedAudioDevs.push_back(info);
    // The system defaults come from the same probe (asking a driver about a
    // device can open it): the first device flagged default that has channels
    // in that direction.
    if (info.inputChannels > 0) {
      mAudioInputDevs.push_back(id);
      if (info.isDefaultInput && !mDefaultInputDev) mDefaultInputDev = id;
    }
    if (info.outputChannels > 0) {
      mAudioOutputDevs.push_back(id);
      if (info.isDefaultOutput && !mDefaultOutputDev) mDefaultOutputDev = id;
    }
  }
}

void IPlugAPPHost::ProbeDevices() {
  ProbeAudioIO();
  ProbeMidiIO();
}

std::vector<std::string> IPlugAPPHost::AudioDeviceNames(ERoute direction) {
  std::vector<std::string> names;
  if (!mDAC) return names;
  for (AudioDeviceId id : direction == kInput ? mAudioInputDevs : mAudioOutputDevs)
    names.push_back(mDAC->GetDeviceInfo(id).name);
  return names;
}

std::vector<unsigned> IPlugAPPHost::AudioDeviceRates(const std::string& outputName,
                                                    const std::string& inputName) const {
  // Works from the last probe's records without asking the driver. Sorting and removing duplicates
  // is what set_intersection needs to give each shared rate once.
  auto ratesOf = [this](const std::string& name, bool output) {
    std::vector<unsigned> rates;
    for (const AudioDeviceInfo& info : mProbedAudioDevs)
      if (info.name == name && (output ? info.outputChannels : info.inputChannels) > 0) {
        rates = info.sampleRates;
        break;
      }
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    return rates;
  };
  std::vector<unsigned> rates = ratesOf(outputName, true);
  const std::vector<unsigned> in = ratesOf(inputName, false);
  std::vector<unsigned> both;
  std::set_intersection(rates.begin(), rates.end(), in.begin(), in.end(), std::back_inserter(both));
  // Output rates 44100 and 48000 with input rates 48000 and 96000 leave 48000. With nothing in
  // common, or an input that is unknown or silent about its rates, the output's rates stand alone.
  return both.empty() ? rates : both;
}

bool IPlugAPPHost::ApplySettings(const AppState& next) {
  const AppState before = mState;
  mState = next;
  // Values from the caller pass the same limits as those from the file, and must do so before the
  // comparison with mActiveState below.
  mState.mBufferSize = RoundBufferSize(mState.mBufferSize);
  mState.mAudioSR = CheckSampleRate(mState.mAudioSR);
  // A change of channel alone also goes through here, because SelectMIDIDevice is what applies the
  // channel filters.
  if (mState.mMidiInDev != before.mMidiInDev || mState.mMidiInChan != before.mMidiInChan)
    SelectMIDIDevice(kInput, mState.mMidiInDev);
  if (mState.mMidiOutDev != before.mMidiOutDev || mState.mMidiOutChan != before.mMidiOutChan)
    SelectMIDIDevice(kOutput, mState.mMidiOutDev);
  bool ok = true;
  // Only a change of what the stream depends on, or a stream that is not
  // running, restarts audio: a new MIDI port leaves the sound alone.
  if (!mNoIO && (!SameAudio(mState, mActiveState) || !IsAudioRunning())) {
    if (mState.mAudioDriverType != before.mAudioDriverType || !mDAC) {
      TryToChangeAudioDriverType();
      ProbeAudioIO();
    }
    ok = TryToChangeAudio();
  }
  // Saved even when audio failed to start; the result speaks of audio alone.
  UpdateINI();
  return ok;
}

void IPlugAPPHost::ProbeMidiIO() {
  mMidiInputDevNames.clear();
  mMidiOutputDevNames.clear();
  if (!mMidiIn || !mMidiOut) return;
  for (unsigned i = 0; i < mMidiIn->GetPortCount(); ++i) mMidiInputDevNames.push_back(mMidiIn->GetPortName(i));
  for (unsigned i = 0; i < mMidiOut->GetPortCount(); ++i) mMidiOutputDevNames.push_back(mMidiOut->GetPortName(i));
}

bool IPlugAPPHost::SelectMIDIDevice(ERoute direction, const std::string& portName) {
  IMidiPort* port = direction == kInput ? static_cast<IMidiPort*>(mMidiIn.get()) : mMidiOut.get();
  if (!port) return false;
  // The old port is closed before the name is looked at, so choosing "off" closes it too. That
  // case returns false without a message: false means no open port, not necessarily an error.
  if (port->IsPortOpen()) port->ClosePort();
  ApplyMidiChannels();
  if (IsMidiOff(portName, direction)) return false;
  const unsigned n = port->GetPortCount();
  for (unsigned i = 0; i < n; ++i) {
    if (port->GetPortName(i) != portName) continue;
    const std::string ownName = mPlug->GetProductName() + (direction == kInput ? " Input" : " Output");
    // The first port of that name is the one tried. If it does not open, the search ends and it is
    // treated like a missing port.
    if (port->OpenPort(i, ownName)) return true;
    break;
  }
  // The port is gone for now: run without it, but keep the user's choice.
  std::fprintf(stderr, "MIDI %s port \"%s\" is not available.\n", direction == kInput ? "input" : "output",
               portName.c_str());
  (direction == kInput ? mState.mMidiInDev : mState.mMidiOutDev) = kMidiPortOff;
  return false;
}

void IPlugAPPHost::ApplyMidiChannels() {
  // Atomic because MidiCallback reads it on the MIDI library's thread while settings are applied
  // here.
  mMidiInChannel.store(ChannelFilter(mState.mMidiInChan));
  mMidiOutChannel = ChannelFilter(mState.mMidiOutChan);
}

void IPlugAPPHost::MidiCallback(double, std::vector<unsigned char>* message, void* userData) {
  auto* host = static_cast<IPlugAPPHost*>(userData);
  // System-exclusive messages have no queue in the instrument yet.
  if (!host || !message || message->empty() || message->size() > 3) return;
  const std::vector<unsigned char>& m = *message;
  // Data bytes a short message lacks become 0: the two bytes C0 05 arrive as C0, 05, 0.
  const IMidiMsg msg(0, m[0], m.size() > 1 ? m[1] : 0, m.size() > 2 ? m[2] : 0);
  if (PassesChannelFilter(msg, host->mMidiInChannel.load(std::memory_order_relaxed))) host->mPlug->QueueMidiMsg(msg);
}

void IPlugAPPHost::FlushMidiOutput() {
  IMidiMsg msg;
  // The queue is emptied even with no open port; otherwise old messages would all be sent at once
  // when a port is opened later.
  while (mPlug->PopMidiOutput(msg)) {
    if (!mMidiOut || !mMidiOut->IsPortOpen()) continue;
    if (!PassesChannelFilter(msg, mMidiOutChannel)) continue;
    const unsigned char bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
    if (const std::size_t len = MidiMessageLength(msg.mStatus)) mMidiOut->SendMessage(bytes, len);
  }
}

std::optional<AudioDeviceId> IPlugAPPHost::GetAudioDeviceID(const std::string& name, ERoute direction) {
  if (!mDAC) return std::nullopt;
  // Asks the device object afresh instead of using the probed lists, so a device attached since
  // then can be found. One of the right name without channels in this direction is passed over.
  for (AudioDeviceId id : mDAC->GetDeviceIds()) {
    const AudioDeviceInfo info = mDAC->GetDeviceInfo(id);
    const unsigned channels = direction == kInput ? info.inputChannels : info.outputChannels;
    if (info.id != kNoAudioDevice && info.name == name && channels > 0) return id;
  }
  return std::nullopt;
}

bool IPlugAPPHost::TryToChangeAudio() {
  if (mNoIO) return true;
  if (!mDAC) return false;
  std::optional<AudioDeviceId> inId = GetAudioDeviceID(mState.mAudioInDev, kInput);
  std::optional<AudioDeviceId> outId = GetAudioDeviceID(mState.mAudioOutDev, kOutput);
  // A device not found gives way to the system default, whose name is taken
  // over when the probe listed devices of that direction.
  const auto useDefault = [this](std::optional<AudioDeviceId>& id, const std::optional<AudioDeviceId>& fallback,
                                  const std::vector<AudioDeviceId>& listed, std::string& name) {
    // True only when the default was really put in place: a device that was found stays, and
    // without a default the id stays empty.
    if (id || !fallback) return false;
    id = fallback;
    if (!listed.empty()) name = mDAC->GetDeviceInfo(*id).name;
    return true;
  };
  const bool inChanged = useDefault(inId, mDefaultInputDev, mAudioInputDevs, mState.mAudioInDev);
  const bool outChanged = useDefault(outId, mDefaultOutputDev, mAudioOutputDevs, mState.mAudioOutDev);
  if (inChanged || outChanged) UpdateINI();
  // An output is required, while a missing input only costs the input signal.
  if (!outId) {
    std::fprintf(stderr, "Audio output device \"%s\" not found and no default output; running without audio.\n",
                 mState.mAudioOutDev.c_str());
    ShowMessage("Please check the audio settings", "Error");
    return false;
  }
  // Without an input device the output device stands in both places and the
  // instrument's input reads silence.
  if (!inId) std::fprintf(stderr, "No audio input device: the audio input reads silence.\n");
  const bool ok = InitAudio(inId.value_or(*outId), *outId, mState.mAudioSR, mState.mBufferSize, inId.has_value());
  if (!ok) std::fprintf(stderr, "The audio stream could not be started; running without audio.\n");
  return ok;
}

bool IPlugAPPHost::InitAudio(AudioDeviceId inId, AudioDeviceId outId, unsigned sampleRate, unsigned bufferFrames,
                             bool useInput) {
  // Closing first means no callback runs while the instrument is prepared below.
  CloseAudio();
  if (!mDAC) return false;
  const unsigned nIn = static_cast<unsigned>(std::max(0, mPlug->NInChannels()));
  const unsigned nOut = static_cast<unsigned>(std::max(0, mPlug->NOutChannels()));
  AudioStreamParameters inParams{inId, useInput ? nIn : 0u, 0};
  // The stream takes neighbouring channels, so the left setting alone places them: 3 with two
  // channels opens the device's third and fourth.
  inParams.firstChannel = FirstChannel(mState.mAudioInChanL, mDAC->GetDeviceInfo(inId).inputChannels,
                                       inParams.nChannels);
  AudioStreamParameters outParams{outId, nOut, 0};
  outParams.firstChannel = FirstChannel(mState.mAudioOutChanL, mDAC->GetDeviceInfo(outId).outputChannels, nOut);
  unsigned frames = bufferFrames;

  // Reset while no callback can run. A zero in mFirstCallback asks for the fade-in, and an
  // mAudioDone left set by the last close would keep the new stream silent.
  mSamplesElapsed = 0;
  mFirstCallback.store(0);
  mAudioEnding.store(false);
  mAudioDone.store(false);

  // Block size and rate come before OnReset, so that the instrument resets with the new values in
  // place.
  mPlug->SetBlockSize(static_cast<int>(kHostBlockFrames));
  mPlug->SetSampleRate(sampleRate);
  mPlug->OnReset();

  // Captures by reference, so each retry uses the current channel count and buffer size, and the
  // size the device settles on lands in frames.
  const auto open = [&] {
    return mDAC->OpenStream(&outParams, inParams.nChannels ? &inParams : nullptr, sampleRate, &frames,
                            &IPlugAPPHost::AudioCallback, this, true) == EAudioError::kNoError;
  };
  bool ok = open();
  // An input that cannot be opened should not cost the output. The requested size is restored, as
  // the failed call may have changed it, and the instrument then reads zeros.
  if (!ok && inParams.nChannels) {
    if (mDAC->IsStreamOpen()) mDAC->CloseStream();
    frames = bufferFrames;
    inParams.nChannels = 0;
    ok = open();
  }
  if (!ok) return false;
  // A buffer of 500 frames would end in a piece of 52 after seven full blocks, so the stream is
  // opened again asking for 512.
  if (frames % kHostBlockFrames != 0) {
    if (mDAC->IsStreamOpen()) mDAC->CloseStream();
    frames = RoundUpToBlock(frames);
    if (!open()) return false;
  }
  mState.mBufferSize = frames;
  // Sized before the stream starts, because ProcessCallback takes its channel counts from these
  // lists and may run at once.
  mInputBufPtrs.assign(nIn, nullptr);
  mOutputBufPtrs.assign(nOut, nullptr);
  // Silence for a device without input, made here so callbacks never allocate.
  mZeroInput.assign(static_cast<std::size_t>(kHostBlockFrames) * nIn, 0.0);
  if (mDAC->StartStream() != EAudioError::kNoError) return false;
  mStreamStarted = true;
  // Taken after the device's real buffer size is in mState. If 512 was asked for and 1024 granted,
  // asking for 512 again counts as a change.
  mActiveState = mState;
  return true;
}

void IPlugAPPHost::CloseAudio() {
  // Cleared first, so that TakeDriverStop does not take a wanted stop for one by the driver.
  mStreamStarted = false;
  if (!mDAC || !mDAC->IsStreamOpen()) return;
  if (mDAC->IsStreamRunning()) {
    // The next callback fades its buffer out and then sets mAudioDone, so the abort falls into
    // silence instead of clicking. The wait has a fixed number of steps, so a device that no
    // longer calls back cannot hang the caller.
    mAudioEnding.store(true, std::memory_order_release);
    for (int i = 0; i < kCloseWaitSteps && !mAudioDone.load(std::memory_order_acquire); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(kCloseWaitStepMs));
    mDAC->AbortStream();
  }
  mDAC->CloseStream();
}

int IPlugAPPHost::AudioCallback(void* outputBuffer, void* inputBuffer, unsigned nFrames, double, unsigned,
                                void* userData) {
  ScopedFlushToZero ftz;
  static_cast<IPlugAPPHost*>(userData)->ProcessCallback(static_cast<double*>(outputBuffer),
                                                        static_cast<double*>(inputBuffer), nFrames);
  // Zero tells the device library to carry on with the stream.
  return 0;
}

void IPlugAPPHost::ProcessCallback(double* output, const double* inputBuffer, unsigned n) {
  // Read once for the whole buffer. If the request came halfway through and were read again,
  // mAudioDone could be set without a fade-out.
  const bool ending = mAudioEnding.load(std::memory_order_acquire);
  // When the first buffer is also the last, the fade-out wins, since both ApplyFade calls go by
  // ending.
  const bool fade = mFirstCallback.load(std::memory_order_relaxed) == 0 || ending;
  const unsigned nIn = static_cast<unsigned>(mInputBufPtrs.size());
  const unsigned nOut = output ? static_cast<unsigned>(mOutputBufPtrs.size()) : 0u;
  double* input = const_cast<double*>(inputBuffer);
  // Without device input the instrument reads silence from one piece of zeros
  // per channel (sized with the pointer list when the stream opened), refilled
  // for every piece: no device buffer size can make the callback allocate.
  const bool zeroInput = !input && nIn >= 1;

  // Buffers that still arrive between the fade-out and the abort are silent, and the instrument no
  // longer runs.
  if (mAudioDone.load(std::memory_order_relaxed)) {
    std::fill(output, output + static_cast<std::size_t>(n) * nOut, 0.0);
  } else {
    // Input is faded before the instrument hears it and output after it has played, so neither
    // side starts or ends with a jump. The input is scaled in the device's own buffer.
    if (fade && input && nIn) ApplyFade(input, nIn, n, ending);
    for (unsigned j = 0; j < n;) {
      // 512 frames make eight pieces of 64, and 100 would make 64 and 36. In a buffer of 512,
      // channel 1's second piece starts at 512 + 64 = 576.
      const unsigned len = std::min(kHostBlockFrames, n - j);
      if (zeroInput) std::fill(mZeroInput.begin(), mZeroInput.end(), 0.0);
      for (unsigned c = 0; c < nIn; ++c)
        mInputBufPtrs[c] = zeroInput ? mZeroInput.data() + static_cast<std::size_t>(c) * kHostBlockFrames
                                     : input + static_cast<std::size_t>(c) * n + j;
      for (unsigned c = 0; c < nOut; ++c) mOutputBufPtrs[c] = output + static_cast<std::size_t>(c) * n + j;
      mPlug->AppProcess(nIn ? mInputBufPtrs.data() : nullptr, nOut ? mOutputBufPtrs.data() : nullptr,
                        static_cast<int>(len));
      mSamplesElapsed += len;
      j += len;
    }
    if (fade && nOut) ApplyFade(output, nOut, n, ending);
    // Stored after the faded samples are written; the release pairs with the acquire in
    // CloseAudio's wait.
    if (ending) mAudioDone.store(true, std::memory_order_release);
  }
  mFirstCallback.store(1, std::memory_order_relaxed);
}

void IPlugAPPHost::ErrorCallback(EAudioError type, const std::string& text) {
  std::fprintf(stderr, "\nerrorCallback: %s\n\n", text.c_str());
  // The error callback carries no user pointer, so the host is reached through the single
  // instance.
  if (sInstance) sInstance->OnDeviceError(type, text);
}

void IPlugAPPHost::OnDeviceError(EAudioError type, const std::string& text) {
  // Warnings end here: they were printed by ErrorCallback and are not kept for the user.
  if (type == EAudioError::kNoError || type == EAudioError::kWarning || mNoIO) return;
  std::uint8_t idle = 0;
  // An error that meets another one being stored is dropped instead of waiting. A later one
  // replaces text that has not been taken yet.
  if (!mErrorBusy.compare_exchange_strong(idle, 1)) return;
  {
    std::lock_guard<std::mutex> lock(mErrorMutex);
    mErrorText = text;
  }
  mErrorBusy.store(0);
}

bool IPlugAPPHost::TakeDriverStop() {
  // A stream that was started, was not closed by the host and no longer runs has been stopped from
  // outside. Clearing the flag reports each such stop once.
  if (!mStreamStarted || !mDAC || mDAC->IsStreamRunning()) return false;
  mStreamStarted = false;
  return true;
}

bool IPlugAPPHost::ConsumeAudioError(std::string& text) {
  std::lock_guard<std::mutex> lock(mErrorMutex);
  // Text is taken and cleared under one lock, so an error is reported once. With nothing waiting,
  // the caller's string becomes empty and the result is false.
  text = mErrorText;
  mErrorText.clear();
  mErrorBusy.store(0);
  return !text.empty();
}

} // namespace iplug
