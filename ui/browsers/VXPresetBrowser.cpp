// The preset browser's life: opening and closing, the overlay registration,
// the view kept across re-creation, the library scan with its metadata job,
// favourites, loading and audition, the random pick and moving the selection.
#include "ui/browsers/VXPresetBrowser.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <unordered_map>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/VXPlatform.h"
#include "prefs/VXPrefs.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetMetaJob.h"
#include "presets/UserStyles.h"
#include "ui/widgets/VXWidgetBase.h"
#include "framework/platform/UiClock.h"

using namespace iplug::igraphics;

namespace {

// Results are collected from the metadata job about 15 times a second, but the list is filtered
// again at most every 400 ms while it runs, because filtering touches the whole library.
constexpr std::int64_t kPumpPeriodMs = 66;
constexpr std::int64_t kRefilterPeriodMs = 400;
constexpr int kNoteLow = 36, kNoteMiddle = 60;
constexpr int kHoldLong = 2500, kHoldShort = 1500;
constexpr const char* kNothingElse = "Nothing else to pick in this list";

std::int64_t steadyMs() {
  return vxplatform::uiNowMsInt();
}

// Copies only what comes from the preset's metadata. Name, path and bank come from the library
// scan and stay as they are.
void fillMeta(VXPresetBrowser::PresetEntry& row, const vxpresets::MetaRecord& rec) {
  row.hasMeta = rec.hasMeta;
  row.author = rec.meta.author;
  row.category = rec.meta.category;
  row.tags = rec.meta.tags;
  row.desc = rec.meta.desc;
  row.created = rec.meta.created;
  row.modified = rec.meta.modified;
}

// The save dialog's fields a view keeps, either way.
template <class From, class To>
void copyKeptDialogFields(const From& from, To& to) {
  to.name = from.name;
  to.author = from.author;
  to.tags = from.tags;
  to.desc = from.desc;
  to.newBank = from.newBank;
  to.focus = from.focus;
  to.style = from.style;
  to.bank = from.bank;
  to.newBankMode = from.newBankMode;
}

} // namespace

// Starts hidden and deaf to the mouse, the same state that setOpen_(false) produces.
VXPresetBrowser::VXPresetBrowser(const IRECT& bounds) : IControl(bounds) {
  IControl::Hide(true);
  SetIgnoreMouse(true);
  SetWantsRightClick(true);
  // The metadata job is pumped while the browser is closed too.
  SetPollsWhileHidden(true);
}

// The job is cancelled before the join so that the wait is short. The overlay entry is given back
// here if the browser is destroyed while open, because no closing call will follow.
VXPresetBrowser::~VXPresetBrowser() {
  if (metaJob) {
    metaJob->cancel();
    metaJob->join();
    metaJob.reset();
  }
  if (mOverlayRegistered) vxOverlayLeave(mOverlayGraphics, mOverlayTop);
}

Corvalith* VXPresetBrowser::plug_() { return vxface::instrument(GetDelegate()); }

// A non-empty override replaces the folder from the preferences for the scan, the styles and the
// favourites alike.
std::string VXPresetBrowser::root_() const { return mRootOverride.empty() ? vxprefs::presetsDir() : mRootOverride; }

// Returns a reference to the stored function, so assigning to it changes what revealing a file
// does for every browser in the process.
std::function<void(const std::string&)>& VXPresetBrowser::revealFunction() {
  static std::function<void(const std::string&)> f = [](const std::string& path) { vxmac::revealInFinder(path); };
  return f;
}

// One string for the whole process, so it outlives a browser that is destroyed and created again.
std::string& VXPresetBrowser::defaultAuthor() {
  static std::string author;
  return author;
}

// Works out the focus from all three text users at once. Call it after changing any of these
// flags; closing one field then does not take the focus away while another is still in use.
void VXPresetBrowser::updateTextFocus_() {
  if (Corvalith* plug = plug_()) vxface::setTextFocus(*plug, searchTyping || saveDlg.open || styleDlg.open);
}

// ---- opening and closing ------------------------------------------------------------------------

void VXPresetBrowser::setOpen_(bool open) {
  // Changes only visibility, mouse and key focus. Callers load the data and register the overlay
  // themselves.
  mOpen = open;
  IControl::Hide(!open);
  SetIgnoreMouse(!open);
  // While open the browser takes keys before the editor's own key handler.
  if (IGraphics* g = GetUI()) {
    // On closing, the focus is given up only if this browser still holds it, so a control that has
    // taken it since keeps it.
    if (open)
      g->SetKeyFocus(this);
    else if (g->GetKeyFocus() == this)
      g->SetKeyFocus(nullptr);
  }
}

// Brings the overlay registration in line with mOpen, and does nothing when they already agree.
// That keeps enter and leave paired even when Show is called twice.
void VXPresetBrowser::registerOverlay_() {
  if (mOpen == mOverlayRegistered) return;
  mOverlayRegistered = mOpen;
  if (mOpen) {
    // The context and top edge are remembered so that leaving passes the same values as entering,
    // even if the bounds have changed in between.
    mOverlayGraphics = GetUI();
    mOverlayTop = mRECT.T;
    vxOverlayEnter(mOverlayGraphics, mOverlayTop);
  } else {
    vxOverlayLeave(mOverlayGraphics, mOverlayTop);
    mOverlayGraphics = nullptr;
  }
}

// Assigning a fresh SaveDlg discards everything typed into it. The focus is updated afterwards
// because it depends on the open flag.
void VXPresetBrowser::closeSaveDialogSilently_() {
  if (!saveDlg.open) return;
  saveDlg = SaveDlg{};
  updateTextFocus_();
}

// Favourites are loaded before the list is rebuilt, because RebuildList compares them with the
// files found to work out which are missing. The overlay follows last, once mOpen has its new
// value.
void VXPresetBrowser::Toggle() {
  setOpen_(!mOpen);
  if (mOpen) {
    preview = vxprefs::presetPreview();
    LoadFavorites();
    RebuildList();
    if (Corvalith* plug = plug_()) vxface::requestEditorRefresh(*plug);
  } else {
    if (searchTyping) {
      searchTyping = false;
      updateTextFocus_();
    }
    closeSaveDialogSilently_();
  }
  registerOverlay_();
  SetDirty(false);
}

// Opens without flipping, so calling it on an open browser reads the preferences, favourites and
// library again.
void VXPresetBrowser::Show() {
  setOpen_(true);
  preview = vxprefs::presetPreview();
  LoadFavorites();
  RebuildList();
  registerOverlay_();
  SetDirty(false);
}

// Typing and the save dialog end before the browser is hidden, so the text focus is released.
// Unlike closing through Toggle, this also tells the graphics context that an overlay was closed.
void VXPresetBrowser::Dismiss() {
  if (searchTyping) {
    searchTyping = false;
    updateTextFocus_();
  }
  closeSaveDialogSilently_();
  setOpen_(false);
  registerOverlay_();
  if (IGraphics* g = GetUI()) g->NoteOverlayClosed();
  SetDirty(false);
}

void VXPresetBrowser::OpenSaveDialog() {
  // Show resets nothing in the dialog, but it must come first so that the banks are already
  // scanned when the dialog opens.
  if (!mOpen) Show();
  if (Corvalith* plug = plug_()) vxface::requestEditorRefresh(*plug);
  openSaveDialog_();
  SetDirty(false);
}

void VXPresetBrowser::setSearchActive_(bool on) {
  if (searchTyping == on) return;
  searchTyping = on;
  updateTextFocus_();
}

// ---- the view kept across re-creation ------------------------------------------------------------

VXPresetBrowser::ViewState VXPresetBrowser::SaveViewState() const {
  ViewState v;
  v.searchText = searchText;
  v.selectedKey = selectedKey;
  v.listScroll = listScroll;
  v.open = mOpen;
  v.searchTyping = searchTyping;
  v.favoritesSelected = bankSel == kBankFavorites;
  // The bank is kept by name, since its index can point to another bank after the next scan. The
  // range check also skips the negative values that stand for all presets and for favourites.
  if (bankSel >= 0 && bankSel < static_cast<int>(bankNames.size())) v.bankName = bankNames[static_cast<std::size_t>(bankSel)];
  v.sortColumn = sortColumn;
  v.sortAscending = sortAscending;
  v.selectedStyles = selectedStyles;
  v.saveDialogOpen = saveDlg.open;
  if (saveDlg.open) {
    copyKeptDialogFields(saveDlg, v.saveDialog);
  }
  return v;
}

// Search text, sorting and styles are set before Show so that its first filtering already uses
// them. The bank has to wait until after Show, because bankNames is filled by the scan; hence the
// second ApplyFilter.
void VXPresetBrowser::RestoreViewState(const ViewState& v) {
  searchText = v.searchText;
  selectedKey = v.selectedKey;
  listScroll = v.listScroll;
  sortColumn = v.sortColumn;
  sortAscending = v.sortAscending;
  selectedStyles = v.selectedStyles;
  if (v.searchTyping != searchTyping) {
    searchTyping = v.searchTyping;
    updateTextFocus_();
  }
  if (v.open) {
    Show();
  } else {
    setOpen_(false);
    registerOverlay_();
  }
  if (v.favoritesSelected) {
    bankSel = kBankFavorites;
  } else if (!v.bankName.empty()) {
    const auto it = std::find(bankNames.begin(), bankNames.end(), v.bankName);
    // A bank that no longer exists leaves the current selection alone.
    if (it != bankNames.end()) bankSel = static_cast<int>(it - bankNames.begin());
  }
  if (v.open) ApplyFilter();
  if (v.open && v.saveDialogOpen) {
    // Starting from a fresh dialog gives the fields that a view does not keep their default
    // values.
    saveDlg = SaveDlg{};
    saveDlg.open = true;
    copyKeptDialogFields(v.saveDialog, saveDlg);
    updateTextFocus_();
  }
  SetDirty(false);
}

// Doubles as the timer for the metadata job, since it is polled even while the browser is hidden.
// An open browser reports itself dirty after each pump so that new metadata is drawn; a closed one
// only collects.
bool VXPresetBrowser::IsDirty() {
  if (metaJob) {
    const std::int64_t now = steadyMs();
    if (now - mLastPumpMs >= kPumpPeriodMs) {
      mLastPumpMs = now;
      pumpJob_(false);
      if (mOpen) return true;
    }
  }
  return IControl::IsDirty();
}

// ---- the library ------------------------------------------------------------------------------------

void VXPresetBrowser::RebuildList() {
  const std::string root = root_();
  usRoot_() = root;
  vxuserstyles::loadStoreFrom(root);
  // What a running job has read so far goes into the cache before the scan reads it.
  if (metaJob) storeJobResults_();
  // The selected bank's name is taken now, because bankNames is replaced below and the old index
  // would lose its meaning.
  const std::string bankName =
      bankSel >= 0 && bankSel < static_cast<int>(bankNames.size()) ? bankNames[static_cast<std::size_t>(bankSel)] : "";

  const std::vector<vxpresets::LibraryEntry> files = vxpresets::scanLibrary(root);
  allRows.clear();
  allRows.reserve(files.size());
  // The built-in init preset is always the first row. Its kind of 1 keeps it out of the bank
  // counts, the metadata job and the random pick.
  PresetEntry init;
  init.kind = 1;
  init.name = vxpresets::kInitName;
  allRows.push_back(std::move(init));
  std::vector<std::string> missing;
  std::set<std::string> banks;
  const vxpresets::MetaCache& cache = vxpresets::metaCache();
  for (const vxpresets::LibraryEntry& f : files) {
    if (f.path.empty()) continue;
    PresetEntry row;
    row.name = f.name;
    row.path = f.path;
    row.bank = f.category;
    // The lookup includes the file's current stamp, so a file whose stamp no longer matches its
    // record is read again by the job. Its row is shown without metadata until then.
    if (const vxpresets::MetaRecord* rec = cache.find(f.path, vxpresets::stampOf(f.path)))
      fillMeta(row, *rec);
    else
      missing.push_back(f.path);
    banks.insert(row.bank);
    allRows.push_back(std::move(row));
  }
  bankNames.assign(banks.begin(), banks.end());
  // The set has already removed duplicates and sorted by bytes. The stable sort then ignores case
  // while names equal in that order stay in a fixed sequence.
  std::stable_sort(bankNames.begin(), bankNames.end(), ciLess_);
  // The sidebar shows each bank's count every frame: counted once here.
  std::map<std::string, int> perBank;
  for (const PresetEntry& row : allRows)
    if (row.kind == 0) ++perBank[row.bank];
  bankCounts.clear();
  // bankCounts runs parallel to bankNames, so it must be filled after the sort.
  for (const std::string& name : bankNames) bankCounts.push_back(perBank[name]);
  if (bankSel >= 0) {
    const auto it = std::find(bankNames.begin(), bankNames.end(), bankName);
    // If the selected bank has vanished from disk, the selection falls back to all presets.
    bankSel = it == bankNames.end() ? kBankAll : static_cast<int>(it - bankNames.begin());
  }
  // Favourites without a matching row are only collected here. They stay in the file until
  // removeMissingFavorites_ is called.
  std::set<std::string> onDisk;
  for (const PresetEntry& row : allRows) onDisk.insert(entryKey(row));
  missingFavorites.clear();
  for (const std::string& key : favorites)
    if (!onDisk.count(key)) missingFavorites.insert(key);
  // A running job that is reading every missing file goes on; otherwise a new one starts.
  if (metaJob && (missing.empty() || !metaJob->covers(missing))) pumpJob_(true);
  // A job that did not cover the missing files has been stopped and reset by now, so at most one
  // job exists at a time.
  if (!missing.empty() && !metaJob) {
    metaJob = std::make_shared<vxpresets::MetaJob>(std::move(missing));
    mLastPumpMs = mLastRefilterMs = steadyMs();
  }
  ApplyFilter();
}

// Moves finished results into the rows and the cache, and tells whether there were any. metaJob
// must be set. Results for files that no longer have a row still go into the cache.
bool VXPresetBrowser::storeJobResults_() {
  std::vector<vxpresets::MetaJob::Result> results = metaJob->take();
  if (results.empty()) return false;
  // The path index is built once per batch, so each result finds its row without searching the
  // whole list.
  std::unordered_map<std::string, std::size_t> rowOf;
  rowOf.reserve(allRows.size());
  for (std::size_t i = 0; i < allRows.size(); ++i)
    if (allRows[i].kind == 0) rowOf.emplace(allRows[i].path, i);
  vxpresets::MetaCache& cache = vxpresets::metaCache();
  for (vxpresets::MetaJob::Result& r : results) {
    // The row is filled before the record is moved into the cache below; after that move the
    // record could no longer be relied on.
    if (const auto it = rowOf.find(r.path); it != rowOf.end()) fillMeta(allRows[it->second], r.record);
    peeks_.fetch_add(1, std::memory_order_relaxed);
    cache.put(r.path, std::move(r.record));
  }
  return true;
}

// Returns true when results arrived or the job ended. With final set, the job is stopped early and
// what it has read is kept.
bool VXPresetBrowser::pumpJob_(bool final) {
  if (!metaJob) return false;
  bool arrived = storeJobResults_();
  if (final || metaJob->finished()) {
    if (final) metaJob->cancel();
    metaJob->join();
    // A second collection after the join catches results added since the first. The call stands
    // left of the operator so that it runs even when the first collection found something.
    arrived = storeJobResults_() || arrived;
    metaJob.reset();
    // A final pump leaves the filtering to its caller; RebuildList does it as its last step.
    if (!final) ApplyFilter();
    return true;
  }
  const std::int64_t now = steadyMs();
  // Results that arrive too soon after the last filtering are already in the rows, and a later
  // filtering shows them, at the latest when the job finishes normally.
  if (arrived && now - mLastRefilterMs >= kRefilterPeriodMs) {
    mLastRefilterMs = now;
    ApplyFilter();
  }
  return arrived;
}

void VXPresetBrowser::LoadFavorites() {
  const std::string root = root_();
  // The set is cleared before the root is tested, so without a presets folder the favourites are
  // empty and not left over from another folder.
  favorites.clear();
  if (root.empty()) return;
  for (std::string& k : vxpresets::readKeyList(root + "/" + vxpresets::kFavoritesFile)) favorites.insert(std::move(k));
}

void VXPresetBrowser::SaveFavorites() {
  const std::string root = root_();
  if (root.empty()) return;
  vxpresets::writeKeyList(root + "/" + vxpresets::kFavoritesFile, std::vector<std::string>(favorites.begin(), favorites.end()));
}

void VXPresetBrowser::removeMissingFavorites_() {
  if (missingFavorites.empty()) return;
  for (const std::string& key : missingFavorites) {
    // Removed keys are also remembered in removedFavorites, so they can still be told apart after
    // the file has been rewritten.
    favorites.erase(key);
    removedFavorites.insert(key);
  }
  missingFavorites.clear();
  SaveFavorites();
  SetDirty(false);
}

// Returns false if the request is refused or a file row has no path; the browser then stays open
// even when close is set.
bool VXPresetBrowser::LoadPreset(const PresetEntry& row, bool close) {
  Corvalith* plug = plug_();
  if (!plug) return false;
  const int kind = row.kind == 1 ? vxface::kPresetKindInit : vxface::kPresetKindFile;
  if (kind == vxface::kPresetKindFile && row.path.empty()) return false;
  if (!vxface::requestPresetLoad(*plug, kind, row.path.c_str(), row.name.c_str())) return false;
  // If a load is still pending after the request, the selection is not moved here.
  if (vxface::pendingPresetKind(*plug) == vxface::kPresetKindNone) selectedKey = entryKey(row);
  if (close) Dismiss();
  return true;
}

// ---- audition and moving ------------------------------------------------------------------------

void VXPresetBrowser::scrollIntoView_(int index) {
  // Scrolls by the least amount needed. With 5 visible rows and listScroll at 10, rows 10 to 14
  // show; index 15 gives 15 - 5 + 1 = 11. A visibleRows of 0 counts as one row.
  if (index < listScroll) {
    listScroll = index;
  } else {
    const int n = std::max(1, visibleRows);
    if (index >= listScroll + n) listScroll = index - n + 1;
  }
  listScroll = std::max(0, listScroll);
}

void VXPresetBrowser::audition_(int index, bool forcePlay) {
  if (index < 0 || index >= static_cast<int>(displayed.size())) return;
  // The row is copied, so it stays valid even if displayed is rebuilt during the load.
  const PresetEntry row = displayed[static_cast<std::size_t>(index)];
  // The selection moves before the load, so it stays on this row even if the load is refused.
  // lastLoadedKey changes only on success.
  selectedKey = entryKey(row);
  scrollIntoView_(index);
  if (LoadPreset(row, false)) {
    lastLoadedKey = entryKey(row);
    Corvalith* plug = plug_();
    // The init preset makes no preview sound, even when playing is forced.
    if ((forcePlay || preview) && row.kind == 0 && plug) vxface::requestPresetPreview(*plug, previewNote_(row), previewHoldMs_(row));
  }
  SetDirty(false);
}

// Low sounds are previewed two octaves below the rest, at 36 instead of 60. The style must match
// exactly, including case.
int VXPresetBrowser::previewNote_(const PresetEntry& row) {
  const std::string s = styleOf_(row);
  return s == "Bass" || s == "Kick" ? kNoteLow : kNoteMiddle;
}

// Styles that build up slowly or play a pattern are held for 2.5 seconds, the others for 1.5.
int VXPresetBrowser::previewHoldMs_(const PresetEntry& row) {
  static const char* const kLong[] = {"Pad",     "Drone",     "Ambient", "Atmosphere", "Texture", "Cinematic",
                                      "Strings", "Choir",     "Arp",     "Seq",        "Sequence"};
  const std::string s = styleOf_(row);
  return std::any_of(std::begin(kLong), std::end(kLong), [&](const char* l) { return s == l; }) ? kHoldLong : kHoldShort;
}

void VXPresetBrowser::surprise_() {
  std::vector<int> candidates;
  for (std::size_t i = 0; i < displayed.size(); ++i)
    if (displayed[i].kind == 0 && displayed[i].path != selectedKey) candidates.push_back(static_cast<int>(i));
  // Without this exit, size() - 1 below would wrap around to a huge upper bound.
  if (candidates.empty()) {
    statusText = kNothingElse;
    SetDirty(false);
    return;
  }
  // Seeded once per process, so quick repeated picks continue one random sequence instead of
  // restarting from similar clock values.
  static std::mt19937 rng(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
  audition_(candidates[pick(rng)], false);
}

void VXPresetBrowser::SelectByDelta_(int d) {
  if (displayed.empty()) return;
  const int cur = FilteredIdxOfSelected();
  // With nothing selected, the first row is taken whichever way the step goes. The sum is made in
  // long long so that a very large step cannot overflow. With 10 rows, row 8 and a step of 5 give
  // 13, clamped to 9.
  const long long target = cur < 0 ? 0 : static_cast<long long>(cur) + d;
  const int t = static_cast<int>(std::clamp<long long>(target, 0, static_cast<long long>(displayed.size()) - 1));
  selectedKey = entryKey(displayed[static_cast<std::size_t>(t)]);
  scrollIntoView_(t);
  SetDirty(false);
}

void VXPresetBrowser::stepBank_(int d) {
  const int nBanks = static_cast<int>(bankNames.size());
  // Turns the selection into a sidebar position: 0 for all presets, 1 for favourites, then the
  // banks from 2. With 3 banks, a step of 1 from favourites gives position 2, which is bank 0. The
  // clamp stops at both ends without wrapping.
  const int cur = bankSel == kBankAll ? 0 : bankSel == kBankFavorites ? 1 : bankSel + 2;
  const int target = std::clamp(cur + d, 0, nBanks + 1);
  if (target == cur) return;
  bankSel = target == 0 ? kBankAll : target == 1 ? kBankFavorites : target - 2;
  listScroll = 0;
  if (bankSel < 0) {
    bankScroll = 0;
  } else if (bankSel < bankScroll) {
    // nBanks - maxBankScroll is the number of banks that fit. With 10 banks, a maxBankScroll of 4
    // and bankScroll at 0, banks 0 to 5 show; choosing bank 6 sets bankScroll to 6 + 4 - 10 + 1 =
    // 1, which makes it the last visible one.
    bankScroll = bankSel;
  } else if (maxBankScroll > 0 && bankSel >= bankScroll + (nBanks - maxBankScroll)) {
    bankScroll = bankSel + maxBankScroll - nBanks + 1;
  }
  ApplyFilter();
  SetDirty(false);
}
