// Instrument files into the sampler: SFZ text (also the text made for a
// folder of named WAV files), the choice of reader by extension, and the
// loader thread of a page load, which refuses without touching anything
// while another load runs.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/core/FpuMode.h"
#include "framework/plugin/SaveFile.h"
#include "framework/platform/VXPlatform.h"
#include "io/FolderMap.h"
#include "io/KitExport.h"
#include "io/sfz/SfzText.h"
#include "io/sfz/SfzZones.h"
#include "engine/sampler/SampleFilename.h"
#include "framework/platform/AsciiText.h"
#include "io/sf2/Sf2Reader.h"

namespace {

bool isAudioExtension(const std::string& ext) {
  return ext == ".wav" || ext == ".aif" || ext == ".aiff" || ext == ".aifc" || ext == ".flac" || ext == ".mp3";
}

std::string folderOf(const std::string& path) { return vxfile::folderOfFile(path); }

constexpr int kStaccato = 1;
constexpr float kStaccatoBoostDb = 6.0f;

} // namespace

int vxapp::SamplerDesk::loadSfz(const std::string& path, bool replace, bool /*announceSection*/, bool sectionFromName,
                       int section, std::uint8_t articulationMask) {
  std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
  const vxnode::EditorFpuScope fpu;
  if (path.empty()) return 0;
  std::vector<std::string> lines;
  std::string why;
  if (!vxsfz::readSfzLines(path, lines, why)) {
    book_.fail(why);
    return 0;
  }
  const vxsfz::SfzInstrument inst = vxsfz::parseSfzInstrument(lines);
  const bool exportedKit = !lines.empty() && lines.front().starts_with(vxkit::kKitHeadLine);
  lines = {};
  if (inst.regions.empty()) {
    book_.fail("the instrument has no region with a sample");
    return 0;
  }
  const vxnode::SampleNameTags named = vxnode::parseSampleFilename(path);
  vxsfz::ZoneTags tags;
  if (section >= 0) {
    tags.section = section;
    tags.articulations = articulationMask;
  } else if (sectionFromName && named.section >= 0) {
    tags.section = named.section;
    tags.articulations = static_cast<std::uint8_t>(1u << named.articulation);
  }
  tags.instrumentFile = vxio::autoSfzFolderName(path).empty();
  tags.rectangleTurns = !tags.instrumentFile || exportedKit;
  const bool tagged = tags.section >= 0;
  if (tagged) {
    tags.microphone = std::min(named.microphone, vxnode::kMicPositions - 1);
    // Short notes are recorded quieter than the sustains they sit beside.
    if (named.articulation == kStaccato) tags.boostDb = kStaccatoBoostDb;
  }
  auto& layer = dsp_.samplerLayer();
  // The loading card counts the files decoded and the regions prepared,
  // unless a library load counts its own instruments meanwhile.
  const bool counts = !orchestra_.batchProgress.load(std::memory_order_acquire);
  auto clearProgress = [&] {
    if (!counts) return;
    layer.progressTotal.store(0, std::memory_order_relaxed);
    layer.progressDone.store(0, std::memory_order_relaxed);
  };
  const bool wasLoading = book_.loading.exchange(true, std::memory_order_acq_rel);
  std::optional<vxnode::PolySamplerLayer::WriteLock> write;
  bool abandoned = false;
  auto beginWrite = [&]() -> bool {
    if (write) return true;
    if (abandoned) return false;
    write.emplace(layer);
    if (book_.armed && book_.armedGeneration != loaders_.generation()) {
      write.reset();
      abandoned = true;
      return false;
    }
    if (replace) {
      layer.clearZones();
      layer.curves.clear();
      dropSamplerSource_();
    }
    vxsfz::installCurves(layer, inst.curves);
    return true;
  };
  auto finish = [&](int added) {
    if (!abandoned) {
      clearProgress();
      for (const auto& [c, v] : inst.initialCc) layer.setControllerLevel(c, v);
      book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
    }
    write.reset();
    book_.loading.store(wasLoading, std::memory_order_release);
    return added;
  };

  vxsfz::PrepareOptions options;
  options.streaming = layer.diskStream.load(std::memory_order_relaxed) != 0 &&
                      layer.granSourceOsc.load(std::memory_order_relaxed) == 0;
  options.beginWrite = beginWrite;
  // The decoding threads report too: the total they pass is the same each time.
  std::atomic<int> progressTotal{0};
  if (counts)
    options.progress = [&layer, &progressTotal](int done, int total) {
      progressTotal.store(total, std::memory_order_relaxed);
      layer.progressTotal.store(total, std::memory_order_relaxed);
      layer.progressDone.store(done, std::memory_order_relaxed);
    };
  const std::vector<vxsfz::PreparedRegion> prepared =
      vxsfz::prepareSamples(layer, inst, folderOf(path), options, abandoned);
  // The instrument in place goes only for one that will play: with no sample
  // read, a replacing load keeps it (unless the budget step already had to
  // free it to make room).
  const bool playable = std::any_of(prepared.begin(), prepared.end(),
                                    [](const vxsfz::PreparedRegion& r) { return r.block || r.stream; });
  if (!playable && !write && !abandoned) {
    clearProgress();
    book_.loading.store(wasLoading, std::memory_order_release);
    book_.fail("none of the instrument's samples could be read");
    return 0;
  }
  if (abandoned || !beginWrite()) return finish(0);
  // The regions' zones are the last part of the total: the card fills to its end.
  const int regions = static_cast<int>(inst.regions.size());
  std::function<void(int)> regionDone;
  if (counts)
    regionDone = [&layer, &progressTotal, regions](int region) {
      layer.progressDone.store(progressTotal.load(std::memory_order_relaxed) - regions + region, std::memory_order_relaxed);
    };
  const int added = vxsfz::buildZones(layer, inst, prepared, tags, regionDone);
  layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  if (added > 0) {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    book_.instrumentPath = path;
    book_.zonesMadeFor = path;
    book_.displayName = vxapp::instrumentName(path);
    book_.lastError.clear();
    book_.nameChanged.store(true, std::memory_order_release);
  }
  if (added > 0 && replace && !tagged) forgetOrchestraFor_(path);
  if (added <= 0 && replace) book_.forgetInstrument("none of the instrument's samples could be read");
  return finish(added);
}

int vxapp::SamplerDesk::loadFolder(const std::string& folder, bool replace) {
  std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
  const std::vector<vxio::AutoWav> files = vxio::scanAutoWavFolder(folder);
  if (files.empty()) {
    book_.fail("no WAV, AIFF or FLAC file in the folder names a note");
    return 0;
  }
  std::string prefix = folder;
  std::replace(prefix.begin(), prefix.end(), '\\', '/');
  if (prefix.back() != '/') prefix += '/';
  // The text is kept apart from the user's files, under a name of the folder's own.
  const std::string target = vxio::autoSfzPath(folder);
  std::error_code ec;
  std::filesystem::create_directories(vxfile::u8ToPath(folderOf(target)), ec);
  std::string why;
  if (!iplug::SaveFileAtomically(target, vxio::autoSfzText(folder, prefix, files), why)) {
    book_.fail(why);
    return 0;
  }
  return loadSfz(target, replace, false, false, -1, 255);
}

int vxapp::SamplerDesk::loadInstrumentFile(const std::string& path) {
  const std::string ext = vxascii::lowerExtension(path);
  if (isAudioExtension(ext)) return loadSamplerFromWav(path, true) ? 1 : 0;
  if (sf2::isSoundFontExtension(ext)) return loadSf2(path, true, -1, 255, 0);
  if (ext == ".exs") return loadExs(path);
  if (ext == ".dspreset") return loadDspreset(path, true);
  return loadSfz(path, true, true, false, -1, 255);
}

bool vxapp::SamplerDesk::requestSamplerLoad(std::vector<std::string> paths) {
  if (paths.empty()) return false;
  return loaders_.start([this, paths = std::move(paths)] {
    std::unique_lock<std::recursive_mutex> load(book_.loadMutex, std::try_to_lock);
    if (!load.owns_lock()) {
      // Another load runs: refuse before anything of the sampler is touched.
      book_.fail("another load is running");
      return;
    }
    vxnode::PolySamplerLayer::WriteLock write(dsp_.samplerLayer());
    int made = 0;
    std::error_code ec;
    if (paths.size() > 1) made = loadSamplerMultiWav(paths);
    else if (std::filesystem::is_directory(vxfile::u8ToPath(paths.front()), ec)) made = loadFolder(paths.front(), true);
    else made = loadInstrumentFile(paths.front());
    if (made <= 0) {
      std::lock_guard<std::mutex> names(book_.nameMutex);
      if (book_.lastError.empty()) book_.lastError = "Could not read that file - unsupported or corrupt";
      book_.loadFailed.store(true, std::memory_order_release);
    }
  });
}

std::string vxapp::SamplerDesk::samplerLastError() const {
  std::lock_guard<std::mutex> names(book_.nameMutex);
  return book_.lastError;
}
