// EXS24 instruments into the sampler: their zones over sample files found by
// name below the instrument's folder (or at their stored path).
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "app/sampler/LoadCounts.h"
#include "engine/core/FpuMode.h"
#include "framework/platform/SortedDir.h"
#include "framework/platform/VXPlatform.h"
#include "io/exs/ExsReader.h"
#include "framework/platform/AsciiText.h"

namespace {

// Turns an EXS24 instrument file into sampler zones. The file is read whole and parsed, an index
// of its folder finds the sample files by name, and each sample a zone refers to is decoded once
// into a block that its zones share. The zones in place stay untouched until at least one sample
// has been decoded; then they are cleared and the new ones added. Zones on the same key and
// velocity rectangle are given one group, the first of them in a second pass. Last, the book's
// names and flags move to the new instrument.
constexpr std::size_t kMaxIndexedNames = 20000;
constexpr std::size_t kMaxIndexDepth = 5;
constexpr int kMaxSequenceGroup = 1 << 20;

// Files below the instrument's folder by lower-cased name; the first met keeps a shared name.
std::map<std::string, std::string> indexFolder(const std::filesystem::path& folder) {
  std::map<std::string, std::string> index;
  std::error_code ec;
  vxfs::SortedRecursiveDirIter it(folder, ec);
  // An error ends the walk and the names gathered so far are still used. The cap counts distinct
  // lower-cased names, not files visited.
  while (!ec && !it.ended() && index.size() < kMaxIndexedNames) {
    const auto& entry = it.current();
    if (it.depth() >= kMaxIndexDepth) it.skip = true;
    std::error_code tec;
    if (entry.is_regular_file(tec)) index.emplace(vxascii::lowered(entry.path().filename().string()), entry.path().string());
    it.increment(ec);
  }
  return index;
}

// Packs four values of 0 to 127 into one map key, a byte each. Keys 60 to 72 at velocities 0 to
// 127 give 0x7F00483C.
std::uint32_t rectangle(int keyLo, int keyHi, int velLo, int velHi) {
  return static_cast<std::uint32_t>(keyLo & 0xFF) | static_cast<std::uint32_t>(keyHi & 0xFF) << 8 |
         static_cast<std::uint32_t>(velLo & 0xFF) << 16 | static_cast<std::uint32_t>(velHi & 0xFF) << 24;
}

} // namespace

int vxapp::SamplerDesk::loadExs(const std::string& path) {
  if (path.empty()) return 0;
  const vxnode::EditorFpuScope fpu;
  // The load mutex comes first, then the layer's write lock. It has to be recursive: a loader
  // thread from startOrchestraThread_ already holds it when reloadByExtension_ calls this method.
  std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
  auto& layer = dsp_.samplerLayer();
  vxnode::PolySamplerLayer::WriteLock write(layer);
  const auto fsPath = vxfile::u8ToPath(path);
  std::vector<std::uint8_t> bytes;
  const iplug::ReadStatus read = iplug::ReadWholeFile(path, vxexs::kMaxFileBytes, bytes);
  if (read != iplug::ReadStatus::kOk || bytes.size() < vxexs::kMinFileBytes) {
    book_.fail(read == iplug::ReadStatus::kFolder || read == iplug::ReadStatus::kSpecial ||
                          read == iplug::ReadStatus::kDenied || read == iplug::ReadStatus::kMissing
                      ? iplug::ReadStatusReason(read)
                      : "not an EXS24 instrument");
    return 0;
  }
  vxexs::ExsInstrument inst;
  std::string why;
  if (!vxexs::parseExs(bytes.data(), bytes.size(), inst, &why)) {
    book_.fail(why);
    return 0;
  }
  const auto index = indexFolder(fsPath.parent_path());
  struct Decoded {
    vxnode::PolySamplerLayer::BlockPtr block;
    double rate = 0.0;
    std::string path;
  };
  std::map<std::uint32_t, Decoded> cache;
  // The indexed folder is tried before the stored path, and the raw name before its Mac Roman
  // reading. An empty result means not found; the sample is then cached without a block and its
  // zones are skipped.
  auto resolve = [&](const vxexs::ExsSample& s) -> std::string {
    if (!s.fileName.empty()) {
      if (auto it = index.find(vxascii::lowered(s.fileName)); it != index.end()) return it->second;
      if (auto it = index.find(vxascii::lowered(vxmac::macRomanToUtf8(s.fileName))); it != index.end()) return it->second;
    }
    if (!s.storedPath.empty()) {
      std::error_code e;
      if (std::filesystem::exists(vxfile::u8ToPath(s.storedPath), e)) return s.storedPath;
      const std::string utf8 = vxmac::macRomanToUtf8(s.storedPath);
      if (!utf8.empty() && std::filesystem::exists(vxfile::u8ToPath(utf8), e)) return utf8;
    }
    return {};
  };
  // The card counts the samples read and then the zones placed.
  LoadCounts counts(layer, orchestra_.batchProgress);
  {
    std::set<std::uint32_t> toRead;
    for (const vxexs::ExsZone& z : inst.zones)
      if (z.sampleIndex < inst.samples.size()) toRead.insert(z.sampleIndex);
    // Three samples used by ten zones make a total of 13. The first loop makes its Piece after the
    // skip test, so once per distinct sample; the second makes it before its skips, so once per
    // zone.
    counts.begin(static_cast<int>(toRead.size() + inst.zones.size()));
  }
  // Every sample is read before the zones in place go: an instrument none of
  // whose samples reads leaves the loaded one as it was.
  bool any = false;
  for (const vxexs::ExsZone& z : inst.zones) {
    if (z.sampleIndex >= inst.samples.size() || cache.count(z.sampleIndex)) continue;
    const LoadCounts::Piece piece{counts};
    Decoded d;
    d.path = resolve(inst.samples[z.sampleIndex]);
    std::vector<float> left, right;
    if (!d.path.empty() && vxio::readAudioFile(d.path.c_str(), left, right, d.rate) && !left.empty())
      d.block = vxnode::PolySamplerLayer::makeBlock(std::move(left), std::move(right), true);
    any = any || (d.block && !d.block->left.empty());
    // A sample that failed to read is cached too, so that further zones on it do not try the file
    // again.
    cache.emplace(z.sampleIndex, std::move(d));
  }
  if (!any) {
    book_.fail("none of the instrument's samples could be read");
    return 0;
  }
  layer.clearZones();
  dropSamplerSource_();

  // For each rectangle, the group number and the zones met so far. Group 0 means the rectangle has
  // not repeated yet.
  std::map<std::uint32_t, std::pair<int, int>> rects;
  int nextGroup = 1;
  int added = 0;
  for (const vxexs::ExsZone& z : inst.zones) {
    const LoadCounts::Piece piece{counts};
    const auto it = cache.find(z.sampleIndex);
    if (it == cache.end()) continue;
    const Decoded& d = it->second;
    if (!d.block || d.block->left.empty()) continue;
    const int velLo = z.velocityRange() ? z.velLo : 0, velHi = z.velocityRange() ? z.velHi : 127;
    auto& rect = rects[rectangle(z.keyLo, z.keyHi, velLo, velHi)];
    // The number is given out when a rectangle comes up the second time. Three zones on one new
    // rectangle get 0, 1 and 1 here; the pass after this loop moves the first to 1.
    if (++rect.second > 1 && rect.first == 0) rect.first = nextGroup++;
    const std::uint32_t frames = static_cast<std::uint32_t>(d.block->frames());
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = d.rate;
    a.root = z.rootKey;
    a.keyLo = z.keyLo;
    a.keyHi = z.keyHi;
    if (z.velocityRange()) {
      a.velLo = static_cast<float>(z.velLo) / 127.0f;
      // The upper limit is stored one step above the file's inclusive value: 100 becomes 101/127.
      // For 126 that would be exactly 1.0, which the later pass reads as 127, so the float just
      // below 1.0 is used.
      a.velHi = z.velHi == 126 ? std::nextafter(1.0f, 0.0f) : static_cast<float>(z.velHi + 1) / 127.0f;
    }
    a.group = rect.first;
    // Semitones and cents are joined: coarse 2 with fine -15 gives 185 cents.
    a.tuneCents = static_cast<float>(z.coarseTune * 100 + z.fineTune);
    a.volumeDb = z.volume;
    a.pan = std::clamp(static_cast<float>(z.pan) / 100.0f, -1.0f, 1.0f);
    // Start and end from the file stay inside the decoded sample.
    if (z.end > z.start && z.start < frames) {
      a.start = static_cast<int>(z.start);
      a.end = static_cast<int>(std::min(z.end, frames));
    }
    if ((z.loopFlags & 1) && z.loopEnd > z.loopStart && z.loopStart < frames) {
      a.loopStart = static_cast<int>(z.loopStart);
      // The file's loop end is inclusive, the zone's is exclusive, hence the added one. It is
      // added in 64 bits so that the largest 32-bit end does not wrap to 0.
      a.loopEnd = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(z.loopEnd) + 1, frames));
      a.loopMode = 1;
    }
    const int zi = layer.addZoneSharing(d.block, a);
    if (zi < 0) continue;
    vxnode::PolySamplerLayer::Zone copy = *layer.zoneAt(zi);
    copy.switchSlot = -1;
    copy.artMask = 255;
    copy.sourcePath = d.path;
    layer.setZone(zi, copy);
    ++added;
  }
  // The first zone of a repeated rectangle joins the group the later ones took.
  for (int i = 0; i < layer.zoneCount(); ++i) {
    // The velocity limits are turned back into the integers the key was built from: a stored
    // 101/127 gives top 101 and hi 100, and the float just below 1.0 gives top 127 and hi 126.
    vxnode::PolySamplerLayer::Zone z = *layer.zoneAt(i);
    const int lo = static_cast<int>(std::lround(z.velLo * 127.0f));
    const int top = static_cast<int>(std::lround(z.velHi * 127.0f));
    const int hi = z.velHi >= 1.0f ? 127 : top <= 0 ? 0 : std::clamp(top - 1, 0, 127);
    const auto r = rects.find(rectangle(z.keyLo, z.keyHi, lo, hi));
    if (r != rects.end() && r->second.first > 0 && z.groupId != r->second.first) {
      z.groupId = std::min(r->second.first, kMaxSequenceGroup);
      layer.setZone(i, z);
    }
  }
  layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  if (added > 0) {
    {
      // This scope must close before forgetOrchestraFor_ is called, because that method locks the
      // same non-recursive mutex.
      std::lock_guard<std::mutex> names(book_.nameMutex);
      book_.sourcePath.clear();
      book_.instrumentPath = path;
      book_.zonesMadeFor = path;
      const std::string stem = vxapp::instrumentStem(path);
      book_.displayName = stem.empty() ? "Sampler Instrument" : stem;
      book_.lastError.clear();
    }
    book_.nameChanged.store(true, std::memory_order_release);
    // An instrument of its own ends the orchestral library's use, so that the
    // library's seats and switches do not load it over this one.
    forgetOrchestraFor_(path);
  } else {
    book_.forgetInstrument("none of the instrument's samples could be read");
  }
  book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
  return added;
}
