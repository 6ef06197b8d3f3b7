#pragma once
// The MATRIX page's route list: the active filter binds and every stored
// modulation route as rows edited in place (source and destination pickers,
// depth drag and menu, bipolar, stereo, remap, bypass, delete), with ADD
// ROUTE, SAVE MATRIX, LOAD MATRIX and CLEAR ALL above them. Also the source
// and destination pickers every route editor shares.
#include <array>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

class Corvalith;

namespace iplug {
class IEditorDelegate;
}

namespace vxmodcat {
// One category of the destination picker: its name and the ids it offers.
struct DCat {
  const char* name;
  std::vector<int> ids;
};
const std::vector<DCat>& destCategories();
} // namespace vxmodcat

class VXModMatrixList : public iplug::igraphics::IControl {
public:
  struct FiltBind {
    int osc = 0;    // 0..2
    int filter = 1; // 1..3
    int param = -1;
  };
  struct Row {
    int src = 0, dst = 0;
    float depth = 0.0f;
    bool isExtra = false;
    int extraIdx = -1;
    bool isBind = false;
    int bindOsc = 0, bindFilter = 0, bindParam = -1;
    bool bipolar = false;
    float curve = 0.0f;
    bool stereo = false;
    int remap = -1;
    bool bypass = false;
    float depthModAmt = 0.0f;
    int depthModSrc = 0;
  };
  // Hit zones of a row's cells.
  enum Zone { kZoneNone = -1, kZoneSrc = 0, kZoneDst = 1, kZoneDepth = 2, kZoneDelete = 3, kZoneBipolar = 4,
              kZoneStereo = 6, kZoneRemap = 7, kZoneBypass = 8 };
  static constexpr float kHeaderH = 40.0f;
  static constexpr float kRowPitch = 36.0f;
  static constexpr float kRowH = 34.0f;
  static constexpr float kRowsTop = 42.0f;
  static constexpr int kMaxPerVoiceSlots = 96;

  VXModMatrixList(const iplug::igraphics::IRECT& bounds, Corvalith* plug);
  ~VXModMatrixList() override;

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // Appends every source (destinations == 0) or every destination to the
  // menu, sorted into category submenus; each item's tag is its id, "Off" 0.
  static void buildPickerMenuInto(iplug::igraphics::IPopupMenu& menu, int destinations);
  // Replaces the owner's picker menu with a fresh "Source" (kind 0) or
  // "Destination" picker and shows it at the anchor; false without a window.
  static bool showPicker(iplug::igraphics::IControl& owner, iplug::igraphics::IPopupMenu*& menu, int kind,
                         const iplug::igraphics::IRECT& anchor);
  // True when a route's bipolar switch would change nothing: the source
  // already swings both ways.
  static bool srcInertBipolarFor(const Corvalith* plug, int source);
  // Destinations whose modulation can differ between the left and right channel.
  static bool stereoCapableDest(int dest);
  // Whether a route can have no effect: a filter envelope into a destination
  // no voice carries, or an oscillator reading no wavetable.
  static bool routeDead(const Corvalith* plug, int source, int dest, float depth, int depthModSource);
  static const char* srcLabel(int source);
  static const char* dstLongLabel(int dest);
  // The nine oscillator-to-filter bind parameters by oscillator, then filter.
  static int bindParam(int osc, int filter);
  // The binds that are on, oscillator by oscillator, then filter 1-3; none without a delegate.
  static void bindsOf(const iplug::IEditorDelegate* dlg, std::vector<FiltBind>& out);
  // Routes that need one of the voices' 96 modulation slots.
  static int perVoiceRouteCount(const Corvalith& plug);
  // Points route index at a new source; a bipolar switch the new source
  // makes pointless is switched off.
  static void writeRouteSource(Corvalith& plug, int index, int source);

  float scroll() const { return mScroll; }
  // Where the last draw put the hint beside "AMOUNT"; empty when it did not
  // fit (or before the first draw).
  const iplug::igraphics::IRECT& hintRect() const { return mHintRect; }
  // The rows in order: binds first, then the stored routes.
  int rowCount();
  Row readRow(int row);
  const iplug::igraphics::IPopupMenu* pickerMenu() const { return mPicker; }
  iplug::igraphics::IPopupMenu& depthMenu() { return mDepthMenu; }
  int hitRow(float x, float y, int& zone);
  iplug::igraphics::IRECT rowRect(int row) const;
  static iplug::igraphics::IRECT cellRect(const iplug::igraphics::IRECT& row, int zone);
  static iplug::igraphics::IRECT buttonRect(const iplug::igraphics::IRECT& bounds, int button);

private:
  const std::vector<FiltBind>& activeBinds();
  bool scrollBarGeom_(iplug::igraphics::IRECT& track, iplug::igraphics::IRECT& thumb);
  void scrollBarDragTo_(float y);
  float contentH_();
  float visibleH_() const { return mRECT.H() - 44.0f; }
  void openPicker(int row, int kind);
  void openDepthMenu_(int row, const Row& snapshot);
  void deleteRow(int row);
  void writeSrc(int row, int source);
  void writeDst(int row, int dest);
  void writeDepth(int row, float v);
  void writeBipolar(int row, bool on);
  void writeStereo(int row, bool on);
  void cycleRemap(int row);
  void saveMatrix_();
  void loadMatrix_();
  void drawRow_(iplug::igraphics::IGraphics& g, int row, int binds);

  Corvalith* mPlug = nullptr;
  std::vector<FiltBind> mBinds;
  iplug::igraphics::IPopupMenu* mPicker = nullptr;
  int mPickerRow = -1, mPickerKind = 0;
  float mScroll = 0.0f;
  iplug::igraphics::IRECT mHintRect;
  bool mScrollDrag = false;
  float mGrab = 0.0f;
  int mHoverRow = -1, mHoverZone = -1;
  bool mHoverBtn[4] = {false, false, false, false};
  int mDragRow = -1, mDragKind = -1;
  bool mMoved = false;
  iplug::igraphics::IPopupMenu mDepthMenu;
  int mDepthMenuRow = -1;
  std::array<float, 16 * 128> mRemap{};
  bool mRemapFresh = false;
};

namespace vxoscread {
// A route to an oscillator's phase, feedback or spectral destinations does
// nothing while that oscillator plays a sample or fully granular sound.
bool routeDeadNoWtRead(const Corvalith* plug, int dest);
} // namespace vxoscread
