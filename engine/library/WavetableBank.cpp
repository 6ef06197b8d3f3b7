/*
 * Turns two scanned folders into a fixed array of entries and moves each entry's table between
 * disk, memory and a waiting list of retired tables. A lookup only leaves marks on the entry. A
 * loader pass later reads the file through loadEntry_, and install_ publishes the result. The same
 * pass takes out tables that have gone unused and frees them once their grace time is over. The
 * build must come first, because lookups answer null while the count is zero. Entry 0 receives a
 * table during the build and keeps one from then on, so it can stand in for any entry that has
 * none.
 */
#include "engine/library/WavetableBank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <new>
#include <numbers>

namespace vxnode {

namespace {

// Two or three digits keep names such as "1_X" or "2024_X" from being read as slots, and bound the
// number at 999, which std::stoi always accepts.
constexpr int kMinPrefixDigits = 2;
constexpr int kMaxPrefixDigits = 3;
constexpr const char* kEditorLiveName = "Editor Live";
constexpr const char* kFallbackName = "Sine";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// One cycle of a sine over a whole frame, computed in double precision.
void fillSine(Wavetable& table) {
  std::array<Wavetable::Frame, 1> frame{};
  for (int i = 0; i < Wavetable::kFrameLength; ++i)
    frame[0][static_cast<std::size_t>(i)] =
        static_cast<float>(std::sin(2.0 * std::numbers::pi * i / Wavetable::kFrameLength));
  table.buildFromSeeds(frame, Wavetable::kDefaultMaxHarmonics, false);
  table.finalizeMips();
}

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits only at '/', the separator shapeKey writes, while fileNameOf takes both separators
// because it works on file system paths.
std::string afterLastSlash(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// Only the last extension goes: "a.b.wav" gives "a.b", and a name without a dot is kept whole.
std::string stemOf(const std::string& path) {
  std::string name = fileNameOf(path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Display name of an accepted file: the prefix's name when the stem carries
// a usable slot prefix (not the placeholder's), else the stem.
std::string displayNameFor(const std::string& path) {
  const std::string stem = stemOf(path);
  const SlotPrefix p = wtParseSlotPrefix(stem);
  return (p.slot >= 0 && p.slot != WavetableBank::kEditorLive) ? p.name : stem;
}

// Both folders: factory files with a slot prefix in `slotted`, the others and
// every user file (slot prefixes count only in the factory folder) in
// `unslotted`, sorted by path.
void scanFolders(const WavetableBank::Io& io, const std::string& factory, const std::string& user,
                 std::vector<ScanCand>& slotted, std::vector<ScanCand>& unslotted) {
  if (!io.scan) return;
  std::vector<ScanCand> userSlotted;
  io.scan(factory, slotted, unslotted);
  io.scan(user, userSlotted, unslotted);
  // User files lose their slot here, so they can't claim a fixed index. displayNameFor still
  // parses the stem later, so their digits are dropped from the shown name all the same.
  for (ScanCand& c : userSlotted) {
    c.slot = -1;
    unslotted.push_back(std::move(c));
  }
  // initFromDisk_ and rescan hand out indices in this order. Sorting makes it independent of the
  // order in which the scan walks a folder.
  std::sort(unslotted.begin(), unslotted.end(), [](const ScanCand& a, const ScanCand& b) { return a.path < b.path; });
}

} // namespace

// Counts the leading digits and requires an underscore right after them. "007_DeepSaw" has three
// digits, so it gives slot 7 and "Deep Saw". "FMBell" would gain no space, since its capitals
// follow capitals. "07_" is accepted with an empty name.
SlotPrefix wtParseSlotPrefix(const std::string& stem) {
  int digits = 0;
  while (digits < static_cast<int>(stem.size()) && isDigit(stem[static_cast<std::size_t>(digits)])) ++digits;
  if (digits < kMinPrefixDigits || digits > kMaxPrefixDigits || digits >= static_cast<int>(stem.size()) ||
      stem[static_cast<std::size_t>(digits)] != '_')
    return {-1, stem};
  SlotPrefix out;
  out.slot = std::stoi(stem.substr(0, static_cast<std::size_t>(digits)));
  const std::string rest = stem.substr(static_cast<std::size_t>(digits) + 1);
  out.name.reserve(rest.size() + 4);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i > 0 && isUpper(rest[i]) && isLower(rest[i - 1])) out.name.push_back(' ');
    out.name.push_back(rest[i]);
  }
  return out;
}

WavetableBank& WavetableBank::get() {
  static WavetableBank bank;
  return bank;
}

WavetableBank::WavetableBank() : WavetableBank(Io{}, true) {}

WavetableBank::WavetableBank(Io io, bool autoLoader) : io_(std::move(io)), autoLoader_(autoLoader) {
  // The clock is copied out of io_ into an atomic so that now_ can read it on the audio thread
  // without entriesMutex_.
  clock_.store(io_.nowMs);
  fillSine(editorLive_);
  // loaderPass never lets the list grow past kMaxRetired, so this reservation spares it a
  // reallocation under the lock.
  retired_.reserve(kMaxRetired);
}

// Every thread that uses the entries has to end before the tables are deleted: first the
// read-ahead workers, then the loader. Retired tables are owned by their own list and go with the
// members.
WavetableBank::~WavetableBank() {
  settleAhead();
  Loader stopped;
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (loader_.stop) loader_.stop->store(true);
    stopped = std::move(loader_);
    running_.store(false);
  }
  // Sent after the stop flag is raised, so a sleeping loader wakes and sees it rather than
  // sleeping out its wait of up to a second. The lock on threadMutex_ is already released.
  notifyLoader_();
  if (stopped.thread.joinable()) stopped.thread.join();
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) delete entry_(i).table.exchange(nullptr);
}

void WavetableBank::setIo(Io io) {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  io_ = std::move(io);
  clock_.store(io_.nowMs);
}

std::int64_t WavetableBank::now_() const {
  if (auto clock = clock_.load(std::memory_order_acquire)) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Needs at least one entry, because std::clamp is undefined when the upper bound lies below the
// lower one. Callers therefore test count() first.
int WavetableBank::clamp_(int shape) const { return std::clamp(shape, 0, count() - 1); }

// ---------------------------------------------------------------------------
// Build and rescan

void WavetableBank::buildAll() {
  if (built()) return;
  std::string factory, user;
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    if (built()) return;
    factory = io_.factoryDir ? io_.factoryDir() : std::string();
    user = io_.userDir ? io_.userDir() : std::string();
  }
  // Called with the lock released, since initFromDisk_ takes the same non-recursive mutex. It
  // tests built() again there, so of two threads that get this far only one builds.
  initFromDisk_(factory, user);
}

void WavetableBank::fillEntry_(int index, const ScanCand& c) {
  Entry& e = entry_(index);
  e.path = c.path;
  e.category = c.category;
  e.name = displayNameFor(c.path);
}

void WavetableBank::initFromDisk_(const std::string& factory, const std::string& user) {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  if (built()) return;
  std::vector<ScanCand> slotted, unslotted;
  scanFolders(io_, factory, user, slotted, unslotted);
  // Fixed storage, never reallocated: readers index it without a lock.
  entries_ = std::vector<Entry>(kEntries);
  // Loose files start after the reserved slots or after the highest slot in use, whichever is
  // later. With slots 3 and 30 taken they start at 31; with none above 23 they start at 24. Gaps
  // below remain as entries without a path.
  int next = kReservedSlots;
  for (const ScanCand& c : slotted)
    if (c.slot >= 0 && c.slot < kEntries) next = std::max(next, c.slot + 1);
  Entry& live = entry_(kEditorLive);
  live.name = kEditorLiveName;
  live.pinned.store(true);
  // Marked resident although its table pointer stays null: get answers this index from editorLive_
  // before it looks at the entry, and the pin keeps the loader and eviction away.
  live.resident.store(true, std::memory_order_release);
  // Two files with the same slot both land on one entry, and the later one in scan order replaces
  // path, category and name together.
  for (const ScanCand& c : slotted)
    if (c.slot >= 0 && c.slot < kEntries && c.slot != kEditorLive) fillEntry_(c.slot, c);
  for (const ScanCand& c : unslotted) {
    if (next >= kEntries) break;
    fillEntry_(next++, c);
  }
  count_.store(next, std::memory_order_release);

  Entry& first = entry_(kFallback);
  TablePtr table;
  if (!first.path.empty() && io_.load) {
    try {
      table = io_.load(first.path);
      if (table) table->finalizeMips();
    } catch (const std::bad_alloc&) {
      table.reset();
    }
  }
  if (table) {
    // The name can be empty even with a file, as for a stem like "00_".
    if (first.name.empty()) first.name = kFallbackName;
    delete first.table.exchange(table.release(), std::memory_order_acq_rel);
    first.generation.fetch_add(1);
    first.resident.store(true, std::memory_order_release);
  } else {
    seedFallbackSine_();
  }
  factoryDir_ = factory;
  userDir_ = user;
  // Published last with release order, so a thread that sees built() true also sees the entries,
  // the fallback table and both folders.
  built_.store(true, std::memory_order_release);
  if (autoLoader_) {
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    startLoaderLocked_();
  }
}

void WavetableBank::seedFallbackSine_() {
  Entry& first = entry_(kFallback);
  if (first.name.empty()) first.name = kFallbackName;
  auto table = std::make_unique<Wavetable>();
  fillSine(*table);
  delete first.table.exchange(table.release(), std::memory_order_acq_rel);
  first.generation.fetch_add(1);
  first.resident.store(true, std::memory_order_release);
}

bool WavetableBank::rescan() {
  if (!built()) {
    buildAll();
    return true;
  }
  Io io;
  std::string factory;
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    io = io_;
    factory = factoryDir_;
  }
  const int n = count();
  // Gives files that were marked broken another chance, since they may have been replaced since
  // the last scan.
  for (int i = 0; i < n; ++i) {
    entry_(i).broken.store(false);
    entry_(i).failures.store(0);
  }
  // The user folder is asked for afresh while the factory folder stays the one from the build.
  // Both the question and the scan run outside entriesMutex_, so slow disk work doesn't hold up
  // the loader's installs.
  const std::string user = io.userDir ? io.userDir() : std::string();
  std::vector<ScanCand> slotted, unslotted;
  scanFolders(io, factory, user, slotted, unslotted);

  bool changed = false;
  for (int i = 0; i < n; ++i) {
    Entry& e = entry_(i);
    if (e.path.empty()) continue;
    std::error_code ec;
    // An error while testing counts as missing. The exchange returns the previous state, so a file
    // that stays missing from one rescan to the next reports no change.
    const bool gone = !std::filesystem::exists(e.path, ec) || ec;
    if (e.missing.exchange(gone) != gone) changed = true;
  }

  std::lock_guard<std::mutex> lock(entriesMutex_);
  userDir_ = user;
  int grown = count();
  // Files already known by path are skipped. New ones go to the end, even when they carry a slot
  // prefix, because indices already handed out must keep their meaning. Nothing is added once the
  // storage is full.
  auto append = [&](const ScanCand& c) {
    if (grown >= kEntries) return;
    for (int i = 0; i < grown; ++i)
      if (entry_(i).path == c.path) return;
    Entry& e = entry_(grown);
    fillEntry_(grown, c);
    e.resident.store(false);
    e.wanted.store(false);
    e.pinned.store(false);
    ++grown;
  };
  for (const ScanCand& c : slotted) append(c);
  for (const ScanCand& c : unslotted) append(c);
  if (grown > count()) {
    // The new entries are filled before the count grows, so a reader that stays below count()
    // never meets a half-written name or path.
    count_.store(grown, std::memory_order_release);
    changed = true;
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Instances and the loader thread

void WavetableBank::startLoaderLocked_() {
  if (loader_.thread.joinable()) return;
  // Each thread gets a stop flag of its own and shares its ownership. instanceDetach can then
  // reset loader_ while the old thread is still finishing, and a new loader can't clear the old
  // one's stop.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  loader_.stop = stop;
  running_.store(true);
  loader_.thread = std::thread([this, stop] { loaderMain_(stop); });
}

void WavetableBank::instanceAttach() {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  ++attachCount_;
  // Before the build an attach is only counted; initFromDisk_ starts the loader itself.
  if (!built() || !autoLoader_) return;
  std::lock_guard<std::mutex> threadLock(threadMutex_);
  startLoaderLocked_();
}

void WavetableBank::instanceDetach() {
  Loader stopped;
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    if (attachCount_ > 0) --attachCount_;
    if (attachCount_ != 0) return;
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    if (loader_.stop) loader_.stop->store(true);
    stopped = std::move(loader_);
    loader_ = Loader{};
    running_.store(false);
  }
  notifyLoader_();
  // Joined outside the locks: the loader takes entriesMutex_ for each install.
  if (stopped.thread.joinable()) stopped.thread.join();
  releaseAllResidency_();
}

int WavetableBank::attachCount() const {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  return attachCount_;
}

bool WavetableBank::loaderRunning() const { return running_.load(); }

void WavetableBank::loaderMain_(std::shared_ptr<std::atomic<bool>> stop) {
  while (!stop->load()) {
    bool installed = false;
    try {
      installed = loaderPass(stop.get());
    } catch (const std::bad_alloc&) {
      installed = false;
    }
    // Another pass runs at once after an install, so requests that arrived during the read don't
    // wait for a sleep.
    if (installed) continue;
    // Passes are the clock of eviction and freeing: while either is pending
    // they run every 20 ms; otherwise only a request can give work.
    const bool housekeeping = housekeepingDue_();
    std::unique_lock<std::mutex> lock(sleepMutex_);
    const int waitMs = housekeeping || requested_.load(std::memory_order_acquire) ? kIdleSleepMs : kRequestWaitMs;
    // The flag is tested under sleepMutex_, so a wake sent between the pass and this wait is still
    // noticed.
    sleepCv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return stop->load() || wakeWanted_; });
    wakeWanted_ = false;
  }
}

bool WavetableBank::housekeepingDue_() const {
  int resident = 0;
  const int n = count();
  for (int i = 0; i < n; ++i) {
    const Entry& e = entry_(i);
    if (e.resident.load(std::memory_order_acquire) && !e.pinned.load() && !e.path.empty()) ++resident;
  }
  if (resident > kKeepResident) return true;
  std::lock_guard<std::mutex> lock(entriesMutex_);
  return !retired_.empty();
}

void WavetableBank::notifyLoader_() {
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
    wakeWanted_ = true;
  }
  sleepCv_.notify_all();
}

// The plain load comes first so that an idle tick with no request costs no atomic write. The
// exchange takes all requests raised so far and answers them with one wake.
void WavetableBank::wakeLoader() {
  if (requested_.load(std::memory_order_relaxed) && requested_.exchange(false, std::memory_order_acq_rel))
    notifyLoader_();
}

void WavetableBank::releaseAllResidency_() {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  // An instance may have attached between the detach and this point, and its tables must then
  // stay.
  if (attachCount_ != 0) return;
  for (RecentSlot& s : recentRetired_) {
    s.table.store(nullptr);
    s.at.store(0);
  }
  retired_.clear();
  const int n = count();
  // Starts at 1 because lookups fall back on entry 0's table.
  for (int i = 1; i < n; ++i) {
    Entry& e = entry_(i);
    if (e.pinned.load() || e.path.empty()) continue;
    e.resident.store(false, std::memory_order_release);
    e.wanted.store(false);
    delete e.table.exchange(nullptr, std::memory_order_acq_rel);
  }
}

// ---------------------------------------------------------------------------
// Loading

bool WavetableBank::install_(Entry& e, TablePtr table) {
  // The display path and the loader may read the same file at once. The first to install wins, and
  // the other copy is freed with the parameter.
  if (e.resident.load(std::memory_order_acquire)) return false;
  // A table is handed out only complete: pointer and generation first, then resident.
  delete e.table.exchange(table.release(), std::memory_order_acq_rel);
  e.generation.fetch_add(1, std::memory_order_acq_rel);
  e.resident.store(true, std::memory_order_release);
  return true;
}

// The reader is copied under the lock and called outside it, so a slow file blocks nobody. A null
// result counts as a failure, and the third in a row marks the entry broken; running out of memory
// isn't counted, since it says nothing about the file.
bool WavetableBank::loadEntry_(int index, bool fromLoader) {
  Entry& e = entry_(index);
  std::function<TablePtr(const std::string&)> load;
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    load = io_.load;
  }
  TablePtr table;
  try {
    if (load) table = load(e.path);
  } catch (const std::bad_alloc&) {
    // Out of memory: the request is dropped.
    if (fromLoader) e.wanted.store(false);
    return false;
  }
  if (!table) {
    if (e.failures.fetch_add(1) + 1 >= kBrokenAfterFailures) e.broken.store(true);
    if (fromLoader) e.wanted.store(false);
    return false;
  }
  e.failures.store(0);
  try {
    table->finalizeMips();
  } catch (const std::bad_alloc&) {
    if (fromLoader) e.wanted.store(false);
    return false;
  }
  std::lock_guard<std::mutex> lock(entriesMutex_);
  return install_(e, std::move(table));
}

const Wavetable* WavetableBank::getForDisplay(int shape) {
  if (count() <= 0) return nullptr;
  const int i = shape < 0 ? kFallback : clamp_(shape);
  Entry& e = entry_(i);
  if (shape >= 0) {
    // Marked before the load: an entry unused for 150 passes would otherwise be due for eviction
    // as soon as it was installed.
    e.lastUsePass.store(passCounter_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // A read started ahead is this call's read: it is waited for, not repeated.
    if (e.loading.load(std::memory_order_acquire)) {
      std::unique_lock<std::mutex> lock(aheadMutex_);
      aheadDone_.wait(lock, [&] { return !e.loading.load(std::memory_order_acquire); });
    } else if (i != kEditorLive && !e.resident.load(std::memory_order_acquire) && !e.broken.load() && !e.path.empty()) {
      loadEntry_(i, false);
    }
  }
  int stamp = 0;
  return get(i, stamp);
}

void WavetableBank::loadAhead(int shape) {
  if (count() <= 0 || shape < 0) return;
  const int i = clamp_(shape);
  Entry& e = entry_(i);
  if (i == kEditorLive || e.resident.load(std::memory_order_acquire) || e.broken.load() || e.path.empty()) return;
  // The exchange lets one caller through, so an entry has at most one worker at a time.
  if (e.loading.exchange(true, std::memory_order_acq_rel)) return;
  e.lastUsePass.store(passCounter_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  const auto read = [this, i] {
    loadEntry_(i, false);
    {
      // Cleared under the mutex that getForDisplay waits with; otherwise the notification could
      // fall between its test and its sleep and be lost.
      std::lock_guard<std::mutex> lock(aheadMutex_);
      entry_(i).loading.store(false, std::memory_order_release);
    }
    aheadDone_.notify_all();
  };
  try {
    std::lock_guard<std::mutex> lock(aheadMutex_);
    aheadThreads_.emplace_back(read);
  } catch (const std::exception&) {
    // No thread to be had: the caller reads it.
    read();
  }
}

void WavetableBank::settleAhead() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(aheadMutex_);
    threads.swap(aheadThreads_);
  }
  // Joined without aheadMutex_, which each worker still needs to clear its loading mark.
  for (std::thread& t : threads) t.join();
}

WavetableBank::TablePtr WavetableBank::loadForPreview(int shape) const {
  if (shape < 0 || shape >= count()) return nullptr;
  const Entry& e = entry_(shape);
  if (e.path.empty()) return nullptr;
  std::function<TablePtr(const std::string&)> load;
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    load = io_.load;
  }
  try {
    return load ? load(e.path) : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool WavetableBank::loaderPass(const std::atomic<bool>* stop) {
  bool installed = false;
  const int n = count();
  for (int i = 0; i < n; ++i) {
    if (stop && stop->load()) return installed;
    Entry& e = entry_(i);
    if (e.pinned.load() || e.path.empty() || e.resident.load(std::memory_order_acquire)) continue;
    if (e.broken.load()) {
      e.wanted.store(false);
      continue;
    }
    if (!e.wanted.load(std::memory_order_relaxed)) continue;
    if (loadEntry_(i, true)) installed = true;
  }

  // The counter is the clock for last use. At the 20 ms pace, 150 passes without a lookup come to
  // about 3 seconds.
  const int pass = passCounter_.fetch_add(1, std::memory_order_acq_rel) + 1;
  auto residentLoad = [&] {
    int r = 0;
    for (int i = 0; i < n; ++i) {
      const Entry& e = entry_(i);
      if (e.resident.load(std::memory_order_acquire) && !e.pinned.load() && !e.path.empty()) ++r;
    }
    return r;
  };
  int r = residentLoad();
  if (r > kKeepResident && n >= 2) {
    // Limits how many tables wait to be freed. With 15 resident, 3 are surplus and the bound is
    // raised to 4, though the loop ends after 3 evictions. With 40 resident, 28 are surplus and
    // the bound is 16, so the rest wait for later passes.
    const int bound = std::clamp(r - kKeepResident, kMinRetireBatch, kMaxRetired);
    while (true) {
      // Taken anew for each eviction, so other threads can get the lock in between.
      std::lock_guard<std::mutex> lock(entriesMutex_);
      if (static_cast<int>(retired_.size()) >= bound) break;
      int pick = -1;
      int pickUse = 0;
      for (int i = 1; i < n; ++i) {
        const Entry& e = entry_(i);
        if (!e.resident.load(std::memory_order_acquire) || e.pinned.load() || e.path.empty()) continue;
        const int use = e.lastUsePass.load(std::memory_order_relaxed);
        // Unsigned subtraction gives the right distance even after the counter wraps. At pass 200
        // a last use of 50 is 150 behind and may go, while 51 is 149 behind and stays.
        const unsigned behind = static_cast<unsigned>(pass) - static_cast<unsigned>(use);
        if (behind < static_cast<unsigned>(kEvictAfterPasses)) continue;
        if (pick < 0 || use < pickUse) {
          pick = i;
          pickUse = use;
        }
      }
      if (pick < 0) break;
      Entry& e = entry_(pick);
      // Retirement clears resident first; the ring keeps the pointer live for a while.
      e.resident.store(false, std::memory_order_release);
      e.wanted.store(false);
      const std::int64_t now = now_();
      Wavetable* table = e.table.exchange(nullptr, std::memory_order_acq_rel);
      noteRetired_(table, now);
      retired_.push_back({TablePtr(table), now});
      if (--r <= kKeepResident) break;
    }
  }

  // Declared outside the lock so that the tables are destroyed after it is released.
  std::vector<TablePtr> freed;
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    if (!retired_.empty()) {
      const std::int64_t now = now_();
      auto old = [&](const Retired& t) { return now - t.retiredAt >= kFreeAfterRetireMs; };
      for (const Retired& t : retired_) {
        if (!old(t)) continue;
        // The record goes before the memory does, or a new table at the same address could be
        // taken for the retired one.
        for (RecentSlot& s : recentRetired_)
          if (s.table.load() == t.table.get()) {
            s.table.store(nullptr);
            s.at.store(0);
          }
      }
      for (Retired& t : retired_)
        if (old(t)) freed.push_back(std::move(t.table));
      std::erase_if(retired_, [](const Retired& t) { return !t.table; });
    }
  }
  return installed;
}

void WavetableBank::noteRetired_(const Wavetable* table, std::int64_t now) {
  int slot = -1;
  for (int s = 0; s < kRecentRing; ++s)
    if (!recentRetired_[static_cast<std::size_t>(s)].table.load()) {
      slot = s;
      break;
    }
  // With no free slot, the record with the oldest time is overwritten.
  if (slot < 0) {
    slot = 0;
    for (int s = 1; s < kRecentRing; ++s)
      if (recentRetired_[static_cast<std::size_t>(s)].at.load() < recentRetired_[static_cast<std::size_t>(slot)].at.load())
        slot = s;
  }
  RecentSlot& r = recentRetired_[static_cast<std::size_t>(slot)];
  // The time is written before the pointer, so a reader that finds the table doesn't pair it with
  // the slot's previous time.
  r.at.store(now);
  r.table.store(table);
}

// ---------------------------------------------------------------------------
// Lookups

const Wavetable* WavetableBank::get(int shape, int& stamp) {
  if (count() <= 0) {
    stamp = 0;
    return nullptr;
  }
  const int i = clamp_(shape);
  if (i == kEditorLive) {
    stamp = kEditorLiveGeneration;
    return &editorLive_;
  }
  Entry& e = entry_(i);
  e.lastUsePass.store(passCounter_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  if (e.resident.load(std::memory_order_acquire)) {
    Wavetable* table = e.table.load(std::memory_order_acquire);
    // The loader may retire the entry between the two reads. The pointer is then null and the
    // lookup goes on to the fallback.
    if (table) {
      stamp = e.generation.load(std::memory_order_acquire);
      return table;
    }
  }
  if (!e.broken.load(std::memory_order_relaxed)) {
    e.wanted.store(true, std::memory_order_relaxed);
    // Tested before it is written, so repeated misses don't keep writing to a value shared with
    // other threads.
    if (!requested_.load(std::memory_order_relaxed)) requested_.store(true, std::memory_order_release);
  }
  const Entry& first = entry_(kFallback);
  stamp = first.generation.load(std::memory_order_acquire);
  return first.table.load(std::memory_order_acquire);
}

bool WavetableBank::isLivePointer(const Wavetable* table) const {
  if (!table) return false;
  const int n = count();
  for (int i = 0; i < n; ++i) {
    const Entry& e = entry_(i);
    if (e.table.load(std::memory_order_acquire) == table) return e.resident.load(std::memory_order_acquire);
  }
  if (table == &editorLive_) return true;
  for (const RecentSlot& s : recentRetired_)
    if (s.table.load(std::memory_order_acquire) == table) {
      // The steady clock is read through the vDSO: no system call.
      return now_() - s.at.load(std::memory_order_acquire) < kLiveAfterRetireMs;
    }
  return false;
}

void WavetableBank::touch(int shape) {
  if (shape < 0 || count() <= 0) return;
  entry_(clamp_(shape)).lastUsePass.store(passCounter_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

int WavetableBank::lastUsePass(int shape) const {
  return count() > 0 ? entry_(clamp_(shape)).lastUsePass.load(std::memory_order_relaxed) : 0;
}
bool WavetableBank::wanted(int shape) const { return count() > 0 && entry_(clamp_(shape)).wanted.load(); }
bool WavetableBank::resident(int shape) const { return count() > 0 && entry_(clamp_(shape)).resident.load(); }
bool WavetableBank::broken(int shape) const { return count() > 0 && entry_(clamp_(shape)).broken.load(); }
bool WavetableBank::missing(int shape) const { return count() > 0 && entry_(clamp_(shape)).missing.load(); }
std::int32_t WavetableBank::generation(int shape) const {
  return count() > 0 ? entry_(clamp_(shape)).generation.load() : 0;
}
int WavetableBank::retiredCount() const {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  return static_cast<int>(retired_.size());
}

std::string WavetableBank::shapeName(int shape) const {
  if (shape < 0 || count() <= 0) return {};
  return entry_(clamp_(shape)).name;
}
std::string WavetableBank::shapeCategory(int shape) const {
  if (shape < 0 || count() <= 0) return {};
  return entry_(clamp_(shape)).category;
}
// Out-of-range indices give an empty path here, whereas shapeName and shapeCategory answer for the
// last entry.
std::string WavetableBank::shapePath(int shape) const {
  if (shape < 0 || shape >= count()) return {};
  return entry_(shape).path;
}

std::string WavetableBank::shapeKey(int shape) const {
  if (shape < 0 || shape >= count()) return {};
  const Entry& e = entry_(shape);
  if (e.path.empty()) return {};
  const std::string file = fileNameOf(e.path);
  return e.category.empty() ? file : e.category + "/" + file;
}

int WavetableBank::indexOfKey(const std::string& key) const {
  if (key.empty()) return -1;
  const int n = count();
  for (int i = 0; i < n; ++i)
    if (!entry_(i).missing.load() && shapeKey(i) == key) return i;
  // Finds a file that moved to another category: "Bass/Saw.wav" matches "Lead/Saw.wav" when no
  // exact key exists. Among several matches the lowest index wins, and missing files are passed
  // over in both rounds.
  const std::string file = afterLastSlash(key);
  for (int i = 0; i < n; ++i) {
    if (entry_(i).missing.load()) continue;
    const std::string k = shapeKey(i);
    if (!k.empty() && afterLastSlash(k) == file) return i;
  }
  return -1;
}

bool WavetableBank::hasExactKey(const std::string& key) const {
  if (key.empty()) return false;
  const int n = count();
  for (int i = 0; i < n; ++i)
    if (!entry_(i).missing.load() && shapeKey(i) == key) return true;
  return false;
}

std::string WavetableBank::factoryDir() const {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  return factoryDir_;
}
std::string WavetableBank::userDir() const {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  return userDir_;
}

std::string WavetableBank::nextUserDir() const {
  std::function<std::string()> folder;
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    if (!io_.userDir) return userDir_;
    folder = io_.userDir;
  }
  // The callback runs without the lock, so it may take its time or call back into the library.
  return folder();
}

} // namespace vxnode
