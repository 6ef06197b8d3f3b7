#pragma once
// The MATRIX page's overviews: the modulation grid ("ROUTING": sources
// wired to the destinations they modulate), the signal-chain map ("SIGNAL
// CHAIN": sound sources wired to the filters, effects and arpeggiator they
// feed) and the source meter (every modulation source's value). The two
// diagrams share their panel, title chip, rows, wires and scroll bar.
#include <algorithm>
#include <array>
#include <string>
#include <cstdint>
#include <vector>

#include "framework/graphics/IControl.h"

class Corvalith;

// Rows 34 px apart under a 22 px header, scrolled by wheel and scroll bar.
class VXModDiagram : public iplug::igraphics::IControl {
public:
  static constexpr float kHeaderH = 22.0f;
  static constexpr float kRowPitch = 34.0f;
  static constexpr float kFirstRow = 56.0f;
  static constexpr float kWheelStep = 30.0f;

  explicit VXModDiagram(const iplug::igraphics::IRECT& r) : IControl(r) {}
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;

  float scroll() const { return mScroll; }
  int rowCount() const { return mRowCount; }
  float maxScroll() const;

protected:
  float contentH_() const { return static_cast<float>(std::max(mRowCount, 2)) * kRowPitch + 32.0f; }
  float visibleH_() const { return mRECT.H() - kHeaderH; }
  float rowY_(int row) const { return mRECT.T + kFirstRow - mScroll + kRowPitch * static_cast<float>(row); }
  // Centre y of entry k of a column of n spread over the row span.
  float spreadY_(int k, int n) const;
  bool thumb_(iplug::igraphics::IRECT& track, iplug::igraphics::IRECT& thumb) const;
  void dragTo_(float y);
  void clampScroll_() { mScroll = std::clamp(mScroll, 0.0f, maxScroll()); }
  virtual void clearHover_() {}

  // Fill and border over (L, T + 5, R, B) and the title chip above its top edge.
  void drawPanel_(iplug::igraphics::IGraphics& g, const char* title, const iplug::igraphics::IColor& titleColour) const;
  void drawScrollBar_(iplug::igraphics::IGraphics& g) const;
  // The panel of a view without an editor delegate.
  void drawBarePanel_(iplug::igraphics::IGraphics& g) const;
  // A cubic wire, dashed red when dead.
  static void wire_(iplug::igraphics::IGraphics& g, float x0, float y0, float x1, float y1, float xm, float f,
                    const iplug::igraphics::IColor& c, float width, bool dashed);
  static void chip_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& outline,
                    const char* label, float size, const iplug::igraphics::IColor& text, const iplug::igraphics::IRECT& textRect);
  static void port_(iplug::igraphics::IGraphics& g, float x, float y, const iplug::igraphics::IColor& c, bool hovered,
                    int haloAlpha, int coreAlpha);

  float mScroll = 0.0f;
  bool mScrollDrag = false;
  float mGrab = 0.0f;
  int mRowCount = 2;
};

// The "ROUTING" grid: every active route as a wire from its source's chip to
// its destination's chip, with its amount and a dot riding the live
// modulation; routes that can do nothing are dashed red. Read-only.
class VXModMatrix : public VXModDiagram {
public:
  static constexpr int kMaxListed = 64;
  struct Listed {
    int source = 0, dest = 0;
    float amount = 0.0f;
    bool dead = false;
  };
  explicit VXModMatrix(const iplug::igraphics::IRECT& r) : VXModDiagram(r) {}
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // The routes the grid shows (the first 64 active ones) and how many are active in all.
  static int listRoutes(const Corvalith& plug, std::vector<Listed>& out);
  int hoveredSource() const { return mHoverSrc; }
  int hoveredDest() const { return mHoverDst; }
  const std::vector<int>& destRows() const { return mDstIds; }
  float sourceRowY(int source) const { return source >= 0 && source <= 70 ? mSrcY[static_cast<std::size_t>(source)] : 0.0f; }

private:
  void clearHover_() override { mHoverSrc = mHoverDst = 0; }
  Corvalith* plug_();
  std::uint64_t mHash = 0;
  int mHoverSrc = 0, mHoverDst = 0;
  std::array<float, 71> mSrcY{};
  int mSrcRows = 0;
  std::vector<int> mDstIds;
  std::vector<float> mDstY;
  std::vector<Listed> mListed;
};

namespace vxchain {
// One effect slot the sound sources can be sent into: its name, the send
// switch of each source kind (OSC 1, OSC 2, OSC 3, SMP, MINI; 0 none) and its slot type.
struct ChainSlot {
  const char* name = "";
  int sends[5] = {};
  int slotType = 0;
};
// The seventeen effect slots and the arpeggiator, in the map's order.
const ChainSlot* chainSlots(int& count);
const char* srcLabel(int kind);
const char* filterModelName(int model);
// The bind switch of a source kind into filter 1..3.
int filterBind(int filter, int kind);
} // namespace vxchain

// The "SIGNAL CHAIN" map: which sound sources feed which filters, effect
// slots and arpeggiator. Silent sources and stages that are off draw their
// wires dashed red. Read-only.
class VXSignalChainMap : public VXModDiagram {
public:
  static constexpr int kMaxStages = 40;
  static constexpr int kMaxWires = 200;
  static constexpr int kKinds = 5;
  static constexpr int kFilterStage = -100;
  struct Stage {
    const char* name = "";
    int sends[kKinds] = {0, 0, 0, 0, 0};
    iplug::igraphics::IColor colour;
    bool live = true;
    int slotType = kFilterStage;
  };
  struct Wire {
    int kind = 0, row = 0;
    bool dim = false;
  };
  explicit VXSignalChainMap(const iplug::igraphics::IRECT& r) : VXModDiagram(r) {}
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // Set by the MATRIX page right after construction.
  const vxchain::ChainSlot* slots = nullptr;
  int slotCount = 0;

  void buildDsts_();
  int collectWires_(Wire* out, int maxCount);
  bool stageLive_(int slotType);
  std::uint32_t stateHash_();
  float srcLevel_(int kind);
  int stageCount() const { return mStageCount; }
  const Stage& stage(int i) const { return mStages[static_cast<std::size_t>(i)]; }
  int shownSources() const { return mShownCount; }
  int hoveredSource() const { return mHoverSrc; }
  int hoveredStage() const { return mHoverStage; }
  // The script runner's line: destinations rebuilt, then each wire alive or dead.
  std::string DevReport();

private:
  void clearHover_() override { mHoverSrc = mHoverStage = -1; }
  bool on_(int param);
  double value_(int param, double fallback = 0.0);
  float srcPort_() const { return mRECT.L + 6.0f + mSrcW + 3.0f; }
  float stagePort_() const { return mRECT.R - 6.0f - reserve_() - mStageW - 3.0f; }
  float reserve_() const { return maxScroll() > 0.0f ? 8.0f : 0.0f; }

  float mSrcW = 53.0f, mStageW = 69.0f;
  std::array<Stage, kMaxStages> mStages{};
  int mStageCount = 0;
  int mShown[kKinds] = {0, 0, 0, 0, 0};
  int mSrcRow[kKinds] = {-1, -1, -1, -1, -1};
  int mShownCount = 0;
  int mHoverSrc = -1, mHoverStage = -1;
  std::uint32_t mHash = 0;
  char mFilterNames[3][24] = {};
};

// Every global modulation source's current value as a small meter; frozen
// at the last live values while the instrument is silent. Takes no mouse.
class VXModSourceMeter : public iplug::igraphics::IControl {
public:
  static constexpr int kMeters = 43;
  explicit VXModSourceMeter(const iplug::igraphics::IRECT& r) : IControl(r) { SetIgnoreMouse(true); }
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // The meter grid for a height: columns 2..6 so that rows keep 12 px where they can.
  static int columnsFor(float height);
  const std::array<float, kMeters>& shown() const { return mCache; }
  // The script runner's line: the grid of the last draw and the rectangle.
  std::string DevReport() const;

private:
  std::array<float, kMeters> mCache{};
  // The grid the last draw laid out.
  int mDrawnRows = 0, mDrawnCols = 0;
  float mDrawnRowH = 0.0f, mDrawnLastB = 0.0f;
  bool mCacheValid = false;
};
