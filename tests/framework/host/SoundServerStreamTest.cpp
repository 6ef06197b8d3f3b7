// The real device object on a sound server of the user's kind: a private
// PulseAudio with one null sink, opened duplex as the program opens it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/host/AudioDevice.h"
#include "framework/host/PulseStream.h"
#include "support/TempDir.h"

extern char** environ;

using namespace iplug;
using namespace testsupport;

namespace {

constexpr unsigned kFrames = 512;
constexpr unsigned kRate = 44100;

// A sound server of our own, ended with the test.
class SoundServer {
public:
  explicit SoundServer(const std::string& dir) : mSocket(dir + "/pulse.sock") {
    const std::string runtime = dir + "/runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socketArg = "module-native-protocol-unix socket=" + mSocket + " auth-anonymous=1";
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                     "--log-target=stderr", "--log-level=0",
                                     "-L", "module-null-sink sink_name=test rate=44100", "-L", socketArg};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ScopedEnv rt("XDG_RUNTIME_DIR", runtime.c_str());
    if (posix_spawnp(&mPid, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) mPid = -1;
  }
  ~SoundServer() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
  }
  // The server answers on its socket (bounded by a count of tries, not by a clock).
  bool Ready() const {
    for (int i = 0; i < 500 && mPid > 0; ++i) {
      if (std::filesystem::exists(mSocket) && Ask("PULSE_SERVER=" + Address() + " pactl info").find("Server Name") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string Address() const { return "unix:" + mSocket; }
  // What a pactl command prints.
  static std::string Ask(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  }

private:
  std::string mSocket;
  pid_t mPid = -1;
};

bool HavePulseAudio() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (access((std::string(dir) + "/pulseaudio").c_str(), X_OK) == 0 &&
        access((std::string(dir) + "/pactl").c_str(), X_OK) == 0)
      return true;
  return false;
}

// Voluntary context switches of every thread of this process but the
// calling one (which sleeps while it waits): each is one wake of a thread
// that slept.
long Wakes() {
  long sum = 0;
  const std::string self = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" && status >> value) sum += value;
    }
  }
  return sum;
}

std::atomic<long> gCallbacks{0};

int Silence(void* output, void*, unsigned n, double, unsigned, void*) {
  auto* out = static_cast<double*>(output);
  for (unsigned i = 0; i < 2 * n; ++i) out[i] = 0.0;
  gCallbacks.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// Plays a tone on the left channel only (buffers one channel after the
// other, as the program opens them) and sums the squares of what comes
// back on each input channel once the tone has had time to go round.
struct RoundTrip {
  std::uint64_t frame = 0;
  double sum[2] = {0.0, 0.0};
  long counted = 0;
  static constexpr long kSkipBuffers = 30;
};

int ToneLeft(void* output, void* input, unsigned n, double, unsigned, void* user) {
  auto& trip = *static_cast<RoundTrip*>(user);
  auto* out = static_cast<double*>(output);
  for (unsigned f = 0; f < n; ++f) {
    out[f] = 0.5 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(trip.frame + f) / kRate);
    out[n + f] = 0.0;
  }
  trip.frame += n;
  if (input && gCallbacks.load() >= RoundTrip::kSkipBuffers) {
    const auto* in = static_cast<const double*>(input);
    for (unsigned c = 0; c < 2; ++c)
      for (unsigned f = 0; f < n; ++f) trip.sum[c] += in[c * n + f] * in[c * n + f];
    trip.counted += n;
  }
  gCallbacks.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

bool WaitForCallbacks(long count) {
  for (int i = 0; i < 2000 && gCallbacks.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return gCallbacks.load() >= count;
}

// The sound server's buffer latency of the one playing stream, in ms (-1 without one).
double StreamLatencyMs() {
  const std::string out = SoundServer::Ask("pactl list sink-inputs");
  const auto at = out.find("Buffer Latency:");
  if (at == std::string::npos) return -1.0;
  return std::stod(out.substr(at + 15)) / 1000.0;
}

} // namespace

// The program's device on a private server whose default output is a null
// sink and whose default input is that sink's monitor.
class SoundServerStream : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HavePulseAudio()) GTEST_SKIP() << "no PulseAudio on this machine";
    mServer = std::make_unique<SoundServer>(mDir.path());
    ASSERT_TRUE(mServer->Ready());
    mAddress = std::make_unique<ScopedEnv>("PULSE_SERVER", mServer->Address().c_str());
    mDac = RtAudioDeviceFactory().Create(0, nullptr);
    ASSERT_NE(mDac, nullptr);
    for (AudioDeviceId id : mDac->GetDeviceIds()) {
      const AudioDeviceInfo info = mDac->GetDeviceInfo(id);
      if (info.isDefaultOutput && info.outputChannels >= 2) mOut.deviceId = id;
      if (info.isDefaultInput && info.inputChannels >= 2) mIn.deviceId = id;
    }
    if (mOut.deviceId == kNoAudioDevice || mIn.deviceId == kNoAudioDevice)
      GTEST_SKIP() << "the build's first audio system is not the sound server";
    gCallbacks = 0;
  }
  void TearDown() override {
    if (!mDac) return;
    mDac->AbortStream();
    mDac->CloseStream();
  }

  // A short folder of its own: under a long temporary folder the server's
  // socket path would pass a socket's limit.
  TempDir mDir{"/tmp"};
  std::unique_ptr<SoundServer> mServer;
  std::unique_ptr<ScopedEnv> mAddress;
  std::unique_ptr<IAudioDevice> mDac;
  AudioStreamParameters mOut{kNoAudioDevice, 2, 0}, mIn{kNoAudioDevice, 2, 0};
};

// A duplex stream of 512 frames is serviced a buffer at a time: the
// threads of the process wake a few times per buffer (not for every
// millisecond of the input, nor on each of three threads), and the
// output queues a few buffers ahead, steadily, however long it runs.
TEST_F(SoundServerStream, DuplexIsServicedBufferByBufferWithSteadyLatency) {
  unsigned frames = kFrames;
  ASSERT_EQ(mDac->OpenStream(&mOut, &mIn, kRate, &frames, &Silence, nullptr, false), EAudioError::kNoError);
  ASSERT_EQ(frames, kFrames);
  ASSERT_EQ(mDac->StartStream(), EAudioError::kNoError);

  // Past the start, then two seconds of buffers.
  constexpr long kSettle = 20, kMeasured = 2 * kRate / kFrames;
  ASSERT_TRUE(WaitForCallbacks(kSettle));
  const double latencyStartMs = StreamLatencyMs();
  const long wakes0 = Wakes(), calls0 = gCallbacks.load();
  ASSERT_TRUE(WaitForCallbacks(kSettle + kMeasured));
  const double wakesPerBuffer = static_cast<double>(Wakes() - wakes0) / static_cast<double>(gCallbacks.load() - calls0);
  const double latencyEndMs = StreamLatencyMs();

  // Measured here: 1 to 3 per buffer served on the server's client thread
  // (the output's request, the input and the server's release of the
  // output's memory, together or apart); about 6 when three threads handed
  // each buffer on, about 50 when the input came a frame at a time.
  EXPECT_LT(wakesPerBuffer, 4.5);
  const double bufferMs = 1000.0 * kFrames / kRate;
  for (const double ms : {latencyStartMs, latencyEndMs}) {
    EXPECT_GT(ms, 0.0);
    EXPECT_LE(ms, 4.5 * bufferMs);
  }
}

// The queue is the buffers asked for and never fewer than two (one playing
// while the next is written), so a stream asked for one buffer is still
// served without a gap; the input keeps as much for a late callback.
TEST_F(SoundServerStream, AStreamQueuesTheBuffersAskedForAndTwoAtTheLeast) {
  for (const unsigned asked : {1u, 2u, 4u}) {
    SCOPED_TRACE(asked);
    PulseStreamSpec spec;
    spec.outChannels = 2;
    spec.inChannels = 2;
    spec.sampleRate = kRate;
    spec.frames = kFrames;
    spec.buffers = asked;
    spec.clientName = "test";
    std::string why;
    gCallbacks = 0;
    auto stream = PulseStream::Open(spec, &Silence, nullptr, nullptr, &why);
    ASSERT_NE(stream, nullptr) << why;
    // The server may grant less than asked for a long queue (here 3 of 4),
    // never less than two buffers; the input holds all the output queues.
    const unsigned queued = stream->QueuedFrames();
    EXPECT_GE(queued, 2 * kFrames);
    if (asked > 2) {
      EXPECT_GT(queued, 2 * kFrames);
    }
    EXPECT_GE(stream->InputRoomFrames(), queued);
    ASSERT_TRUE(stream->Start(&why)) << why;
    EXPECT_TRUE(WaitForCallbacks(10));
    stream->Abort();
  }
}

// What the callback writes on the left output comes back on the left input
// only, through the sink's monitor: both directions carry the right
// channels of the buffers the program hands over.
TEST_F(SoundServerStream, OutputComesBackOnTheInputChannelItWasPlayedOn) {
  RoundTrip trip;
  unsigned frames = kFrames;
  ASSERT_EQ(mDac->OpenStream(&mOut, &mIn, kRate, &frames, &ToneLeft, &trip, true), EAudioError::kNoError);
  ASSERT_EQ(mDac->StartStream(), EAudioError::kNoError);
  ASSERT_TRUE(WaitForCallbacks(RoundTrip::kSkipBuffers + 40));
  mDac->AbortStream();
  ASSERT_GT(trip.counted, 0);
  const double left = std::sqrt(trip.sum[0] / static_cast<double>(trip.counted));
  const double right = std::sqrt(trip.sum[1] / static_cast<double>(trip.counted));
  // A sine of 0.5 has an RMS of 0.354; the sink keeps 16 bits.
  EXPECT_NEAR(left, 0.354, 0.03);
  EXPECT_LT(right, 1e-3);
}

// After an abort the callback is not called again, the stream says it is
// stopped, and a start brings the callbacks back.
TEST_F(SoundServerStream, AbortStopsTheCallbacksAndStartResumesThem) {
  unsigned frames = kFrames;
  ASSERT_EQ(mDac->OpenStream(&mOut, &mIn, kRate, &frames, &Silence, nullptr, true), EAudioError::kNoError);
  EXPECT_TRUE(mDac->IsStreamOpen());
  EXPECT_FALSE(mDac->IsStreamRunning());
  ASSERT_EQ(mDac->StartStream(), EAudioError::kNoError);
  ASSERT_TRUE(WaitForCallbacks(10));
  EXPECT_TRUE(mDac->IsStreamRunning());
  EXPECT_EQ(mDac->AbortStream(), EAudioError::kNoError);
  EXPECT_FALSE(mDac->IsStreamRunning());
  const long stopped = gCallbacks.load();
  // Ten buffers' time: a stream still served would have called back.
  std::this_thread::sleep_for(std::chrono::milliseconds(10 * 1000 * kFrames / kRate));
  EXPECT_EQ(gCallbacks.load(), stopped);

  ASSERT_EQ(mDac->StartStream(), EAudioError::kNoError);
  EXPECT_TRUE(WaitForCallbacks(stopped + 10));
  // A second stream while one is open is refused, and the first goes on.
  unsigned again = kFrames;
  EXPECT_NE(mDac->OpenStream(&mOut, &mIn, kRate, &again, &Silence, nullptr, true), EAudioError::kNoError);
  EXPECT_TRUE(mDac->IsStreamRunning());
  mDac->CloseStream();
  EXPECT_FALSE(mDac->IsStreamOpen());
}

// A server that goes away under a running stream ends it with a driver
// error, which the host turns into its device message.
TEST_F(SoundServerStream, ServerGoneEndsTheStreamWithADriverError) {
  std::atomic<int> driverErrors{0};
  mDac = RtAudioDeviceFactory().Create(0, [&](EAudioError type, const std::string&) {
    if (type == EAudioError::kDriver) driverErrors.fetch_add(1);
  });
  ASSERT_NE(mDac, nullptr);
  unsigned frames = kFrames;
  ASSERT_EQ(mDac->OpenStream(&mOut, &mIn, kRate, &frames, &Silence, nullptr, true), EAudioError::kNoError);
  ASSERT_EQ(mDac->StartStream(), EAudioError::kNoError);
  ASSERT_TRUE(WaitForCallbacks(5));
  mServer.reset();
  for (int i = 0; i < 2000 && mDac->IsStreamRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(mDac->IsStreamRunning());
  EXPECT_EQ(driverErrors.load(), 1);
  EXPECT_TRUE(mDac->IsStreamOpen());
  EXPECT_NE(mDac->StartStream(), EAudioError::kNoError);
  mDac.reset();  // its error callback holds this test's counter
}
