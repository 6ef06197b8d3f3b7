#pragma once
// The skin editor: a bar over the editor with the four page tabs and Save,
// Load, Reset and Done. A click anywhere else picks the part under the
// pointer, names its skin groups and asks for the first group's colour; the
// skin is saved in the preferences and the editor rebuilds with it.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"

namespace vxskinui {
struct Part {
  std::string label;
  std::vector<std::string> groups;
};
// The part a control belongs to and the skin groups that recolour it; no control is the background.
Part classify(const iplug::igraphics::IControl* control);
} // namespace vxskinui

class VXSkinEditor : public iplug::igraphics::IControl {
public:
  enum EButton { kSave = 0, kLoad, kReset, kDone, kNumButtons };
  static constexpr int kNumTabs = 4;
  static constexpr float kBarW = 620.0f;
  static constexpr float kBarH = 34.0f;
  static constexpr float kBarTop = 70.0f;
  static constexpr float kTabW = 66.0f;
  static constexpr float kButtonW = 58.0f;
  // The sizes a control under the pointer must have to be a part: at least
  // this many square pixels, at most this share of the editor's area.
  static constexpr float kMinPartArea = 4.0f;
  static constexpr float kMaxPartShare = 0.6f;

  explicit VXSkinEditor(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  bool IsHit(float, float) const override { return true; }

  // The smallest other visible control under a point that is a part (on a
  // tie the one drawn on top), null for none.
  iplug::igraphics::IControl* hit_(float x, float y) const;
  // Four lines: the part under the point, the bar's rectangles, the active skin, the picked group.
  std::string DevReport(float x, float y) const;
  // Sets one group's colour in the active skin (a new skin is named "Custom").
  static void setGroupColor(const std::string& group, const iplug::igraphics::IColor& c);
  // The file prompts of the bar's Save and Load (and the Theme menu's items),
  // starting in the skins folder.
  static void SaveDialog(iplug::igraphics::IGraphics& g);
  static void LoadDialog(iplug::igraphics::IGraphics& g);
  // Makes a skin file the active skin; false (nothing changed) when it cannot be read.
  static bool LoadFile(const std::string& path);
  // The skin files of the skins folder, sorted by name, and a file's name
  // without folder and extension.
  static std::vector<std::string> UserSkinFiles();
  static std::string stem_(const std::string& path);

  std::function<void()> onClose;
  std::function<void(int page)> onPage;
  // The rectangles the bar recorded at its last draw.
  std::array<iplug::igraphics::IRECT, kNumTabs> tabRects{};
  std::array<iplug::igraphics::IRECT, kNumButtons> buttonRects{};
  std::string pickedGroup;

private:
  void Layout_();
  iplug::igraphics::IRECT Bar_() const;
  float mOverX = -1.0f, mOverY = -1.0f;
};
