#pragma once
// The footer's drum-pad strip: 16 or 32 pads of one bank, each bound to a
// MIDI key, played through the instrument like MIDI notes with a velocity
// taken from the press height; a bank strip on the left pages through the
// banks. The layout lives in the preferences as text.
#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "prefs/PadsLayout.h"

namespace vxpads {

// "C4" for key 60, "C-1" for key 0.
std::string noteName(int key);

} // namespace vxpads

namespace vxsview {
class Host;
}

class VXPadGrid : public iplug::igraphics::IControl {
public:
  static constexpr int kMaxHeld = 10;
  static constexpr float kBankStripW = 30.0f;
  static constexpr float kGap = 3.0f;
  static constexpr int kPadsPerRow = 16;
  static constexpr int kDefaultVelocity = 100;

  struct Held {
    iplug::igraphics::ITouchID touch;
    int key;
  };

  VXPadGrid(const iplug::igraphics::IRECT& r, std::function<void()> onShowKeyboard);
  ~VXPadGrid() override;

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnTouchCancelled(float x, float y, const iplug::igraphics::IMouseMod& mod) override { OnMouseUp(x, y, mod); }
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // Takes the layout, keeps the bank in range, stores the layout text and redraws.
  void setSpec(const vxpads::Spec& layout);
  void setBank(int b);
  int Banks() const { return vxpads::kKeys / spec.padCount; }
  iplug::igraphics::IRECT padRect(int pad) const;
  iplug::igraphics::IRECT BankStrip() const;
  void openMenu_(int pad, float x, float y);
  void openBankMenu_(float x, float y);
  // Note-offs for every held pad; the held and pressed pad indices become -1.
  void ReleaseAll();
  // The velocity of a press at y on a pad.
  int VelocityAt_(const iplug::igraphics::IRECT& pad, float y) const;

  vxpads::Spec spec;
  std::function<void()> onShowKeyboard;
  iplug::igraphics::IPopupMenu padMenu;
  iplug::igraphics::IPopupMenu bankMenu;
  std::vector<iplug::igraphics::IPopupMenu*> octaveMenus;
  int menuPad = -1;
  int idxReset = -1, idxVelocity = -1, idxShowKeyboard = -1;
  int litNote = -1;
  int hoverPad = -1;
  int litVelocity = 0;
  int litPad = -1;
  float pressY = 0.0f;
  std::vector<Held> held;
  iplug::igraphics::ITouchID lastTouch = 0;
  int bank = 0;
  std::uint64_t keysSeen[2] = {0, 0};
  int idxMapSlices = -1, idxExportPad = -1, idxExportAll = -1, idxSaveWt = -1;
  iplug::igraphics::IPopupMenu* copyMenu = nullptr;
  bool dragOutStarted = false;
  // Follows the header menu's "Playable On-Screen Keyboard": off, a press plays
  // nothing (menus and banks still work).
  bool playable = true;
  // Per key: played by a slice-like zone, its slice number (-1 none) and its picture (48 peaks).
  struct PadSlice {
    bool hasSlice = false;
    int slice = -1;
    std::vector<float> env;
  };
  static constexpr int kSliceBars = 48;
  std::array<PadSlice, vxpads::kKeys> padSlices{};
  int sliceGenSeen = -1;
  int lastSelectedZone = -1;
  std::string lastDragPath;
  // A pad saved by dragging it out, written by a loader job: the path it took
  // is written before the state, and the grid takes the outcome on its next check.
  struct PadSave {
    std::atomic<int> state{0}; // 0 writing, 1 saved, 2 failed
    std::string path;
  };
  std::vector<std::shared_ptr<PadSave>> padSaves;

  // The pad's name: bank letter and two-digit number ("A01").
  std::string padTag_(int absolutePad) const;
  // The first free "<name>.wav", "<name>_2.wav" ... "<name>_999.wav" in the
  // folder; empty when every name is taken or a name's status cannot be read
  // for another reason than its absence (then why says what went wrong).
  static std::string uniqueWav_(const std::string& folder, const std::string& name, std::string* why = nullptr);
  // A chosen file name with ".wav" appended unless it already ends so (any case).
  static std::string withWavExtension_(std::string path);
  void selectZoneForNote_(int key, int velocity);
  void refreshSlices_();
  void exportPadDialog_();
  void exportAllDialog_();
  void saveWtLib_();
  void copyPad_(int item);
  void startDragOut_(int pad);
  // Shows the outcome of each finished drag-out save.
  void takePadSaves_();
  std::string DevReport();

private:
  vxsview::Host* Host_();
  std::unique_ptr<vxsview::Host> mHost;
  int PadAt_(float x, float y) const;
  void KeyMask_(std::uint64_t mask[2]) const;
  void Send_(std::uint8_t status, int key, int velocity);
  // The key a pointer holds is released (nothing when it holds none).
  void ReleaseTouch_(iplug::igraphics::ITouchID touch);
  void drawBank_(iplug::igraphics::IGraphics& g, const std::uint64_t mask[2]);
};

// Shows the pad grid and hides the keyboard (true) or the reverse, releasing
// the notes of the control that goes; the choice is stored with the layout.
void vxSetStripPads_(iplug::igraphics::IGraphics& g, bool showPads);
