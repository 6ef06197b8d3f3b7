// EXS24 instruments in both byte orders: zones over sample files found by
// name below the instrument, round-robin groups of repeated rectangles,
// ranges and loops from the file kept inside the sample.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "io/exs/ExsReader.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct ExsWriter {
  bool big = false;
  Bytes out;
  void u32(Bytes& b, std::size_t at, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(big ? v >> (24 - 8 * i) : v >> (8 * i));
  }
  void chunk(int kind, const std::string& name, const Bytes& data) {
    Bytes h(vxexs::kChunkHeader, 0);
    if (big) {
      h[0] = static_cast<unsigned char>(kind);
      h[2] = h[3] = 1;
    } else {
      h[0] = h[1] = 1;
      h[3] = static_cast<unsigned char>(kind);
    }
    u32(h, 4, static_cast<std::uint32_t>(data.size()));
    for (std::size_t i = 0; i < name.size() && i < 64; ++i) h[20 + i] = static_cast<unsigned char>(name[i]);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  struct Zone {
    int flags, root, lo, hi, velLo, velHi;
    std::uint32_t start, end, loopStart, loopEnd;
    int loopFlags, coarse, sample;
  };
  void zone(const Zone& z) {
    Bytes d(96, 0);
    d[0] = static_cast<unsigned char>(z.flags);
    d[1] = static_cast<unsigned char>(z.root);
    d[6] = static_cast<unsigned char>(z.lo);
    d[7] = static_cast<unsigned char>(z.hi);
    d[9] = static_cast<unsigned char>(z.velLo);
    d[10] = static_cast<unsigned char>(z.velHi);
    u32(d, 12, z.start);
    u32(d, 16, z.end);
    u32(d, 20, z.loopStart);
    u32(d, 24, z.loopEnd);
    d[33] = static_cast<unsigned char>(z.loopFlags);
    d[80] = static_cast<unsigned char>(static_cast<std::int8_t>(z.coarse));
    u32(d, 92, static_cast<std::uint32_t>(z.sample));
    chunk(1, "zone", d);
  }
  void sample(const std::string& file, const std::string& storedPath = {}) {
    Bytes d(592, 0);
    for (std::size_t i = 0; i < storedPath.size(); ++i) d[80 + i] = static_cast<unsigned char>(storedPath[i]);
    for (std::size_t i = 0; i < file.size(); ++i) d[336 + i] = static_cast<unsigned char>(file[i]);
    chunk(3, "sample", d);
  }
};

Bytes instrument(bool big, const std::string& storedPath) {
  ExsWriter w;
  w.big = big;
  w.chunk(0, "instrument", Bytes(40, 0));
  // Three zones on one rectangle (round robin), one with its own velocity range, one whose sample is missing.
  w.zone({0, 60, 0, 59, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  w.zone({0, 60, 0, 59, 0, 0, 100, 5000000, 0, 0, 0, 0, 1});
  w.zone({0, 60, 0, 59, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  w.zone({8, 72, 60, 127, 0, 126, 0, 0, 1000, 9000000, 1, -12, 1});
  w.zone({0, 60, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 5});
  w.zone({0, 60, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 2});
  w.sample("Kick.wav");
  w.sample("SNARE.WAV");
  w.sample("gone.wav", storedPath);
  return w.out;
}

TEST(ExsLoad, BothByteOrdersLoadTheSameZones) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/lib/a/b");
  testsupport::writeWav(dir.path() + "/lib/kick.wav", testsupport::sine(100, 48000, 4800, 0.5));
  testsupport::writeWav(dir.path() + "/lib/a/b/snare.wav", testsupport::sine(200, 48000, 2400, 0.5));
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  auto& layer = plug.dsp().samplerLayer();
  std::vector<std::vector<int>> seen[2];
  for (const bool big : {false, true}) {
    const std::string path = dir.path() + "/lib/Drums.exs";
    const Bytes b = instrument(big, dir.path() + "/nowhere/gone.wav");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    ASSERT_EQ(plug.loadExs(path), 4) << plug.sampler().samplerLastError();
    EXPECT_EQ(plug.sampler().samplerDisplayName(), "Drums");
    for (int i = 0; i < layer.zoneCount(); ++i) {
      const auto* z = layer.zoneAt(i);
      seen[big].push_back({z->rootKey, z->keyLo, z->keyHi, z->groupId, z->startFrame, z->endFrame, z->loopStart,
                           z->loopEnd, z->loopMode, static_cast<int>(z->tuneCents), z->block->frames()});
    }
    EXPECT_LT(layer.zoneAt(3)->velHi, 1.0f) << "velocity 127 stays outside a range up to 126";
  }
  EXPECT_EQ(seen[0], seen[1]);
  const std::vector<std::vector<int>> expect = {
      {60, 0, 59, 1, -1, -1, -1, -1, -1, 0, 4800},
      {60, 0, 59, 1, 100, 2400, -1, -1, -1, 0, 2400}, // end cut to the sample
      {60, 0, 59, 1, -1, -1, -1, -1, -1, 0, 4800},
      {72, 60, 127, 0, -1, -1, 1000, 2400, 1, -1200, 2400}, // loop end cut to the sample
  };
  EXPECT_EQ(seen[0], expect);
}

// Where a zone's sample is found, one case per key: a file four folders
// below the instrument is found and one five below is not; of two files of
// one name the sorted walk's first wins; a name stored in Mac Roman finds the
// file under its UTF-8 name; a zone chunk of only 12 bytes plays the whole
// sample unlooped, taking its own position as the sample index. Each sample
// has its own length, so the length a zone plays tells which file it found.
TEST(ExsLoad, SamplesAreFoundByNameBelowTheInstrument) {
  testsupport::TempDir dir;
  const std::string lib = dir.path() + "/lib";
  const struct File {
    std::string path;
    std::size_t frames;
  } files[] = {{"/a/b/c/d/deep4.wav", 1000}, {"/a/b/c/d/e/deep5.wav", 1100}, {"/x/twin.wav", 1200},
               {"/y/twin.wav", 1300},        {"/Caf\xC3\xA9.wav", 1400},     {"/short.wav", 1500}};
  for (const File& f : files) {
    std::filesystem::create_directories(std::filesystem::path(lib + f.path).parent_path());
    testsupport::writeWav(lib + f.path, testsupport::sine(100, 48000, f.frames, 0.5));
  }
  ExsWriter w;
  for (int key = 0; key < 4; ++key) w.zone({0, 60, key, key, 0, 0, 0, 0, 0, 0, 0, 0, key});
  Bytes shortZone(12, 0);
  shortZone[1] = 60;
  shortZone[6] = shortZone[7] = 4;
  w.chunk(1, "zone", shortZone);
  for (const char* name : {"deep4.wav", "deep5.wav", "twin.wav", "Caf\x8E.wav", "short.wav"}) w.sample(name);
  const std::string path = lib + "/Inst.exs";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.out.data()), static_cast<long>(w.out.size()));

  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  ASSERT_EQ(plug.loadExs(path), 4) << plug.sampler().samplerLastError();
  const auto& layer = plug.dsp().samplerLayer();
  std::vector<std::vector<int>> seen; // key, frames played, start, loop mode
  for (int i = 0; i < layer.zoneCount(); ++i) {
    const auto* z = layer.zoneAt(i);
    seen.push_back({z->keyLo, z->block->frames(), z->startFrame, z->loopMode});
  }
  const std::vector<std::vector<int>> expect = {
      {0, 1000, -1, -1}, {2, 1200, -1, -1}, {3, 1400, -1, -1}, {4, 1500, -1, -1}};
  EXPECT_EQ(seen, expect) << "key 1's sample lies five folders down";
}

// The loading card's counts: the samples to read plus the zones in all,
// rising one by one while the loader works; both back to 0 once it ends. A
// watcher reads them as the sample view does, without a lock.
TEST(ExsLoad, TheLoadCountsItsSamplesAndZonesForTheLoadingCard) {
  testsupport::TempDir dir;
  // Long samples, so that the load lasts long enough to be watched.
  testsupport::writeWav(dir.path() + "/kick.wav", testsupport::sine(100, 48000, 1500000, 0.5));
  testsupport::writeWav(dir.path() + "/snare.wav", testsupport::sine(200, 48000, 1500000, 0.5));
  const std::string path = dir.path() + "/Drums.exs";
  const Bytes b = instrument(false, "");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  auto& layer = plug.dsp().samplerLayer();
  std::atomic<bool> loaded{false};
  std::atomic<bool> watching{false};
  std::vector<std::pair<int, int>> seen; // (done, total) as they changed
  std::thread watcher([&] {
    watching.store(true);
    while (!loaded.load()) {
      const std::pair<int, int> now{layer.progressDone.load(), layer.progressTotal.load()};
      if (now.second > 0 && (seen.empty() || seen.back() != now)) seen.push_back(now);
    }
  });
  // On a loaded machine a new thread can start late enough to miss a short
  // load whole; the load starts once the watcher is looking.
  while (!watching.load()) std::this_thread::yield();
  const int added = plug.loadExs(path);
  loaded.store(true);
  watcher.join();
  EXPECT_EQ(added, 4);
  // Samples 0, 1 and 2 are named (2 is missing), sample 5 is not: three to read, six zones.
  ASSERT_FALSE(seen.empty()) << "the counts were never seen";
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].second, 3 + 6);
    EXPECT_LE(seen[i].first, seen[i].second);
    if (i > 0) {
      EXPECT_GE(seen[i].first, seen[i - 1].first) << "done only rises";
    }
  }
  EXPECT_EQ(layer.progressTotal.load(), 0);
  EXPECT_EQ(layer.progressDone.load(), 0);
}

TEST(ExsLoad, BadFilesAndMissingSamplesChangeNothing) {
  testsupport::TempDir dir;
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  auto& layer = plug.dsp().samplerLayer();
  vxnode::PolySamplerLayer::ZoneArgs a;
  layer.addZone(testsupport::sine(100, 48000, 480, 0.5), {}, a);
  const std::string small = dir.path() + "/small.exs", text = dir.path() + "/text.exs", none = dir.path() + "/none.exs";
  std::ofstream(small, std::ios::binary) << std::string(87, '\1');
  std::ofstream(text, std::ios::binary) << std::string(200, 'x');
  // An instrument whose sample is there, one byte past the 64 MiB an
  // instrument may hold (a sparse file): refused before it is read.
  testsupport::TempDir other;
  testsupport::writeWav(other.path() + "/kick.wav", testsupport::sine(100, 48000, 4800, 0.5));
  const std::string huge = other.path() + "/huge.exs";
  {
    const Bytes b = instrument(false, "");
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  }
  std::filesystem::resize_file(huge, vxexs::kMaxFileBytes + 1);
  EXPECT_EQ(plug.loadExs(huge), 0);
  EXPECT_EQ(layer.zoneCount(), 1);
  EXPECT_EQ(plug.sampler().samplerLastError(), "not an EXS24 instrument");
  for (const auto& p : {small, text, dir.path() + "/missing.exs"}) {
    EXPECT_EQ(plug.loadExs(p), 0) << p;
    EXPECT_EQ(layer.zoneCount(), 1) << p;
  }
  const Bytes b = instrument(false, "");
  std::ofstream(none, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  EXPECT_EQ(plug.loadExs(none), 0);
  EXPECT_EQ(layer.zoneCount(), 1) << "an instrument none of whose samples reads keeps the loaded one";
  EXPECT_EQ(plug.sampler().samplerLastError(), "none of the instrument's samples could be read");
}

TEST(ExsReader, DamagedCopiesNeverReadOutsideTheFile) {
  const Bytes whole = instrument(true, "/x");
  for (std::size_t n = 0; n <= whole.size(); n += 7) {
    vxexs::ExsInstrument inst;
    vxexs::parseExs(whole.data(), n, inst);
  }
  for (std::size_t i = 0; i < whole.size(); i += 3) {
    Bytes b = whole;
    b[i] ^= 0xFF;
    vxexs::ExsInstrument inst;
    if (!vxexs::parseExs(b.data(), b.size(), inst)) continue;
    for (const auto& s : inst.samples) EXPECT_LE(s.fileName.size(), 256u);
  }
}

} // namespace
