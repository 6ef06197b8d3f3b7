#pragma once
// The VOICE tab page: every control of the synthesizer voice, created once in
// a fixed order (rules and the relayout find many of them by position) and
// laid out for the page rectangle on every resize.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/graphics/IControls.h"

class Corvalith;

// Which tab selections show a child: a set bit shows it for that tab; a zero
// mask leaves the child to other rules.
struct VoiceRole {
  std::uint8_t osc = 0;  // oscillator 0-2
  std::uint8_t sub = 0;  // sub-page 0-3 of the selected oscillator
  std::uint8_t env = 0;  // envelope tab 0-5
  std::uint8_t lfo = 0;  // LFO tab 0-7
  std::uint8_t rand = 0; // RAND / XY tab 0-5
  // The LFO panel slot of an LFO control: LFO 5-8 take LFO 1's rectangle of the same slot.
  std::int8_t lfoSlot = -1;
};
inline constexpr std::uint8_t kAllSubs = 0x0F;

class VXVoiceTabPage : public iplug::igraphics::IVTabPage {
public:
  using IVTabPage::IVTabPage;
  void Hide(bool hide) override;

  // The role of a child position (created empty on first use).
  VoiceRole& Role(int position);
  const std::vector<VoiceRole>& Roles() const { return mRoles; }

private:
  std::vector<VoiceRole> mRoles;
};

namespace vxvoice {

// Page geometry and child positions the layout and the rules share.
inline constexpr int kChildren = 865;
// The LFO slot number of an LFO's shape display in the page's roles.
inline constexpr int kLfoDisplaySlot = 13;
inline constexpr float kParkL = -9999.0f;
inline const iplug::igraphics::IRECT kParked(-9999.0f, -9999.0f, -9998.0f, -9998.0f);
inline const iplug::igraphics::IRECT kFar(-2000.0f, -2000.0f, -1999.0f, -1999.0f);

// The build and relayout callbacks the editor frame hands to the page.
void buildVoicePage(Corvalith& plug, iplug::igraphics::IVTabPage* page);
void relayoutVoicePage(iplug::igraphics::IContainerBase* page, const iplug::igraphics::IRECT& r);
VXVoiceTabPage* makeVoicePage(Corvalith& plug);

// Placing a control: target and drawing rectangle, no mouse-over, resized.
void place(iplug::igraphics::IControl* c, const iplug::igraphics::IRECT& r);
iplug::igraphics::IControl* child(iplug::igraphics::IContainerBase* page, int position);
// The first child bound to a parameter (null when none).
iplug::igraphics::IControl* byParam(iplug::igraphics::IContainerBase* page, int param);
// A knob's body diameter with a fresh render; nothing for other controls.
void knobBody(iplug::igraphics::IControl* c, float diameter);

// The wave displays' file loads on an oscillator.
// The loads return why nothing was loaded (empty when a load was made or
// started, and for files that are not sound files, which are ignored).
bool isAcceptedDrop(const std::string& path);
std::string loadOneFile(Corvalith& plug, int osc, const std::string& path);
std::string loadFiles(Corvalith& plug, int osc, const std::vector<std::string>& paths);
void convertAudio(Corvalith& plug, int osc, const std::string& path, int mode);

} // namespace vxvoice
