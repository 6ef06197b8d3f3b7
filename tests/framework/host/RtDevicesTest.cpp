// The real device objects on whatever this machine has (often no sound card
// and no MIDI sequencer): failures come back as codes, never as exceptions.
#include <gtest/gtest.h>

#include "framework/host/AudioDevice.h"

using namespace iplug;

TEST(RtDevices, AudioFailuresAreCodesAndReachTheErrorCallback) {
  EXPECT_EQ(RtAudioDeviceFactory().Create(1, nullptr), nullptr);  // only driver type 0 exists
  // Declared before the device, so it outlives the callback that holds a reference to it.
  std::vector<EAudioError> reports;
  std::unique_ptr<IAudioDevice> dac =
      RtAudioDeviceFactory().Create(0, [&](EAudioError type, const std::string&) { reports.push_back(type); });
  if (!dac) GTEST_SKIP() << "no audio system in this build";
  const std::vector<AudioDeviceId> ids = dac->GetDeviceIds();
  // An empty list passes too, as on a machine with no sound card.
  for (AudioDeviceId id : ids) EXPECT_NE(id, kNoAudioDevice);
  EXPECT_EQ(dac->GetDeviceInfo(kNoAudioDevice).id, kNoAudioDevice);

  // Counts past the number of listed devices, 103 when there are three, to ask for an id expected
  // to be refused.
  const AudioStreamParameters out{static_cast<AudioDeviceId>(ids.size() + 100), 2, 0};
  unsigned frames = 512;
  const auto callback = [](void*, void*, unsigned, double, unsigned, void*) { return 0; };
  EXPECT_NE(dac->OpenStream(&out, nullptr, 44100, &frames, callback, nullptr, true), EAudioError::kNoError);
  EXPECT_FALSE(dac->IsStreamOpen());
  EXPECT_FALSE(reports.empty());
  // With no stream open, starting must return an error code and closing must simply return.
  EXPECT_NE(dac->StartStream(), EAudioError::kNoError);
  EXPECT_FALSE(dac->IsStreamRunning());
  dac->CloseStream();
}

TEST(RtDevices, MidiPortsAreMadeOrRefusedWithoutThrowing) {
  std::unique_ptr<IMidiInputPort> in;
  std::unique_ptr<IMidiOutputPort> out;
  EXPECT_NO_THROW(in = RtMidiPortFactory().CreateInput("RtMidi Input Client", 100));
  EXPECT_NO_THROW(out = RtMidiPortFactory().CreateOutput("RtMidi Output Client"));
  // A null port is an accepted outcome; one that was made must not be open yet.
  if (in) {
    EXPECT_FALSE(in->IsPortOpen());
  }
  if (out) {
    EXPECT_FALSE(out->IsPortOpen());
  }
}
