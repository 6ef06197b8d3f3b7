// Loose audio files into the sampler: one file over the whole keyboard, or a
// set spread by their roots; the names, the single-sample source and the
// pending root note the idle hub applies.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/FolderMap.h"
#include "io/LoaderBook.h"

#include "io/SampleRoot.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace vxapp {

std::string instrumentStem(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string instrumentName(const std::string& path) {
  const std::string folder = vxio::autoSfzFolderName(path);
  return folder.empty() ? instrumentStem(path) : folder;
}

} // namespace vxapp

namespace {

constexpr int kSampRoot = 294;
constexpr int kSamplerOn = 292;
constexpr int kNoSection = -1;
constexpr std::uint8_t kAllArticulations = 255;

// Every zone of a loose-file load sounds whatever section and articulation
// is chosen. A zone that plays the sampler's single sample names no file, as
// after a restore: it is the sample KEY/B and slicing work on. A zone of a
// set names its file, which a save writes as a kit file.
void tagLooseZone(vxnode::PolySamplerLayer& layer, int index, const std::string& path) {
  const vxnode::PolySamplerLayer::Zone* z = layer.zoneAt(index);
  if (!z) return;
  vxnode::PolySamplerLayer::Zone copy = *z;
  copy.switchSlot = kNoSection;
  copy.artMask = kAllArticulations;
  copy.sourcePath = path;
  layer.setZone(index, copy);
}

} // namespace

bool vxapp::SamplerDesk::loadSamplerFromWav(const std::string& path, bool findRoot) {
  if (path.empty()) return false;
  std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
  std::vector<float> left, right;
  double rate = 0.0;
  std::string why;
  if (!vxio::readAudioFile(path.c_str(), left, right, rate, vxio::kMaxAudioFrames, &why)) {
    book_.fail(vxapp::instrumentStem(path) + ": " + why);
    return false;
  }
  {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    book_.sourceLeft = left;
    book_.sourceRight = right;
    book_.sourceRate = rate;
    book_.sourcePath = path;
    book_.instrumentPath.clear();
    book_.displayName = vxapp::instrumentStem(path);
    clearSmpEditHistory_();
  }
  auto& layer = dsp_.samplerLayer();
  // "Samp Root" itself: the layer's copy is rewritten by the audio thread's
  // parameter mirror while this loader runs.
  int root = static_cast<int>(host_.param(kSampRoot)->Value());
  if (findRoot) {
    root = vxio::chooseRootNote(path, left, right, rate);
    book_.postRoot(root, loaders_.generation());
  }
  vxnode::PolySamplerLayer::WriteLock write(layer);
  layer.clearZones();
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = rate;
  a.root = std::clamp(root, 0, 127);
  const int index = layer.addZone(std::move(left), std::move(right), a);
  if (index >= 0) tagLooseZone(layer, index, {});
  layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
  book_.nameChanged.store(true, std::memory_order_release);
  // The sample replaced the library's sound: the library's watcher and
  // switches must not load an instrument of it over the sample.
  forgetOrchestraFor_({});
  return true;
}

int vxapp::SamplerDesk::loadSamplerMultiWav(const std::vector<std::string>& paths) {
  struct Entry {
    std::vector<float> left, right;
    double rate = 0.0;
    int root = 60;
    std::string path;
  };
  std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
  std::vector<Entry> entries;
  std::string why;
  for (const std::string& p : paths) {
    Entry e;
    if (!vxio::readAudioFile(p.c_str(), e.left, e.right, e.rate, vxio::kMaxAudioFrames, &why) || e.left.empty()) {
      why = vxapp::instrumentStem(p) + ": " + (why.empty() ? std::string("no sound data in the file") : why);
      continue;
    }
    e.root = std::clamp(vxio::chooseRootNote(p, e.left, e.right, e.rate), 0, 127);
    e.path = p;
    entries.push_back(std::move(e));
  }
  if (entries.empty()) {
    book_.fail(why.empty() ? std::string("no sound file given") : why);
    return 0;
  }
  auto& layer = dsp_.samplerLayer();
  vxnode::PolySamplerLayer::WriteLock write(layer);
  if (entries.size() == 1) {
    Entry& e = entries.front();
    book_.postRoot(e.root, loaders_.generation());
    layer.clearZones();
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = e.rate;
    a.root = e.root;
    const int index = layer.addZone(std::move(e.left), std::move(e.right), a);
    if (index >= 0) tagLooseZone(layer, index, e.path);
    layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
    book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
    forgetOrchestraFor_({});
    return 1;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.root < y.root; });
  std::vector<int> roots;
  for (const Entry& e : entries) roots.push_back(e.root);
  const std::vector<vxio::KeySpan> spans = vxio::spreadRoots(roots);
  layer.clearZones();
  int made = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = e.rate;
    a.root = e.root;
    a.keyLo = spans[i].lo;
    a.keyHi = spans[i].hi;
    const int index = layer.addZone(std::move(e.left), std::move(e.right), a);
    if (index < 0) continue;
    tagLooseZone(layer, index, e.path);
    ++made;
  }
  layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    book_.displayName = "Multisample (" + std::to_string(made) + ")";
    book_.sourcePath.clear();
    book_.instrumentPath.clear();
    std::vector<float>().swap(book_.sourceLeft);
    std::vector<float>().swap(book_.sourceRight);
    book_.sourceRate = 0.0;
    clearSmpEditHistory_();
  }
  // The slices cut the sample the set replaced; kept, a save would bring
  // that sample back as the sampler source beside the set.
  forgetSlices();
  book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
  book_.nameChanged.store(true, std::memory_order_release);
  if (made > 0) forgetOrchestraFor_({});
  return made;
}

std::string vxapp::SamplerDesk::samplerDisplayName() const {
  std::lock_guard<std::mutex> names(book_.nameMutex);
  return book_.displayName;
}

std::string vxapp::SamplerDesk::samplerInstrumentPath() const {
  std::lock_guard<std::mutex> names(book_.nameMutex);
  return book_.instrumentPath;
}

std::string vxapp::SamplerDesk::samplerSourcePath() const {
  std::lock_guard<std::mutex> names(book_.nameMutex);
  return book_.sourcePath;
}

void vxapp::SamplerDesk::idleSampler_() {
  idleZoneCopies_();
  if (book_.pendingRootFlag.exchange(0, std::memory_order_acq_rel) == 1 &&
      book_.pendingRootGeneration.load(std::memory_order_relaxed) == loaders_.generation())
    host_.setDerivedParam(kSampRoot, std::clamp(book_.pendingRoot.load(std::memory_order_relaxed), 0, 127));
  if (book_.switchOnRequest.exchange(false, std::memory_order_acq_rel) && host_.param(kSamplerOn)->Value() < 0.5)
    host_.setDerivedParam(kSamplerOn, 1.0);
  applyPageLoadOutcome_();
  followSoleZoneRoot_();
  // The history restarts once the page's loads are done, previews aside.
  if (book_.pendingUndoReset &&
      loaders_.inFlight().load(std::memory_order_acquire) <= loaders_.previewsInFlight().load(std::memory_order_acquire)) {
    const char* label = std::exchange(book_.pendingUndoReset, nullptr);
    host_.resetUndoHistory(label);
  }
}

// An instrument or edit that leaves one zone plays it at that zone's root,
// so the Root knob shows it; the list is only tried, and read again at the
// next tick when a writer holds it.
void vxapp::SamplerDesk::followSoleZoneRoot_() {
  vxnode::PolySamplerLayer& layer = dsp_.samplerLayer();
  const std::int32_t generation = layer.zoneSetGeneration.load(std::memory_order_acquire);
  if (generation == soleRootSeen_ || loaders_.inFlight().load(std::memory_order_acquire) > 0) return;
  int zones = 0, root = -1;
  if (!layer.tryReadSoleRoot(zones, root)) return;
  soleRootSeen_ = generation;
  // The layer holds every root to 0..127.
  if (zones == 1 && root >= 0 && root != static_cast<int>(host_.param(kSampRoot)->Value()))
    host_.setDerivedParam(kSampRoot, root);
}
