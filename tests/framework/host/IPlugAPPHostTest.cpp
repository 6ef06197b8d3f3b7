/*
 * Drives the standalone host through the fakes and checks its audio callback, stream opening,
 * device choice, settings file, settings dialog and MIDI. HostTest gives each test its own
 * temporary settings folder, and Start goes through creation, Init and opening the stream. Device
 * lists, configure and the settings file must be in place before Start, because they are used
 * during it. Tests then look at what the fakes recorded, at the host's mState and at the file on
 * disk. The host is a single static instance, so the fixture has to remove it before the fakes it
 * points to are destroyed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "framework/host/IPlugAPPHost.h"
#include "framework/graphics/IGraphics.h"
#include "framework/host/SettingsDialog.h"
#include "support/AllocCounter.h"
#include "HostFakes.h"
#include "support/TempDir.h"
#include "support/UnwritableFolder.h"

namespace iplug {
// The host's own steps that tests drive directly.
struct IPlugAPPHostTestAccess {
  // Passes a null input buffer, so the host itself has to supply the silence.
  static int AudioCallback(void* output, unsigned nFrames, IPlugAPPHost* host) {
    return IPlugAPPHost::AudioCallback(output, nullptr, nFrames, 0.0, 0, host);
  }
  static void ErrorCallback(EAudioError type, const std::string& text) { IPlugAPPHost::ErrorCallback(type, text); }
  static void CloseAudio(IPlugAPPHost& host) { host.CloseAudio(); }
  static void UpdateINI(IPlugAPPHost& host) { host.UpdateINI(); }
};
} // namespace iplug

using namespace iplug;
using namespace hosttest;
using namespace testsupport;
using Access = IPlugAPPHostTestAccess;

namespace {

class HostTest : public ::testing::Test {
protected:
  HostTest() : mXdg("XDG_CONFIG_HOME", mDir.path().c_str()) {}
  // The host is dropped here, in the body, because audio and midi are destroyed right after it and
  // the host was given pointers to both.
  ~HostTest() override {
    StopFakeStream();
    IPlugAPPHost::sInstance.reset();
  }

  // The fake calls back only when asked, so a running stream would make the
  // host wait for the end of its fade-out on deletion; tests that do not look
  // at closing stop it first.
  void StopFakeStream() {
    // Asks the host first: without audio it has no device, and audio.last may be null.
    if (IPlugAPPHost::sInstance && IPlugAPPHost::sInstance->GetAudioDevice()) audio.last->CloseStream();
  }

  std::string SettingsPath() const { return mDir.path() + "/Corvalith/settings.ini"; }
  // Replaces the whole file. Call it before Start, since the host reads its settings in Init.
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(mDir.path() + "/Corvalith");
    std::ofstream(SettingsPath()) << text;
  }
  IniFile ReadSettings() const {
    IniFile ini;
    std::string error;
    // A missing or unreadable file fails the test here instead of passing as an empty one.
    EXPECT_EQ(ini.Load(SettingsPath(), error), IniFile::ELoad::kLoaded) << error;
    return ini;
  }

  // Creates the host and runs the start sequence of the program.
  IPlugAPPHost& Start(bool noIO = false, bool startAudio = true) {
    // Tests with a table of cases call Start repeatedly, and a stream left from the case before
    // would make the host wait for its fade-out.
    StopFakeStream();
    IPlugAPPHost* host = IPlugAPPHost::Create(&MakeFakePlug, HostDevices{&audio, &midi});
    // Has to be set before Init, which otherwise creates the device and the ports.
    host->mNoIO = noIO;
    host->SetMessageFunc([this](const std::string& text, const std::string& caption) {
      messages.push_back(caption + ": " + text);
    });
    // The result is not looked at here, so tests about a failing Init call Create and Init
    // themselves.
    host->Init();
    // Linked before the stream starts, so that OnReset can tell whether a reset overlaps a running
    // stream.
    Plug().device = audio.last;
    if (startAudio) audioStarted = host->TryToChangeAudio();
    return *host;
  }
  // The cast holds because every host in these tests is created with MakeFakePlug.
  FakePlug& Plug() { return *static_cast<FakePlug*>(IPlugAPPHost::sInstance->GetPlug()); }
  FakeAudioDevice& Device() { return *audio.last; }

  // The order matters: mXdg is built from the path of mDir, so mDir has to be declared first.
  TempDir mDir;
  ScopedEnv mXdg;
  FakeAudioFactory audio;
  FakeMidiFactory midi;
  std::vector<std::string> messages;
  bool audioStarted = false;
};

// The ids follow the order: Card is 1, Outputs Only is 2, Mic is 3. Card is the default both ways.
const std::vector<FakeDeviceSpec> kStandardDevices = {
    {"Card", 2, 2, true, true},
    {"Outputs Only", 0, 8, false, false},
    {"Mic", 1, 0, false, false},
};

} // namespace

TEST_F(HostTest, CallbackCutsDeviceBuffersInto64FramePieces) {
  struct Case {
    unsigned frames;
    std::vector<int> pieces;
  };
  const Case cases[] = {
      {100, {64, 36}}, {512, {64, 64, 64, 64, 64, 64, 64, 64}}, {64, {64}}, {30, {30}}, {129, {64, 64, 1}}};
  audio.devices = kStandardDevices;
  IPlugAPPHost& host = Start();
  ASSERT_TRUE(audioStarted);
  // The first callback fades in: the input on its way in, the output on its way out.
  const std::vector<double> first = Device().RunCallback();
  const unsigned n = static_cast<unsigned>(first.size() / 2);
  for (unsigned ch = 0; ch < 2; ++ch)
    for (unsigned j = 0; j < n; ++j) {
      // The gain applies twice to the input and once to the added offset. With n = 512 and j = 256
      // it is 0.5, so channel 0 gives (257 * 0.5 + 0.5) * 0.5 = 64.5.
      const double gain = static_cast<double>(j) / n;
      ASSERT_DOUBLE_EQ(first[ch * n + j], ((1000.0 * ch + j + 1) * gain + FakePlug::kOffset) * gain) << ch << " " << j;
    }
  for (const Case& c : cases) {
    Plug().ClearPieces();
    // The counter already holds the frames of the first callback, so each case compares the
    // difference.
    const unsigned before = host.GetSamplesElapsed();
    const std::vector<double> out = Device().RunCallback(c.frames);
    EXPECT_EQ(Plug().Pieces(), c.pieces) << c.frames;
    EXPECT_EQ(host.GetSamplesElapsed() - before, c.frames);
    // Each piece saw its own part of both channels: output = input + offset.
    for (unsigned ch = 0; ch < 2; ++ch)
      for (unsigned j = 0; j < c.frames; ++j)
        ASSERT_EQ(out[ch * c.frames + j], 1000.0 * ch + j + 1 + FakePlug::kOffset) << c.frames << " " << ch << " " << j;
  }
}

TEST_F(HostTest, MissingInputIsSilenceWithoutAllocating) {
  audio.devices = {{"Out", 0, 2, false, true}};
  Start();
  ASSERT_TRUE(audioStarted);
  EXPECT_EQ(Device().opens.back().inputChannels, 0u);
  // Uses up the fade-in, so the calls below run at full level and can be compared with a constant.
  Device().RunCallback();
  const std::vector<double> in(1024, 0.0);
  std::vector<double> out(1024, 99.0);
  {
    // The callback is called directly because RunCallback allocates its own vectors, which would
    // be counted too. The count is read while the scope is still alive.
    testsupport::AllocationScope scope;
    Access::AudioCallback(out.data(), 512, IPlugAPPHost::sInstance.get());
    EXPECT_EQ(scope.count(), 0u);
  }
  // The host hands the instrument buffers of zeros, not a null pointer.
  EXPECT_FALSE(Plug().sawNullInput);
  for (double v : out) ASSERT_EQ(v, FakePlug::kOffset);  // the instrument saw zeros
  // A larger device buffer than the one opened still gets silence, and the
  // audio thread still allocates nothing.
  out.assign(2 * 700, 99.0);
  {
    testsupport::AllocationScope scope;
    Access::AudioCallback(out.data(), 700, IPlugAPPHost::sInstance.get());
    EXPECT_EQ(scope.count(), 0u);
  }
  for (double v : out) ASSERT_EQ(v, FakePlug::kOffset);
}

TEST_F(HostTest, FadesInOnceAndOutExactlyOnceThenSilence) {
  audio.devices = {{"Out", 0, 2, false, true}};
  audio.configure = [](FakeAudioDevice& d) {
    // CloseAudio waits for the fade-out to be played, so callbacks have to keep coming on another
    // thread.
    d.threaded = true;
    d.acceptedFrames = 128;
  };
  IPlugAPPHost& host = Start();
  ASSERT_TRUE(audioStarted);
  // Waits at most about 20 s, so a stream that never runs fails instead of hanging.
  constexpr int kMaxWaits = 4000;
  bool enough = false;
  for (int i = 0; i < kMaxWaits && !enough; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(Device().recordMutex);
    enough = Device().recorded.size() >= 4;
  }
  ASSERT_TRUE(enough);
  Access::CloseAudio(host);
  EXPECT_FALSE(Device().IsStreamOpen());
  // Closing the stream joined its thread, so the records can be read from here on without the
  // lock.
  const auto& rec = Device().recorded;
  const unsigned n = 128;
  const double k = FakePlug::kOffset;
  // The input is silent, so only the gain on the offset shows: j = 64 of 128 gives 0.25.
  for (unsigned j = 0; j < n; ++j) ASSERT_DOUBLE_EQ(rec[0][j], k * j / n);
  // Full level until the one buffer that fades out.
  std::size_t fadeOut = 1;
  while (fadeOut < rec.size() && std::all_of(rec[fadeOut].begin(), rec[fadeOut].end(), [&](double v) { return v == k; }))
    ++fadeOut;
  // Without this check a stream that never faded out would be read past its last record below.
  ASSERT_LT(fadeOut, rec.size());
  // The fade-out starts one step below full level and ends at exactly 0: the first sample is 0.5 *
  // 127 / 128, the last is 0.
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned j = 0; j < n; ++j) ASSERT_DOUBLE_EQ(rec[fadeOut][c * n + j], k * (n - 1.0 - j) / n);
  // How many callbacks follow the fade-out depends on timing, and there may be none; those that do
  // must be silent.
  for (std::size_t b = fadeOut + 1; b < rec.size(); ++b)
    for (double v : rec[b]) ASSERT_EQ(v, 0.0);
}

TEST_F(HostTest, ClosingGivesUpWhenTheDeviceStopsCallingBack) {
  audio.devices = kStandardDevices;
  IPlugAPPHost& host = Start();
  ASSERT_TRUE(audioStarted);
  const auto t0 = std::chrono::steady_clock::now();
  Access::CloseAudio(host);  // the fake calls back only when asked: no callback ever sees the end
  const auto waited = std::chrono::steady_clock::now() - t0;
  // The lower bound shows that the host did wait for its fade-out before it gave up and closed the
  // stream.
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_FALSE(Device().IsStreamOpen());
}

TEST_F(HostTest, BufferSettingBecomesTheRequestRoundedToBlocks) {
  struct Case {
    const char* file;  // null: no settings file
    unsigned request;
  };
  // 99999999999 does not fit into 32 bits and still has to end at the upper limit. A missing file
  // gives 512, while a stored 0 gives the smallest block.
  const Case cases[] = {{nullptr, 512}, {"[audio]\nbuffer=100\n", 128}, {"[audio]\nbuffer=0\n", 64},
                        {"[audio]\nbuffer=99999999999\n", 8192}};
  for (const Case& c : cases) {
    // Removes the file of the case before, or the case without a file would read old settings.
    std::filesystem::remove_all(mDir.path() + "/Corvalith");
    if (c.file) WriteSettings(c.file);
    audio.devices = kStandardDevices;
    Start();
    ASSERT_TRUE(audioStarted);
    // The first request is the one that comes from the setting; later ones would depend on the
    // device's answer.
    EXPECT_EQ(Device().opens.at(0).frames, c.request) << (c.file ? c.file : "none");
    EXPECT_EQ(Device().opens.at(0).sampleRate, 44100u);
    // The instrument's block size stays 64 whatever size the device buffer has.
    EXPECT_EQ(Plug().GetBlockSize(), 64);
  }
}

TEST_F(HostTest, DeviceBufferNotAMultipleOf64IsReopenedOnce) {
  audio.devices = kStandardDevices;
  // The device answers every request with 100. The first request of 512 thus gives a size that is
  // no multiple of 64, and the second asks for 100 rounded up, which is 128.
  audio.configure = [](FakeAudioDevice& d) { d.acceptedFrames = 100; };
  IPlugAPPHost& host = Start();
  ASSERT_TRUE(audioStarted);
  ASSERT_EQ(Device().opens.size(), 2u);
  EXPECT_EQ(Device().opens[1].frames, 128u);
  // The device kept 100: that is taken as it is and stored.
  EXPECT_EQ(host.mState.mBufferSize, 100u);
  EXPECT_EQ(ReadSettings().GetInt("audio", "buffer", 0), 512);  // the request in the file is not overwritten
  Device().RunCallback();
  Plug().ClearPieces();
  Device().RunCallback();
  EXPECT_EQ(Plug().Pieces(), (std::vector<int>{64, 36}));
}

TEST_F(HostTest, OpeningWithInputFailsThenOutputOnly) {
  audio.devices = kStandardDevices;
  audio.configure = [](FakeAudioDevice& d) {
    d.failWithInput = true;
    d.acceptedFrames = 0;
  };
  WriteSettings("[audio]\nindev=Card\noutdev=Card\nbuffer=256\n");
  Start();
  ASSERT_TRUE(audioStarted);
  // The fake records an attempt before refusing it, so both show up: first with input, then the
  // same size without.
  ASSERT_EQ(Device().opens.size(), 2u);
  EXPECT_EQ(Device().opens[0].inputChannels, 2u);
  EXPECT_EQ(Device().opens[1].inputChannels, 0u);
  EXPECT_EQ(Device().opens[1].frames, 256u);
  Device().RunCallback();
  // Even after the fallback the instrument gets a real input buffer.
  EXPECT_FALSE(Plug().sawNullInput);
}

TEST_F(HostTest, DeviceChoiceAndFallbacks) {
  struct Case {
    const char* name;
    std::vector<FakeDeviceSpec> devices;
    std::string settings;
    bool started;
    AudioDeviceId outDevice;
    // Counts from 0, while out1 in the file counts from 1: out1=3 becomes 2. For out1=9 on a
    // device with two channels the last pair starts at 0.
    unsigned outFirst;
    unsigned inChannels;
    // Compared only when inChannels is not 0, as an output-only request names no input device.
    AudioDeviceId inDevice;
    std::string writtenOut;  // "outdev" in the file afterwards
  };
  const Case cases[] = {
      {"named devices", kStandardDevices, "indev=Card\noutdev=Outputs Only\nout1=3\n", true, 2, 2, 2, 1, "Outputs Only"},
      {"out1 past the device's channels uses the last pair", kStandardDevices, "outdev=Card\nout1=9\n", true, 1, 0,
       2, 1, "Card"},
      {"output-only device is not an input", kStandardDevices, "indev=Outputs Only\noutdev=Card\n", true, 1, 0, 2,
       1, "Card"},
      {"missing input without default gives output only", {{"Out", 0, 2, false, false}, {"Out2", 0, 2, false, true}},
       "indev=Gone\noutdev=Out\n", true, 1, 0, 0, 0, "Out"},
      {"missing output uses the default and saves it", kStandardDevices, "outdev=Gone\n", true, 1, 0, 2, 1, "Card"},
      {"a missing output alone is replaced and saved", kStandardDevices, "indev=Card\noutdev=Gone\n", true, 1, 0, 2,
       1, "Card"},
      {"no output and no default", {{"Mic", 2, 0, true, false}}, "outdev=Gone\n", false, 0, 0, 0, 0, "Gone"},
      {"a default flag on a device without inputs is no default input", {{"Out", 0, 2, true, true}},
       "indev=Gone\noutdev=Out\n", true, 1, 0, 0, 0, "Out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(mDir.path() + "/Corvalith");
    WriteSettings("[audio]\n" + c.settings);
    audio.devices = c.devices;
    // The fixture collects messages for the whole test, so each case starts with an empty list.
    messages.clear();
    Start();
    EXPECT_EQ(audioStarted, c.started);
    if (c.started) {
      ASSERT_FALSE(Device().opens.empty());
      // The last attempt is the one in use, should the host have tried more than once.
      const OpenRequest& r = Device().opens.back();
      EXPECT_EQ(r.output.deviceId, c.outDevice);
      EXPECT_EQ(r.output.firstChannel, c.outFirst);
      EXPECT_EQ(r.inputChannels, c.inChannels);
      if (c.inChannels) {
        EXPECT_EQ(r.inputDevice, c.inDevice);
      }
      EXPECT_TRUE(messages.empty());
    } else {
      // Without a usable output the host does not even try to open a stream, and it tells the user
      // once.
      EXPECT_TRUE(Device().opens.empty());
      EXPECT_EQ(messages, std::vector<std::string>{"Error: Please check the audio settings"});
    }
    // A default that replaced a missing output is saved under its own name. When nothing could
    // replace it, the name in the file stays "Gone".
    EXPECT_EQ(ReadSettings().GetString("audio", "outdev", "", 99), c.writtenOut);
  }
}

TEST_F(HostTest, StartAsksTheDriverAboutEachDeviceOnce) {
  audio.devices = kStandardDevices;
  IPlugAPPHost& host = Start(false, false);
  // Three devices and three queries: both lists and both defaults come from the same answers. A
  // device with channels both ways, such as Card, stands in both lists.
  EXPECT_EQ(Device().infoQueries, 3);
  EXPECT_EQ(host.mAudioInputDevs, (std::vector<AudioDeviceId>{1, 3}));
  EXPECT_EQ(host.mAudioOutputDevs, (std::vector<AudioDeviceId>{1, 2}));
  EXPECT_EQ(host.mDefaultInputDev, std::optional<AudioDeviceId>(1));
  EXPECT_EQ(host.mDefaultOutputDev, std::optional<AudioDeviceId>(1));
}

TEST_F(HostTest, TheDefaultDeviceIsTheFirstFlaggedOneWithChannelsThatWay) {
  // Mic has an input but no default flag, and Dock has the flag but comes after Card, so Card with
  // id 2 wins both ways.
  audio.devices = {{"Mic", 1, 0, false, false},
                   {"Card", 2, 2, true, true},
                   {"Dock", 2, 2, true, true},
                   {"Outputs Only", 0, 8, false, false}};
  IPlugAPPHost& host = Start(false, false);
  EXPECT_EQ(host.mDefaultInputDev, std::optional<AudioDeviceId>(2));
  EXPECT_EQ(host.mDefaultOutputDev, std::optional<AudioDeviceId>(2));
}

TEST_F(HostTest, SettingsDialogListsTheValueInUseAndItsKeysApplyOrPutBack) {
  using D = HostSettingsDialog;
  // 192 is a multiple of 64, so reading keeps it, but it is not one of the sizes the dialog
  // normally lists.
  WriteSettings("[audio]\nbuffer=192\n");
  IPlugAPPHost& host = Start(true);
  D d(host, igraphics::IRECT(0, 0, 600, 400));
  EXPECT_FALSE(d.IsOpen());
  d.Open();
  EXPECT_TRUE(d.IsOpen());
  // A size from the file that the list lacks is offered, in order, while it is in use.
  const std::vector<std::string> withFiles = {"64 frames",  "128 frames",  "192 frames", "256 frames",
                                              "512 frames", "1024 frames", "2048 frames", "4096 frames"};
  EXPECT_EQ(d.Choices(D::kRowBuffer), withFiles);
  EXPECT_EQ(d.Shown(D::kRowBuffer), "192 frames");
  // Index 4 counts within the list of eight that includes 192, where it is "512 frames". Once 512
  // is picked, 192 is no longer in use and drops out.
  d.Choose(D::kRowBuffer, 4);
  EXPECT_EQ(d.Picks().mBufferSize, 512u);
  EXPECT_EQ(d.Choices(D::kRowBuffer).size(), 7u) << "a listed size is not offered twice";
  EXPECT_EQ(host.mState.mBufferSize, 192u) << "a pick is not applied yet";

  const igraphics::IKeyPress escape("", igraphics::kVK_ESCAPE), enter("", igraphics::kVK_RETURN);
  EXPECT_TRUE(d.OnKeyDown(0, 0, escape));
  EXPECT_FALSE(d.IsOpen());
  EXPECT_EQ(host.mState.mBufferSize, 192u);

  d.Open();
  // Escape threw the earlier pick away, so the list again holds 192 and index 4 is 512 once more.
  d.Choose(D::kRowBuffer, 4);
  EXPECT_TRUE(d.OnKeyDown(0, 0, enter));
  EXPECT_FALSE(d.IsOpen());
  EXPECT_EQ(host.mState.mBufferSize, 512u);
  EXPECT_EQ(ReadSettings().GetInt("audio", "buffer", 0), 512);
  EXPECT_FALSE(d.OnKeyDown(0, 0, enter)) << "a closed dialog takes no keys";

  const char* labels[] = {"Input device", "Output device", "Sample rate", "Buffer size", "MIDI input", "MIDI output"};
  for (int row = 0; row < D::kNumRows; ++row) EXPECT_STREQ(D::RowLabel(row), labels[row]);
  // A row outside the range gives an empty string, not null; EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(D::RowLabel(D::kNumRows), "");
  EXPECT_STREQ(D::RowLabel(-1), "");
}

// A pop-up answer the dialog did not ask for, before any list or after one
// was dismissed, picks nothing (the rows all offer more than one choice).
TEST_F(HostTest, SettingsDialogTakesOnlyTheAnswersItAskedFor) {
  using D = HostSettingsDialog;
  audio.devices = kStandardDevices;
  IPlugAPPHost& host = Start(false, false);
  igraphics::IGraphics g(*host.GetPlug(), 800, 600);
  // The graphics object owns attached controls and deletes this one, so the test keeps a plain
  // pointer.
  auto* shown = static_cast<D*>(g.AttachControl(new D(host, g.GetBounds())));
  shown->Open();
  // With a single choice a stray answer could change nothing even if it were taken, and the
  // comparison below would prove nothing.
  ASSERT_GE(shown->Choices(D::kRowInput).size(), 2u);
  ASSERT_GE(shown->Choices(D::kRowOutput).size(), 2u);
  const AppState before = shown->Picks();
  igraphics::IPopupMenu stray;
  stray.AddItem("first");
  stray.AddItem("second");
  stray.SetChosenItemIdx(1);
  shown->OnPopupMenuSelection(&stray, 0);
  EXPECT_TRUE(shown->Picks() == before);
  const igraphics::IRECT row = shown->RowRect(D::kRowBuffer);
  // Now the dialog does ask for a list. The null menu is the dismissal, after which the stray
  // answer must find no open question.
  shown->OnMouseDown(row.MW(), row.MH(), igraphics::IMouseMod(true));
  shown->OnPopupMenuSelection(nullptr, 0);
  shown->OnPopupMenuSelection(&stray, 0);
  EXPECT_TRUE(shown->Picks() == before);
}

TEST_F(HostTest, NoIOCreatesNoDeviceOrPortButKeepsTheSettingsFile) {
  audio.devices = kStandardDevices;
  IPlugAPPHost& host = Start(true);
  // With I/O switched off, TryToChangeAudio counts as success although no device exists.
  EXPECT_TRUE(audioStarted);
  EXPECT_EQ(audio.creates, 0);
  EXPECT_EQ(midi.creates, 0);
  EXPECT_EQ(host.GetAudioDevice(), nullptr);
  EXPECT_EQ(host.GetMidiIn(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
  struct stat st {};
  ASSERT_EQ(stat((mDir.path() + "/Corvalith").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);  // a fresh settings folder is private
  EXPECT_TRUE(Plug().activated);
  // The instrument is set up as usual: it is activated and told of each parameter once.
  EXPECT_EQ(Plug().paramChanges, Plug().NParams());
  EXPECT_EQ(Plug().pieceCount, 0);
  // Without I/O even a driver error leaves nothing behind for ConsumeAudioError.
  Access::ErrorCallback(EAudioError::kDriver, "gone");
  std::string text;
  EXPECT_FALSE(host.ConsumeAudioError(text));
}

TEST_F(HostTest, NoSoundSystemOrMidiStillStartsSilently) {
  audio.available = false;
  midi.available = false;
  IPlugAPPHost& host = Start();
  EXPECT_FALSE(audioStarted);
  EXPECT_EQ(host.GetAudioDevice(), nullptr);
  EXPECT_EQ(host.GetMidiIn(), nullptr);
  EXPECT_TRUE(Plug().activated);
  // A missing sound system stays silent, unlike a device list without a usable output, which shows
  // a message.
  EXPECT_TRUE(messages.empty());
}

TEST_F(HostTest, ResetNeverOverlapsARunningStream) {
  audio.devices = kStandardDevices;
  audio.configure = [](FakeAudioDevice& d) { d.threaded = true; };
  IPlugAPPHost& host = Start();
  ASSERT_TRUE(audioStarted);
  // The stream from Start is still running on its thread here, so the new rate makes the host stop
  // it before it resets the instrument.
  host.mState.mAudioSR = 48000;
  ASSERT_TRUE(host.TryToChangeAudio());  // the settings dialog applying new settings
  // Two resets in all for the two calls of TryToChangeAudio.
  EXPECT_EQ(Plug().resets, 2);
  EXPECT_FALSE(Plug().resetWhileRunning);
  EXPECT_EQ(Plug().GetSampleRate(), 48000.0);
}

TEST_F(HostTest, DriverErrorsAreKeptOnceAndWarningsAreNot) {
  audio.devices = kStandardDevices;
  IPlugAPPHost& host = Start();
  std::string text;
  EXPECT_FALSE(host.ConsumeAudioError(text));
  audio.errorCallback(EAudioError::kWarning, "xrun");
  EXPECT_FALSE(host.ConsumeAudioError(text));
  // There is room for one error: the later one replaces the earlier, and reading it clears it.
  audio.errorCallback(EAudioError::kDeviceDisconnect, "first");
  audio.errorCallback(EAudioError::kDriver, "second");
  EXPECT_TRUE(host.ConsumeAudioError(text));
  EXPECT_EQ(text, "second");
  EXPECT_FALSE(host.ConsumeAudioError(text));
}

TEST_F(HostTest, OnlyAStreamTheDriverStoppedIsReported) {
  audio.devices = kStandardDevices;
  audio.configure = [](FakeAudioDevice& d) { d.threaded = true; };
  IPlugAPPHost& host = Start();
  ASSERT_TRUE(audioStarted);
  EXPECT_FALSE(host.TakeDriverStop());  // running
  Access::CloseAudio(host);
  // The stream has stopped here too, so the host has to tell its own closing from a stop by the
  // driver.
  EXPECT_FALSE(host.TakeDriverStop());  // the host closed it
  ASSERT_TRUE(host.TryToChangeAudio());
  Device().AbortStream();  // as the driver does after a fatal error
  EXPECT_TRUE(host.TakeDriverStop());
  EXPECT_FALSE(host.TakeDriverStop());  // reported once
}

TEST_F(HostTest, SettingsAreCreatedAndChosenNamesSurviveFallbacks) {
  // No device or port has any of these names. The extra section is unknown to the host and must
  // come through a save unchanged.
  WriteSettings("[audio]\nindev=USB\noutdev=USB\n[midi]\nindev=Gone Keys\ninchan=2\n[extra]\nkeep=1\n");
  audio.devices = kStandardDevices;
  IPlugAPPHost& host = Start();
  ASSERT_TRUE(audioStarted);
  EXPECT_EQ(host.mState.mAudioOutDev, "Card");
  EXPECT_EQ(host.mState.mMidiInDev, "off");
  const IniFile ini = ReadSettings();
  // The device in use fell back to the default; the file still names it as
  // found. The MIDI port is off for now, and the user's choice is written.
  EXPECT_EQ(ini.GetString("audio", "outdev", "", 99), "Card");
  Access::UpdateINI(host);
  EXPECT_EQ(ReadSettings().GetString("midi", "indev", "", 99), "Gone Keys");
  EXPECT_EQ(ReadSettings().GetString("extra", "keep", "", 99), "1");
}

// The file as the user left it, across starts of the program: read, kept,
// and written only when a value changes; a file that cannot be read is
// never written over.
TEST_F(HostTest, SettingsFileIsKeptAsTheUserWroteIt) {
  struct stat before {}, after {};
  const auto fileId = [this](struct stat& st) { return stat(SettingsPath().c_str(), &st) == 0; };
  audio.devices = kStandardDevices;

  // First start: the file is made; a second start finds every value in place.
  Start();
  StopFakeStream();
  // Removing the host plays the end of the program, so the next Start reads everything from the
  // file again.
  IPlugAPPHost::sInstance.reset();
  ASSERT_TRUE(fileId(before));
  const std::string first = readAll(SettingsPath());
  Start();
  ASSERT_TRUE(fileId(after));
  // A save that puts a new file in place would change the inode. The text is compared as well,
  // which covers writing into the same file.
  EXPECT_EQ(after.st_ino, before.st_ino) << "nothing changed, so nothing was written";
  EXPECT_EQ(readAll(SettingsPath()), first);
  StopFakeStream();
  IPlugAPPHost::sInstance.reset();

  // A comment and a key of the user's own survive a change made in the program.
  const std::string edited = "# picked by hand\nowner=me\n" + first;
  WriteSettings(edited);
  IPlugAPPHost& host = Start();
  // UpdateINI needs a changed value, since it leaves a file with equal values alone.
  host.mState.mBufferSize = 1024;
  Access::UpdateINI(host);
  const std::string rewritten = readAll(SettingsPath());
  // A match at position 0 means that the user's lines are still the very start of the file.
  EXPECT_EQ(rewritten.rfind("# picked by hand\nowner=me\n", 0), 0u) << rewritten;
  EXPECT_NE(rewritten.find("buffer=1024"), std::string::npos);
}

TEST_F(HostTest, ASettingsFileThatCannotBeReadIsLeftAlone) {
  // A folder where the file should be: defaults, a message, and the folder untouched.
  std::filesystem::create_directories(SettingsPath() + "/inside");
  audio.devices = kStandardDevices;
  // Capturing starts before Init, because that is where the message is printed.
  testing::internal::CaptureStderr();
  IPlugAPPHost* host = IPlugAPPHost::Create(&MakeFakePlug, HostDevices{&audio, &midi});
  EXPECT_FALSE(host->Init());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(SettingsPath()), std::string::npos) << said;
  EXPECT_TRUE(Plug().activated);
  // This is the untouched record, not the result of reading an empty file: a read would have
  // turned the MIDI names from "off" into "no input" and "no output".
  EXPECT_EQ(host->mState, AppState());
  // A later save must not replace the folder either; the folder inside it proves that nothing was
  // removed.
  Access::UpdateINI(*host);
  EXPECT_TRUE(std::filesystem::is_directory(SettingsPath() + "/inside"));
}

TEST_F(HostTest, AnOpenSettingsFolderIsMadePrivate) {
  const std::string folder = mDir.path() + "/Corvalith";
  std::filesystem::create_directories(folder);
  // Open to write, or only to read and enter: both are closed.
  for (const mode_t open : {0777, 0755, 0705}) {
    ::chmod(folder.c_str(), open);
    audio.devices = kStandardDevices;
    Start();
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << open;
  }
}

// The same failure for every user, root included: the settings folder's
// parent is a regular file, so neither the folder nor the file can be made.
TEST_F(HostTest, ASettingsFolderThatCannotBeMadeSaysWhyAndRunsOnDefaults) {
  const std::string file = mDir.path() + "/not-a-folder";
  std::ofstream(file) << "mine";
  ScopedEnv xdg("XDG_CONFIG_HOME", file.c_str());
  audio.devices = kStandardDevices;
  testing::internal::CaptureStderr();
  IPlugAPPHost& host = Start();
  // The save after the failed start must not touch the blocking file either, as the last check
  // shows.
  Access::UpdateINI(host);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Plug().activated);
  EXPECT_NE(said.find(file), std::string::npos) << said;
  EXPECT_EQ(readAll(file), "mine");
}

TEST_F(HostTest, ASettingsFileInAFolderThatTakesNoSaveIsKeptWhole) {
  // Most keys are missing, so the start has something to save and runs into the failure.
  const std::string text = "; mine\n[audio]\nbuffer=256\n";
  WriteSettings(text);
  audio.devices = kStandardDevices;
  std::string said;
  // A pointer, because the host is made inside the block but used after it, when the folder can be
  // written again.
  IPlugAPPHost* started = nullptr;
  {
    const testsupport::UnwritableFolder unwritable(mDir.path() + "/Corvalith");
    testing::internal::CaptureStderr();
    started = &Start();
    said = testing::internal::GetCapturedStderr();
  }
  IPlugAPPHost& host = *started;
  // The file could still be read, so its value is in use although the save failed.
  EXPECT_EQ(host.mState.mBufferSize, 256u);
  EXPECT_EQ(readAll(SettingsPath()), text);
  EXPECT_NE(said.find("Cannot write the settings file"), std::string::npos) << said;
}

TEST_F(HostTest, MidiPortsOpenByNameAndInputIsFilteredAndQueued) {
  WriteSettings("[midi]\nindev=Keys:0\noutdev=Synth:0\ninchan=2\n");
  audio.devices = kStandardDevices;
  IPlugAPPHost& host = Start();
  // Every port is listed once, by its name.
  EXPECT_EQ(host.mMidiInputDevNames, midi.inputs);
  EXPECT_EQ(host.mMidiOutputDevNames, midi.outputs);
  FakeMidiIn& in = *midi.lastIn;
  EXPECT_EQ(in.openIndex, 0);
  EXPECT_EQ(midi.lastOut->openIndex, 0);
  // The order is sysex, timing, active sensing: only timing messages are to be ignored by the
  // port.
  EXPECT_EQ(in.ignored, (std::vector<bool>{false, true, false}));
  in.Receive({0x91, 60, 100});  // channel 2: passes
  in.Receive({0x90, 61, 100});  // channel 1: filtered
  // The fake records the ignore flags but does not apply them, so the clock byte reaches the host.
  // It carries no channel, so the channel filter must let it through.
  in.Receive({0xF8});           // clock: not a channel message
  in.Receive({0xF0, 1, 2, 3, 0xF7});
  in.Receive({});
  // Incoming messages wait in a queue until an audio callback hands them to the instrument. Of the
  // five received, the note on channel 2 and the clock arrive.
  Device().RunCallback();
  ASSERT_EQ(Plug().midi.size(), 2u);
  EXPECT_EQ(Plug().midi[0].NoteNumber(), 60);
  EXPECT_EQ(Plug().midi[1].mStatus, 0xF8);
  IMidiMsg cc;
  cc.MakeControlChangeMsg(7, 1.0);
  IMidiMsg pc(0, 0xC0, 5, 0);
  Plug().SendMidiMsg(cc);
  Plug().SendMidiMsg(pc);
  host.FlushMidiOutput();
  // The controller value 1.0 becomes 127. A program change is sent with two bytes, without the
  // unused third one.
  EXPECT_EQ(midi.lastOut->sent,
            (std::vector<std::vector<unsigned char>>{{0xB0, 7, 127}, {0xC0, 5}}));
}

// The input channel setting: 0 takes every channel, 1..16 only that one.
TEST_F(HostTest, MidiInputChannelSettingFiltersChannels) {
  struct Case {
    const char* inchan;
    std::vector<int> passed;  // statuses of the note-ons that reach the instrument
  };
  // The low four bits of the status hold the channel minus 1, so 0x90 is channel 1 and 0x9F is
  // channel 16.
  const Case cases[] = {{"0", {0x90, 0x91, 0x9F}}, {"16", {0x9F}}, {"2", {0x91}}, {"1", {0x90}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inchan);
    StopFakeStream();
    // Each case is a new run of the program: the old host is gone before its settings file is
    // replaced.
    IPlugAPPHost::sInstance.reset();
    WriteSettings(std::string("[midi]\nindev=Keys:0\ninchan=") + c.inchan + "\n");
    audio.devices = kStandardDevices;
    Start();
    // All three notes are queued before the single callback, which has to deliver those that pass
    // in the same order.
    for (int status : {0x90, 0x91, 0x9F}) midi.lastIn->Receive({static_cast<unsigned char>(status), 60, 100});
    Device().RunCallback();
    std::vector<int> got;
    for (const IMidiMsg& m : Plug().midi) got.push_back(m.mStatus);
    EXPECT_EQ(got, c.passed);
  }
}

TEST_F(HostTest, UnwritableSettingsFolderStillStartsTheInstrumentOnDefaults) {
  const std::string blocker = mDir.path() + "/file";
  std::ofstream(blocker) << "x";
  ScopedEnv xdg("XDG_CONFIG_HOME", blocker.c_str());  // the folder would have to be inside a file
  audio.devices = kStandardDevices;
  // Created by hand, because Start does not show what Init returns.
  IPlugAPPHost* host = IPlugAPPHost::Create(&MakeFakePlug, HostDevices{&audio, &midi});
  EXPECT_FALSE(host->Init());
  EXPECT_TRUE(Plug().activated);
  EXPECT_EQ(Plug().paramChanges, Plug().NParams());
  // The empty path stands for having no settings file. Audio must still start, with the default
  // request of 512 frames.
  EXPECT_TRUE(host->GetSettingsPath().empty());
  EXPECT_TRUE(host->TryToChangeAudio());
  EXPECT_EQ(Device().opens.at(0).frames, 512u);
  Access::UpdateINI(*host);  // nothing to write to, and no crash
}
