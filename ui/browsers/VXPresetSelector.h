#pragma once
// The header control that shows the current program preset's name, steps to
// the previous or next preset file of the library, offers the presets by
// category in a menu and toggles the preset browser from its list icon.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "presets/PresetLibrary.h"

class Corvalith;

class VXPresetSelector : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 11;
  // Stepping scans the library again when its list is older than this.
  static constexpr double kRescanMs = 750.0;
  using Entry = vxpresets::LibraryEntry;
  // The preset browser as the selector reaches it; without one it counts as closed.
  struct Browser {
    std::function<bool()> isOpen;
    std::function<void(bool open)> setOpen;
  };

  VXPresetSelector(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IText& text);

  void SetPresetName(const char* name);
  const std::string& shownName() const { return mName; }
  void Navigate(int step);
  void ShowCategoryMenu();
  void RescanLib();
  int IndexOfCurrent() const;
  const std::vector<Entry>& entries() const { return mEntries; }
  void setBrowser(Browser browser) { mBrowser = std::move(browser); }
  // The root the library is scanned from (the presets folder by default).
  void setRoot(std::string root) { mRoot = std::move(root); }
  // The developer report: the shown name, the rectangle and the icon square.
  std::string DevReport() const;

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

private:
  Corvalith* plug_() const;
  iplug::igraphics::IRECT iconRect_() const;
  bool browserOpen_() const;
  void request_(int index);

  double mLastScanMs = -1e9;
  iplug::igraphics::IText mTextStyle;
  std::string mName{"Init"};
  bool mIconHover = false;
  bool mBrowserDrawnOpen = false;
  std::unique_ptr<iplug::igraphics::IPopupMenu> mMenu;
  std::vector<Entry> mEntries;
  Browser mBrowser;
  std::string mRoot;
};
