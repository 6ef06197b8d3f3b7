#pragma once
// The sampler's envelope panel: the editor of the envelope the sampler
// follows ("Sampler Env Source"; "SFZ" shows ENV 1), eight knobs, a LOOP
// switch and the Retrig, Sync and Mode drop-downs of that envelope, and
// "Shapes", "Save" and "Load" buttons. Every child is made once when the
// panel is attached; a change of the source rebinds them within a frame.
#include <array>
#include <functional>
#include <string>

#include "framework/graphics/IControls.h"

class VXEnvEditor;
class VXGLKnob3DShader;
class VXPowerPill;
class VXDropdownPilot;

class VXSamplerEnvPanel : public iplug::igraphics::IContainerBase {
public:
  static constexpr int kTag = 179;
  static constexpr int kEnvs = 6;
  static constexpr int kKnobs = 8;
  // The knobs that stop acting while the envelope is multi-point (Delay to Release).
  static constexpr int kStageKnobs = 6;

  // Parameter indices of one envelope, in this order.
  struct EnvParams {
    int delay, attack, hold, decay, sustain, release, keyTrack, loopAmount, loop, retrigger, sync, mode;
  };
  using Factory = std::function<VXEnvEditor*(int env)>;
  using Action = std::function<void(int env)>;
  enum Button : int { kNone = 0, kShapes = 1, kSave = 2, kLoad = 3 };

  VXSamplerEnvPanel(const iplug::igraphics::IRECT& r, int sourceParam, const std::array<EnvParams, kEnvs>& envs,
                    Factory factory, Action save, Action load);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void Hide(bool hide) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override { layout_(); }
  void OnAttached() override;
  // Only the title strip is the panel's own; the rest belongs to its children.
  bool IsHit(float x, float y) const override { return !IsHidden() && TitleStrip().Contains(x, y); }

  // Binds every child to the envelope the source chooses; forced, it rebinds even when the envelope is the same.
  void retarget_(bool force);
  void layout_();

  int Selected() const { return mSelected; }
  int Source() const { return mSource; }
  std::string Title() const;
  const EnvParams& Params(int env) const { return mEnvs[static_cast<std::size_t>(env)]; }
  VXEnvEditor* Editor(int env) const { return env >= 0 && env < kEnvs ? mEditors[static_cast<std::size_t>(env)] : nullptr; }
  VXGLKnob3DShader* Knob(int i) const { return mKnobs[static_cast<std::size_t>(i)]; }
  VXPowerPill* LoopSwitch() const { return mLoop; }
  VXDropdownPilot* Retrig() const { return mRetrig; }
  VXDropdownPilot* Sync() const { return mSync; }
  VXDropdownPilot* Mode() const { return mMode; }
  iplug::igraphics::IRECT TitleRect() const { return mTitle; }
  iplug::igraphics::IRECT ButtonRect(int button) const;
  int ButtonAt(float x, float y) const;

  int sourceParam;
  int hovered = kNone;

private:
  iplug::igraphics::IRECT TitleStrip() const;
  void Bind_(iplug::igraphics::IControl* c, int param) const;
  int ReadSource_() const;
  int ReadMode_(int env) const;

  std::array<EnvParams, kEnvs> mEnvs;
  Factory mFactory;
  Action mSave, mLoad;
  std::array<VXEnvEditor*, kEnvs> mEditors{};
  std::array<VXGLKnob3DShader*, kKnobs> mKnobs{};
  VXPowerPill* mLoop = nullptr;
  VXDropdownPilot* mRetrig = nullptr;
  VXDropdownPilot* mSync = nullptr;
  VXDropdownPilot* mMode = nullptr;
  int mSource = 0;
  int mSelected = -1;
  int mCachedMode = 0;
  iplug::igraphics::IRECT mTitle, mShapes, mSaveR, mLoadR;
};
