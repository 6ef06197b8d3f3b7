#include "ui/browsers/VXSfzBrowser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/browsers/SfzBrowserModel.h"
#include "framework/platform/AsciiText.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kFont = "Roboto-Regular";
const IColor kInk(255, 200, 210, 230);

std::string StartFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "/";
  std::error_code ec;
  const std::filesystem::path desktop = std::filesystem::path(home) / "Desktop";
  return std::filesystem::is_directory(desktop, ec) ? desktop.string() : std::string(home);
}

} // namespace

VXSfzBrowser::VXSfzBrowser(const IRECT& r) : IControl(r), mLister(std::make_unique<vxsfzbr::FolderLister>()) {
  Open(StartFolder());
}

VXSfzBrowser::~VXSfzBrowser() = default;

void VXSfzBrowser::SetPreviewCallbacks(std::function<void(const char*)> start, std::function<void()> stop) {
  mPreviewStart = std::move(start);
  mPreviewStop = std::move(stop);
}

void VXSfzBrowser::Open(const std::string& folder) {
  mFolder = folder;
  mScroll = 0;
  mLister->request(folder);
}

bool VXSfzBrowser::WaitForListing(int timeoutMs) {
  const bool idle = mLister->waitIdle(timeoutMs);
  IsDirty();
  return idle;
}

bool VXSfzBrowser::IsDirty() {
  std::string folder;
  std::vector<vxsfzbr::Entry> rows;
  if (mLister->take(folder, rows) && folder == mFolder) {
    mEntries.clear();
    for (const vxsfzbr::Entry& e : rows)
      mEntries.push_back({e.name, (std::filesystem::path(folder) / e.name).string(), e.dir, e.instrument});
    hovered = -1;
    return true;
  }
  return IControl::IsDirty();
}

IRECT VXSfzBrowser::UpRect() const { return IRECT(mRECT.L + 4, mRECT.T + 3, mRECT.L + 34, mRECT.T + kHeadH - 3); }
IRECT VXSfzBrowser::FolderRect() const { return IRECT(mRECT.R - 150, mRECT.T + 3, mRECT.R - 64, mRECT.T + kHeadH - 3); }
IRECT VXSfzBrowser::SaveRect() const { return IRECT(mRECT.R - 60, mRECT.T + 3, mRECT.R - 4, mRECT.T + kHeadH - 3); }
IRECT VXSfzBrowser::ListRect() const { return mRECT.GetReducedFromTop(kHeadH).GetReducedFromBottom(kRowH); }

int VXSfzBrowser::RowAt(float x, float y) const {
  const IRECT list = ListRect();
  if (!list.Contains(x, y)) return -1;
  const int row = static_cast<int>((y - list.T) / kRowH) + mScroll;
  return row < static_cast<int>(mEntries.size()) ? row : -1;
}

void VXSfzBrowser::Draw(IGraphics& g) {
  if (mRECT.W() <= 0.0f || mRECT.H() <= 0.0f) return;
  g.FillRect(IColor(255, 20, 22, 28), mRECT);
  const IText head(10.0f, kInk, kFont);
  for (const auto& [r, label] : {std::pair{UpRect(), ".."}, std::pair{FolderRect(), "LOAD FOLDER"}, std::pair{SaveRect(), "SAVE"}}) {
    g.FillRoundRect(IColor(255, 30, 28, 34), r, 4.0f);
    g.DrawRoundRect(IColor(255, 110, 105, 120), r, 4.0f, nullptr, 1.0f);
    g.DrawText(head, label, r);
  }
  g.DrawText(IText(10.0f, kInk, kFont, EAlign::Near), mFolder.c_str(), IRECT(UpRect().R + 6, mRECT.T, FolderRect().L - 4, mRECT.T + kHeadH));
  const IRECT list = ListRect();
  const IText body(10.0f, kInk, kFont, EAlign::Near);
  for (int i = mScroll; i < static_cast<int>(mEntries.size()); ++i) {
    const float t = list.T + kRowH * static_cast<float>(i - mScroll);
    if (t + kRowH > list.B) break;
    const IRECT row(list.L, t, list.R, t + kRowH);
    if (i == hovered) g.FillRect(VXStyle::cMagenta.WithAlpha(45), row);
    const Entry& e = mEntries[static_cast<std::size_t>(i)];
    const std::string text = e.folder ? e.name + "/" : e.name;
    g.DrawText(e.instrument ? body.WithFGColor(VXStyle::cMagenta) : body, text.c_str(), row.GetReducedFromLeft(6.0f));
  }
  g.DrawText(IText(9.0f, kInk.WithAlpha(170), kFont, EAlign::Near), status.c_str(), mRECT.GetFromBottom(kRowH).GetReducedFromLeft(6.0f));
}

void VXSfzBrowser::OnMouseDown(float x, float y, const IMouseMod&) {
  if (UpRect().Contains(x, y)) {
    const std::filesystem::path parent = std::filesystem::path(mFolder).parent_path();
    if (!parent.empty()) Open(parent.string());
    return;
  }
  if (FolderRect().Contains(x, y)) {
    if (onLoadFolder) onLoadFolder(mFolder);
    return;
  }
  if (SaveRect().Contains(x, y)) {
    if (onSavePreset) status = onSavePreset();
    SetDirty(false);
    return;
  }
  const int row = RowAt(x, y);
  if (row < 0) return;
  const Entry e = mEntries[static_cast<std::size_t>(row)];
  if (e.folder)
    Open(e.path);
  else if (vxascii::lowered(std::filesystem::path(e.path).extension().string()) == ".vxp") {
    if (onLoadPreset) onLoadPreset(e.path);
  } else if (onLoadFile)
    onLoadFile(e.path, e.instrument);
}

void VXSfzBrowser::OnMouseOver(float x, float y, const IMouseMod&) {
  const int row = RowAt(x, y);
  if (row == hovered) return;
  hovered = row;
  // Hovering an audio file auditions it; leaving it stops the audition.
  bool instrument = false, preset = false;
  const bool audio = row >= 0 && !mEntries[static_cast<std::size_t>(row)].folder &&
                     vxsfzbr::classify(mEntries[static_cast<std::size_t>(row)].name, instrument, preset) && !instrument &&
                     !preset;
  if (mPreviewing >= 0 && mPreviewStop) mPreviewStop();
  mPreviewing = -1;
  if (audio && mPreviewStart) {
    mPreviewStart(mEntries[static_cast<std::size_t>(row)].path.c_str());
    mPreviewing = row;
  }
  SetDirty(false);
}

void VXSfzBrowser::OnMouseOut() {
  if (mPreviewing >= 0 && mPreviewStop) mPreviewStop();
  mPreviewing = -1;
  hovered = -1;
  SetDirty(false);
}

void VXSfzBrowser::OnMouseWheel(float, float, const IMouseMod&, float d) {
  const int rows = std::max(1, static_cast<int>(ListRect().H() / kRowH));
  mScroll = std::clamp(mScroll - static_cast<int>(d * 3), 0, std::max(0, static_cast<int>(mEntries.size()) - rows));
  SetDirty(false);
}
