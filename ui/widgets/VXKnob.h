#pragma once
// The parameter knob of the pages: a shaded disc on a ring with the value
// arc from -135 to +135 degrees, a caption band above and a value band
// below. Dragging up raises the value (200 px for the whole range, four
// times finer with Shift or Control); a double-click returns to the default.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "ui/widgets/ModMenuSlot.h"
#include "ui/widgets/VXWidgetBase.h"

class VXGLKnob3DShader : public iplug::igraphics::IControl {
public:
  static constexpr float kCaptionBand = 13.0f;
  static constexpr float kValueBand = 12.0f;
  static constexpr float kCaptionSize = 13.0f;
  static constexpr float kValueSize = 12.0f;
  static constexpr float kDefaultBody = 28.0f;
  static constexpr float kRingWidth = 3.5f;
  static constexpr float kArcStart = -135.0f;
  static constexpr float kArcEnd = 135.0f;
  static constexpr double kDefaultGearingPx = 200.0;
  static constexpr double kFineFactor = 4.0;
  static constexpr double kWheelStep = 0.01;
  static constexpr float kDimRadius = 4.0f;

  // Process-wide: value texts hidden (a preference).
  static inline bool ValuesHidden = false;

  // A range the knob's parameter is modulated over, in normalised positions,
  // drawn on the outer edge of the ring in the source's colour, with a dot
  // where the route's depth takes it.
  struct ModArc {
    float from = 0.0f, to = 0.0f;
    iplug::igraphics::IColor color;
  };
  static constexpr int kMaxModArcs = 4;
  // Fills out with the knob's modulation ranges, returns how many (the
  // modulation views install it; none: no ranges shown).
  static inline std::function<int(const VXGLKnob3DShader& knob, ModArc* out, int max)> ModArcsOf;

  VXGLKnob3DShader(const iplug::igraphics::IRECT& r, int paramIdx, const char* caption);

  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  bool IsDirty() override;

  // Display order of an enumerated parameter: position -> value index. An
  // order that is not a permutation clears it; empty restores the natural order.
  void SetDisplayOrder(std::vector<int> order);
  const std::vector<int>& DisplayOrder() const { return mOrder; }
  const std::vector<int>& DisplayInverse() const { return mInverse; }
  // Current position on the travel under the display order (-1 when the order is not in use).
  int ordIdx_() const;

  // The value text the knob shows (refreshed from the parameter), for the script runner.
  std::string DevValueText();
  void updateValText_();
  const std::string& ValueText() const { return mValText; }
  // Whether the value band shows the text: always, unless the preference
  // hides value texts, and then still while the knob is dragged.
  bool ValueShown() const { return !ValuesHidden || mDragging; }

  // Rectangles of the caption band, the body disc and the value band.
  iplug::igraphics::IRECT CaptionRect() const;
  iplug::igraphics::IRECT ValueRect() const;
  void BodyCircle(float& cx, float& cy, float& radius) const;
  // Normalised position drawn on the arc (display order applied).
  double ShownPosition() const;
  // The press that would start a modulation drag of the drag source.
  bool InModDragZone(float x, float y) const;

  std::string caption;
  bool dimmed = false;
  // Body diameter override (0: 28 px) and a request to re-render the body.
  float bodyDiameter = 0.0f;
  bool rerender = false;
  double gearingPx = kDefaultGearingPx;
  // Modulation source dragged from the caption band (0: none).
  std::uint8_t dragSource = 0;
  // Macro binding: a bound knob shows the macro's name, else the fallback.
  int macroIndex = -1;
  std::string macroFallback;
  // The macro-name revision last shown; -1 makes the next look refresh.
  int macroSeen = -1;
  // The caption drawn: the bound macro's name, its fallback, or the caption.
  const std::string& ShownCaption() const;
  // Replaces the parameter's display text when set.
  std::function<std::string(double plain)> shownValue;
  // While it answers a value of 0 or more, the knob shows that plain value
  // (its arc and its text) instead of its parameter's own; asked at every
  // draw and dirty check, so it follows the parameters it reads.
  std::function<int()> shownValueOf;
  std::function<void(float d)> onWheel;
  std::function<void()> onDragStart;
  // An envelope time's sync parameter (-1 none): while it holds a division
  // the value text shows the time the envelope really takes.
  int tempoSyncParam = -1;
  // Another knob that follows every value this one writes.
  VXGLKnob3DShader* syncCompanion = nullptr;

private:
  // Takes the bound macro's name when it was renamed or the binding moved;
  // true when the caption drawn changes.
  bool RefreshMacroName_();
  void DrawKnob_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& capText,
                 const iplug::igraphics::IText& valText, bool valueShown, const ModArc* arcs, int arcCount);
  bool OrderInUse_() const;
  void WriteNormalized_(double v);

  std::vector<int> mOrder;
  std::vector<int> mInverse;
  std::string mMacroName;
  int mMacroNameOf = -1;
  std::string mValText;
  // The sync factor the value text was last made with.
  float mSyncShown = 1.0f;
  // The text shownValue gave when last asked at a dirty check.
  std::string mShownValueSeen;
  // The value shownValueOf gave when last asked (unset: none asked yet).
  int mProvided = kNotProvided;
  static constexpr int kNotProvided = -2;
  // The provided value, or -1 while the knob shows its own.
  int Provided_() const;
  iplug::igraphics::ICachedImage mPicture;
  vxgesture::Set mGestures;
  vxmoddrag::ModMenuSlot mModMenu;
  double mDragValue = 0.0;
  double mDragPos = 0.0;
  bool mDragging = false;
  // A press in the caption band of a drag source, and whether it became a drag.
  bool mSourcePressed = false, mSourceDragging = false;
  float mSourcePressX = 0.0f, mSourcePressY = 0.0f;
  static constexpr float kSourceDragStartSq = 36.0f;
};
