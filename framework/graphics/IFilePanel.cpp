// The in-window prompt as a small file browser: what it lists, how keys and
// clicks move through it, and how it draws.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/graphics/PromptLook.h"
#include "framework/platform/VXPlatform.h"

namespace iplug::igraphics {

using namespace promptlook;

namespace {

// Sizes of the browser's parts in drawing units. The rectangle methods further down derive from
// these, and both drawing and hit testing use those methods, so a size changed here moves the
// picture and the click area together.
constexpr float kRowGap = 10.0f;
constexpr float kUpW = 56.0f;
constexpr float kPlacesW = 150.0f;
constexpr float kPlaceH = 24.0f;
constexpr float kLabelW = 60.0f;
constexpr float kAllFilesW = 110.0f;
constexpr float kSizeW = 80.0f;
constexpr float kDateW = 130.0f;
constexpr float kQuestionW = 440.0f;
constexpr float kQuestionH = 130.0f;
// Rows scrolled per unit of wheel movement: a delta of 1 moves the list three rows.
constexpr int kWheelRows = 3;
constexpr const char* kEllipsis = "...";
// Also marks the focused field's border and the ticked "All files" box, so a change here reaches
// further than folder names.
constexpr IColor kFolderText{255, 160, 200, 255};
// Fills the place whose path is the folder now listed; it does not follow the mouse.
constexpr IColor kHover{255, 40, 44, 54};

// The error_code overload keeps a failed lookup from throwing; a path that cannot be examined then
// counts as absent.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(vxfile::u8ToPath(path), ec);
}

// False for a missing path and for a failed lookup as well as for a plain file, so callers can
// pass half-typed text.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(vxfile::u8ToPath(path), ec);
}

// Adds a slash only where one is needed: "/" and "a" give "/a", "/x" and "a" give "/x/a". An empty
// folder returns the name unchanged.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Works byte by byte, for the filter's case-blind match. The cast to unsigned char matters because
// std::tolower is undefined for negative values other than EOF, which bytes of UTF-8 text can be
// where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Units step by 1024: 1023 gives "1023 B" and 1536 gives "1.5 KB". Megabytes are the largest unit,
// so bigger files just show a larger number.
std::string SizeText(std::uint64_t bytes) {
  char buf[32];
  if (bytes < 1024) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

// Takes seconds since the epoch and shows them in local time. A time that cannot be converted
// gives an empty string, which leaves the column blank.
std::string DateText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// Drops one UTF-8 character from the end or the start.
void DropChar(std::string& s, bool fromStart) {
  // Both pop_back and the forward scan below need at least one byte.
  if (s.empty()) return;
  if (!fromStart) {
    while (s.size() > 1 && (static_cast<unsigned char>(s.back()) & 0xC0u) == 0x80u) s.pop_back();
    // The loop above has removed the continuation bytes, so this takes the lead byte. For "n"
    // followed by a two-byte character, the loop pops the last byte and this the one before it,
    // leaving "n" and no broken sequence.
    s.pop_back();
    return;
  }
  // Starts after the lead byte and steps over continuation bytes (binary 10xxxxxx), so a
  // three-byte character gives n = 3 and goes in one piece.
  std::size_t n = 1;
  while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0u) == 0x80u) ++n;
  s.erase(0, n);
}

} // namespace

// ---- state -------------------------------------------------------------------------------

void IPromptControl::InitBrowser_() {
  // For a Directory request mExts stays as it was, since extensions mean nothing there. The "All
  // files" box is drawn and clickable only while mExts has entries.
  if (mRequest.kind != IPromptRequest::EKind::Directory) mExts = vxchooser::SplitExtensions(mRequest.ext);
  std::string folder = mRequest.folder, name = mRequest.name;
  // The start path is split only when the request gives neither a folder nor a name; either one on
  // its own takes precedence.
  if (folder.empty() && name.empty()) SplitStart(mRequest.start, mRequest.kind, folder, name);
  // Set before the first SetFolder call, which leaves mField alone on Save but clears it for the
  // other kinds.
  if (mRequest.kind == IPromptRequest::EKind::SaveFile) mField = name;
  mPlaces = mRequest.places;
  if (mPlaces.empty()) mPlaces = {{"Home", vxmac::homeDir()}, {"Documents", vxmac::documentsDir()}};
  if (folder.empty() || !SetFolder(folder)) {
    // A successful SetFolder clears mNote, so the reason the requested folder failed is kept aside
    // and put back after falling back to the documents folder, or to the home folder if that fails
    // too.
    const std::string note = mNote;
    if (!SetFolder(vxmac::documentsDir())) SetFolder(vxmac::homeDir());
    mNote = note;
  }
}

// The way into a folder for keys, clicks, places and typed paths. On failure it returns false,
// puts the reason in mNote and leaves the folder and list on show as they were.
bool IPromptControl::SetFolder(const std::string& folder) {
  // A copy, because the argument may be mFolder itself, as in SetAllFiles, and mFolder is assigned
  // below. Trailing slashes are trimmed from it, except that "/" stays, so mFolder has one
  // spelling for GoUp and for the comparison with the places.
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // The listing is read into a local and moved into mListing only on success, so a folder that
  // fails to open does not wipe the current list.
  std::vector<vxchooser::Entry> listing;
  std::string why;
  const bool folders = mRequest.kind == IPromptRequest::EKind::Directory;
  if (f.empty() || !vxchooser::ListFolder(f, mExts, mAllFiles, folders, listing, why)) {
    mNote = "Cannot open \"" + f + "\": " + (why.empty() ? "no folder" : why);
    // Drops the path that failed, so the path field again names the folder whose contents are on
    // show.
    mPathField = mFolder;
    SetDirty(false);
    return false;
  }
  mFolder = f;
  mPathField = f;
  mListing = std::move(listing);
  mNote.clear();
  mTop = 0;
  // A filter typed for one folder is not the next one's.
  if (mRequest.kind != IPromptRequest::EKind::SaveFile) mField.clear();
  // mShown holds copies of entries, so it must be rebuilt whenever mListing is replaced; otherwise
  // rows of the old folder would be joined to the new path.
  Filter_();
  SetDirty(false);
  return true;
}

// Does nothing at the root or before a folder is set. From "/a/b" it goes to "/a"; from "/a" the
// slash is at index 0, where substr would give an empty path, so "/" is passed instead.
void IPromptControl::GoUp() {
  if (mFolder.empty() || mFolder == "/") return;
  const std::size_t slash = mFolder.find_last_of('/');
  SetFolder(slash == 0 || slash == std::string::npos ? "/" : mFolder.substr(0, slash));
}

void IPromptControl::SetAllFiles(bool all) {
  if (mAllFiles == all) return;
  mAllFiles = all;
  // SetFolder empties the filter outside Save, but here the folder stays the same, so the typed
  // text is kept and applied again to the new listing.
  const std::string field = mField;
  SetFolder(mFolder);
  mField = field;
  Filter_();
}

// Rebuilds mShown from mListing, keeping its order, and resets both selection and scroll, because
// the old indices no longer point at the same entries.
void IPromptControl::Filter_() {
  mShown.clear();
  // On Save the field is the name to write, and a typed path filters nothing.
  const bool filters = mRequest.kind != IPromptRequest::EKind::SaveFile && mField.find('/') == std::string::npos;
  const std::string needle = filters ? Lower(mField) : std::string();
  for (const vxchooser::Entry& e : mListing)
    if (needle.empty() || Lower(e.name).find(needle) != std::string::npos) mShown.push_back(e);
  // With a filter typed, the first match is the one Enter opens.
  mSelected = !needle.empty() && !mShown.empty() ? 0 : -1;
  mTop = 0;
}

// One row's height is taken off for the column headings. The result is at least 1, so paging still
// moves when the list is very short.
int IPromptControl::VisibleRows_() const {
  const IRECT l = ListRect();
  return std::max(1, static_cast<int>((l.H() - kRowH) / kRowH));
}

// Scrolls by the least amount that brings the selection into view. With 10 rows, mTop 0 and row 12
// selected, mTop becomes 12 - 10 + 1 = 3, which puts row 12 last. The clamp then keeps blank rows
// from showing past the end of the list.
void IPromptControl::Reveal_() {
  const int rows = VisibleRows_();
  if (mSelected >= 0 && mSelected < mTop) mTop = mSelected;
  if (mSelected >= mTop + rows) mTop = mSelected - rows + 1;
  mTop = std::clamp(mTop, 0, std::max(0, static_cast<int>(mShown.size()) - rows));
}

// Accepts an index outside the list and clamps it, so the arrow and page keys can pass plain sums
// such as mSelected - rows. An empty list leaves the selection untouched.
void IPromptControl::Select(int i) {
  if (mShown.empty()) return;
  mSelected = std::clamp(i, 0, static_cast<int>(mShown.size()) - 1);
  const vxchooser::Entry& e = mShown[static_cast<std::size_t>(mSelected)];
  // On Save a file picked in the list gives its name.
  if (mRequest.kind == IPromptRequest::EKind::SaveFile && !e.folder) mField = e.name;
  Reveal_();
  SetDirty(false);
}

// Ends the prompt with a chosen path. It makes no checks of its own, so callers settle existence
// and replacement first.
void IPromptControl::FinishPath_(const std::string& path) {
  mFinished = true;
  mAnswer = IPromptAnswer{true, path};
  SetDirty(false);
}

// Opens the selected row: a folder is entered, a file is the answer, and on Save a file goes
// through Accept_ so that the replace question is still asked. Accept_ calls back here only on
// Open with a valid selection, a case that does not return to Accept_, so the two cannot loop.
void IPromptControl::Activate() {
  if (mSelected < 0 || mSelected >= static_cast<int>(mShown.size())) return Accept_();
  // Copied, because SetFolder rebuilds mShown and a reference into it would dangle.
  const vxchooser::Entry e = mShown[static_cast<std::size_t>(mSelected)];
  const std::string path = Join(mFolder, e.name);
  if (e.folder) {
    SetFolder(path);
    return;
  }
  if (mRequest.kind == IPromptRequest::EKind::SaveFile) {
    mField = e.name;
    return Accept_();
  }
  FinishPath_(path);
}

// Settles the prompt from the selection and the field, with different rules for each request kind.
// When nothing can be accepted it leaves a note and the prompt stays open.
void IPromptControl::Accept_() {
  using K = IPromptRequest::EKind;
  const bool selected = mSelected >= 0 && mSelected < static_cast<int>(mShown.size());
  std::string typed = mField;
  // Only "~" alone or a leading "~/" is expanded: "~/a" becomes the home folder plus "/a". A name
  // such as "~a" is taken literally.
  if (typed == "~" || typed.rfind("~/", 0) == 0) typed = vxmac::homeDir() + typed.substr(1);
  // Text starting with a slash is a full path; anything else is taken relative to the folder on
  // show.
  const std::string path = typed.empty() ? std::string() : typed[0] == '/' ? typed : Join(mFolder, typed);
  if (mRequest.kind == K::Directory) {
    if (selected && typed.empty()) return FinishPath_(Join(mFolder, mShown[static_cast<std::size_t>(mSelected)].name));
    // With nothing typed and nothing selected, the folder on show is itself the choice.
    if (path.empty()) return FinishPath_(mFolder);
    if (IsFolder(path)) return FinishPath_(path);
    mNote = "No folder \"" + typed + "\"";
    return SetDirty(false);
  }
  if (mRequest.kind == K::OpenFile) {
    // The selection comes before the typed text. Text containing a slash filters nothing and
    // leaves no row selected after Filter_, so a typed path reaches the checks below.
    if (selected) return Activate();
    if (!path.empty() && IsFolder(path)) {
      SetFolder(path);
      return;
    }
    if (!path.empty() && Exists(path)) return FinishPath_(path);
    mNote = typed.empty() ? "Choose a file" : "No file \"" + typed + "\"";
    return SetDirty(false);
  }
  // Save.
  if (path.empty()) {
    mNote = "Type a file name";
    return SetDirty(false);
  }
  // A folder named on Save is entered rather than taken as the file to write.
  if (IsFolder(path)) {
    SetFolder(path);
    return;
  }
  std::string target = path;
  // Only the part after the last slash is tested, so a dot in a folder name does not count. If
  // "wav" is the first extension and "song" has none of those allowed, the target becomes
  // "song.wav".
  if (!mExts.empty() && !vxchooser::HasExtension(target.substr(target.find_last_of('/') + 1), mExts))
    target += "." + mExts.front();
  // Tested after the extension is added, so the question concerns the file that would really be
  // written. The prompt does not finish here; the answer arrives through BrowserKey_ or
  // BrowserMouse_.
  if (Exists(target)) {
    mReplacePath = target;
    return SetDirty(false);
  }
  FinishPath_(target);
}

void IPromptControl::AcceptPath_() {
  std::string typed = mPathField;
  if (typed == "~" || typed.rfind("~/", 0) == 0) typed = vxmac::homeDir() + typed.substr(1);
  if (IsFolder(typed)) {
    SetFolder(typed);
    mPathFocus = false;
    return;
  }
  // A file's own path opens it on Open, and names it on Save.
  const std::size_t slash = typed.find_last_of('/');
  // The part before the last slash must be an existing folder. For "/x/a.txt" that is "/x"; for
  // "/a.txt" the slash is at index 0, and the minimum length of 1 yields "/" instead of an empty
  // string.
  if (!typed.empty() && typed[0] == '/' && slash != std::string::npos && IsFolder(typed.substr(0, std::max<std::size_t>(slash, 1)))) {
    if (mRequest.kind == IPromptRequest::EKind::OpenFile && Exists(typed)) return FinishPath_(typed);
    if (mRequest.kind == IPromptRequest::EKind::SaveFile) {
      SetFolder(typed.substr(0, std::max<std::size_t>(slash, 1)));
      mField = typed.substr(slash + 1);
      mPathFocus = false;
      return Accept_();
    }
  }
  mNote = "No folder \"" + mPathField + "\"";
  SetDirty(false);
}

// ---- input -------------------------------------------------------------------------------

bool IPromptControl::BrowserKey_(const IKeyPress& key) {
  if (AskingReplace()) {
    const std::string t = key.Text();
    if (key.VK == kVK_RETURN || t == "y" || t == "Y") FinishPath_(mReplacePath);
    else if (key.VK == kVK_ESCAPE || t == "n" || t == "N") mReplacePath.clear();
    return true;
  }
  const int rows = VisibleRows_();
  switch (key.VK) {
    case kVK_ESCAPE: Finish_(false); return true;
    case kVK_RETURN:
      if (mPathFocus) AcceptPath_();
      else if (mSelected >= 0 && mSelected < static_cast<int>(mShown.size()) &&
               mShown[static_cast<std::size_t>(mSelected)].folder)
        Activate();
      else
        Accept_();
      return true;
    case kVK_TAB:
      mPathFocus = !mPathFocus;
      mAllSelected = false;
      return true;
    // From no selection, Up picks the first row; at the first row the index -1 is clamped back to
    // 0.
    case kVK_UP: Select(mSelected < 0 ? 0 : mSelected - 1); return true;
    case kVK_DOWN: Select(mSelected + 1); return true;
    case kVK_PRIOR: Select(mSelected - rows); return true;
    // No selection counts as row 0 here, so the first Page Down moves a full page from the top.
    case kVK_NEXT: Select(std::max(mSelected, 0) + rows); return true;
    default: break;
  }
  // A reference, so the edit below lands directly in whichever field has the focus.
  std::string& field = mPathFocus ? mPathField : mField;
  // Backspace in an empty field goes up a folder.
  if (key.VK == kVK_BACK && field.empty() && !mAllSelected) {
    GoUp();
    return true;
  }
  // Only edits to the name or filter field rebuild the list; the path field takes effect on Enter.
  const bool edited = EditField_(field, key);
  if (edited && !mPathFocus) {
    mNote.clear();
    Filter_();
  }
  return edited;
}

// Tests the parts in turn and stops at the first hit. The replace question comes first and
// swallows the click wherever it lands, so the buttons beneath it stay dead until it is answered.
void IPromptControl::BrowserMouse_(float x, float y, bool dbl) {
  if (AskingReplace()) {
    if (YesRect().Contains(x, y)) FinishPath_(mReplacePath);
    else if (NoRect().Contains(x, y)) mReplacePath.clear();
    return SetDirty(false);
  }
  mAllSelected = false;
  if (OkRect().Contains(x, y)) return Finish_(true);
  if (CancelRect().Contains(x, y)) return Finish_(false);
  if (UpRect().Contains(x, y)) return GoUp();
  if (PathRect().Contains(x, y)) {
    mPathFocus = true;
    return SetDirty(false);
  }
  if (NameRect().Contains(x, y)) {
    mPathFocus = false;
    return SetDirty(false);
  }
  if (!mExts.empty() && AllFilesRect().Contains(x, y)) return SetAllFiles(!mAllFiles);
  for (int i = 0; i < static_cast<int>(mPlaces.size()); ++i)
    if (PlaceRect(i).Contains(x, y)) {
      SetFolder(mPlaces[static_cast<std::size_t>(i)].path);
      return;
    }
  for (int i = mTop; i < static_cast<int>(mShown.size()); ++i) {
    const IRECT r = RowRect(i);
    // RowRect is empty for a row past the visible part, and the loop starts at mTop, so the first
    // empty one ends the search.
    if (r.Empty()) break;
    if (!r.Contains(x, y)) continue;
    Select(i);
    // Select has already made this row the current one, which is what Activate works on.
    if (dbl) Activate();
    return;
  }
}

// Moves the view and leaves the selection where it is, so the selected row can scroll out of sight
// until Select reveals it again. A positive delta scrolls towards the top.
void IPromptControl::OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& /*mod*/, float d) {
  if (!IsBrowser() || mWaiting) return;
  const int rows = VisibleRows_();
  mTop -= static_cast<int>(d * kWheelRows);
  mTop = std::clamp(mTop, 0, std::max(0, static_cast<int>(mShown.size()) - rows));
  SetDirty(false);
}

// ---- layout ------------------------------------------------------------------------------

IRECT IPromptControl::UpRect() const {
  const IRECT p = PanelRect();
  return IRECT(p.L + kMargin, p.T + 44.0f, p.L + kMargin + kUpW, p.T + 44.0f + kButtonH);
}

IRECT IPromptControl::PathRect() const {
  const IRECT p = PanelRect(), up = UpRect();
  return IRECT(up.R + 8.0f, up.T, p.R - kMargin, up.B);
}

// Placed upwards from the OK button. ListRect ends above this field, so the list takes up whatever
// height remains.
IRECT IPromptControl::NameRect() const {
  const IRECT p = PanelRect(), ok = OkRect();
  return IRECT(p.L + kMargin + kLabelW, ok.T - kRowGap - kButtonH, p.R - kMargin, ok.T - kRowGap);
}

IRECT IPromptControl::PlaceRect(int i) const {
  const IRECT p = PanelRect();
  const float top = UpRect().B + kRowGap + static_cast<float>(i) * kPlaceH;
  // Places are spaced kPlaceH apart but two units shorter, which leaves a thin gap between
  // neighbours.
  return IRECT(p.L + kMargin, top, p.L + kMargin + kPlacesW, top + kPlaceH - 2.0f);
}

IRECT IPromptControl::ListRect() const {
  const IRECT p = PanelRect();
  return IRECT(p.L + kMargin + kPlacesW + kRowGap, UpRect().B + kRowGap, p.R - kMargin, NameRect().T - kRowGap);
}

// Gives an empty rectangle for a row scrolled out of view or past the end; drawing and clicking
// both rely on that to stop.
IRECT IPromptControl::RowRect(int i) const {
  const int row = i - mTop;
  if (row < 0 || row >= VisibleRows_() || i >= static_cast<int>(mShown.size())) return IRECT();
  const IRECT l = ListRect();
  // The added 1 skips the heading row: with mTop 5, entry 5 is row 0 and sits one row height below
  // the top of the list.
  const float top = l.T + kRowH * static_cast<float>(row + 1);
  return IRECT(l.L, top, l.R, top + kRowH);
}

IRECT IPromptControl::AllFilesRect() const {
  const IRECT ok = OkRect();
  const IRECT p = PanelRect();
  return IRECT(p.L + kMargin, ok.T, p.L + kMargin + kAllFilesW, ok.B);
}

// These two use the same centred box that DrawBrowser_ draws the question in; change its size or
// place in one and the buttons leave the box.
IRECT IPromptControl::YesRect() const { return RightButton(PanelRect().GetCentredInside(kQuestionW, kQuestionH)); }
IRECT IPromptControl::NoRect() const { return LeftButton(PanelRect().GetCentredInside(kQuestionW, kQuestionH)); }

// ---- drawing -----------------------------------------------------------------------------

void IPromptControl::DrawFitted_(IGraphics& g, const IText& t, const std::string& s, const IRECT& box, bool keepEnd) {
  IRECT ink;
  std::string shown = s;
  float w = g.MeasureText(t, shown.c_str(), ink);
  if (w > box.W()) {
    // Shortened with an ellipsis where the text says least: a path keeps
    // its end, a name its start.
    std::string body = s;
    while (!body.empty()) {
      // With keepEnd the characters go from the front. The text is measured again after each one,
      // since glyph widths vary.
      DropChar(body, keepEnd);
      shown = keepEnd ? kEllipsis + body : body + kEllipsis;
      w = g.MeasureText(t, shown.c_str(), ink);
      if (w <= box.W()) break;
    }
    // When not even one character fits beside the ellipsis, nothing is shown rather than the
    // ellipsis alone.
    if (body.empty()) {
      shown.clear();
      w = 0.0f;
    }
  }
  g.DrawText(t, shown.c_str(), box);
  // Records the text as shortened, not as passed in, with its box and measured width.
  mDrawn.push_back({shown, box, w});
}

void IPromptControl::DrawBrowser_(IGraphics& g) {
  using K = IPromptRequest::EKind;
  const IRECT p = PanelRect();
  DrawPanel(g, mRECT, p, std::string());
  const IText title(15.0f, kText, kDefaultFontID, EAlign::Near);
  const IText near(13.0f, kText, kDefaultFontID, EAlign::Near);
  const IText dim(12.0f, kDimText, kDefaultFontID, EAlign::Near);
  const IText dimFar(12.0f, kDimText, kDefaultFontID, EAlign::Far);
  const IText far(13.0f, kText, kDefaultFontID, EAlign::Far);
  const IText centre(13.0f, kText);
  // DrawPanel gets an empty title and the real one is drawn here, so that a long title is
  // shortened to fit.
  DrawFitted_(g, title, mRequest.title, IRECT(p.L + kMargin, p.T + 8.0f, p.R - kMargin, p.T + 36.0f));

  const auto field = [&](const IRECT& r, const std::string& text, bool focused, bool keepEnd) {
    g.FillRoundRect(kFieldFill, r, 3.0f);
    g.DrawRoundRect(focused ? kFolderText : kPanelBorder, r, 3.0f);
    const IRECT box = r.GetPadded(8.0f, 0.0f, -8.0f, 0.0f);
    if (focused && mAllSelected) {
      IRECT ink;
      // Capped at the box, because the full text may be wider than the shortened form DrawFitted_
      // puts there.
      const float w = std::min(g.MeasureText(near, text.c_str(), ink), box.W());
      g.FillRect(kSelection, IRECT(box.L - 1.0f, r.T + 5.0f, box.L + w + 1.0f, r.B - 5.0f));
    }
    DrawFitted_(g, near, text, box, keepEnd);
  };
  const auto button = [&](const IRECT& r, const char* label) {
    g.FillRoundRect(kButton, r, 4.0f);
    g.DrawRoundRect(kPanelBorder, r, 4.0f);
    DrawFitted_(g, centre, label, r.GetPadded(4.0f, 0.0f, -4.0f, 0.0f));
  };

  button(UpRect(), "Up");
  field(PathRect(), mPathField, mPathFocus, true);

  for (int i = 0; i < static_cast<int>(mPlaces.size()); ++i) {
    const IRECT r = PlaceRect(i);
    if (r.B > ListRect().B) break;
    if (mPlaces[static_cast<std::size_t>(i)].path == mFolder) g.FillRoundRect(kHover, r, 3.0f);
    DrawFitted_(g, near, mPlaces[static_cast<std::size_t>(i)].label, r.GetPadded(8.0f, 0.0f, -4.0f, 0.0f));
  }

  const IRECT l = ListRect();
  g.FillRoundRect(kFieldFill, l, 3.0f);
  g.DrawRoundRect(kPanelBorder, l, 3.0f);
  // Laid out from the right: date and size have fixed widths and the name gets the rest, the row
  // width less 242. Headings and rows share this, which keeps the columns aligned.
  const auto columns = [&](const IRECT& row, IRECT& name, IRECT& size, IRECT& date) {
    date = IRECT(row.R - 8.0f - kDateW, row.T, row.R - 8.0f, row.B);
    size = IRECT(date.L - 8.0f - kSizeW, row.T, date.L - 8.0f, row.B);
    name = IRECT(row.L + 8.0f, row.T, size.L - 8.0f, row.B);
  };
  IRECT hn, hs, hd;
  columns(IRECT(l.L, l.T, l.R, l.T + kRowH), hn, hs, hd);
  DrawFitted_(g, dim, "Name", hn);
  DrawFitted_(g, dimFar, "Size", hs);
  DrawFitted_(g, dim, "Modified", hd);
  for (int i = mTop; i < static_cast<int>(mShown.size()); ++i) {
    const IRECT r = RowRect(i);
    if (r.Empty()) break;
    const vxchooser::Entry& e = mShown[static_cast<std::size_t>(i)];
    if (i == mSelected) g.FillRect(kSelection, r.GetPadded(1.0f, 0.0f, -1.0f, 0.0f));
    IRECT n, s, d;
    columns(r, n, s, d);
    const IText nameText(13.0f, e.folder ? kFolderText : kText, kDefaultFontID, EAlign::Near);
    DrawFitted_(g, nameText, e.folder ? e.name + "/" : e.name, n);
    // Folders show no size, but they do show a date.
    if (!e.folder) DrawFitted_(g, far, SizeText(e.size), s);
    DrawFitted_(g, dim, DateText(e.modified), d);
  }
  if (mShown.empty())
    DrawFitted_(g, dim, mListing.empty() ? "Nothing here" : "Nothing matches", IRECT(l.L + 8.0f, l.T + kRowH, l.R - 8.0f, l.T + 2.0f * kRowH));

  const IRECT nr = NameRect();
  DrawFitted_(g, near, mRequest.kind == K::SaveFile ? "Name" : "Filter",
              IRECT(p.L + kMargin, nr.T, nr.L - 6.0f, nr.B));
  field(nr, mField, !mPathFocus, false);

  if (!mExts.empty()) {
    const IRECT a = AllFilesRect();
    const IRECT box = IRECT(a.L, a.MH() - 7.0f, a.L + 14.0f, a.MH() + 7.0f);
    g.FillRoundRect(kFieldFill, box, 2.0f);
    g.DrawRoundRect(kPanelBorder, box, 2.0f);
    if (mAllFiles) g.FillRoundRect(kFolderText, box.GetPadded(-3.0f), 1.0f);
    DrawFitted_(g, near, "All files", IRECT(box.R + 6.0f, a.T, a.R, a.B));
  }
  if (!mNote.empty())
    DrawFitted_(g, dim, mNote, IRECT(AllFilesRect().R + kRowGap, OkRect().T, CancelRect().L - kRowGap, OkRect().B));
  const char* ok = mRequest.kind == K::SaveFile ? "Save" : mRequest.kind == K::Directory ? "Choose" : "Open";
  button(OkRect(), ok);
  button(CancelRect(), "Cancel");

  // Drawn last so that the veil and the question cover the browser. The veil spans the panel only.
  if (AskingReplace()) {
    const IRECT q = p.GetCentredInside(kQuestionW, kQuestionH);
    g.FillRect(kVeil, p);
    g.FillRoundRect(kPanel, q, 6.0f);
    g.DrawRoundRect(kPanelBorder, q, 6.0f);
    const std::string name = mReplacePath.substr(mReplacePath.find_last_of('/') + 1);
    DrawFitted_(g, near, "\"" + name + "\" already exists.", IRECT(q.L + kMargin, q.T + 14.0f, q.R - kMargin, q.T + 34.0f));
    DrawFitted_(g, near, "Replace it?", IRECT(q.L + kMargin, q.T + 38.0f, q.R - kMargin, q.T + 58.0f));
    button(YesRect(), "Replace");
    button(NoRect(), "Cancel");
  }
}

} // namespace iplug::igraphics
