// The desk itself: its status snapshot, the page's notices and sub-tab, and
// the SAMPLER page's loads and clears on loader threads.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>

#include "framework/platform/AsciiText.h"
#include "io/sf2/Sf2Reader.h"

namespace {

using Layer = vxnode::PolySamplerLayer;

constexpr int kMaxSequenceGroup = 1048576;
constexpr const char* kLoadLabel = "Sampler Load";
constexpr int kSampArticul = 809;
constexpr int kInstrumentsFromParameters = -2;
constexpr int kTabEdit = 0, kTabPerform = 1;
constexpr int kNoSection = -1;
constexpr std::uint8_t kAllArticulations = 255;

} // namespace

namespace vxapp {

SamplerDesk::SamplerDesk(SamplerHost& host, vxnode::DspCoreRuntime& dsp, vxio::LoaderBook& loaders)
    : host_(host), dsp_(dsp), loaders_(loaders), player_(dsp.previewPlayer()), view_(dsp.samplerLayer()) {}

double SamplerDesk::plain_(int paramIdx) const {
  const iplug::IParam* p = host_.param(paramIdx);
  return p ? p->Value() : 0.0;
}

SamplerStatus SamplerDesk::status() const {
  SamplerStatus s;
  {
    std::lock_guard<std::mutex> lock(book_.nameMutex);
    s.displayName = book_.displayName;
    s.instrumentPath = book_.instrumentPath;
    s.sourcePath = book_.sourcePath;
    s.lastError = book_.lastError;
    s.hasSource = !book_.sourceLeft.empty();
    s.undoDepth = tools_.smpUndo.size();
    s.redoDepth = tools_.smpRedo.size();
  }
  s.loading = book_.loading.load(std::memory_order_acquire);
  s.hasZones = book_.hasZones.load(std::memory_order_acquire);
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    s.sliceCount = static_cast<int>(tools_.slices.size());
    s.sliced = tools_.sliceSrc && !tools_.sliceSrc->left.empty() && !tools_.slices.empty();
  }
  s.sliceJobRunning = sliceJobRunning();
  s.mapStatus = mapStatus();
  s.playerKind = smpPbKind();
  s.liveChopActive = tools_.chopSrc != nullptr;
  s.hasClip = hasSmpClip();
  s.orchestraSections = orchestraSectionCount();
  s.generation = samplerGeneration();
  return s;
}

int SamplerDesk::zoneCount() const { return dsp_.samplerLayer().zoneCount(); }
int SamplerDesk::zoneGeneration() const { return dsp_.samplerLayer().zoneGeneration.load(std::memory_order_acquire); }
int SamplerDesk::writersPending() const { return dsp_.samplerLayer().writerPendingCount(); }
bool SamplerDesk::snapshotZones(std::vector<Layer::Zone>& out) const { return dsp_.samplerLayer().snapshotZones(out); }

// ---- page notices and memory ------------------------------------------------------------------------

bool SamplerDesk::takeNameChanged() { return book_.nameChanged.exchange(false, std::memory_order_acq_rel); }
bool SamplerDesk::takeLoadFailed() { return book_.loadFailed.exchange(false, std::memory_order_acq_rel); }
int SamplerDesk::takeFolderLoadResult() { return book_.folderLoadResult.exchange(-1, std::memory_order_acq_rel); }
std::string SamplerDesk::takeMessage() { return book_.takeMessage(); }
void SamplerDesk::raiseLoadFailed() { book_.loadFailed.store(true, std::memory_order_release); }

int SamplerDesk::pageTab() {
  if (book_.pageTab >= 0) return book_.pageTab;
  Layer& layer = dsp_.samplerLayer();
  std::vector<Layer::Zone> zones;
  int whole = layer.zoneCount();
  if (layer.snapshotZones(zones))
    whole = static_cast<int>(std::count_if(zones.begin(), zones.end(), [](const Layer::Zone& z) { return !z.isSlice; }));
  book_.pageTab = whole > 1 ? kTabPerform : kTabEdit;
  return book_.pageTab;
}

void SamplerDesk::setPageTab(int tab, bool announce) {
  tab = tab == kTabPerform ? kTabPerform : kTabEdit;
  if (announce && book_.pageTab != tab) book_.pageTabChanged = true;
  book_.pageTab = tab;
}

bool SamplerDesk::takePageTabChanged() { return std::exchange(book_.pageTabChanged, false); }

void SamplerDesk::forgetSlices() {
  std::lock_guard<std::mutex> lock(tools_.sliceMtx);
  tools_.sliceSrc.reset();
  tools_.slices.clear();
}

void SamplerDesk::forgetEditHistory() {
  std::lock_guard<std::mutex> lock(book_.nameMutex);
  clearSmpEditHistory_();
}

// ---- the page's loads -----------------------------------------------------------------------------------

bool SamplerDesk::loadRunning() const { return loaders_.loadsBesidePreviews(); }

void SamplerDesk::reportPageLoad_(bool loaded, int tab) {
  if (loaded) {
    // What loaded replaced the sample the slices cut; a refused load keeps them.
    forgetSlices();
    book_.loadedPageTab.store(tab, std::memory_order_release);
    book_.nameChanged.store(true, std::memory_order_release);
    book_.switchOnRequest.store(true, std::memory_order_release);
  } else {
    book_.pageLoadRefused.store(true, std::memory_order_release);
    book_.loadFailed.store(true, std::memory_order_release);
  }
}

bool SamplerDesk::startPageLoad_(std::function<void()> body) {
  return loaders_.start([this, body = std::move(body)] {
    try {
      body();
    } catch (...) {
      reportPageLoad_(false, -1);
    }
  });
}

void SamplerDesk::applyPageLoadOutcome_() {
  const int tab = book_.loadedPageTab.exchange(-1, std::memory_order_acq_rel);
  if (tab >= 0) setPageTab(tab);
  // A refused load keeps the history it would have restarted.
  if (book_.pageLoadRefused.exchange(false, std::memory_order_acq_rel) && book_.pendingUndoReset == kLoadLabel)
    book_.pendingUndoReset = nullptr;
}

int SamplerDesk::loadInstrumentByExtension_(const std::string& path) {
  const std::string ext = vxascii::lowerExtension(path);
  if (ext == ".dspreset") return loadDspreset(path, true);
  if (sf2::isSoundFontExtension(ext)) return loadSf2(path, true, kNoSection, kAllArticulations, 0);
  if (ext == ".exs") return loadExs(path);
  return loadSfz(path, true, true, false, kNoSection, kAllArticulations);
}

bool SamplerDesk::dropFile(const std::string& path, bool instrument, bool fromBrowser) {
  // A browser load waits for a running load and changes nothing meanwhile.
  if (fromBrowser && loadRunning()) return false;
  book_.pendingUndoReset = kLoadLabel;
  // The layout follows what loaded; a refused file leaves it as it was.
  const int tab = instrument ? kTabPerform : kTabEdit;
  return startPageLoad_([this, path, instrument, tab] {
    std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
    book_.clearError();
    Layer::WriteLock write(dsp_.samplerLayer());
    const int made = instrument ? loadInstrumentByExtension_(path) : (loadSamplerFromWav(path, true) ? 1 : 0);
    reportPageLoad_(made >= 1, tab);
  });
}

bool SamplerDesk::dropFiles(std::vector<std::string> paths) {
  if (paths.empty()) return false;
  book_.pendingUndoReset = kLoadLabel;
  return startPageLoad_([this, paths = std::move(paths)] {
    std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
    book_.clearError();
    Layer::WriteLock write(dsp_.samplerLayer());
    reportPageLoad_(loadSamplerMultiWav(paths) > 0, kTabPerform);
  });
}

bool SamplerDesk::dropFolder(const std::string& folder) {
  if (folder.empty() || loadRunning()) return false;
  book_.pendingUndoReset = kLoadLabel;
  // The folder as an orchestral library first; a folder without instrument
  // files has its audio files mapped by their names.
  const std::uint32_t ticket = loaders_.generation();
  return startPageLoad_([this, folder, ticket] {
    orchestra_.busy.store(true, std::memory_order_release);
    struct Clear {
      std::atomic<bool>& flag;
      ~Clear() { flag.store(false, std::memory_order_release); }
    } clear{orchestra_.busy};
    std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
    int made = 0;
    // The scan rewrites the library's inventory and names; a refused folder puts them back.
    LibraryKept kept = keepLibrary_();
    scanOrchestraLibrary(folder.c_str(), ticket);
    if (tryGetScannedInstrumentCount() > 0) made = loadAllInstruments(ticket, kInstrumentsFromParameters);
    // The scan emptied the instrument path: a file of the library that loaded names it again.
    if (made > 0 && !samplerInstrumentPath().empty()) {
      orchestra_.sectionArticulation.exchange(static_cast<int>(plain_(kSampArticul)), std::memory_order_acq_rel);
    } else {
      Layer::WriteLock write(dsp_.samplerLayer());
      made = loadFolder(folder, true);
    }
    book_.folderLoadResult.store(made, std::memory_order_release);
    if (made > 0) {
      forgetSlices();
      book_.switchOnRequest.store(true, std::memory_order_release);
    } else {
      restoreLibrary_(std::move(kept));
      book_.pageLoadRefused.store(true, std::memory_order_release);
    }
    book_.nameChanged.store(true, std::memory_order_release);
  });
}

SamplerDesk::LibraryKept SamplerDesk::keepLibrary_() const {
  LibraryKept k;
  {
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    k.instruments = orchestra_.instruments;
    k.seats = orchestra_.sectionTable;
    k.sections = orchestra_.sectionCount.load(std::memory_order_acquire);
  }
  std::lock_guard<std::mutex> names(book_.nameMutex);
  k.orchestraPath = book_.orchestraPath;
  k.instrumentPath = book_.instrumentPath;
  return k;
}

void SamplerDesk::restoreLibrary_(LibraryKept k) {
  {
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    orchestra_.instruments = std::move(k.instruments);
    orchestra_.sectionTable = std::move(k.seats);
    orchestra_.sectionCount.store(k.sections, std::memory_order_release);
  }
  orchestra_.inventoryGeneration.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> names(book_.nameMutex);
  book_.orchestraPath = std::move(k.orchestraPath);
  book_.instrumentPath = std::move(k.instrumentPath);
}

bool SamplerDesk::dropFileAtKey(const std::string& path, int key) {
  if (path.empty()) return false;
  book_.pendingUndoReset = kLoadLabel;
  key = std::clamp(key, 0, 127);
  const std::uint32_t ticket = loaders_.generation();
  return startPageLoad_([this, path, key, ticket] {
    std::vector<float> left, right;
    double rate = 0.0;
    // A file that does not decode adds nothing and says nothing.
    if (!vxio::readAudioFile(path.c_str(), left, right, rate) || left.empty()) return;
    {
      std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
      Layer& layer = dsp_.samplerLayer();
      Layer::WriteLock write(layer);
      if (!loaders_.current(ticket)) return;
      Layer::ZoneArgs a;
      a.rate = rate;
      a.root = a.keyLo = a.keyHi = key;
      const int added = layer.addZone(std::move(left), std::move(right), a);
      if (added >= 0) {
        int top = 0;
        for (int i = 0; i < layer.zoneCount(); ++i)
          if (i != added)
            if (const Layer::Zone* z = layer.zoneAt(i)) top = std::max(top, z->groupId);
        Layer::Zone copy = *layer.zoneAt(added);
        copy.groupId = std::clamp(top + 1, 1, kMaxSequenceGroup);
        copy.noExtend = 1;
        copy.sourcePath = path;
        copy.switchSlot = kNoSection;
        copy.artMask = kAllArticulations;
        copy.kitFile = 1;
        layer.setZone(added, copy);
        book_.hasZones.store(true, std::memory_order_release);
        book_.switchOnRequest.store(true, std::memory_order_release);
      }
    }
    book_.nameChanged.store(true, std::memory_order_release);
  });
}

namespace {
// No zone left and the page's name set to `shown`, under the load mutex and
// the writer lock.
void emptyLayer(SamplerBook& book, vxnode::DspCoreRuntime& dsp, const char* shown) {
  {
    std::lock_guard<std::recursive_mutex> load(book.loadMutex);
    vxnode::PolySamplerLayer::WriteLock write(dsp.samplerLayer());
    dsp.samplerLayer().clearZones();
    book.hasZones.store(false, std::memory_order_release);
  }
  {
    std::lock_guard<std::mutex> lock(book.nameMutex);
    book.displayName = shown;
  }
  book.nameChanged.store(true, std::memory_order_release);
}

// Forgets the slices, the unresolved kit zones, the source, the instrument
// path and the edit history, and the library folder too when asked.
void forgetContent(SamplerDesk& desk, SamplerBook& book, SamplerRestore& restore, bool libraryToo) {
  desk.forgetSlices();
  {
    std::lock_guard<std::mutex> lock(restore.mutex);
    restore.unresolvedKits.clear();
  }
  std::lock_guard<std::mutex> lock(book.nameMutex);
  book.dropSourceLocked();
  book.instrumentPath.clear();
  if (libraryToo) book.orchestraPath.clear();
  desk.clearSmpEditHistory_();
}
} // namespace

bool SamplerDesk::clearSampler() {
  if (loadRunning()) return false;
  book_.pendingUndoReset = "Sampler Clear";
  // The library folder goes with what it loaded: a state saved now names no
  // library to load back, and the name line says the sampler is empty. The
  // seats keep their files, so a click on one still loads it.
  forgetContent(*this, book_, restore_, true);
  return startPageLoad_([this] {
    emptyLayer(book_, dsp_, "(no sample)");
    // No instrument of a library is left to load lazily over the empty
    // sampler; the seats stay as the library named them.
    replaceInstruments_({});
  });
}

void SamplerDesk::clearForInit() {
  forgetContent(*this, book_, restore_, true);
  resetOrchestraInventory_();
  // The blank sound names nothing, as a new instance does.
  emptyLayer(book_, dsp_, "");
  // No articulation stays muted for the next instrument the blank sound loads.
  Layer::WriteLock write(dsp_.samplerLayer());
  dsp_.samplerLayer().slotIncludeMask = 0;
  dsp_.samplerLayer().slotExcludeMask = 0;
}

bool SamplerDesk::clearKeyboard() {
  book_.pendingUndoReset = "Clear Keyboard";
  return startPageLoad_([this] {
    {
      std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
      Layer::WriteLock write(dsp_.samplerLayer());
      dsp_.samplerLayer().clearZones();
      book_.hasZones.store(false, std::memory_order_release);
    }
    book_.nameChanged.store(true, std::memory_order_release);
  });
}

bool SamplerDesk::saveKitAsync(const std::string& path) {
  return startPageLoad_([this, path] {
    if (loaders_.shuttingDown()) return;
    book_.postMessage(saveSamplerSfz(path));
  });
}

std::uint32_t SamplerDesk::instrumentArtMask(int index) const {
  std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
  if (index >= 0 && index < static_cast<int>(orchestra_.instruments.size()))
    return orchestra_.instruments[static_cast<std::size_t>(index)].artMask;
  return 0;
}

} // namespace vxapp
