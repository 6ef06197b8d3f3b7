#pragma once
// The about box: a veil over the whole editor with a card naming the
// product, its version, maker and build, and the licences of the components
// it is built with. Hidden until toggled; any click closes it. While open it
// counts as one open full-window overlay of its editor.
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"

class VXAbout : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 131;
  // The delegate's message that toggles the box (the host's About command).
  static constexpr int kMsgToggle = 1;

  explicit VXAbout(const iplug::igraphics::IRECT& bounds);
  ~VXAbout() override;
  void Toggle();
  bool IsOpen() const { return open_; }
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Showing follows the open flag: rules that show every control leave a
  // closed box hidden.
  void Hide(bool hide) override;
  bool IsDirty() override;

  // The lines of the licences section, empty strings included.
  static std::vector<std::string> licenceLines();
  iplug::igraphics::IRECT cardRect() const;

private:
  void close_();
  void syncOverlayCount_();

  bool open_ = false;
  bool counted_ = false;
  const iplug::igraphics::IGraphics* countedEditor_ = nullptr;
};
