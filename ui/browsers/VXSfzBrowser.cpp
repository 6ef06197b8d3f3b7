/*
 * Lists folders, favorites or search hits in one row list and loads, previews or drags the file
 * under the pointer. The mode decides who fills the rows: a lister whose result is collected
 * later, the favorites list, or a name search that runs in small steps. IsDirty drives all of this
 * as it is polled: it collects listings, watches the folder for changes, advances the search and
 * times the hover preview. Draw counts down the flashes, limits the scroll position and stores the
 * search, star and clear rectangles that the mouse handlers test. Row indices are valid only for
 * the current rows, so whatever replaces the rows must reset them.
 */
#include "ui/browsers/VXSfzBrowser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/sampler/StreamSample.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/AsciiText.h"
#include "framework/platform/VXPlatform.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/browsers/FavoritesFile.h"
#include "ui/browsers/SfzBrowserPaint.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

namespace fs = std::filesystem;

constexpr const char* kFont = "Roboto-Regular";
constexpr int kParamDiskStream = 1118;
// An audio file dragged onto the zone matrix is dropped there only in slice mode.
constexpr int kParamSliceMode = 1122;
// 12 ms between two steps of the name search, measured with nowNs_.
constexpr std::int64_t kStepEveryNs = 12000000;
constexpr std::uint32_t kMeterEveryMs = 700;
constexpr int kPreviewPolls = 5;
constexpr int kPollMs = 125;
constexpr float kMeterW = 190.0f;

const IColor kStarColour(255, 235, 190, 110);
constexpr const char* kEmptyFolderHint = "Right-click the up arrow for Home, Documents and the last folder used";
const IColor kFocusOutline(255, 130, 255, 200);

IColor Raised(const IColor& c, int rg, int b) {
  return IColor(c.A, std::clamp(c.R + rg, 0, 255), std::clamp(c.G + rg, 0, 255), std::clamp(c.B + b, 0, 255));
}

IText Text(float size, const IColor& c, EAlign align = EAlign::Near) { return IText(size, c, kFont, align, EVAlign::Middle); }

// The right and bottom edges are excluded, so touching rectangles never both claim a point. An
// empty rectangle contains nothing, which lets layout leave out a button by leaving its rectangle
// unset.
bool Inside(const IRECT& r, float x, float y) { return r.R > r.L && x >= r.L && x < r.R && y >= r.T && y < r.B; }

// The folder from the preferences wins, then Desktop under HOME; with neither the result is empty
// and the browser starts without a folder.
std::string StartFolder() {
  std::string dir = vxprefs::samplerDir();
  if (!dir.empty()) return dir;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/Desktop";
  return {};
}

// The last component of a folder text, or the whole text when that is empty.
std::string LastComponent(const std::string& folder) {
  const std::string leaf = fs::path(folder).filename().string();
  return leaf.empty() ? folder : leaf;
}

// Keeps the last limit-1 code points behind an ellipsis when the text is longer.
std::string ShortenFromLeft(const std::string& text, int limit) {
  int points = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the limit is in
  // code points and the cut never falls inside one.
  for (unsigned char c : text) points += (c & 0xC0) != 0x80 ? 1 : 0;
  if (points <= limit) return text;
  // One place is kept for the ellipsis. With 10 points and a limit of 8, skip is 3: the loop stops
  // at the fourth lead byte, and 7 points follow the ellipsis.
  int skip = points - (limit - 1);
  std::size_t i = 0;
  for (; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && skip-- == 0) break;
  return "\xE2\x80\xA6" + text.substr(i);
}


bool EndsWithVxp(const std::string& name) {
  return name.size() >= 4 && vxascii::lowered(name.substr(name.size() - 4)) == ".vxp";
}

} // namespace

VXSfzBrowser::VXSfzBrowser(const IRECT& r) : IControl(r), mLister(std::make_unique<vxsfzbr::FolderLister>()) {
  // Must be set before Open, which compares against it so that the start folder is not recorded as
  // the last folder used.
  startFolder = StartFolder();
  favs = vxfav::readList(favPath_());
  Open(startFolder);
}

VXSfzBrowser::~VXSfzBrowser() {
  // A browser destroyed while its search field is active still reports the end of editing, so the
  // listener is not left believing that typing goes on.
  if (edit && onEditFocus) onEditFocus(false);
}

// An injected clock replaces the steady clock when set; the search steps and the stream meter both
// take their time from here.
std::int64_t VXSfzBrowser::nowNs_() const {
  if (clockNs) return clockNs();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void VXSfzBrowser::SetPreviewCallbacks(std::function<void(const char*)> start, std::function<void()> stop) {
  mPreviewStart = std::move(start);
  mPreviewStop = std::move(stop);
}

// ---- the model -----------------------------------------------------------------------------------

std::string VXSfzBrowser::favPath_() const { return vxprefs::joinRoot(kFavFile); }

// Switches to the folder view and asks for a listing that arrives later through IsDirty. The rows
// are empty until then, and search text, status message and scroll position start afresh. An empty
// folder text requests nothing and is shown as "(drives)".
void VXSfzBrowser::Open(const std::string& folder) {
  path = folder;
  scroll = 0;
  // Where the musician went is offered again among the places, also next time.
  if (!folder.empty() && folder != startFolder) vxprefs::setLastSamplerFolder(folder);
  // A SAVE message belongs to the folder it was given in.
  status.clear();
  statusTicks = 0;
  mode = kFolder;
  query.clear();
  needle.clear();
  mWalk.stop();
  rows.clear();
  // The stamp is read before the listing is requested, so a change made while the folder is being
  // read still differs from it and triggers another listing.
  mListedStamp = folder.empty() ? vxfs::FolderStamp{} : vxfs::readFolderStamp(fs::path(folder));
  mWatchPolls = 0;
  // Makes IsDirty accept the first listing even when it is empty and therefore equal to the
  // cleared rows. It also holds back the message for an empty folder until the answer is known.
  mListed = false;
  if (!folder.empty()) mLister->request(folder);
  SetDirty(false);
}

void VXSfzBrowser::watchFolder_() {
  // Called on each poll but reads the disk only on every kWatchPolls-th one, and only in the
  // folder view.
  if (mode != kFolder || path.empty() || ++mWatchPolls < kWatchPolls) return;
  mWatchPolls = 0;
  const vxfs::FolderStamp stamp = vxfs::readFolderStamp(fs::path(path));
  // A stamp that could not be read changes nothing, so a folder briefly out of reach keeps its
  // rows.
  if (!stamp.ok || stamp.sameAs(mListedStamp)) return;
  // The rows shown stay until the new listing arrives.
  mListedStamp = stamp;
  mLister->request(path);
}

bool VXSfzBrowser::WaitForListing(int timeoutMs) {
  const bool idle = mLister->waitIdle(timeoutMs);
  // Runs one poll by hand, because the finished listing enters the rows only there. A hidden
  // browser returns early from that poll and takes nothing over.
  IsDirty();
  return idle;
}

std::string VXSfzBrowser::fullPathOf_(const Entry& e) const {
  // Favorites rows carry their full path. A row without one is taken to lie directly in the
  // current folder.
  if (!e.full.empty()) return e.full;
  return (fs::path(path) / e.name).string();
}

bool VXSfzBrowser::isFav_(const std::string& full) const { return std::find(favs.begin(), favs.end(), full) != favs.end(); }

void VXSfzBrowser::toggleFav_(const std::string& full) {
  vxfav::toggle(favPath_(), full, favs);
  // The rows mirror the favorites in this view, so they are rebuilt and a removed item disappears
  // at once.
  if (mode == kFavorites) buildFavEntries_();
  SetDirty(false);
}

void VXSfzBrowser::buildFavEntries_() {
  rows.clear();
  for (const std::string& f : favs) {
    std::error_code ec;
    const fs::file_status st = fs::status(f, ec);
    // A favorite that cannot be found now, such as one on an unplugged drive, is left out of the
    // rows but stays in favs, so it shows again once it is back. The error code keeps the status
    // query from throwing.
    if (ec || !fs::exists(st)) continue;
    Entry e;
    e.name = fs::path(f).filename().string();
    e.full = f;
    e.dir = fs::is_directory(st);
    // Besides filtering out files it does not accept, classify fills the instrument and preset
    // flags that later pick the icon and the way of loading.
    if (!e.dir && !vxsfzbr::classify(e.name, e.instrument, e.preset)) continue;
    // The parent folder's name tells equal file names apart: /lib/Strings/Cello.sfz shows
    // Cello.sfz with Strings beside it.
    e.sub = fs::path(f).parent_path().filename().string();
    rows.push_back(std::move(e));
  }
  vxsfzbr::sortFavoritesOrder(rows);
}

void VXSfzBrowser::toggleFavView_() {
  // The path was left alone while favorites were shown, so leaving the view reopens the folder the
  // user came from.
  if (mode == kFavorites) {
    Open(path);
    return;
  }
  // Read again from the file at each entry, so changes made to it since the last reading appear.
  favs = vxfav::readList(favPath_());
  mode = kFavorites;
  scroll = 0;
  hot = hoverRow = -1;
  query.clear();
  needle.clear();
  mWalk.stop();
  buildFavEntries_();
  SetDirty(false);
}

void VXSfzBrowser::upOneFolder_() {
  // From favorites or a search, the first press only returns to the folder; the next one climbs.
  if (mode != kFolder) {
    Open(path);
    return;
  }
  if (path.empty()) return;
  const std::string parent = fs::path(path).parent_path().string();
  // The parent of "/" is "/" itself, so the comparison detects the top and opens the empty path
  // instead of the same folder again.
  Open(!parent.empty() && parent != path ? parent : std::string());
}

void VXSfzBrowser::SetSearchQuery(const std::string& text) {
  query = text;
  needle = vxsfzbr::needleOf(text);
  scroll = 0;
  hot = hoverRow = -1;
  // An earlier walk is stopped before the rows are cleared, so hits for the old text cannot mix
  // with the new ones.
  mWalk.stop();
  if (!needle.empty()) {
    mode = kSearch;
    rows.clear();
    searchRoot = path.empty() ? startFolder : path;
    // The first step runs right away, so early hits appear without waiting for the next poll.
    if (mWalk.start(searchRoot, needle)) stepSearch_();
  } else if (mode == kSearch) {
    // Reached when the text no longer gives a needle, for instance after the last character is
    // deleted. An empty text typed while favorites are shown leaves that view in place.
    Open(path);
  }
  SetDirty(false);
}

void VXSfzBrowser::stepSearch_() {
  if (!mWalk.done()) mWalk.step(rows);
  // Stamped after the step, so the pause is counted from its end and a slow disk still leaves time
  // between steps.
  lastStepAt = nowNs_();
}

void VXSfzBrowser::setEdit_(bool on) {
  // Returning early when nothing changes means onEditFocus is called once per real change, however
  // often a press elsewhere asks to end editing.
  if (edit == on) return;
  edit = on;
  // While the search field has the focus it is offered every key first.
  if (IGraphics* g = GetUI()) {
    // On leaving, the focus is released only if this control still holds it; another control may
    // have taken it meanwhile.
    if (on) g->SetKeyFocus(this);
    else if (g->GetKeyFocus() == this) g->SetKeyFocus(nullptr);
  }
  if (onEditFocus) onEditFocus(on);
  SetDirty(false);
}

void VXSfzBrowser::Hide(bool hide) {
  if (hide) setEdit_(false);
  IControl::Hide(hide);
}

void VXSfzBrowser::OnMsgFromDelegate(int, int dataSize, const void* data) {
  // Only a message of exactly four bytes is read as a count. The copy avoids reading a possibly
  // unaligned integer, and a negative count becomes zero.
  if (dataSize != 4 || !data) return;
  std::int32_t n = 0;
  std::memcpy(&n, data, sizeof n);
  scanCount = std::max(0, static_cast<int>(n));
  SetDirty(false);
}

// ---- the disk-stream meter -------------------------------------------------------------------------

void VXSfzBrowser::sampleStream_(std::uint32_t nowMs) {
  // The milliseconds are cut to 32 bits and wrap after about 49 days; the unsigned difference
  // stays right across the wrap. Zero in streamSampleMs means that no sample exists yet.
  if (streamSampleMs != 0 && nowMs - streamSampleMs < kMeterEveryMs) return;
  const std::uint64_t bytes = vxnode::gDiskStreamBytes.load(std::memory_order_relaxed);
  const int stalls = static_cast<int>(vxnode::gDiskStreamStalls.load(std::memory_order_relaxed));
  // The first sample only sets the baseline, since the counters may already hold earlier traffic.
  // After that, 1433600 bytes in 700 ms are 1400 KB over 0.7 s, so 2000 KB/s, which meterText
  // shows as 2.0 MB/s.
  if (streamSampleMs != 0) {
    const float seconds = static_cast<float>(nowMs - streamSampleMs) / 1000.0f;
    streamKBps = seconds > 0.0f ? static_cast<float>(bytes - streamBytesAt) / 1024.0f / seconds : 0.0f;
    // Holds the stalls of the last interval only, so the warning goes away after one interval
    // without any.
    streamDrops = stalls - streamStallsAt;
  }
  streamBytesAt = bytes;
  streamStallsAt = stalls;
  // Keeps a real sample taken at time 0 from looking like no sample.
  streamSampleMs = std::max<std::uint32_t>(nowMs, 1);
}

std::string VXSfzBrowser::meterText() const {
  char text[40];
  if (streamDrops > 0)
    std::snprintf(text, sizeof text, "%.1f MB/s  %d drops!", static_cast<double>(streamKBps) / 1024.0, streamDrops);
  else if (streamKBps > 0.5f)
    std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(streamKBps) / 1024.0);
  else
    std::snprintf(text, sizeof text, "idle (RAM cache)");
  return text;
}

// ---- layout and drawing --------------------------------------------------------------------------------

VXSfzBrowser::Header VXSfzBrowser::layout(bool meter) const {
  // Places the header from both ends: fixed buttons at the left, meter and star at the right, and
  // the search field in what remains. OnMouseDown and OnMouseOver test the scan, save and up
  // buttons with coordinates of their own, so moving one here means changing it there too.
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R;
  Header h;
  h.scan = IRECT(L + 4, T + 3, L + 60, T + 27);
  h.save = IRECT(L + 64, T + 3, L + 120, T + 27);
  h.up = IRECT(L + 4, T + 29, L + 60, T + 53);
  if (meter) h.meter = IRECT(R - kMeterW, T + 4, R - 6, T + 52);
  const float E = meter ? R - 196.0f : R - 6.0f;
  // In a browser 300 wide with the meter, E is 104 and the star takes 76 to 104; only 6 units
  // remain, so there is no search field and the plain line is used. Without the meter the star
  // takes 266 to 294 and the search field 66 to 262.
  if (E - 28.0f >= L + 66.0f) h.star = IRECT(E - 28.0f, T + 29, E, T + 53);
  const float S = h.star.R > h.star.L ? h.star.L - 4.0f : E;
  if (S - (L + 66.0f) >= 60.0f) h.search = IRECT(L + 66, T + 29, S, T + 53);
  if (h.search.R > h.search.L && !query.empty())
    h.clear = IRECT(h.search.R - 20, h.search.T + 2, h.search.R - 2, h.search.B - 2);
  if (!(h.search.R > h.search.L)) h.line = IRECT(L + 66, T + 29, R - 200, T + 53);
  return h;
}

IRECT VXSfzBrowser::ListRect() const { return IRECT(mRECT.L, mRECT.T + kHeadH, mRECT.R, mRECT.B); }

int VXSfzBrowser::RowAt(float x, float y) const {
  const IRECT list = ListRect();
  if (!Inside(list, x, y)) return -1;
  // Counts whole rows below the list's top and adds the scroll offset: with scroll 10, a point in
  // the third visible row gives 12. Space below the last row gives -1.
  const int row = static_cast<int>((y - list.T) / kRowH) + scroll;
  return row < static_cast<int>(rows.size()) ? row : -1;
}

std::string VXSfzBrowser::headerLine_() const {
  std::string text;
  char buf[64];
  if (mode == kFavorites) {
    text = "Favorites (" + std::to_string(rows.size()) + ") - right-click a row to remove";
  } else if (mode == kSearch) {
    std::snprintf(buf, sizeof buf, "%d found%s%s in ", static_cast<int>(rows.size()), mWalk.capped() ? " (first results)" : "",
                  mWalk.done() ? "" : ", searching...");
    text = buf + LastComponent(searchRoot);
  } else {
    text = path.empty() ? "(drives)" : path;
    if (scanCount > 0) {
      std::snprintf(buf, sizeof buf, " [%d] ", scanCount);
      text = buf + text;
    }
  }
  // Allows about 7 units per character after 272 for the rest of the header, but at least 8
  // characters: a width of 622 gives 50.
  const int limit = std::max(8, static_cast<int>((mRECT.W() - 272.0f) / 7.0f));
  return ShortenFromLeft(text, limit);
}

void VXSfzBrowser::drawSearchText_(IGraphics& g, const IColor& c, const Header& h) {
  const IRECT& s = h.search;
  IRECT t(s.L + 20, s.T, (h.clear.R > h.clear.L ? s.R - 22 : s.R - 6), s.B);
  const IColor secondary = vxskin::through("text", IColor(150, 170, 175, 190));
  std::string count;
  if (mode == kSearch)
    count = mWalk.done() ? std::to_string(rows.size()) + (mWalk.capped() ? "+" : "") + " found" : "searching...";
  else if (mode == kFolder && scanCount > 0 && !edit && query.empty())
    count = "[" + std::to_string(scanCount) + "]";
  if (!count.empty()) {
    IRECT bounds;
    const float w = g.MeasureText(Text(11.0f, secondary), count.c_str(), bounds);
    // The count is shown only if at least 40 units remain for the text. The field is then
    // narrowed, so query and count cannot overlap.
    if (t.W() > w + 40.0f) {
      g.DrawText(Text(11.0f, secondary, EAlign::Far), count.c_str(), t);
      t.R -= w + 8.0f;
    }
  }
  if (!query.empty()) {
    // A long query keeps its end, where the typing happens.
    std::string shown = edit ? query + "_" : query;
    vxsfzpaint::fitText(g, Text(12.0f, c), shown, t.W(), false);
    g.DrawText(Text(12.0f, c), shown.c_str(), t);
  } else if (edit) {
    g.DrawText(Text(12.0f, c), "_", t);
  } else {
    std::string placeholder;
    if (mode == kFavorites) {
      placeholder = "Favorites (" + std::to_string(rows.size()) + ")";
    } else {
      const std::string folder = mode == kSearch ? searchRoot : (path.empty() ? startFolder : path);
      placeholder = "Search " + (folder.empty() ? std::string("library") : LastComponent(folder));
    }
    vxsfzpaint::fitText(g, Text(11.0f, secondary), placeholder, t.W(), true);
    g.DrawText(Text(11.0f, secondary), placeholder.c_str(), t);
  }
}

void VXSfzBrowser::Draw(IGraphics& g) {
  // Drawing also changes state: flash and status counters drop by one per draw, so they last a
  // number of draws and not a fixed time.
  if (mRECT.W() <= 0.0f || mRECT.H() <= 0.0f) return;
  const IColor bg = VXD::surf(VXStyle::cBrowseTitle), head = VXD::surf(VXStyle::cBrowseSide);
  const IColor border = Raised(head, -6, -8);
  const IColor ink = vxskin::through("text", IColor(255, 222, 226, 234));
  const IColor secondary = vxskin::through("text", IColor(150, 170, 175, 190));
  const IColor face = vxskin::through("button", IColor(255, 30, 28, 34));
  const IColor label = vxskin::through("text", IColor(255, 220, 220, 230));
  g.FillRect(bg, mRECT);
  g.DrawRect(border, mRECT, nullptr, 1.0f);
  g.FillRect(head, IRECT(mRECT.L, mRECT.T, mRECT.R, mRECT.T + kHeadH));

  sampleStream_(static_cast<std::uint32_t>(nowNs_() / 1000000));
  // The parameter count is checked first, so a host with fewer parameters is treated as having
  // disk streaming off.
  const iplug::IParam* disk = GetDelegate() && GetDelegate()->NParams() > kParamDiskStream ? GetDelegate()->GetParam(kParamDiskStream) : nullptr;
  meterShown = (disk && disk->Value() >= 0.5) || streamKBps > 0.5f || streamDrops > 0;
  // Must follow the sampling above, because the meter's visibility decides how much room star and
  // search field get.
  const Header h = layout(meterShown);

  auto pill = [&](const IRECT& r, const IColor& c, bool isHot, const char* text) {
    vxsfzpaint::drawGlassPill(g, r, c, isHot);
    if (text) g.DrawText(Text(12.0f, label, EAlign::Center), text, r);
  };
  IColor scanFace = scanCount > 0 ? vxskin::through("button", IColor(255, 26, 32, 40)) : face;
  if (scanFlash > 0) {
    scanFace = IColor(255, 60, 60, 70);
    --scanFlash;
  }
  pill(h.scan, scanFace, hot == kHotScan, "SCAN");

  if (meterShown) {
    const IRECT& m = h.meter;
    g.FillRoundRect(head, m, 5.0f);
    const bool drops = streamDrops > 0, busy = streamKBps > 0.5f;
    g.DrawRoundRect(drops ? IColor(255, 255, 170, 80) : busy ? IColor(120, 140, 200, 190) : border, m, 5.0f, nullptr,
                    drops ? 1.6f : 1.2f);
    const IColor title = drops ? IColor(255, 255, 200, 110) : busy ? IColor(255, 140, 200, 190)
                                                                 : vxskin::through("text", IColor(170, 150, 160, 175));
    const IColor value = drops ? IColor(255, 255, 210, 130) : busy ? IColor(255, 190, 235, 225)
                                                                 : vxskin::through("text", IColor(160, 160, 170, 185));
    g.DrawText(Text(10.0f, title, EAlign::Center), "DISK STREAM", IRECT(m.L, m.T + 3, m.R, m.T + 20));
    g.DrawText(Text(13.0f, value, EAlign::Center), meterText().c_str(), IRECT(m.L, m.T + 20, m.R, m.B - 4));
  }

  IColor saveFace = face;
  // Success comes before failure, and failure before the plain press flash. Only the one shown
  // counts down.
  if (okFlash > 0) {
    saveFace = IColor(255, 70, 180, 100);
    --okFlash;
  } else if (errFlash > 0) {
    saveFace = IColor(255, 200, 70, 70);
    --errFlash;
  } else if (saveFlash > 0) {
    saveFace = IColor(255, 60, 60, 70);
    --saveFlash;
  }
  pill(h.save, saveFace, hot == kHotSave, "SAVE");

  // Kept for the mouse handlers, which thus test what was last drawn, including empty rectangles
  // for parts that did not fit.
  search = h.search;
  star = h.star;
  clearBtn = h.clear;
  if (search.R > search.L) {
    g.FillRoundRect(vxskin::through("button", IColor(255, 22, 22, 28)), search, 4.0f);
    if (edit)
      g.DrawRoundRect(kFocusOutline, search, 4.0f, nullptr, 1.4f);
    else
      g.DrawRoundRect(vxskin::through("frame", IColor(255, 110, 105, 120)), search, 4.0f, nullptr, 1.1f);
    const IColor glass = vxskin::through("text", IColor(200, 190, 195, 210));
    const float cx = search.L + 11.0f, cy = search.MH() - 1.0f;
    g.DrawCircle(glass, cx, cy, 4.5f, nullptr, 1.3f);
    g.DrawLine(glass, cx + 3.2f, cy + 3.2f, cx + 6.5f, cy + 6.5f, nullptr, 1.6f);
    if (clearBtn.R > clearBtn.L) {
      const IColor cross = hot == kHotClear ? kFocusOutline : glass;
      const float mx = clearBtn.MW(), my = clearBtn.MH();
      g.DrawLine(cross, mx - 4, my - 4, mx + 4, my + 4, nullptr, 1.5f);
      g.DrawLine(cross, mx - 4, my + 4, mx + 4, my - 4, nullptr, 1.5f);
    }
  }
  if (star.R > star.L) {
    pill(star, face, hot == kHotStar, nullptr);
    vxsfzpaint::drawStar(g, star.MW(), star.MH(), 7.5f, kStarColour, mode == kFavorites);
  }
  pill(h.up, face, false, nullptr);
  {
    const float cx = h.up.MW(), cy = h.up.MH();
    g.FillTriangle(label, cx, cy - 3.3f, cx - 8.0f, cy + 2.7f, cx + 8.0f, cy + 2.7f);
  }

  // A status message takes the place of the search text until its draws are used up; if there is
  // no search field it uses the plain line.
  if (statusTicks > 0 && !status.empty()) {
    --statusTicks;
    const IColor c = okFlash > 0 ? IColor(255, 90, 220, 130) : errFlash != 0 ? IColor(255, 230, 110, 110) : IColor(255, 90, 220, 130);
    const IRECT r = search.R > search.L ? IRECT(search.L + 20, search.T, search.R - 6, search.B) : h.line;
    std::string shown = status;
    vxsfzpaint::fitText(g, Text(12.0f, c), shown, r.W(), true);
    g.DrawText(Text(12.0f, c), shown.c_str(), r);
  } else if (search.R > search.L) {
    drawSearchText_(g, ink, h);
  } else {
    g.DrawText(Text(12.0f, ink), headerLine_().c_str(), h.line);
  }

  // The list.
  const IRECT list = ListRect();
  g.FillRect(bg, list);
  const int visibleRows = static_cast<int>(list.H() / kRowH);
  const int n = static_cast<int>(rows.size());
  // The wheel handler limits scroll only at zero, so the upper end is enforced here, also after
  // the rows have shrunk. With 50 rows and 12 visible the largest offset is 38.
  scroll = std::clamp(scroll, 0, std::max(0, n - visibleRows));
  for (int i = 0; i < visibleRows && scroll + i < n; ++i) {
    const int index = scroll + i;
    const Entry& e = rows[static_cast<std::size_t>(index)];
    const IRECT row(list.L, list.T + kRowH * static_cast<float>(i), list.R, list.T + kRowH * static_cast<float>(i + 1));
    if (index == hot) {
      g.FillRect(Raised(bg, 22, 24), row);
      if (previewOn) g.DrawRect(IColor(220, 130, 230, 255), row.GetPadded(-1.0f), nullptr, 1.0f);
    }
    const IRECT icon(row.L + 6, row.T + 5, row.L + 22, row.B - 5);
    if (e.dir)
      vxsfzpaint::drawFolderIcon(g, icon, IColor(255, 180, 160, 110), index == hot);
    else
      vxsfzpaint::drawFileIcon(g, icon, e.preset ? IColor(255, 220, 180, 120) : IColor(255, 130, 180, 200), index == hot,
                               e.preset ? "P" : e.instrument ? "S" : "W");
    float limit = row.R - 6.0f;
    // Drives never carry a star, matching OnMouseDown, which opens no favorites menu for them.
    if (!e.drive && isFav_(fullPathOf_(e))) {
      vxsfzpaint::drawStar(g, row.R - 12.0f, row.MH(), 5.0f, kStarColour, true);
      limit = row.R - 22.0f;
    }
    float nameR = limit;
    if (!e.sub.empty()) {
      // The folder name beside a row gets at most 40 percent of the free width and never more than
      // 150, so the file name keeps the larger part.
      const float w = std::min(0.4f * (limit - icon.R), 150.0f);
      g.DrawText(Text(10.0f, secondary, EAlign::Far), e.sub.c_str(), IRECT(limit - w, row.T, limit - 4.0f, row.B));
      nameR = limit - w - 6.0f;
    }
    g.DrawText(Text(12.0f, ink), e.name.c_str(), IRECT(icon.R + 6.0f, row.T, nameR, row.B));
  }
  if (n > visibleRows && n > 0) {
    const float H = list.H();
    // The bar covers the visible share of the list: 40 rows, 10 visible and scroll 20 in a height
    // of 200 draw it from 100 to 150.
    g.FillRect(IColor(190, 120, 200, 255), IRECT(mRECT.R - 5, list.T + H * static_cast<float>(scroll) / static_cast<float>(n), mRECT.R - 3,
                                                  list.T + H * static_cast<float>(scroll + visibleRows) / static_cast<float>(n)));
  }
  // A folder with nothing to list says so and where else to go, so an empty
  // start folder is no dead end.
  if (n == 0 && mode == kFolder && !path.empty() && mListed && list.H() > 2.0f * kRowH) {
    // The words stay; a deep folder loses the front of its path.
    const std::string where = vxsfzpaint::fitAfter(g, Text(12.0f, ink, EAlign::Center), "Nothing to load in ", path,
                                                   list.W() - 16.0f, false);
    g.DrawText(Text(12.0f, ink, EAlign::Center), where.c_str(), IRECT(list.L, list.T + 8.0f, list.R, list.T + 8.0f + kRowH));
    g.DrawText(Text(10.0f, secondary, EAlign::Center), kEmptyFolderHint,
               IRECT(list.L, list.T + 8.0f + kRowH, list.R, list.T + 8.0f + 2.0f * kRowH));
  }
}

// ---- polling, mouse and keys ---------------------------------------------------------------------------

bool VXSfzBrowser::IsDirty() {
  // A hidden browser does nothing here: no folder watch, no search step and no preview.
  if (IsHidden()) return false;
  watchFolder_();
  // A listing is used only if it belongs to the folder still open and the folder view is up, so a
  // late answer for a folder already left does not replace the rows.
  std::string folder;
  std::vector<vxsfzbr::Entry> listed;
  // A look again that finds the rows as shown keeps them, the pointer's row too.
  if (mLister->take(folder, listed) && folder == path && mode == kFolder && (!mListed || listed != rows)) {
    rows = std::move(listed);
    mListed = true;
    // The indices pointed into the old rows. Clearing them keeps a preview from starting on
    // whatever file now sits at that position.
    hot = hoverRow = -1;
    SetDirty(false);
  }
  if (edit) {
    const IGraphics* g = GetUI();
    // A press captured by another control ends the typing, since that press never reaches
    // OnMouseDown here.
    if (const IControl* c = g ? g->GetCapturedControl() : nullptr; c && c != this) setEdit_(false);
  }
  if (mode == kSearch && !mWalk.done()) {
    // Reports dirty even when no step is due, so redraws continue until the walk is done.
    if (nowNs_() - lastStepAt >= kStepEveryNs) stepSearch_();
    return true;
  }
  if (hoverRow >= 0 && hoverRow < static_cast<int>(rows.size())) {
    // Counts polls over the same row: before runs 0, 1, 2 and so on, so the preview starts on the
    // sixth poll.
    const int before = hoverTicks++;
    if (before >= kPreviewPolls && !previewOn) {
      const Entry& e = rows[static_cast<std::size_t>(hoverRow)];
      // Set for folders, instruments and presets too, although nothing is played for them. This
      // keeps the test from repeating, and it means the stop callback can run without a start
      // before it.
      previewOn = true;
      if (!e.dir && !e.instrument && !EndsWithVxp(e.name) && mPreviewStart) {
        mPreviewStart(fullPathOf_(e).c_str());
        return true;
      }
    }
  }
  if (IControl::IsDirty()) return true;
  if (vxUiActive(this)) return vxPollBucketFor(this, kPollMs);
  if (streamKBps > 0.5f || streamDrops > 0) return vxPollBucketFor(this, kPollMs);
  return false;
}

void VXSfzBrowser::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // Tested before the search field because the clear button lies inside it; the other way round it
  // could never be hit.
  if (Inside(clearBtn, x, y)) {
    SetSearchQuery("");
    setEdit_(true);
    return;
  }
  if (Inside(search, x, y)) {
    setEdit_(true);
    return;
  }
  setEdit_(false);
  if (Inside(star, x, y)) {
    toggleFavView_();
    return;
  }
  const float L = mRECT.L, T = mRECT.T;
  if (y < T + kHeadH) {
    if (y < T + kBarH && x >= L + 4 && x < L + 60) {
      scanFlash = 10;
      SetDirty(false);
      if (onLoadFolder && !path.empty()) onLoadFolder(path);
    } else if (y < T + kBarH && x >= L + 64 && x < L + 120) {
      saveFlash = 4;
      if (onSavePreset) {
        status = onSavePreset();
        statusTicks = 60;
        // The callback reports failure only through its text: an empty one or one of these
        // beginnings counts as failed. The blank in "No " matters, so that a message starting with
        // "Note" still counts as success.
        const bool failed = status.empty() || status.rfind("Failed", 0) == 0 || status.rfind("Error", 0) == 0 ||
                            status.rfind("Empty", 0) == 0 || status.rfind("No ", 0) == 0;
        (failed ? errFlash : okFlash) = 18;
        // Drops the press flash, as the outcome's colour now takes over the button.
        saveFlash = 0;
      }
      SetDirty(false);
    } else if (y >= T + kBarH && x >= L + 4 && x < L + 60) {
      if (mod.R) openPlacesMenu_(x, y);
      else upOneFolder_();
    }
    return;
  }
  const int row = static_cast<int>((y - (T + kHeadH)) / kRowH) + scroll;
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  const Entry& e = rows[static_cast<std::size_t>(row)];
  if (mod.R) {
    if (!e.drive) openRowMenu_(row, x, y);
    return;
  }
  // Folders open on the press, files wait for the release so they can be dragged. The path is
  // built as a string of its own before Open clears the rows that e refers to.
  if (e.dir) {
    Open(fullPathOf_(e));
    return;
  }
  // Path and kind are copied at the press, because polling may replace the rows before the button
  // is released.
  dragPath = fullPathOf_(e);
  pressInstrument = e.instrument;
  pressPreset = e.preset;
  pressAudio = !e.instrument && !e.preset;
  pressed = true;
  dragging = false;
  pressX = x;
  pressY = y;
}

namespace {

bool SliceMode(const IControl& c) {
  const iplug::IEditorDelegate* d = c.GetDelegate();
  return d && d->NParams() > kParamSliceMode && d->GetParam(kParamSliceMode)->Value() > 0.5;
}


} // namespace

std::string VXSfzBrowser::dragFileName_() const { return dragPath.empty() ? std::string() : fs::path(dragPath).filename().string(); }

void VXSfzBrowser::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  // Horizontal and vertical travel are added: 3 and 2 still count as a click, 3 and 3 start a
  // drag. Once started it remains a drag, even if the pointer returns.
  if (pressed && !dragging && std::fabs(x - pressX) + std::fabs(y - pressY) > 5.0f) dragging = true;
  if (!GetUI() || !pressed || !dragging) return;
  // Remembered so that OnMouseUp can withdraw the drop preview even if slice mode was switched off
  // during the drag.
  matrixPreview_ = pressAudio && SliceMode(*this);
  if (onMatrixDrag) onMatrixDrag(matrixPreview_, matrixPreview_ ? dragFileName_() : std::string(), x, y);
}

void VXSfzBrowser::OnMouseUp(float x, float y, const IMouseMod&) {
  if (!pressed) return;
  const bool wasDragging = dragging;
  // Cleared first, so none of the early returns below leaves a press behind.
  pressed = dragging = false;
  if (matrixPreview_) {
    matrixPreview_ = false;
    if (onMatrixDrag) onMatrixDrag(false, std::string(), x, y);
  }
  // An audio file dragged in slice mode is dropped where it is released, as a
  // file dropped on the matrix from the desktop; a release beside it loads nothing.
  if (pressAudio && wasDragging && SliceMode(*this)) {
    if (onMatrixDrop) onMatrixDrop(x, y, dragPath);
    return;
  }
  // Outside slice mode a drag ends just like a click and loads the file, wherever the button is
  // released.
  if (pressPreset && onLoadPreset)
    onLoadPreset(dragPath);
  else if (onLoadFile)
    onLoadFile(dragPath, pressInstrument);
}

void VXSfzBrowser::openRowMenu_(int row, float x, float y) {
  IGraphics* g = GetUI();
  if (!g || row < 0 || row >= static_cast<int>(rows.size())) return;
  // The path is stored instead of the row number, since the rows may change while the menu is
  // open.
  menuPath = fullPathOf_(rows[static_cast<std::size_t>(row)]);
  rowMenu.Clear();
  rowMenu.AddItem(isFav_(menuPath) ? "Remove from Favorites" : "Add to Favorites");
  // This item must stay second: OnPopupMenuSelection recognises it by index 1 and treats index 0
  // as the favorites toggle.
  if (mode != kFolder) rowMenu.AddItem("Show in Folder");
  g->CreatePopupMenu(*this, rowMenu, IRECT(x, y, x, y));
}

void VXSfzBrowser::openPlacesMenu_(float x, float y) {
  IGraphics* g = GetUI();
  if (!g) return;
  placesMenu.Clear();
  placePaths.clear();
  std::error_code ec;
  const auto add = [&](const char* label, const std::string& folder) {
    // Places that are empty or are not existing folders are left out, without an exception on an
    // error.
    if (folder.empty() || !fs::is_directory(vxfile::u8ToPath(folder), ec)) return;
    // The first label wins for a repeated folder: if the start folder is the home folder, only
    // "Home" is listed.
    if (std::find(placePaths.begin(), placePaths.end(), folder) != placePaths.end()) return;
    placesMenu.AddItem((std::string(label) + "  " + folder).c_str());
    // Grows in step with the menu items, because the chosen item's index is used directly as an
    // index into placePaths.
    placePaths.push_back(folder);
  };
  const char* home = std::getenv("HOME");
  add("Home", home ? home : "");
  const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
  add("Documents", docs && *docs ? std::string(docs) : home ? std::string(home) + "/Documents" : std::string());
  add("Sampler Library", startFolder);
  add("Last folder used", vxprefs::lastSamplerFolder());
  add("Computer", "/");
  if (placesMenu.NItems() > 0) g->CreatePopupMenu(*this, placesMenu, IRECT(x, y, x, y));
}

void VXSfzBrowser::OnPopupMenuSelection(IPopupMenu* menu, int) {
  if (menu == &placesMenu) {
    const int chosen = menu->GetChosenItemIdx();
    if (chosen >= 0 && chosen < static_cast<int>(placePaths.size())) Open(placePaths[static_cast<std::size_t>(chosen)]);
    return;
  }
  if (menu != &rowMenu || menuPath.empty()) return;
  const int chosen = menu->GetChosenItemIdx();
  if (chosen < 0 || chosen >= menu->NItems()) return;
  if (chosen == 1) {
    std::error_code ec;
    // A folder is opened itself, a file opens the folder that holds it.
    Open(fs::is_directory(menuPath, ec) ? menuPath : fs::path(menuPath).parent_path().string());
    return;
  }
  toggleFav_(menuPath);
}

void VXSfzBrowser::OnMouseWheel(float, float, const IMouseMod&, float d) {
  const int before = scroll;
  // One wheel unit moves three rows, and a positive value scrolls towards the top. Rounding drops
  // very small movements: 0.1 gives 0.3, which becomes 0.
  scroll = std::max(0, scroll - static_cast<int>(std::lround(d * 3.0f)));
  // Keeps the highlight under a resting pointer: scroll going from 10 to 7 moves hot from 12 to 9,
  // the same place on screen.
  if (hot >= 0) hot += scroll - before;
  SetDirty(false);
}

void VXSfzBrowser::OnMouseOver(float x, float y, const IMouseMod&) {
  const float L = mRECT.L, T = mRECT.T;
  const int was = hoverRow;
  const char* tip = "Current folder. Click a file below to load it; hover a moment to hear a preview.";
  // Declared out here because tip may point into its text, which must live until SetTooltip is
  // called.
  std::string searchTip;
  if (y >= T + kHeadH) {
    // May lie past the last row; IsDirty checks the range before it reads the row, and Draw merely
    // finds no match.
    hot = hoverRow = static_cast<int>((y - (T + kHeadH)) / kRowH) + scroll;
    tip = "Click to load \xE2\x80\x94 folders open, instruments load straight into the sampler. Hover for a moment to preview "
          "without loading. Right-click to add it to your favorites.";
  } else {
    hoverRow = -1;
    hot = kHotNone;
    if (y < T + kBarH && x >= L + 4 && x < L + 60) hot = kHotScan;
    if (y < T + kBarH && x >= L + 64 && x < L + 120) hot = kHotSave;
    if (Inside(star, x, y)) hot = kHotStar;
    else if (Inside(clearBtn, x, y)) hot = kHotClear;
    if (Inside(star, x, y)) {
      tip = "Favorites: show the files and folders you starred. Right-click any row to add or remove it.";
    } else if (Inside(search, x, y)) {
      const std::string f = mode == kSearch ? searchRoot : (path.empty() ? startFolder : path);
      searchTip = "Search " + f + " and all of its subfolders by name. Click and type; Enter to finish, Esc to clear.";
      tip = searchTip.c_str();
    } else if (hot == kHotScan) {
      tip = "Scan a folder for instruments \xE2\x80\x94 indexes every .sfz and .sf2 file it finds, including subfolders. "
            "Orchestral libraries land in the INSTRUMENTS list above.";
    } else if (hot == kHotSave) {
      tip = "Save the loaded instrument as a Corvalith preset (.vxp), with your zone edits (key/velocity ranges, root, "
            "volume, pan, tune) and every other setting. The save dialog opens in your preset library.";
    } else if (y >= T + kBarH && x >= L + 4 && x < L + 60) {
      tip = "Go up one folder. Right-click for places: home, documents, the sampler library, the last folder used.";
    } else if (x >= mRECT.R - kMeterW) {
      tip = "Disk-stream activity: live throughput while streaming, amber when the disk cannot keep up. Notes start from "
            "the part already in memory and ping-pong looped zones stay in RAM, so \"idle\" is normal.";
    }
  }
  SetTooltip(tip);
  // Movement within one row lets the preview count run on. Only a change of row restarts it and
  // stops the sound.
  if (hoverRow != was) {
    hoverTicks = 0;
    if (previewOn && mPreviewStop) mPreviewStop();
    previewOn = false;
  }
  SetDirty(false);
}

void VXSfzBrowser::OnMouseOut() {
  hot = hoverRow = -1;
  hoverTicks = 0;
  if (previewOn && mPreviewStop) mPreviewStop();
  previewOn = false;
  SetDirty(false);
}

bool VXSfzBrowser::OnKeyDown(float, float, const IKeyPress& key) {
  if (!edit) return false;
  if (key.VK == kVK_BACK) {
    // Removes a whole UTF-8 character: for an é stored as two bytes the loop drops the
    // continuation byte and the next line the lead byte.
    std::string q = query;
    while (!q.empty() && (static_cast<unsigned char>(q.back()) & 0xC0) == 0x80) q.pop_back();
    if (!q.empty()) q.pop_back();
    SetSearchQuery(q);
    return true;
  }
  if (key.VK == kVK_ESCAPE) {
    // Ends the typing and drops the text, which returns a running search to its folder. Return,
    // below, ends the typing but keeps the results.
    setEdit_(false);
    SetSearchQuery("");
    return true;
  }
  if (key.VK == kVK_RETURN) {
    setEdit_(false);
    return true;
  }
  if (key.C && !key.A && (key.VK == 'V' || key.VK == 'v')) {
    std::string clip;
    IGraphics* g = GetUI();
    if (g && g->GetTextFromClipboard(clip)) {
      std::string q = query;
      for (unsigned char c : clip) {
        // The limit is counted in bytes. Control characters such as line breaks are dropped, so a
        // pasted text stays on one line.
        if (q.size() >= kMaxQuery) break;
        if (c >= 32 && c != 127) q.push_back(static_cast<char>(c));
      }
      SetSearchQuery(q);
    }
    return true;
  }
  const std::string typed = key.Text();
  const unsigned char first = typed.empty() ? 0 : static_cast<unsigned char>(typed[0]);
  if (first < 32 || first == 127) return false;
  // Ctrl combinations are not text and are passed on, but Ctrl together with Alt still types its
  // character.
  if (key.C && !key.A) return false;
  // Text that would exceed the limit is left out entirely, yet the key counts as handled so that
  // it does not trigger anything else.
  if (query.size() + typed.size() <= kMaxQuery) SetSearchQuery(query + typed);
  return true;
}
