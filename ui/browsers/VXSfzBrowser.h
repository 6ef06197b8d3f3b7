#pragma once
// The instrument browser of the SAMPLER page, in its least form: a folder
// listing (starting on the Desktop) of sub-folders, instruments and audio
// files; a click opens a folder or loads a file, "LOAD FOLDER" loads the
// folder on show, hovering an audio file auditions it, and "SAVE" saves
// the sampler as a preset.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"

namespace vxsfzbr {
class FolderLister;
}

class VXSfzBrowser : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 127;
  static constexpr float kRowH = 18.0f;
  static constexpr float kHeadH = 24.0f;

  struct Entry {
    std::string name, path;
    bool folder = false;
    bool instrument = false;
  };

  explicit VXSfzBrowser(const iplug::igraphics::IRECT& r);
  ~VXSfzBrowser() override;
  // Takes a listing the worker finished.
  bool IsDirty() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;

  void SetPreviewCallbacks(std::function<void(const char*)> start, std::function<void()> stop);
  // Lists a folder on the lister's worker: sub-folders first, then
  // instruments, sampler presets and audio files, each group in byte order.
  // The rows arrive at a later redraw poll (or WaitForListing).
  void Open(const std::string& folder);
  bool WaitForListing(int timeoutMs);
  const std::string& Folder() const { return mFolder; }
  const std::vector<Entry>& Entries() const { return mEntries; }
  int RowAt(float x, float y) const;

  std::function<void(const std::string&, bool)> onLoadFile;
  std::function<void(const std::string&)> onLoadFolder;
  std::function<void(const std::string&)> onLoadPreset;
  std::function<void(bool)> onOpenChanged;
  std::function<std::string()> onSavePreset;
  std::uint8_t open = 0;
  std::string status;
  int hovered = -1;

private:
  iplug::igraphics::IRECT UpRect() const;
  iplug::igraphics::IRECT FolderRect() const;
  iplug::igraphics::IRECT SaveRect() const;
  iplug::igraphics::IRECT ListRect() const;
  std::function<void(const char*)> mPreviewStart;
  std::function<void()> mPreviewStop;
  std::string mFolder;
  std::vector<Entry> mEntries;
  std::unique_ptr<vxsfzbr::FolderLister> mLister;
  int mScroll = 0;
  int mPreviewing = -1;
};
