// Orchestral libraries: the scan into instruments and the section table, the
// two bulk loads (instrument mode, seating mode), the requests that the
// section, articulation, streaming and granular parameters post, the loader
// threads the idle hub starts for them, and the lazy instrument watcher.
#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>

#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"
#include "framework/platform/VXPlatform.h"
#include "framework/platform/AsciiText.h"
#include "io/sf2/Sf2Reader.h"

namespace {

using Book = vxapp::OrchestraBook;
// Keeps an orchestral library's inventory and loads from it. A scan fills two views of the folder:
// a list of instruments, and a table of one file per section and articulation. loadAllInstruments
// works from the list and loadAllSectionsForArticulation from the table. Parameter changes post
// requests into atomics of the book; idleOrchestra_ takes them and starts loader threads, which
// run one at a time under the load mutex and give up when their ticket is no longer current.
// inventoryMutex guards list and table, nameMutex the paths shown.
constexpr int kSampSection = 808, kSampArticul = 809, kSampDiskStream = 1118;
constexpr double kSwitchOn = 0.5;
// Stands for a caller without a ticket: a scan given it never counts as stale, and the bulk loads
// replace it with the generation current at their start.
constexpr std::uint32_t kCurrentTicket = ~0u;
constexpr std::uint8_t kAllArticulations = 255;
// Values for the choice argument of loadAllInstruments, where 0 and up names one instrument of the
// list.
constexpr int kAllInstruments = -1, kFromParameters = -2;

bool isSf2Path(const std::string& path) {
  if (path.size() <= 4) return false;
  return vxascii::lowerExtension(path) == ".sf2";
}

// Sets (or clears) a flag for the scope and clears it when the scope ends,
// however it ends: a flag left set would outlive the run it belongs to.
struct FlagScope {
  std::atomic<bool>& flag;
  FlagScope(std::atomic<bool>& f, bool set = true) : flag(f) { flag.store(set, std::memory_order_release); }
  ~FlagScope() { flag.store(false, std::memory_order_release); }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
};

} // namespace

// ---------------------------------------------------------------------------
// The inventory

int vxapp::SamplerDesk::scanOrchestraLibrary(const char* folder, std::uint32_t ticket) {
  if (!folder || !*folder) return 0;
  // Asked again after each lock is taken, because a newer load may have begun during the wait, and
  // an outdated scan must not write over its results.
  auto stale = [&] { return ticket != kCurrentTicket && !loaders_.current(ticket); };
  const std::filesystem::path root = vxfile::u8ToPath(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return 0;
  {
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    if (stale()) return 0;
    for (auto& seat : orchestra_.sectionTable) seat.clear();
    orchestra_.sectionCount.store(0, std::memory_order_release);
  }
  {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    if (stale()) return 0;
    // From here the library is the source in use: instrumentLabel looks into the inventory when
    // this path is set.
    book_.orchestraPath = folder;
    book_.instrumentPath.clear();
  }
  vxio::OrchestraInstrumentList list;
  // Each file walked goes into the instrument list, but one whose name gives a valid section and
  // articulation also competes for a seat. The mutex is taken per file, so readers are not shut
  // out for the whole walk.
  auto place = [&](const std::filesystem::path& file) {
    list.add(file);
    const std::string name = file.filename().string();
    if (!vxio::mayHoldSectionSeat(name)) return;
    const vxnode::SampleNameTags tags = vxnode::parseSampleFilename(name);
    if (!Book::validSeat(tags.section, tags.articulation)) return;
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    if (stale()) return;
    std::string& seat = orchestra_.seat(tags.section, tags.articulation);
    if (seat.empty()) {
      seat = file.string();
      // Counted when an empty seat is filled and not when a file displaces another, so the count
      // stays the number of filled seats.
      orchestra_.sectionCount.fetch_add(1, std::memory_order_acq_rel);
    } else if (vxio::takesSectionSeat(name, std::filesystem::path(seat).filename().string())) {
      seat = file.string();
    }
  };
  if (!vxio::walkOrchestraLibrary(root, [&] { return loaders_.shuttingDown() || stale(); }, place)) return 0;
  {
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    if (stale()) return 0;
    // The list is published in one step after a complete walk; a walk that was stopped leaves the
    // earlier list in place.
    orchestra_.instruments = list.take();
  }
  // Raised after the list is in place, so that whoever sees the new number finds the new list.
  orchestra_.inventoryGeneration.fetch_add(1, std::memory_order_acq_rel);
  // This can be 0 although instruments were found, when no file name held a seat.
  // requestOrchestraLoad therefore looks at the list as well before it reports a failure.
  return orchestra_.sectionCount.load(std::memory_order_acquire);
}

std::string vxapp::SamplerDesk::getOrchestraPath(int section, int articulation) const {
  if (!Book::validSeat(section, articulation)) return {};
  std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
  // The table is flat, with the articulations of one section side by side. The path is returned as
  // a copy because a scan may rewrite the seat once the lock is released.
  return orchestra_.sectionTable[static_cast<std::size_t>(section * Book::kArticulations + articulation)];
}

std::string vxapp::SamplerDesk::instrumentLabel() const {
  // The label falls back in steps: the stem of the chosen file, then the instrument's name if it
  // has no file for this articulation, then the sampler's own display name. orchestraPath() takes
  // and releases nameMutex before inventoryMutex is locked, so the two are not held together.
  if (!orchestraPath().empty()) {
    const int section = static_cast<int>(plain_(kSampSection)), articulation = static_cast<int>(plain_(kSampArticul));
    std::string path, entry;
    {
      std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
      // In instrument mode the section names an instrument of the list; in
      // seating mode it names a seat of the section table.
      if (orchestra_.instrumentMode.load(std::memory_order_acquire)) {
        if (section >= 0 && section < static_cast<int>(orchestra_.instruments.size())) {
          const vxio::OrchestraInstrument& inst = orchestra_.instruments[static_cast<std::size_t>(section)];
          entry = inst.name;
          if (articulation >= 0 && articulation < Book::kArticulations)
            path = inst.paths[static_cast<std::size_t>(articulation)];
        }
      } else if (Book::validSeat(section, articulation)) {
        path = orchestra_.sectionTable[static_cast<std::size_t>(section * Book::kArticulations + articulation)];
      }
    }
    if (!path.empty()) return vxapp::instrumentStem(path);
    if (!entry.empty()) return entry;
  }
  return samplerDisplayName();
}

int vxapp::SamplerDesk::tryGetScannedInstrumentCount() const {
  std::unique_lock<std::mutex> lock(orchestra_.inventoryMutex, std::try_to_lock);
  // -1 means that the list is held by another thread, which differs from an empty list.
  // orchestraParamRule_ relies on this: it requires exactly 0 before it posts a seat request.
  if (!lock.owns_lock()) return -1;
  return static_cast<int>(orchestra_.instruments.size());
}

std::uint8_t vxapp::SamplerDesk::tryGetInstrumentArtMask(int index) const {
  std::unique_lock<std::mutex> lock(orchestra_.inventoryMutex, std::try_to_lock);
  // A held list and an index out of range both give 0, which orchestraParamRule_ reads as nothing
  // known and so posts no fixup.
  if (!lock.owns_lock() || index < 0 || index >= static_cast<int>(orchestra_.instruments.size())) return 0;
  return static_cast<std::uint8_t>(orchestra_.instruments[static_cast<std::size_t>(index)].artMask & 0xFFu);
}

void vxapp::SamplerDesk::getScannedInstrumentNames(std::vector<std::string>& names) const {
  std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
  names.clear();
  for (const auto& inst : orchestra_.instruments) names.push_back(inst.name);
}

std::string vxapp::SamplerDesk::orchestraPath() const {
  std::lock_guard<std::mutex> names(book_.nameMutex);
  return book_.orchestraPath;
}

void vxapp::SamplerDesk::resetOrchestraInventory_() {
  orchestra_.sectionCount.store(0, std::memory_order_release);
  orchestra_.instrumentMode.exchange(false, std::memory_order_acq_rel);
  {
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    orchestra_.instruments.clear();
  }
  orchestra_.inventoryGeneration.fetch_add(1, std::memory_order_acq_rel);
  orchestra_.lazyMode.store(false, std::memory_order_release);
  orchestra_.sectionArticulation.exchange(Book::kNone, std::memory_order_acq_rel);
  orchestra_.clearSectionLoaded();
  orchestra_.allLoaded.store(false, std::memory_order_release);
  orchestra_.savedArticulation.store(Book::kNone, std::memory_order_release);
  // Waiting requests are withdrawn together with the inventory, otherwise the next idle pass could
  // start a load meant for the library just dropped.
  for (auto* slot : {&orchestra_.sectionRequest, &orchestra_.articulationRequest, &orchestra_.articulationFixup})
    slot->store(Book::kNone, std::memory_order_release);
  orchestra_.granularSrcRequest.store(-1, std::memory_order_release);
  orchestra_.diskStreamRequest.store(-1, std::memory_order_release);
}

void vxapp::SamplerDesk::forgetOrchestraFor_(const std::string& path) {
  // A bulk load, or a seat added to the seating, keeps the library in use.
  if (orchestra_.batch.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> names(book_.nameMutex);
    book_.orchestraPath.clear();
  }
  orchestra_.sectionCount.exchange(0, std::memory_order_acq_rel);
  // An instrument file is listed alone, by the name the label shows (a
  // mapped folder by the folder's, not its generated text's); loose samples
  // leave the list empty.
  std::vector<vxio::OrchestraInstrument> list;
  // The single entry has its file at articulation 0, and the mask 1 says the same.
  if (!path.empty()) list.push_back(vxio::OrchestraInstrument{vxapp::instrumentName(path), {path}, 1u});
  replaceInstruments_(std::move(list));
  orchestra_.instrumentMode.exchange(false, std::memory_order_acq_rel);
}

void vxapp::SamplerDesk::replaceInstruments_(std::vector<vxio::OrchestraInstrument> list) {
  {
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    orchestra_.instruments = std::move(list);
  }
  // The lazy watch is switched off with the list it was following; loadAllInstruments sets it anew
  // when it finishes.
  orchestra_.inventoryGeneration.fetch_add(1, std::memory_order_acq_rel);
  orchestra_.lazyMode.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// The bulk loads

int vxapp::SamplerDesk::loadOrchestraFile_(const std::string& path, bool replace, int section, std::uint8_t mask,
                                  bool sectionFromName) {
  // Slot and mask go to either loader. sectionFromName reaches the SFZ loader alone.
  if (isSf2Path(path)) return loadSf2(path, replace, section, mask, 0);
  return loadSfz(path, replace, false, sectionFromName, section, mask);
}

int vxapp::SamplerDesk::loadAllInstruments(std::uint32_t ticket, int choice) {
  // While this is set, forgetOrchestraFor_ returns at once, so the single file loads below do not
  // throw away the library they come from.
  const FlagScope batch(orchestra_.batch);
  if (ticket == kCurrentTicket) ticket = loaders_.generation();
  std::vector<vxio::OrchestraInstrument> list;
  {
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    // The loop works on a copy, so the mutex is not held during file loads and label or parameter
    // code can go on reading the list.
    list = orchestra_.instruments;
  }
  if (list.empty()) {
    orchestra_.lazyMode.store(false, std::memory_order_release);
    return 0;
  }
  const int n = static_cast<int>(list.size());
  const int limit = std::min(n, Book::kMaxInstruments);
  int target = choice;
  if (choice == kFromParameters) {
    // With streaming on, or fewer than two instruments, the whole list is loaded; otherwise just
    // the one the section parameter names. A section of 12 in a list of 8 is clamped to 7.
    if (plain_(kSampDiskStream) > kSwitchOn || n < 2)
      target = kAllInstruments;
    else
      target = std::clamp(static_cast<int>(plain_(kSampSection)), 0, limit - 1);
  }
  const FlagScope loading(book_.loading);
  auto& layer = dsp_.samplerLayer();
  int total = 0;
  for (int i = 0; i < limit; ++i)
    if (target == kAllInstruments || target == i)
      for (const auto& p : list[static_cast<std::size_t>(i)].paths) total += p.empty() ? 0 : 1;
  layer.progressTotal.store(total, std::memory_order_release);
  layer.progressDone.store(0, std::memory_order_release);
  const FlagScope progress(orchestra_.batchProgress);

  // The first file that yields zones replaces what is loaded and later ones add to it. A file that
  // yields none leaves this true, so the old zones are not dropped for a file that gave nothing.
  bool replace = true;
  int goneThrough = 0;
  bool completed = !loaders_.shuttingDown();
  for (int i = 0; i < limit && completed; ++i) {
    if (!loaders_.current(ticket)) {
      completed = false;
      break;
    }
    if (target == kAllInstruments || target == i) {
      const auto& inst = list[static_cast<std::size_t>(i)];
      // An instrument with one articulation answers to all of them. With artMask 5, which is bits
      // 0 and 2, its files get the masks 1 and 4 instead.
      const int kinds = std::popcount(inst.artMask & 0xFFu);
      for (int a = 0; a < Book::kArticulations; ++a) {
        const std::string& path = inst.paths[static_cast<std::size_t>(a)];
        if (path.empty()) continue;
        const std::uint8_t mask = kinds < 2 ? kAllArticulations : static_cast<std::uint8_t>(1u << a);
        if (loadOrchestraFile_(path, replace, i, mask, false) > 0) replace = false;
        // Progress counts files tried, so a file that fails still moves the card on and the total
        // is reached.
        layer.progressDone.fetch_add(1, std::memory_order_acq_rel);
        if (orchestraFileProbe_) orchestraFileProbe_();
      }
      ++goneThrough;
    }
    if (loaders_.shuttingDown()) completed = false;
  }
  // A run cut short leaves instrumentMode, the lazy fields and allLoaded as they were, since a
  // newer load or the shutdown has taken over.
  if (!completed) return goneThrough;
  layer.progressTotal.store(0, std::memory_order_release);
  layer.progressDone.store(0, std::memory_order_release);
  orchestra_.instrumentMode.exchange(true, std::memory_order_acq_rel);
  // Lazy mode goes with loading a single instrument: the watcher then fetches another when the
  // section parameter moves. The zone stamp is read after the loads, so their own changes to the
  // zones do not wake the watcher.
  orchestra_.lazyMode.store(target != kAllInstruments, std::memory_order_release);
  orchestra_.lazyIndex.store(target, std::memory_order_release);
  orchestra_.lazyZoneStamp.store(layer.zoneGeneration.load(std::memory_order_acquire),
                                 std::memory_order_release);
  orchestra_.allLoaded.store(true, std::memory_order_release);
  // For a single target the return value is the number of instruments that can be chosen, not the
  // one that was read.
  return target == kAllInstruments ? goneThrough : limit;
}

void vxapp::SamplerDesk::loadAllSectionsForArticulation(int articulation, std::uint32_t ticket) {
  // Keeps the library in use while the seats' files go through the single file loaders.
  const FlagScope batch(orchestra_.batch);
  if (articulation < 0 || articulation >= Book::kArticulations) return;
  if (ticket == kCurrentTicket) ticket = loaders_.generation();
  if (orchestra_.sectionCount.load(std::memory_order_acquire) <= 0) return;
  const FlagScope loading(book_.loading);
  auto& layer = dsp_.samplerLayer();
  std::array<std::string, Book::kSections> seats;
  {
    std::lock_guard<std::mutex> lock(orchestra_.inventoryMutex);
    // The seats are copied under the lock, so a file load does not hold up readers of the table.
    for (int s = 0; s < Book::kSections; ++s) seats[static_cast<std::size_t>(s)] = orchestra_.seat(s, articulation);
  }
  const int filled = static_cast<int>(std::count_if(seats.begin(), seats.end(), [](const auto& p) { return !p.empty(); }));
  layer.progressTotal.store(filled, std::memory_order_release);
  layer.progressDone.store(0, std::memory_order_release);
  // A single file does not count as a batch for progress; the flag is then set to false for the
  // scope.
  const FlagScope progress(orchestra_.batchProgress, filled > 1);

  bool replace = true;
  for (const std::string& path : seats) {
    if (loaders_.shuttingDown() || !loaders_.current(ticket)) return;
    if (path.empty()) continue;
    // No slot is given here, and each file answers to all articulations, because the seating holds
    // one articulation at a time. The section comes from the file's name.
    if (loadOrchestraFile_(path, replace, -1, kAllArticulations, true) > 0) {
      replace = false;
      layer.progressDone.fetch_add(1, std::memory_order_acq_rel);
    }
    if (orchestraFileProbe_) orchestraFileProbe_();
  }
  layer.progressTotal.store(0, std::memory_order_release);
  layer.progressDone.store(0, std::memory_order_release);
  orchestra_.allLoaded.store(false, std::memory_order_release);
}

bool vxapp::SamplerDesk::requestOrchestraLoad(std::string folder) {
  // A request made while another library load is running is refused, not queued.
  if (folder.empty() || orchestra_.busy.load(std::memory_order_acquire)) return false;
  return startOrchestraThread_([this, folder = std::move(folder)](std::uint32_t ticket) {
    // busy is held from the scan to the last store, which keeps orchestraParamRule_ and the lazy
    // watch from posting or starting loads of their own meanwhile.
    const FlagScope busy(orchestra_.busy);
    if (scanOrchestraLibrary(folder.c_str(), ticket) <= 0 && tryGetScannedInstrumentCount() <= 0) {
      book_.fail("no instrument file in the library folder");
      return;
    }
    loadAllInstruments(ticket, kFromParameters);
    // Records the articulation now in force, so that a later change is compared with the right
    // one.
    orchestra_.sectionArticulation.exchange(static_cast<int>(plain_(kSampArticul)), std::memory_order_acq_rel);
    book_.nameChanged.store(true, std::memory_order_release);
    book_.switchOnRequest.store(true, std::memory_order_release);
  });
}

void vxapp::SamplerDesk::reloadLibrary_(const vxstate::InstrumentRef& ref, std::uint32_t generation) {
  const FlagScope busy(orchestra_.busy);
  scanOrchestraLibrary(ref.folder.c_str(), generation);
  // The scan returns 0 both for an outdated ticket and for a folder without seats, so the ticket
  // itself is asked before anything is loaded.
  if (!loaders_.current(generation)) return;
  if (ref.loadAll != 0) {
    loadAllInstruments(generation, kFromParameters);
    orchestra_.sectionArticulation.exchange(static_cast<int>(plain_(kSampArticul)), std::memory_order_acq_rel);
    return;
  }
  // A negative articulation in the reference means none was stored, and the parameter decides.
  const int articulation = ref.articulation >= 0 ? ref.articulation : static_cast<int>(plain_(kSampArticul));
  loadAllSectionsForArticulation(articulation, generation);
  // The seats are marked as loaded only if the run is still current; the bulk load above returns
  // nothing that would tell.
  if (!loaders_.current(generation)) return;
  for (int s = 0; s < Book::kSections; ++s)
    orchestra_.sectionLoaded[static_cast<std::size_t>(s)].exchange(!getOrchestraPath(s, articulation).empty(),
                                                                   std::memory_order_acq_rel);
  orchestra_.sectionArticulation.exchange(articulation, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// Requests and their threads

bool vxapp::SamplerDesk::startOrchestraThread_(std::function<void(std::uint32_t)> work) {
  // The ticket is read on the calling thread, before the work waits for the load mutex. If the
  // generation moves on during that wait, the check after the lock drops the work.
  const std::uint32_t ticket = loaders_.generation();
  return loaders_.start([this, ticket, work = std::move(work)] {
    // Serialises the loader threads. The loaders called from here may lock it again on the same
    // thread, as loadExs does, which is why it is recursive.
    std::lock_guard<std::recursive_mutex> load(book_.loadMutex);
    // Puts this thread's ticket into the book for the length of the work and then restores the
    // earlier values. It is declared after the lock, so it is destroyed first and the restoring
    // still happens under the mutex.
    struct Arm {
      vxapp::SamplerBook& book;
      bool armed;
      std::uint32_t generation;
      Arm(vxapp::SamplerBook& b, std::uint32_t ticket) : book(b), armed(b.armed), generation(b.armedGeneration) {
        book.armed = true;
        book.armedGeneration = ticket;
      }
      ~Arm() {
        book.armed = armed;
        book.armedGeneration = generation;
      }
    } arm(book_, ticket);
    if (!loaders_.current(ticket)) return;
    try {
      work(ticket);
    } catch (...) {
      book_.loadFailed.store(true, std::memory_order_release);
    }
  });
}

int vxapp::SamplerDesk::reloadByExtension_(const std::string& path) {
  const std::string ext = vxascii::lowerExtension(path);
  int made = 0;
  // SoundFont, EXS and dspreset files are told apart by extension; anything else goes to the SFZ
  // loader.
  if (sf2::isSoundFontExtension(ext))
    made = loadSf2(path, true, -1, kAllArticulations, 0);
  else if (ext == ".exs")
    made = loadExs(path);
  else if (ext == ".dspreset")
    made = loadDspreset(path, true);
  else
    made = loadSfz(path, true, true, false, -1, kAllArticulations);
  book_.nameChanged.store(true, std::memory_order_release);
  return made;
}

void vxapp::SamplerDesk::orchestraParamRule_(int paramIdx, double value) {
  // Values the host is applying as a set post nothing here.
  if (host_.applyingValues()) return;
  Book& o = orchestra_;
  const int articulation = static_cast<int>(plain_(kSampArticul));
  // An instrument without the chosen articulation: its lowest one is chosen,
  // also while a load holds the list, which only keeps loads from starting.
  if (paramIdx == kSampSection) {
    // This uses the new value passed in, while the articulation comes from the parameter. With
    // mask 6 and articulation 0 the fixup is 1, the lowest bit set; if the list is held the mask
    // is 0 and nothing is posted.
    const std::uint8_t mask = tryGetInstrumentArtMask(static_cast<int>(value));
    const unsigned known = mask & ((1u << Book::kArticulations) - 1u);
    if (known != 0 && articulation >= 0 && articulation < 8 && !(mask & (1u << articulation)))
      o.articulationFixup.store(std::countr_zero(known), std::memory_order_release);
  }
  // takingArticulation is set while idleOrchestra_ writes the fixup into the parameter, so a
  // change reported during that write does not post a load.
  if (o.busy.load(std::memory_order_acquire) || o.takingArticulation.load(std::memory_order_acquire)) return;
  const bool library = o.sectionCount.load(std::memory_order_acquire) >= 1;
  const bool instrumentMode = o.instrumentMode.load(std::memory_order_acquire);
  // The label names what the section and articulation choose.
  if (library || tryGetScannedInstrumentCount() > 0) book_.nameChanged.store(true, std::memory_order_release);
  if (paramIdx == kSampSection) {
    const int section = static_cast<int>(value);
    // A seat is requested in seating mode with an empty instrument list, and not if that section
    // is already loaded in the same articulation.
    if (library && !instrumentMode && tryGetScannedInstrumentCount() == 0 && section >= 0 && section < Book::kSections &&
        !(articulation == o.sectionArticulation.load(std::memory_order_acquire) &&
          o.sectionLoaded[static_cast<std::size_t>(section)].load(std::memory_order_acquire))) {
      // The articulation is stored before the section because idleOrchestra_ takes them in the
      // opposite order: whoever sees the section finds its articulation already there.
      o.sectionArtRequest.store(articulation, std::memory_order_release);
      o.sectionRequest.store(section, std::memory_order_release);
    }
  } else if (paramIdx == kSampArticul) {
    const int a = static_cast<int>(value);
    if (library && !instrumentMode && a != o.sectionArticulation.load(std::memory_order_acquire))
      o.articulationRequest.store(a, std::memory_order_release);
  }
}

void vxapp::SamplerDesk::idleOrchestra_() {
  // Each request is taken by swapping in its empty value, so it is acted on once, and several
  // changes between two passes leave just the last. The threads do the file work; this method only
  // decides.
  Book& o = orchestra_;
  lazyInstrumentWatch_();
  auto orchestraOpen = [&] {
    return !o.busy.load(std::memory_order_acquire) && o.sectionCount.load(std::memory_order_acquire) >= 1 &&
           !o.instrumentMode.load(std::memory_order_acquire);
  };
  // a seat clicked: load that section's file of the articulation
  if (const int section = o.sectionRequest.exchange(Book::kNone, std::memory_order_acq_rel); section >= 0) {
    const int articulation = o.sectionArtRequest.exchange(Book::kNone, std::memory_order_acq_rel);
    // Tested again here, since a load may have finished between the posting of the request and
    // this pass.
    const bool loaded = articulation == o.sectionArticulation.load(std::memory_order_acquire) &&
                        section < Book::kSections &&
                        o.sectionLoaded[static_cast<std::size_t>(section)].load(std::memory_order_acquire);
    std::string path = getOrchestraPath(section, articulation);
    if (orchestraOpen() && !loaded && !path.empty())
      startOrchestraThread_([this, path = std::move(path), section, articulation](std::uint32_t) {
        // Decided on the loader thread, when the load mutex is held, because a load ahead of it
        // may have changed the articulation. Same articulation: the seat is added. Another one: it
        // replaces everything.
        const bool replace = articulation != orchestra_.sectionArticulation.load(std::memory_order_acquire);
        {
          // Seats add up within one articulation: the library stays in use.
          const FlagScope batch(orchestra_.batch);
          loadOrchestraFile_(path, replace, -1, kAllArticulations, false);
        }
        if (replace) {
          // The marks of the old articulation go before the new seat is marked below, or seats no
          // longer loaded would count as present.
          orchestra_.clearSectionLoaded();
          orchestra_.sectionArticulation.exchange(articulation, std::memory_order_acq_rel);
        }
        orchestra_.sectionLoaded[static_cast<std::size_t>(section)].exchange(true, std::memory_order_acq_rel);
        book_.nameChanged.store(true, std::memory_order_release);
      });
  }
  // the granular source switched on or off: the instrument is read again
  if (const int gran = orchestra_.granularSrcRequest.exchange(-1, std::memory_order_acq_rel); gran >= 0 && gran != orchestra_.granularSrcOn) {
    // Recorded even if there is no instrument to read again, so the same state is not taken as a
    // change next time.
    orchestra_.granularSrcOn = gran;
    if (std::string path = samplerInstrumentPath(); !path.empty())
      startOrchestraThread_([this, path = std::move(path)](std::uint32_t) { reloadByExtension_(path); });
  }
  // streaming switched: the library or the instrument again under the new rule
  if (const int stream = orchestra_.diskStreamRequest.load(std::memory_order_acquire); stream >= 0) {
    // The exchange below succeeds only if the request is still the value just read, so a newer one
    // posted in between is left for the next pass. While a library load is busy the request simply
    // stays. Once taken, it is dropped if the parameter no longer agrees with it.
    int expected = stream;
    if (stream == orchestra_.diskStreamApplied) {
      orchestra_.diskStreamRequest.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
    } else if (!o.busy.load(std::memory_order_acquire) &&
               orchestra_.diskStreamRequest.compare_exchange_strong(expected, -1, std::memory_order_acq_rel) &&
               stream == (plain_(kSampDiskStream) > kSwitchOn ? 1 : 0)) {
      orchestra_.diskStreamApplied = stream;
      // A library with filled seats is loaded again through its instrument list; without one, the
      // single instrument file is read again.
      if (o.sectionCount.load(std::memory_order_acquire) >= 1) {
        startOrchestraThread_([this](std::uint32_t ticket) {
          loadAllInstruments(ticket, kFromParameters);
          book_.nameChanged.store(true, std::memory_order_release);
        });
      } else if (!samplerInstrumentPath().empty()) {
        startOrchestraThread_([this](std::uint32_t) {
          // The path is read again on the loader thread, as a load that ran before it may have
          // changed or cleared the instrument.
          if (const std::string path = samplerInstrumentPath(); !path.empty()) reloadByExtension_(path);
        });
      }
    }
  }
  // another articulation: every section of it
  if (const int art = o.articulationRequest.exchange(Book::kNone, std::memory_order_acq_rel); art >= 0 && orchestraOpen())
    startOrchestraThread_([this, art](std::uint32_t ticket) {
      loadAllSectionsForArticulation(art, ticket);
      for (int s = 0; s < Book::kSections; ++s)
        orchestra_.sectionLoaded[static_cast<std::size_t>(s)].exchange(!getOrchestraPath(s, art).empty(),
                                                                       std::memory_order_acq_rel);
      orchestra_.sectionArticulation.exchange(art, std::memory_order_acq_rel);
    });
  // an instrument without the chosen articulation
  if (const int fix = o.articulationFixup.exchange(Book::kNone, std::memory_order_acq_rel);
      fix >= 0 && fix < Book::kArticulations) {
    // The articulation only follows the instrument chosen: it starts no load.
    const FlagScope taking(o.takingArticulation);
    host_.setDerivedParam(kSampArticul, fix);
  }
}

void vxapp::SamplerDesk::lazyInstrumentWatch_() {
  Book& o = orchestra_;
  auto& layer = dsp_.samplerLayer();
  // The watcher works after a load of a single instrument and stands back while other work runs.
  // The checks go from cheap flags to the zone snapshot, because it is called on each idle pass.
  if (!o.lazyMode.load(std::memory_order_acquire) || o.busy.load(std::memory_order_acquire)) return;
  // Previews are also counted among the loads in flight, so they are set against each other: two
  // in flight with two previews does not hold the watcher back, three with two does.
  if (loaders_.inFlight().load(std::memory_order_acquire) > loaders_.previewsInFlight().load(std::memory_order_acquire))
    return;
  if (layer.writerPendingCount() > 0 || book_.loading.load(std::memory_order_acquire)) return;
  int n = 0;
  {
    std::lock_guard<std::mutex> lock(o.inventoryMutex);
    n = static_cast<int>(o.instruments.size());
  }
  if (n < 2) return;
  const int h = static_cast<int>(plain_(kSampSection));
  if (h < 0 || h >= std::min(n, Book::kMaxInstruments)) return;
  const int stamp = layer.zoneGeneration.load(std::memory_order_acquire);
  // Same instrument and unchanged zones: nothing to do. If the zones changed, the check goes on,
  // since this instrument's may have been replaced.
  if (h == o.lazyIndex.load(std::memory_order_acquire) && stamp == o.lazyZoneStamp.load(std::memory_order_acquire))
    return;
  // Kept between calls so its storage can be reused; the clear below drops the zones and not the
  // capacity.
  static thread_local std::vector<vxnode::PolySamplerLayer::Zone> snapshot;
  // If no snapshot can be had, index and stamp stay as they were and the next idle pass tries
  // again.
  if (!layer.snapshotZones(snapshot)) return;
  // loadAllInstruments passes an instrument's place in the list as its slot, so a zone with that
  // slot shows it is already loaded.
  const bool present = std::any_of(snapshot.begin(), snapshot.end(), [h](const auto& z) { return z.switchSlot == h; });
  snapshot.clear();
  // Stored before the load starts, so that an instrument without readable files is not asked for
  // again on each pass.
  o.lazyIndex.store(h, std::memory_order_release);
  o.lazyZoneStamp.store(stamp, std::memory_order_release);
  if (present) return;
  startOrchestraThread_([this, h](std::uint32_t ticket) {
    const FlagScope busy(orchestra_.busy);
    // The chosen index is passed on instead of kFromParameters, so this loads that one instrument
    // even if the parameter moves meanwhile; the next pass then sees the new value.
    loadAllInstruments(ticket, h);
    book_.nameChanged.store(true, std::memory_order_release);
  });
}

void vxapp::SamplerDesk::diskStreamRule_(bool on, bool restoring) {
  const int v = on ? 1 : 0;
  // A restored state, or the first value while nothing has been applied yet, is recorded without a
  // load. After that a change posts a request, and switching back withdraws it: with 1 applied,
  // off posts 0 and on again stores -1.
  if (restoring || orchestra_.diskStreamApplied < 0)
    orchestra_.diskStreamApplied = v;
  else
    orchestra_.diskStreamRequest.store(orchestra_.diskStreamApplied != v ? v : -1, std::memory_order_release);
}

void vxapp::SamplerDesk::granularSourceRule_(bool on, bool restoring, bool streaming) {
  // Without streaming, a change is recorded and no reload asked for; with it, idleOrchestra_ reads
  // the instrument again.
  const int v = on ? 1 : 0;
  // Switched back before the idle hub took the request: the instrument is
  // already read for this state, so the request goes.
  if (restoring || !streaming)
    orchestra_.granularSrcOn = v;
  else
    orchestra_.granularSrcRequest.store(v != orchestra_.granularSrcOn ? v : -1, std::memory_order_release);
}
