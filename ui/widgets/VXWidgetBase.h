#pragma once
// What every custom widget shares: host gestures opened while a control
// writes parameters itself, the redraw throttle of live displays, the test
// for a live engine, the full-window overlay count and the developer draw
// counters.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IControl;
class IGraphics;
} // namespace iplug::igraphics

namespace iplug {
class IEditorDelegate;
class IParam;
} // namespace iplug

namespace vxgesture {

// Parameters with an open host gesture, and the delegate they were opened on.
class Set {
public:
  Set() = default;
  ~Set() { endAll(); }
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  // Begins the host gesture of paramIdx once; nothing for a null control or a negative index.
  void begin(iplug::igraphics::IControl* control, int paramIdx);
  // Ends every open gesture and empties the set.
  void endAll();
  bool empty() const { return mParams.empty(); }
  int size() const { return static_cast<int>(mParams.size()); }
  bool contains(int paramIdx) const;

private:
  iplug::IEditorDelegate* mDelegate = nullptr;
  std::vector<int> mParams;
};

// Adds n (negative to close) to the open-gesture count of an instance; an
// entry reaching 0 is erased, a new entry bumps the instance's serial.
void openAdd_(iplug::IEditorDelegate* key, int n);
int openCount(const iplug::IEditorDelegate* key);
// The serial of the gesture open on an instance, 0 when none is open.
std::uint64_t openSerial(const iplug::IEditorDelegate* key);

} // namespace vxgesture

// Writes a plain value to a parameter from the UI inside one host gesture:
// rounded to the step of a stepped parameter (half away from zero), clamped,
// normalised; every control bound to it follows. False without a delegate or parameter.
bool vxSendPlain(iplug::igraphics::IControl& control, int paramIdx, double plain, vxgesture::Set* set = nullptr);
// The normalised value of a plain one, rounded and clamped as above.
double vxNormalizedOf(const iplug::IParam& p, double plain);
// Plain value of a parameter through the control's delegate; fallback when it has none.
double vxParamValue(const iplug::igraphics::IControl& control, int paramIdx, double fallback);
// The parameter's display text with its unit label (none for labelled choices); empty without a parameter.
std::string vxDisplayWithLabel(const iplug::IParam* p);
// Seconds per unit of an envelope time while its sync parameter holds a
// division (1 while it is free or missing): times follow the tempo and bar
// length the engine last played with.
float vxEnvSyncFactor(const iplug::igraphics::IControl& control, int syncParam);
// A key's name with sharps and its octave: "C4" for 60, "C-1" for 0.
std::string vxNoteName(int key);
// The steady clock in nanoseconds (the animations' and meters' time base).
std::int64_t vxSteadyNs();
// Every control bound to paramIdx shows the normalised value.
void vxFollowParam(iplug::igraphics::IControl& control, int paramIdx, double normalized);

// True at most once per periodMs for a control; false while a full-window overlay covers it.
bool vxPollBucketFor(const iplug::igraphics::IControl* control, int periodMs);
// The engine behind the control is live: something sounds and it rendered within 400 ms.
bool vxUiActive(const iplug::igraphics::IControl* control);
// The revision of the macro names of the control's instrument (it moves with
// every rename), -1 without an instrument; and the user's name of macro
// 0..3, empty when it has none.
int vxMacroNameRevision(const iplug::igraphics::IControl& control);
std::string vxMacroName(const iplug::igraphics::IControl& control, int macro);

// Full-window overlays (the browsers, the wavetable editor, the about box)
// open on an editor, each registered with the top edge of its bounds: the
// preset browser leaves the header above it usable, the wavetable browser
// covers the whole window.
void vxOverlayEnter(const iplug::igraphics::IGraphics* g, float top);
void vxOverlayLeave(const iplug::igraphics::IGraphics* g, float top);
bool vxOverlayUp(const iplug::igraphics::IGraphics* g);
// An overlay is up on the control's editor and the control starts at or below
// the highest open overlay's top edge. Polling controls answer clean while
// covered; the overlays themselves never ask.
bool vxOverlayCovers(const iplug::igraphics::IControl* control);
// Forgets an editor's overlay count (it closed).
void vxOverlayForget(const iplug::igraphics::IGraphics* g);

// Developer draw counters by site name; a missing name reads as 0 and stays.
std::map<std::string, std::int64_t>& vxDevDraws();

// The start of a kept picture's key: what every picture depends on beyond
// the control's own values (palettes, tint and skin, the large-label rule).
std::uint64_t vxLookKey();

// The live modulation of a parameter as the engine last published it, in
// normalised parameter units: the signed offset of its routes and the sum of
// their depths. routed is false for a parameter no route can reach.
struct VxLiveMod {
  bool routed = false;
  float offset = 0.0f, depth = 0.0f;
};
// The modulation destination of a parameter, 0 for none; installed by the
// modulation views (none installed: nothing is modulated).
inline std::function<int(int paramIdx)> gVxModDestOf;
// The live modulation of the control's parameter, non-finite values read as 0.
VxLiveMod vxLiveMod(const iplug::igraphics::IControl& control);

// The dimming veil drawn over a control that has no effect in the current settings.
inline constexpr iplug::igraphics::IColor kVxDimVeil{190, 8, 10, 16};
// A display that draws itself greyed while its flag is set (the unison views).
struct VXDimmable {
  virtual ~VXDimmable() = default;
  bool dimmed = false;
};
// A control dims or undims; mouse-over stays on while dimmed.
void vxSetDisabledX(iplug::igraphics::IControl* control, bool dimmed);
