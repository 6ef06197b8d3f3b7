/*
 * Runs the loader against small WAV files written through the fixture and checks what reaches the
 * shared params and the loader's path. A load carries a ticket from nextRequest, and its result is
 * dropped once a later ticket has published or a clear has come in between. The version of the
 * noise sample witnesses change: a publish or a clear raises it by one, a refused file leaves it
 * alone. loadFile runs on the test's own thread with an explicit ticket, while loadAsync hands the
 * path to a worker, so those checks call waitIdle before looking at the outcome.
 */
#include "io/NoiseSampleLoader.h"

#include "io/AudioFileReader.h"

#include "AudioFileFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

namespace {

using audiotest::putLe;

std::vector<unsigned char> wavHeader(std::uint32_t frames, std::uint32_t rate = 48000) {
  return audiotest::mono16WavHeader(frames, rate);
}

class NoiseSampleLoads : public audiotest::AudioFileFixture {
protected:
  // A valid WAV of n frames of a constant value.
  std::string validWav(const std::string& name, std::uint32_t n, std::int16_t value) {
    auto b = wavHeader(n);
    // The header already declares n frames, so exactly n two-byte samples must follow. The cast
    // keeps the bit pattern of a negative value.
    for (std::uint32_t i = 0; i < n; ++i) putLe(b, static_cast<std::uint16_t>(value), 2);
    write(name, b);
    return file(name);
  }
};

TEST_F(NoiseSampleLoads, LoadBuildsLevelsAndPublishes) {
  vxnode::TestParams params;
  vxio::NoiseSampleLoader loader(params);
  const std::string a = validWav("a.wav", 1000, 8192);
  const int before = params.noiseSample.version();
  std::string message;
  ASSERT_TRUE(loader.loadFile(a, loader.nextRequest(), message));
  ASSERT_TRUE(params.noiseSample.shared());
  EXPECT_EQ(params.noiseSample.shared()->left.size(), 1000u);
  EXPECT_TRUE(params.noiseSample.shared()->right.empty()); // mono
  EXPECT_EQ(params.noiseSample.shared()->fileRate, 48000.0);
  // 125 is 1000 / 8, so the level at index 2 is three halvings down from the full-length samples,
  // which stay in left.
  EXPECT_EQ(params.noiseSample.shared()->mipLeft[2].size(), 125u);
  EXPECT_EQ(params.noiseSample.version(), before + 1);
  EXPECT_EQ(loader.path(), a);
  loader.clear();
  EXPECT_FALSE(params.noiseSample.shared());
  EXPECT_EQ(loader.path(), "");
  EXPECT_EQ(params.noiseSample.version(), before + 2);
}

TEST_F(NoiseSampleLoads, OnlyTheNewestRequestPublishes) {
  vxnode::TestParams params;
  vxio::NoiseSampleLoader loader(params);
  const std::string older = validWav("older.wav", 300, 1000);
  const std::string newer = validWav("newer.wav", 400, 2000);
  const auto first = loader.nextRequest();
  // Both tickets are drawn before either load starts, so the call order below plays out a late
  // finish without threads.
  const auto second = loader.nextRequest();
  std::string message;
  // The newer request finishes first; the older one, finishing later, is dropped.
  ASSERT_TRUE(loader.loadFile(newer, second, message));
  EXPECT_FALSE(loader.loadFile(older, first, message));
  // A superseded load returns false like a bad file does; the empty message is what tells the two
  // apart.
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(loader.path(), newer);
  // A clear is newer than a load still in flight.
  const auto third = loader.nextRequest();
  loader.clear();
  EXPECT_FALSE(loader.loadFile(older, third, message));
  EXPECT_FALSE(params.noiseSample.shared());

  // Through the worker: the last request wins.
  for (int i = 0; i < 5; ++i) loader.loadAsync(i % 2 ? older : newer);
  // The loop ends on newer (i = 4), so a path of older cannot be left over from the request just
  // before this one.
  loader.loadAsync(older);
  loader.waitIdle();
  EXPECT_EQ(loader.path(), older);
  EXPECT_EQ(loader.inFlight(), 0);
}

TEST_F(NoiseSampleLoads, BadFilesChangeNothingAndSayWhy) {
  vxnode::TestParams params;
  vxio::NoiseSampleLoader loader(params);
  const std::string good = validWav("good.wav", 500, 3000);
  std::string message;
  ASSERT_TRUE(loader.loadFile(good, loader.nextRequest(), message));
  const auto current = params.noiseSample.shared();

  write("empty.wav", {});
  write("text.wav", std::vector<unsigned char>(200, 'a'));
  auto truncated = wavHeader(500);
  // No samples were appended, so the three bytes come off the header itself, not off the sound.
  truncated.resize(truncated.size() - 3);
  write("truncated.wav", truncated);
  // A million frames would need 2,000,000 bytes of sound; only 200 follow.
  auto lying = wavHeader(1'000'000);
  for (int i = 0; i < 100; ++i) putLe(lying, 0, 2);
  write("lying.wav", lying);
  // A sparse file whose audio really is longer than the cap: refused before decoding.
  {
    const auto frames = static_cast<std::uint32_t>(vxio::kMaxAudioFrames + 10);
    write("long.wav", wavHeader(frames));
    std::FILE* f = std::fopen(file("long.wav").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // The file holds just its header here, so the end is where the sound begins. One byte written
    // frames * 2 - 1 further on makes the sound exactly frames * 2 bytes, as declared, and the
    // length is the only ground for refusal. Opening with "r+b" keeps the header; "wb" would empty
    // the file.
    std::fseek(f, static_cast<long>(frames) * 2 - 1, SEEK_END);
    std::fputc(0, f);
    std::fclose(f);
  }
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"empty.wav", vxio::NoiseSampleLoader::kUnreadableMessage},
      {"text.wav", vxio::NoiseSampleLoader::kUnreadableMessage},
      {"truncated.wav", vxio::NoiseSampleLoader::kUnreadableMessage},
      {"missing.wav", vxio::NoiseSampleLoader::kUnreadableMessage},
      {"lying.wav", vxio::NoiseSampleLoader::kLyingSizeMessage},
      {"long.wav", vxio::NoiseSampleLoader::kTooLongMessage},
  };
  for (const auto& c : cases) {
    const int change = params.noiseSample.version();
    // Each case draws a new ticket, so a refusal comes from the file and not from a stale request.
    // missing.wav was never written.
    EXPECT_FALSE(loader.loadFile(file(c.name), loader.nextRequest(), message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(params.noiseSample.shared(), current) << c.name;
    EXPECT_EQ(params.noiseSample.version(), change) << c.name;
  }
  // The asynchronous path hands the reason to the idle hub once.
  loader.loadAsync(file("lying.wav"));
  loader.waitIdle();
  std::string shown;
  ASSERT_TRUE(loader.takeFailure(shown));
  EXPECT_EQ(shown, vxio::NoiseSampleLoader::kLyingSizeMessage);
  EXPECT_FALSE(loader.takeFailure(shown));
  EXPECT_EQ(params.noiseSample.shared(), current);
}

// The worker decodes one request at a time; while it decodes, newer requests
// replace the waiting one, and an old request that fails or throws after the
// user moved on says nothing.
TEST_F(NoiseSampleLoads, OneWorkerDecodesTheNewestAndDropsStaleFailuresSilently) {
  vxnode::TestParams params;
  // The mutex guards the flag, the counters and the list below. All are declared ahead of the
  // loader, so they outlive it, since the decode function refers to them.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int decoding = 0, most = 0;
  std::vector<std::string> decoded;
  const std::string slow = validWav("slow.wav", 100, 10);
  auto decode = [&](const std::string& path, std::vector<float>& l, std::vector<float>& r, double& rate) {
    std::unique_lock<std::mutex> lock(m);
    decoded.push_back(path);
    // The lock is given up only inside the wait, so a second worker would show as most == 2 while
    // slow is held there.
    most = std::max(most, ++decoding);
    if (path == slow) cv.wait(lock, [&] { return release; });
    // Counted down before the throws and returns, so a failing decode leaves the count balanced.
    --decoding;
    if (path.find("throws") != std::string::npos || path == slow) throw std::runtime_error("decoder failed");
    if (path.find("bad") != std::string::npos) return false;
    return vxio::readAudioFile(path.c_str(), l, r, rate);
  };
  vxio::NoiseSampleLoader loader(params, decode);
  std::vector<std::string> files;
  for (const char* name : {"a.wav", "throws.wav", "bad.wav", "b.wav", "c.wav"}) files.push_back(validWav(name, 200, 20));

  loader.loadAsync(slow);
  // Without this wait the requests below could replace slow before the worker picked it up, and
  // decoded would lack it.
  for (;;) { // the worker is inside the slow decode
    std::lock_guard<std::mutex> lock(m);
    if (decoding == 1) break;
    std::this_thread::yield();
  }
  for (const std::string& f : files) loader.loadAsync(f);
  // One request is decoding and one is waiting: the five new ones have collapsed into the last.
  EXPECT_EQ(loader.inFlight(), 2);
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the mutex, so the change cannot slip between the worker's check of the flag and
    // its going to sleep.
    release = true;
  }
  cv.notify_all();
  loader.waitIdle();
  // a, throws, bad and b were replaced while waiting and never reached the decoder.
  EXPECT_EQ(decoded, (std::vector<std::string>{slow, files.back()}));
  EXPECT_EQ(most, 1);
  EXPECT_EQ(loader.path(), files.back());
  std::string message;
  EXPECT_FALSE(loader.takeFailure(message)) << message;

  // The newest request's own failure, thrown or returned, is reported once.
  for (const char* name : {"throws.wav", "bad.wav"}) {
    loader.loadAsync(file(name));
    loader.waitIdle();
    ASSERT_TRUE(loader.takeFailure(message)) << name;
    EXPECT_EQ(message, vxio::NoiseSampleLoader::kUnreadableMessage);
    EXPECT_EQ(loader.path(), files.back());
  }
  // A failure the idle hub has not taken yet goes stale with the next request.
  loader.loadAsync(file("bad.wav"));
  loader.waitIdle();
  loader.clear();
  EXPECT_FALSE(loader.takeFailure(message));
  EXPECT_EQ(loader.inFlight(), 0);
}

} // namespace
