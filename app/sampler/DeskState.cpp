// The sampler's part of the state chunk: the single loaded sample with the
// slice zones that play from it, the instrument file with the user's edits
// of its zones, and the kit files. What the chunk carries as audio is put
// back at once; what it names as files is decoded on loader threads, which
// give way to a newer restore and leave the zones alone when a file fails.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"
#include "prefs/VXPrefs.h"
#include "presets/PresetPaths.h"
#include "state/StateChunk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "framework/platform/AsciiText.h"
#include "io/sf2/Sf2Reader.h"

namespace {

using Layer = vxnode::PolySamplerLayer;

constexpr int kSampRoot = 294;
constexpr std::uint8_t kAllArticulations = 255;
constexpr int kMaxRrGroup = 1 << 20;
constexpr auto kReloadWaitLimit = std::chrono::seconds(10);
constexpr auto kReloadPoll = std::chrono::milliseconds(5);

// Where an instrument of the sampler library may lie on this machine.
std::vector<std::string> libraryRoots() {
  return {vxprefs::samplerDir(), vxprefs::joinRoot(vxfactory::kLibraryFolder)};
}

bool sameSamples(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
           return std::memcmp(&x, &y, sizeof x) == 0;
         });
}

// A zone that plays a range of the sampler source, or all of it.
bool playsSource(const Layer::Zone& z, const std::string& sourcePath) {
  return z.block && !z.block->left.empty() && (z.sourcePath.empty() || z.sourcePath == sourcePath);
}

vxstate::SliceZone sliceRecordOf(const Layer::Zone& z) {
  vxstate::SliceZone s;
  s.root = z.rootKey;
  s.low = z.keyLo;
  s.high = z.keyHi;
  s.velLow = z.velLo;
  s.velHigh = z.velHi;
  s.rrGroup = z.groupId;
  s.gainDb = 20.0f * std::log10(std::max(z.gain, 0.00001f));
  s.pan = z.pan;
  s.tune = z.tuneCents;
  s.muted = z.muted;
  s.start = z.startFrame;
  s.end = z.endFrame;
  return s;
}

// The velocity range an edit gives a zone, on MIDI steps.
std::pair<float, float> editVelocity(float velLow, float velHigh) {
  const float top = velHigh >= 1.0f ? 1.0f
                                    : static_cast<float>(std::clamp(static_cast<int>(std::lround(velHigh * 127.0f)) - 1, 0, 127)) / 127.0f;
  const float lo = std::clamp(velLow, 0.0f, 1.0f);
  const float hi = std::min(top, 1.0f);
  const long t = std::lround(std::max(lo, hi) * 127.0f);
  float upper = static_cast<float>(t + 1) / 127.0f;
  if (t < 127 && upper >= 1.0f) upper = std::nextafter(1.0f, 0.0f);
  const float b = static_cast<float>(std::lround(std::min(hi, lo) * 127.0f)) / 127.0f;
  const float cap = std::min(upper, 1.0f);
  return {b, b >= cap ? std::min(b + 1.0f / 127.0f, 1.0f) : cap};
}

void applyEdit(Layer::Zone& z, const vxstate::SampleEdit& e) {
  const int lo = std::clamp(e.low, 0, 127), hi = std::clamp(e.high, 0, 127);
  z.keyLo = std::min(lo, hi);
  z.keyHi = std::max(lo, hi);
  z.rootKey = std::clamp(e.root, 0, 127);
  z.pan = std::isfinite(e.pan) ? std::clamp(e.pan, -1.0f, 1.0f) : 0.0f;
  z.tuneCents = std::isfinite(e.tune) ? std::clamp(e.tune, -4800.0f, 4800.0f) : 0.0f;
  z.gain = std::isfinite(e.gain) ? std::clamp(e.gain, 0.0f, 8.0f) : 1.0f;
  z.muted = e.muted != 0 ? 1 : 0;
  if (e.hasVelocity == 1) {
    const auto [vlo, vhi] = editVelocity(std::isfinite(e.velLow) ? e.velLow : 0.0f, std::isfinite(e.velHigh) ? e.velHigh : 1.0f);
    z.velLo = vlo;
    z.velHi = vhi;
    z.groupId = std::clamp(e.rrGroup, 0, kMaxRrGroup);
  }
}

// Sets the fields a kit zone carries on a freshly added zone.
void setKitFields(Layer& layer, int index, const vxstate::KitZone& k) {
  const Layer::Zone* z = layer.zoneAt(index);
  if (!z) return;
  Layer::Zone copy = *z;
  copy.switchSlot = -1;
  copy.artMask = kAllArticulations;
  copy.sourcePath = k.path;
  copy.pan = std::isfinite(k.pan) ? std::clamp(k.pan, -1.0f, 1.0f) : 0.0f;
  copy.tuneCents = std::isfinite(k.tune) ? std::clamp(k.tune, -4800.0f, 4800.0f) : 0.0f;
  copy.gain = std::isfinite(k.gain) ? std::clamp(k.gain, 0.0f, 8.0f) : 1.0f;
  copy.muted = k.muted != 0 ? 1 : 0;
  copy.kitFile = 1;
  layer.setZone(index, copy);
}

} // namespace

Layer::ZoneArgs vxapp::SamplerDesk::sliceZoneArgs_(double rate, int root, int keyLo, int keyHi, int start, int end) {
  Layer::ZoneArgs a;
  a.rate = rate;
  a.root = root;
  a.keyLo = keyLo;
  a.keyHi = keyHi;
  a.start = start;
  a.end = end;
  // A range plays once; the whole sample follows the layer's loop.
  a.loopMode = start >= 0 ? 0 : -1;
  return a;
}

// ---------------------------------------------------------------------------
// Saving

void vxapp::SamplerDesk::gatherSamplerState_(vxstate::StateRecord& rec) {
  // The chop markers over the sampler source they cut.
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    rec.chopMarkers.clear();
    if (tools_.sliceSrc && !tools_.sliceSrc->left.empty())
      for (const auto& [start, end] : tools_.slices) rec.chopMarkers.push_back({start, end});
  }
  std::string instrumentPath, sourcePath, libraryFolder;
  bool zonesMade = false;
  vxstate::Audio source;
  int sf2Preset = -1;
  {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    instrumentPath = book_.instrumentPath;
    zonesMade = !instrumentPath.empty() && book_.zonesMadeFor == instrumentPath;
    libraryFolder = book_.orchestraPath;
    sourcePath = book_.sourcePath;
    if (!book_.sourceLeft.empty()) {
      source.left = book_.sourceLeft;
      // A right channel equal to the left is saved as one, as a restore keeps it.
      if (book_.sourceRight.size() == book_.sourceLeft.size() && !sameSamples(book_.sourceRight, book_.sourceLeft))
        source.right = book_.sourceRight;
      source.rate = book_.sourceRate;
    }
    if (!book_.presetListPath.empty() && book_.presetListPath == book_.instrumentPath)
      sf2Preset = book_.selectedPreset;
  }
  // A slice source that came from a zone of its own is saved as the source.
  if (source.left.empty()) {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    if (tools_.sliceSrc && !tools_.sliceSrc->left.empty() && instrumentPath.empty()) {
      source.left = tools_.sliceSrc->left;
      if (tools_.sliceSrc->stereo && tools_.sliceSrc->right.size() == source.left.size()) source.right = tools_.sliceSrc->right;
      source.rate = tools_.sliceSrcRate;
    }
  }
  rec.samplerSourcePath = sourcePath;
  rec.samplerSource = std::move(source);
  rec.instrument.reset();
  // An instrument of the sampler library is saved by its token, so that the
  // sound finds it on another machine.
  const std::string savedPath = vxfactory::toPortableWithin(instrumentPath, libraryRoots());
  if (!libraryFolder.empty())
    rec.instrument = vxstate::InstrumentRef{savedPath, libraryFolder, sf2Preset,
                                            static_cast<std::uint8_t>(orchestra_.allLoaded.load() ? 1 : 0),
                                            orchestra_.sectionArticulation.load() >= 0
                                                ? orchestra_.sectionArticulation.load()
                                                : orchestra_.savedArticulation.load()};
  else if (!instrumentPath.empty())
    rec.instrument = vxstate::InstrumentRef{savedPath, "", sf2Preset, 0, -1};

  rec.slices.clear();
  rec.kitZones.clear();
  rec.edits.clear();
  rec.editFlag = 0;
  bool editsPending = false;
  {
    std::lock_guard<std::mutex> lock(restore_.mutex);
    if (restore_.editsPending && !instrumentPath.empty()) {
      editsPending = true;
      rec.edits = restore_.edits;
      rec.editFlag = restore_.editFlag;
    }
  }
  Layer& layer = dsp_.samplerLayer();
  int zonesLeft = 0;
  {
    Layer::WriteLock write(layer);
    zonesLeft = layer.zoneCount();
    for (int i = 0; i < layer.zoneCount(); ++i) {
      const Layer::Zone& z = *layer.zoneAt(i);
      const bool kit = instrumentPath.empty() ? !z.sourcePath.empty() && z.switchSlot < 0 && z.sourcePath != sourcePath
                                              : !z.sourcePath.empty() && z.kitFile == 1;
      if (instrumentPath.empty() && playsSource(z, sourcePath)) {
        rec.slices.push_back(sliceRecordOf(z));
      } else if (kit) {
        rec.kitZones.push_back({z.sourcePath, z.rootKey, z.keyLo, z.keyHi, z.muted, z.velLo, z.velHi, z.groupId, z.gain,
                                z.pan, z.tuneCents});
      } else if (!instrumentPath.empty() && libraryFolder.empty() && !editsPending && !z.sourcePath.empty()) {
        rec.edits.push_back({z.keyLo, z.keyHi, z.rootKey, z.gain, z.pan, z.tuneCents, z.muted, 1, z.velLo, z.velHi,
                             z.groupId, z.zoneId});
      }
    }
  }
  // The edit list of an instrument file that made zones is kept even when
  // empty: an instrument whose zones were all deleted reloads with none. Zones
  // that name no file of their own (a .dspreset's) give no list, and the file
  // is read whole again.
  if (zonesMade && libraryFolder.empty() && !editsPending && (zonesLeft == 0 || !rec.edits.empty())) rec.editFlag = 1;
  rec.articulationMasks = std::array<std::int32_t, 2>{static_cast<std::int32_t>(layer.slotIncludeMask),
                                                      static_cast<std::int32_t>(layer.slotExcludeMask)};
  // A whole sample on its own needs no slice record: the source brings it back.
  if (rec.slices.size() == 1 && rec.slices.front().start < 0 && rec.slices.front().low == 0 &&
      rec.slices.front().high == 127)
    rec.slices.clear();
  // Kit files not loaded (yet) are written back after the zones that play.
  std::lock_guard<std::mutex> lock(restore_.mutex);
  for (const vxstate::KitZone& k : restore_.unresolvedKits) {
    const bool dup = std::any_of(rec.kitZones.begin(), rec.kitZones.end(), [&](const vxstate::KitZone& t) {
      return t.path == k.path && t.root == k.root && t.low == k.low && t.high == k.high;
    });
    if (!dup) rec.kitZones.push_back(k);
  }
}

// ---------------------------------------------------------------------------
// Restoring: what the chunk carries inline

void vxapp::SamplerDesk::applySamplerState_(const vxstate::StateRecord& rec, std::uint32_t generation) {
  Layer& layer = dsp_.samplerLayer();
  {
    std::lock_guard<std::mutex> lock(restore_.mutex);
    restore_.unresolvedKits.clear();
    restore_.editsPending = false;
    restore_.edits.clear();
    restore_.editFlag = 0;
    restore_.pads.clear();
    restore_.padGeneration = generation;
    // Every pad-sound sub-block adds its records; one that cannot be read adds none.
    for (const auto block : vxstate::trailerBlocks(rec.trailer, "VXPZ")) {
      std::vector<vxpadsound::Rec> pads;
      if (vxpadsound::decode(block.data(), block.size(), pads))
        restore_.pads.insert(restore_.pads.end(), std::make_move_iterator(pads.begin()), std::make_move_iterator(pads.end()));
    }
  }

  // Which sections may sound; a chunk without them keeps the masks in force.
  if (rec.articulationMasks) {
    Layer::WriteLock write(layer);
    layer.slotIncludeMask = static_cast<std::uint32_t>((*rec.articulationMasks)[0]);
    layer.slotExcludeMask = static_cast<std::uint32_t>((*rec.articulationMasks)[1]);
  }

  // The single sample: it replaces every zone, or with no audio clears them.
  if (rec.samplerSource) {
    const vxstate::Audio& a = *rec.samplerSource;
    std::vector<float> left = a.left, right;
    if (!a.right.empty() && !sameSamples(a.right, a.left)) right = a.right;
    {
      std::lock_guard<std::mutex> names(book_.nameMutex);
      clearSmpEditHistory_();
      book_.instrumentPath.clear();
      if (left.empty()) {
        book_.dropSourceLocked();
        book_.displayName.clear();
      } else {
        book_.sourceLeft = left;
        book_.sourceRight = right;
        book_.sourceRate = a.rate;
        book_.sourcePath = rec.samplerSourcePath.value_or(std::string{});
        book_.displayName = vxapp::instrumentStem(book_.sourcePath);
      }
    }
    Layer::WriteLock write(layer);
    if (left.empty()) {
      layer.clearZones();
    } else {
      layer.setBuffer(std::move(left), std::move(right), a.rate);
      layer.setZoneRootKey(0, std::clamp(static_cast<int>(host_.param(kSampRoot)->Value()), 0, 127));
    }
    layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
    book_.nameChanged.store(true, std::memory_order_release);
  }

  // Slice zones over the source: the path-less zone that plays the whole
  // sample (else the last path-less one) gives the block they share.
  Layer::BlockPtr sliceBlock;
  double sliceRate = 44100.0;
  {
    Layer::WriteLock write(layer);
    const Layer::Zone* whole = nullptr;
    const Layer::Zone* last = nullptr;
    for (int i = 0; i < layer.zoneCount(); ++i) {
      const Layer::Zone* z = layer.zoneAt(i);
      if (!z->sourcePath.empty() || !z->block || z->block->left.empty()) continue;
      if (!whole && z->startFrame < 0) whole = z;
      last = z;
    }
    const Layer::Zone* src = whole ? whole : last;
    if (src) {
      sliceBlock = src->block;
      sliceRate = src->sampleRate;
    }
    if (src && !rec.slices.empty()) {
      for (int i = layer.zoneCount() - 1; i >= 0; --i)
        if (layer.zoneAt(i)->sourcePath.empty()) layer.removeZone(i);
      for (const vxstate::SliceZone& s : rec.slices) {
        Layer::ZoneArgs args = sliceZoneArgs_(sliceRate, std::clamp(s.root, 0, 127), std::clamp(s.low, 0, 127),
                                              std::clamp(s.high, 0, 127), s.start, s.end);
        if (args.keyLo > args.keyHi) std::swap(args.keyLo, args.keyHi);
        args.velLo = std::isfinite(s.velLow) ? s.velLow : 0.0f;
        args.velHi = std::isfinite(s.velHigh) ? s.velHigh : 1.0f;
        args.group = s.rrGroup;
        args.volumeDb = std::isfinite(s.gainDb) ? std::clamp(s.gainDb, -96.0f, 24.0f) : 0.0f;
        args.pan = std::isfinite(s.pan) ? s.pan : 0.0f;
        args.tuneCents = std::isfinite(s.tune) ? s.tune : 0.0f;
        const int index = layer.addZoneSharing(sliceBlock, args);
        markSliceZone_(index, s.start >= 0 && args.keyLo == args.keyHi, s.muted != 0);
      }
      layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
  }

  // The chop markers cut the same block. Every restore starts without the
  // last sound's markers, also one whose state has no sampler sections.
  {
    std::vector<vxnode::SliceRange> slices;
    if (sliceBlock)
      for (const vxstate::ChopMarker& m : rec.chopMarkers)
        if (m.start < m.end && m.end <= sliceBlock->frames()) slices.emplace_back(m.start, m.end);
    Layer::BlockPtr cut = slices.empty() ? nullptr : sliceBlock;
    setSlices(std::move(cut), sliceRate, std::move(slices));
  }

  vxpadsound::apply(layer, restore_.padsOf(generation));

  // Files: the instrument (with the kit files beside it), or the kit files alone.
  vxstate::InstrumentRef ref = rec.instrument.value_or(vxstate::InstrumentRef{});
  // An instrument of the sampler library saved on another machine names it
  // by a token; here it is looked for in this machine's library folders.
  if (ref.path.rfind(vxfactory::kToken, 0) == 0)
    ref.path = vxfactory::fromPortable(ref.path, libraryRoots());
  resetOrchestraInventory_();
  orchestra_.allLoaded.store(ref.loadAll != 0);
  orchestra_.savedArticulation.store(ref.articulation);
  if (!ref.folder.empty()) {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    book_.orchestraPath = ref.folder;
    book_.instrumentPath = ref.path;
  } else {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    book_.orchestraPath.clear();
  }
  {
    std::lock_guard<std::mutex> lock(restore_.mutex);
    restore_.unresolvedKits = rec.kitZones;
    if (!ref.path.empty() && ref.folder.empty()) {
      restore_.editsPending = true;
      restore_.edits = rec.edits;
      restore_.editFlag = rec.editFlag;
    }
  }
  if (!ref.folder.empty()) {
    std::vector<vxstate::KitZone> kits = rec.kitZones;
    loaders_.start([this, ref, kits = std::move(kits), generation] { reloadInstrument_(ref, kits, generation); });
  } else if (!ref.path.empty()) {
    {
      std::lock_guard<std::mutex> names(book_.nameMutex);
      book_.instrumentPath = ref.path;
      book_.displayName = vxapp::instrumentName(ref.path);
    }
    book_.nameChanged.store(true, std::memory_order_release);
    std::vector<vxstate::KitZone> kits = rec.kitZones;
    loaders_.start([this, ref, kits = std::move(kits), generation] { reloadInstrument_(ref, kits, generation); });
  } else if (!rec.kitZones.empty()) {
    std::vector<vxstate::KitZone> kits = rec.kitZones;
    loaders_.start([this, kits = std::move(kits), generation] { loadKitZones_(kits, generation, false); });
  }
}

void vxapp::SamplerDesk::markSliceZone_(int index, bool ownKeyOnly, bool muted) {
  Layer& layer = dsp_.samplerLayer();
  const Layer::Zone* z = layer.zoneAt(index);
  if (!z) return;
  Layer::Zone copy = *z;
  // A pad's slice sounds only on its own key.
  copy.noExtend = ownKeyOnly ? 1 : 0;
  copy.switchSlot = -1;
  copy.artMask = kAllArticulations;
  copy.isSlice = 1;
  copy.kitFile = 1;
  copy.muted = muted ? 1 : 0;
  layer.setZone(index, copy);
}

// ---------------------------------------------------------------------------
// Restoring: the loaders

void vxapp::SamplerDesk::loadKitZones_(const std::vector<vxstate::KitZone>& kits, std::uint32_t generation, bool besideInstrument) {
  struct Pcm {
    Layer::BlockPtr block;
    double rate = 44100.0;
  };
  std::vector<Pcm> pcm(kits.size());
  // Every file is decoded before the layer is touched.
  for (std::size_t i = 0; i < kits.size(); ++i) {
    if (!loaders_.current(generation) || loaders_.shuttingDown()) return;
    std::vector<float> left, right;
    double rate = 0.0;
    if (!vxio::readAudioFile(kits[i].path.c_str(), left, right, rate) || left.empty()) continue;
    if (right.size() != left.size()) right.clear();
    pcm[i].block = Layer::makeBlock(std::move(left), std::move(right), true);
    pcm[i].rate = rate;
  }
  std::unique_lock<std::recursive_mutex> load(book_.loadMutex, std::defer_lock);
  if (!besideInstrument) load.lock();
  Layer& layer = dsp_.samplerLayer();
  Layer::WriteLock write(layer);
  if (!loaders_.current(generation)) return;
  for (int i = layer.zoneCount() - 1; i >= 0; --i) {
    const Layer::Zone* z = layer.zoneAt(i);
    if (!z->sourcePath.empty() && (besideInstrument ? z->kitFile == 1 : z->switchSlot < 0)) layer.removeZone(i);
  }
  int added = 0;
  for (std::size_t i = 0; i < kits.size(); ++i) {
    if (!pcm[i].block) continue;
    const vxstate::KitZone& k = kits[i];
    const int index = layer.addZoneBlock(pcm[i].block, pcm[i].rate, std::clamp(k.root, 0, 127), std::clamp(k.low, 0, 127),
                                         std::clamp(k.high, 0, 127), std::isfinite(k.velLow) ? k.velLow : 0.0f,
                                         std::isfinite(k.velHigh) ? k.velHigh : 1.0f, k.rrGroup);
    if (index < 0) continue;
    setKitFields(layer, index, k);
    restore_.resolve(k);
    ++added;
  }
  layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  vxpadsound::apply(layer, restore_.padsOf(generation));
  book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
  restore_.zonesReloaded.store(true, std::memory_order_release);
  if (added < static_cast<int>(kits.size()))
    book_.fail(std::to_string(static_cast<int>(kits.size()) - added) + " kit sample(s) could not be read");
}

void vxapp::SamplerDesk::reloadInstrument_(const vxstate::InstrumentRef& ref, const std::vector<vxstate::KitZone>& kits,
                                  std::uint32_t generation) {
  if (!loaders_.current(generation)) return;
  // The oscillator, noise and kit loads of the same restore go first.
  const auto began = std::chrono::steady_clock::now();
  while (loaders_.inFlight().load(std::memory_order_acquire) >= 2) {
    if (loaders_.shuttingDown() || !loaders_.current(generation)) return;
    if (std::chrono::steady_clock::now() - began > kReloadWaitLimit) break;
    std::this_thread::sleep_for(kReloadPoll);
  }
  if (!loaders_.current(generation)) return;
  if (!ref.folder.empty()) {
    {
      std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
      book_.armed = true;
      book_.armedGeneration = generation;
      reloadLibrary_(ref, generation);
      book_.armed = false;
    }
    book_.nameChanged.store(true, std::memory_order_release);
  } else {
    std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
    book_.armed = true;
    book_.armedGeneration = generation;
    const std::string ext = vxascii::lowerExtension(ref.path);
    int made = 0;
    if (ext == ".dspreset")
      made = loadDspreset(ref.path, true);
    else if (sf2::isSoundFontExtension(ext))
      made = loadSf2(ref.path, true, -1, kAllArticulations, std::max(ref.sf2Preset, 0));
    else if (ext == ".exs")
      made = loadExs(ref.path);
    else
      made = loadSfz(ref.path, true, false, false, -1, kAllArticulations);
    book_.armed = false;
    if (!loaders_.current(generation)) return;
    if (made <= 0) {
      // The reference stays for the next save; the reason is the reader's.
      std::lock_guard<std::mutex> names(book_.nameMutex);
      book_.instrumentPath = ref.path;
      if (book_.lastError.empty()) book_.lastError = "Could not read that file - unsupported or corrupt";
      book_.loadFailed.store(true, std::memory_order_release);
    } else {
      Layer& layer = dsp_.samplerLayer();
      Layer::WriteLock write(layer);
      std::lock_guard<std::mutex> lock(restore_.mutex);
      applySampleEdits_(restore_.edits, restore_.editFlag != 0);
      restore_.editsPending = false;
      restore_.edits.clear();
    }
  }
  if (!kits.empty()) loadKitZones_(kits, generation, true);
  Layer& layer = dsp_.samplerLayer();
  Layer::WriteLock write(layer);
  if (loaders_.current(generation)) vxpadsound::apply(layer, restore_.padsOf(generation));
  restore_.zonesReloaded.store(true, std::memory_order_release);
}

void vxapp::SamplerDesk::applySampleEdits_(const std::vector<vxstate::SampleEdit>& edits, bool byIndex) {
  Layer& layer = dsp_.samplerLayer();
  const int n = layer.zoneCount();
  if (byIndex) {
    // Each zone takes the edit naming its index; one index named twice, or
    // out of range, falls back to the in-order rule below.
    int size = n;
    for (const auto& e : edits) size = std::max(size, e.zoneIndex + 1);
    for (int i = 0; i < n; ++i) size = std::max(size, layer.zoneAt(i)->zoneId + 1);
    std::vector<int> map(static_cast<std::size_t>(std::clamp(size, 0, n + static_cast<int>(edits.size()) + 1)), -1);
    bool complete = true;
    for (std::size_t k = 0; k < edits.size() && complete; ++k) {
      const int idx = edits[k].zoneIndex;
      if (idx < 0 || idx >= static_cast<int>(map.size()) || map[static_cast<std::size_t>(idx)] >= 0)
        complete = false;
      else
        map[static_cast<std::size_t>(idx)] = static_cast<int>(k);
    }
    if (complete) {
      for (int i = n - 1; i >= 0; --i) {
        const int id = layer.zoneAt(i)->zoneId;
        const int k = id >= 0 && id < static_cast<int>(map.size()) ? map[static_cast<std::size_t>(id)] : -1;
        if (k < 0) {
          layer.removeZone(i);
          continue;
        }
        Layer::Zone copy = *layer.zoneAt(i);
        applyEdit(copy, edits[static_cast<std::size_t>(k)]);
        layer.setZone(i, copy);
      }
      layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
      book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
      return;
    }
  }
  if (n == 0 || n != static_cast<int>(edits.size())) return;
  for (int i = 0; i < n; ++i) {
    Layer::Zone copy = *layer.zoneAt(i);
    applyEdit(copy, edits[static_cast<std::size_t>(i)]);
    layer.setZone(i, copy);
  }
  layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<std::uint8_t> vxapp::SamplerDesk::padSoundBlock_() {
  const bool byIndex = [this] {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    return !book_.instrumentPath.empty() && book_.orchestraPath.empty();
  }();
  thread_local std::vector<vxnode::PolySamplerLayer::Zone> zones;
  std::vector<vxpadsound::Rec> recs;
  if (dsp_.samplerLayer().snapshotZones(zones)) {
    int order = 0;
    for (const auto& z : zones) {
      if (z.hasPadSound) {
        vxpadsound::Rec r = vxpadsound::recordOf(z, order);
        // A zone of the instrument file is found again by its place in the
        // file: its layers may share one sample and one key range.
        if (byIndex && !z.sourcePath.empty() && z.kitFile == 0 && z.zoneId >= 0) {
          r.refKind = vxpadsound::kById;
          r.ref = z.zoneId;
          r.sourcePath.clear();
        }
        recs.push_back(std::move(r));
      }
      if (z.sourcePath.empty()) ++order;
    }
  }
  zones.clear();
  return vxpadsound::encode(recs);
}
