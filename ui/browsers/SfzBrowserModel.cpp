/*
 * Supplies the rows of a file browser in two ways, both meant to keep slow disks from stalling the
 * caller. FolderLister runs whole-folder listings on one worker thread: request stores a path,
 * run_ lists it without holding the lock, and take hands over the rows if no newer request came
 * in. SearchWalk has no thread; the caller starts it and then calls step repeatedly with the same
 * row vector until done. Both use classify to decide which files are shown, and errors from the
 * file system end or skip work instead of throwing.
 */
#include "ui/browsers/SfzBrowserModel.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "framework/platform/AsciiText.h"

namespace vxsfzbr {

namespace fs = std::filesystem;

namespace {

// The steady clock does not jump when the system time is changed, so step durations stay
// meaningful.
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsFolder(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_directory(ec) && !ec;
}

} // namespace

// Both flags are cleared first, so audio files return true with neither set. For example
// "Kick.WAV" lowers to ".wav" and passes only the last test. The assignments inside the return
// statements are intended: they set the flag and return true together.
bool classify(const std::string& name, bool& instrument, bool& preset) {
  instrument = preset = false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = vxascii::lowered(std::string_view(name).substr(dot));
  if (ext == ".sfz" || ext == ".sf2" || ext == ".exs" || ext == ".dspreset") return instrument = true;
  if (ext == ".vxp") return preset = true;
  return ext == ".wav" || ext == ".mp3" || ext == ".aif" || ext == ".aiff" || ext == ".flac";
}

std::vector<Entry> listFolder(const std::string& path) {
  std::vector<Entry> folders, files;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  // A failure while advancing ends the loop, and the rows gathered up to then are still sorted and
  // returned.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    Entry e;
    e.name = it->path().filename().string();
    if (e.name.empty() || e.name[0] == '.') continue;
    if (IsFolder(*it)) {
      e.dir = true;
      folders.push_back(std::move(e));
    } else if (classify(e.name, e.instrument, e.preset)) {
      files.push_back(std::move(e));
    }
  }
  // Plain byte order puts capitals first, so "Zed" comes before "alpha"; sortFavoritesOrder
  // differs here.
  const auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  folders.insert(folders.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  return folders;
}

void sortFavoritesOrder(std::vector<Entry>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) {
    if (a.dir != b.dir) return a.dir;
    return vxascii::lowered(a.name) < vxascii::lowered(b.name);
  });
}

std::string needleOf(const std::string& query) {
  std::size_t a = 0, b = query.size();
  while (a < b && query[a] == ' ') ++a;
  while (b > a && query[b - 1] == ' ') --b;
  return vxascii::lowered(std::string_view(query).substr(a, b - a));
}

// ---- listings on a worker --------------------------------------------------------------------

FolderLister::FolderLister(ListFn list) : list_(list ? std::move(list) : ListFn(listFolder)) {}

// The flag is set under the lock so that the worker cannot miss it between testing its condition
// and going to sleep. The join waits for a listing already in progress, so destruction can take as
// long as that listing.
FolderLister::~FolderLister() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Returns the number of this request. The worker thread is started by the first request, so an
// unused lister costs no thread. Requests are not queued: a second path replaces the first.
std::uint64_t FolderLister::request(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++wanted_;
  wantedPath_ = path;
  if (!worker_.joinable()) worker_ = std::thread([this] { run_(); });
  wake_.notify_one();
  return wanted_;
}

bool FolderLister::take(std::string& path, std::vector<Entry>& rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Finished rows are withheld once a newer request exists, so the caller does not see the old
  // folder after asking for another.
  if (!fresh_ || made_ != wanted_) return false;
  fresh_ = false;
  path = madePath_;
  rows = std::move(madeRows_);
  madeRows_.clear();
  return true;
}

bool FolderLister::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_ != wanted_ || busy_;
}

bool FolderLister::waitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return made_ == wanted_ && !busy_; });
}

void FolderLister::run_() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::uint64_t done = 0;
  while (true) {
    // Comparing numbers instead of relying on the wake-up means a request made during a listing is
    // not lost. If request 2 arrives while 1 is being listed, done becomes 1, wanted_ is 2, and
    // the wait returns at once.
    wake_.wait(lock, [&] { return stop_ || wanted_ != done; });
    if (stop_) return;
    const std::uint64_t seq = wanted_;
    const std::string path = wantedPath_;
    busy_ = true;
    // The lock is released for the disk work so that request, take and pending do not block on it.
    // The path was copied beforehand because wantedPath_ may change meanwhile.
    lock.unlock();
    std::vector<Entry> rows = list_(path);
    lock.lock();
    busy_ = false;
    done = seq;
    // A newer request overtook this one: its rows are dropped.
    if (seq == wanted_) {
      made_ = seq;
      madePath_ = path;
      madeRows_ = std::move(rows);
      fresh_ = true;
      idle_.notify_all();
    }
  }
}

// ---- the stepped search ----------------------------------------------------------------------

namespace {

// The kernel's and the devices' folders: endless, changing, and holding no instruments.
bool IsSystemFolder(const fs::path& p) {
  static const char* const kSystem[] = {"/proc", "/sys", "/dev", "/run"};
  const std::string s = p.string();
  return std::any_of(std::begin(kSystem), std::end(kSystem), [&](const char* d) { return s == d; });
}

// Opening the folder once here shows whether the walk could enter it; a folder without read
// permission opens as empty and passes.
bool Openable(const fs::path& p) {
  std::error_code ec;
  fs::directory_iterator probe(p, fs::directory_options::skip_permission_denied, ec);
  return !ec;
}

} // namespace

SearchWalk::SearchWalk(ClockFn clock) : clock_(clock ? std::move(clock) : ClockFn(SteadyNs)) {}

// Resets the counters and ends a walk still under way. An empty root folder also gives false,
// since there is nothing to step through. The needle must already be lowered, as needleOf does,
// because step lowers only the file names.
bool SearchWalk::start(const std::string& root, const std::string& needle) {
  stop();
  visited_ = steps_ = 0;
  longestUs_ = 0;
  capped_ = false;
  root_ = root;
  needle_ = needle;
  std::error_code ec;
  fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
  if (ec || it == fs::recursive_directory_iterator()) return false;
  it_ = std::move(it);
  done_ = false;
  return true;
}

void SearchWalk::stop() {
  it_.reset();
  done_ = true;
}

void SearchWalk::step(std::vector<Entry>& rows) {
  if (done_ || !it_) return;
  const std::int64_t t0 = clock_();
  int budget = kBudget;
  fs::recursive_directory_iterator& it = *it_;
  const fs::recursive_directory_iterator end;
  while (budget > 0 && it != end) {
    --budget;
    // Leaving here does not advance the iterator, so the next step begins with this same entry and
    // none is skipped.
    if (budget % kClockEvery == 0 && clock_() - t0 > kStepNs - 1) break;
    ++visited_;
    const fs::directory_entry& e = *it;
    const std::string name = e.path().filename().string();
    const bool folder = IsFolder(e);
    bool keep = false;
    Entry row;
    if (name.empty() || name[0] == '.') {
      // A hidden folder is neither listed nor entered, so what lies below it stays out of the
      // results too.
      if (folder) it.disable_recursion_pending();
    } else if (vxascii::lowered(name).find(needle_) != std::string::npos) {
      row.name = name;
      row.dir = folder;
      // A matching folder is kept whatever its name ends in. The next line clears the flags for
      // that case.
      keep = folder || classify(name, row.instrument, row.preset);
      if (folder) row.instrument = row.preset = false;
    }
    // A link to a folder is listed but not walked into; neither are the
    // system's virtual folders, and a folder that cannot be opened is passed
    // by rather than ending the whole search with an error.
    std::error_code lec;
    if (folder && (e.is_symlink(lec) || IsSystemFolder(e.path()) || !Openable(e.path()))) it.disable_recursion_pending();
    if (keep) {
      // The cap is noticed on the match after the last one that fits: exactly 500 matches end
      // uncapped, a 501st sets capped_.
      if (rows.size() >= kMaxRows) {
        done_ = capped_ = true;
        break;
      }
      row.full = e.path().string();
      // With root "/lib", the entry "/lib/a/b.sfz" gets the sub "a". An entry directly in the root
      // yields ".", which is stored as empty.
      const std::string sub = e.path().parent_path().lexically_relative(root_).string();
      row.sub = sub == "." ? std::string() : sub;
      rows.push_back(std::move(row));
    }
    std::error_code ec;
    it.increment(ec);
    if (ec) {
      done_ = true;
      break;
    }
  }
  if (!done_ && it == end) done_ = true;
  ++steps_;
  longestUs_ = std::max(longestUs_, (clock_() - t0) / 1000);
  // Sorting waits for the end, so rows shown during the search are in walking order and may move
  // once it finishes.
  if (done_) {
    it_.reset();
    sortFavoritesOrder(rows);
  }
}

} // namespace vxsfzbr
