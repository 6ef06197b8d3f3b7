// The real device object on a sound server of the user's kind: a private
// PulseAudio with one null sink, opened duplex as the program opens it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/host/AudioDevice.h"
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

// Voluntary context switches of every thread of this process: each is one
// wake of a thread that slept.
long Wakes() {
  long sum = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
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

// A duplex stream of 512 frames is serviced a buffer at a time: the
// threads of the process wake a few times per buffer (not for every
// millisecond of the input), and the output queues a few buffers ahead,
// however long it runs.
TEST(SoundServerStream, DuplexIsServicedBufferByBufferWithBoundedLatency) {
  if (!HavePulseAudio()) GTEST_SKIP() << "no PulseAudio on this machine";
  TempDir dir;
  SoundServer server(dir.path());
  ASSERT_TRUE(server.Ready());
  ScopedEnv address("PULSE_SERVER", server.Address().c_str());

  std::unique_ptr<IAudioDevice> dac = RtAudioDeviceFactory().Create(0, nullptr);
  ASSERT_NE(dac, nullptr);
  AudioDeviceId outId = kNoAudioDevice, inId = kNoAudioDevice;
  for (AudioDeviceId id : dac->GetDeviceIds()) {
    const AudioDeviceInfo info = dac->GetDeviceInfo(id);
    if (info.isDefaultOutput && info.outputChannels >= 2) outId = id;
    if (info.isDefaultInput && info.inputChannels >= 2) inId = id;
  }
  if (outId == kNoAudioDevice || inId == kNoAudioDevice) GTEST_SKIP() << "the build's first audio system is not the sound server";

  const AudioStreamParameters out{outId, 2, 0}, in{inId, 2, 0};
  unsigned frames = kFrames;
  gCallbacks = 0;
  ASSERT_EQ(dac->OpenStream(&out, &in, kRate, &frames, &Silence, nullptr, false), EAudioError::kNoError);
  ASSERT_EQ(frames, kFrames);
  ASSERT_EQ(dac->StartStream(), EAudioError::kNoError);

  // Past the start, then two seconds of buffers.
  constexpr long kSettle = 20, kMeasured = 2 * kRate / kFrames;
  ASSERT_TRUE(WaitForCallbacks(kSettle));
  const long wakes0 = Wakes(), calls0 = gCallbacks.load();
  ASSERT_TRUE(WaitForCallbacks(kSettle + kMeasured));
  const double wakesPerBuffer = static_cast<double>(Wakes() - wakes0) / static_cast<double>(gCallbacks.load() - calls0);
  const double latencyMs = StreamLatencyMs();
  dac->AbortStream();
  dac->CloseStream();

  // Measured here: about 6 per buffer serviced whole; about 60 when the input
  // came a frame at a time.
  EXPECT_LT(wakesPerBuffer, 20.0);
  const double bufferMs = 1000.0 * kFrames / kRate;
  EXPECT_GT(latencyMs, 0.0);
  EXPECT_LE(latencyMs, 4.5 * bufferMs);
}
