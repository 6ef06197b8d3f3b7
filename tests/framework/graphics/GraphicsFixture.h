/*
 * Gives tests an editor host, a recording control, ready-made input events and pixel readers. A
 * test builds a Plug, hands it to an IGraphics, attaches Probes and sends events. Each Probe
 * override turns its call into a word for a log the test supplies, so Probes given the same log
 * show the order of calls across controls. Parameter changes reported to the editor collect in the
 * Plug instead. Drawing is checked afterwards by reading the frame's pixels.
 */
#pragma once
// A small plug-in with an editor for the drawing-layer tests, and a control
// that records what the editor calls on it.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IPlugAPP.h"
#include "framework/plugin/IParam.h"

namespace gfxtest {

inline constexpr int kW = 1590;
inline constexpr int kH = 906;
// Must cover the highest index the Plug constructor sets up, which is 7.
inline constexpr int kParams = 8;

inline iplug::Config PlugConfig() {
  iplug::Config c;
  c.nParams = kParams;
  c.channelIOStr = "0-2";
  c.plugHasUI = true;
  c.plugWidth = kW;
  c.plugHeight = kH;
  return c;
}

// Parameters 0-5 run 0..1 continuously; 6 is an integer 0..4 (stepped); 7 a switch.
class Plug : public iplug::IPlugAPP {
public:
  Plug() : IPlugAPP(iplug::InstanceInfo{}, PlugConfig()) {
    // Built by append: GCC 12 in Release warns falsely (-Wrestrict) on "P" + std::string.
    for (int i = 0; i < 6; ++i)
      GetParam(i)->InitDouble(std::string(1, 'P').append(std::to_string(i)).c_str(), 0.0, 0.0, 1.0, 0.001);
    GetParam(6)->InitInt("Steps", 0, 0, 4);
    GetParam(7)->InitBool("Switch", false);
  }
  // Repeats are kept and the source is dropped, so two changes of parameter 3 leave 3, 3.
  void OnParamChangeUI(int idx, iplug::EParamSource) override { changes.push_back(idx); }
  std::vector<int> changes;
};

// Records every call as a short word; hooks let a test act inside a call.
class Probe : public iplug::igraphics::IControl {
public:
  using IControl::IControl;
  // The log is borrowed and must outlive the probe; with a null log nothing is recorded, but the
  // hooks still run.
  explicit Probe(const iplug::igraphics::IRECT& r, std::vector<std::string>* log = nullptr, const char* name = "",
                 int param = iplug::igraphics::kNoParameter)
      : IControl(r, param), mLog(log), mName(name) {}

  void Draw(iplug::igraphics::IGraphics& g) override {
    Rec_("draw");
    g.FillRect(fill, mRECT);
  }
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& m) override {
    Rec_(std::string("down") + (m.R ? "R" : "") + (m.S ? "S" : "") + (m.C ? "C" : ""));
    lastX = x;
    lastY = y;
    // Runs last, so the hook already finds the word logged and lastX and lastY set.
    if (onDown) onDown(this);
  }
  void OnMouseUp(float, float, const iplug::igraphics::IMouseMod&) override { Rec_("up"); }
  void OnMouseDrag(float, float, float dX, float dY, const iplug::igraphics::IMouseMod& m) override {
    // The casts cut toward zero: a move of 2.9, -0.5 with Shift logs "drag2,0S".
    Rec_("drag" + std::to_string(static_cast<int>(dX)) + "," + std::to_string(static_cast<int>(dY)) + (m.S ? "S" : ""));
  }
  void OnMouseDblClick(float, float, const iplug::igraphics::IMouseMod&) override { Rec_("dbl"); }
  void OnMouseWheel(float, float, const iplug::igraphics::IMouseMod&, float d) override {
    Rec_("wheel" + std::to_string(static_cast<int>(d)));
  }
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& m) override {
    // Asked before the base call, so it tells the state before this move; moves while already over
    // log nothing.
    if (!GetMouseIsOver()) Rec_("over");
    IControl::OnMouseOver(x, y, m);
  }
  void OnMouseOut() override {
    Rec_("out");
    IControl::OnMouseOut();
  }
  bool OnKeyDown(float, float, const iplug::igraphics::IKeyPress& k) override {
    Rec_("key" + std::to_string(k.VK) + ":" + k.Text() + (k.S ? "S" : "") + (k.C ? "C" : ""));
    return takeKeys;
  }
  void OnDrop(const char* s) override { Rec_(std::string("drop:") + s); }
  void OnDropMultiple(const std::vector<const char*>& paths) override {
    std::string w = "drops";
    for (const char* p : paths) w += std::string(":") + p;
    Rec_(w);
  }
  void OnInit() override { Rec_("init"); }
  void OnAttached() override {
    Rec_("attached");
    if (onAttached) onAttached(this);
  }
  void OnResize() override { Rec_("resize"); }
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override {
    // A null menu means nothing was picked, and its items must not be read.
    Rec_(menu ? "pick:" + std::string(menu->GetItemText(menu->GetChosenItemIdx())) + ":" + std::to_string(valIdx)
              : "dismiss:" + std::to_string(valIdx));
  }

  iplug::igraphics::IColor fill{255, 200, 40, 40};
  std::function<void(Probe*)> onDown;
  std::function<void(Probe*)> onAttached;
  bool takeKeys = false;
  float lastX = 0, lastY = 0;

private:
  void Rec_(const std::string& what) {
    // An unnamed probe still writes the colon, as in ":draw".
    if (mLog) mLog->push_back(mName + ":" + what);
  }
  std::vector<std::string>* mLog;
  std::string mName;
};

inline std::uint32_t PixelAt(const iplug::igraphics::IFrame& f, int x, int y) {
  // The stride counts bytes: with a stride of 800, pixel (3, 2) starts at byte 1612. The point
  // must lie inside the frame.
  return *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x);
}

inline iplug::igraphics::IMouseInfo At(float x, float y, iplug::igraphics::IMouseMod m = iplug::igraphics::IMouseMod(true)) {
  return iplug::igraphics::IMouseInfo{x, y, 0.0f, 0.0f, m};
}

// The largest difference of any channel between two frames of one size.
inline int MaxChannelDiff(const iplug::igraphics::IFrame& a, const iplug::igraphics::IFrame& b) {
  // Each frame is stepped by its own stride, so row padding may differ and is not compared.
  int worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < 4 * a.width; ++x)
      worst = std::max(worst, std::abs(a.pixels[y * a.stride + x] - b.pixels[y * b.stride + x]));
  return worst;
}

// A key press or release, and typed text, as the window's event loop gets them.
inline SDL_Event Key(bool down, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}
inline SDL_Event Text(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Longer text is cut to fit the event's fixed buffer, keeping the closing zero.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
  return e;
}

} // namespace gfxtest
