#pragma once
// An oscillator's wave display in its least form until the wavetable editor
// view replaces it: it draws the wave its feed gives at the table position,
// takes dropped files and reports a press as the oscillator's focus.
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"

class VXWaveDisplay : public iplug::igraphics::IControl {
public:
  static constexpr int kPoints = 256;
  VXWaveDisplay(const iplug::igraphics::IRECT& r, int waveParam, const iplug::igraphics::IColor& wave,
                const iplug::igraphics::IColor& fill, const iplug::igraphics::IColor& accent);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnDrop(const char* path) override;
  void OnDropMultiple(const std::vector<const char*>& paths) override;
  // Installs the wave feed and binds the table position as the second value.
  void SetWTSource(int positionParam, std::function<void(float pos, float* out, int n)> feed);

  int osc = 0;
  iplug::igraphics::IColor wave, fill, accent;
  std::function<void(int osc, const std::string& path)> loadFile;
  std::function<void(int osc, const std::vector<std::string>& paths)> loadFiles;
  std::function<void(int osc, const std::string& path, int mode)> convert;
  std::function<void(int osc)> openEditor;
  std::function<void(int osc)> focus;
  std::function<void(int osc, const iplug::igraphics::IRECT& anchor)> browse;
  std::function<int()> frameCount;
  // Told at every drawing whether the content cannot be scanned by position.
  std::function<void(bool notMorphable)> morphFeedback;
  int view3dParam = -1;
  int onParam = -1;
  // Why the last file given to the display did not load (empty when it did).
  std::string status;

private:
  std::function<void(float pos, float* out, int n)> mFeed;
  int mPosParam = -1;
  std::vector<float> mBuf;
};
