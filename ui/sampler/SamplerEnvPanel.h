#pragma once
// The sampler's envelope panel: tabs for the six envelopes, save and load
// buttons for envelope presets, and the editor of the envelope on show,
// made by the page's factory and owned by the panel as its child.
#include <array>
#include <functional>

#include "framework/graphics/IControls.h"

class VXEnvEditor;

class VXSamplerEnvPanel : public iplug::igraphics::IContainerBase {
public:
  static constexpr int kTag = 179;
  static constexpr int kEnvs = 6;
  static constexpr float kStripH = 20.0f;

  // Parameter indices of one envelope, in this order.
  struct EnvParams {
    int delay, attack, hold, decay, sustain, release, keyTrack, loopAmount, loop, retrigger, sync, mode;
  };
  using Factory = std::function<VXEnvEditor*(int env)>;
  using Action = std::function<void(int env)>;

  VXSamplerEnvPanel(const iplug::igraphics::IRECT& r, int sourceParam, const std::array<EnvParams, kEnvs>& envs,
                    Factory factory, Action save, Action load);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnResize() override;
  void OnAttached() override;
  bool IsHit(float x, float y) const override { return StripRect().Contains(x, y); }

  // Shows envelope 0..5 in the editor (a fresh editor from the factory).
  void ShowEnv(int env);
  int Shown() const { return mShown; }
  const EnvParams& Params(int env) const { return mEnvs[static_cast<std::size_t>(env)]; }
  VXEnvEditor* Editor() const { return mEditor; }
  iplug::igraphics::IRECT StripRect() const;
  iplug::igraphics::IRECT TabRect(int env) const;
  iplug::igraphics::IRECT SaveRect() const;
  iplug::igraphics::IRECT LoadRect() const;

  int sourceParam;

private:
  std::array<EnvParams, kEnvs> mEnvs;
  Factory mFactory;
  Action mSave, mLoad;
  VXEnvEditor* mEditor = nullptr;
  int mShown = -1;
};
