#pragma once
// The editor delegate of the drawing layer: it owns the editor's graphics
// object while the editor is open and makes it through an installed factory
// and layout function. The graphics object lives in framework/graphics, one
// layer up, and is reached here only through the small surface interface.
#include <functional>
#include <memory>

#include "framework/plugin/IEditorDelegate.h"

namespace iplug::igraphics {

class IGraphics;

// What the delegate needs of its drawing surface; IGraphics implements it.
class IEditorSurface {
public:
  virtual ~IEditorSurface() = default;
  virtual IGraphics* AsGraphics() = 0;
  // The host window the editor is attached to (null without one).
  virtual void SetWindow(void* window) = 0;
  // A parameter's value changed outside the editor: bound controls follow.
  virtual void OnParamValueFromDelegate(int paramIdx, double normalizedValue) = 0;
};

using MakeGraphicsFunc = std::function<std::unique_ptr<IEditorSurface>()>;
using LayoutFunc = std::function<void(IGraphics*)>;

class IGEditorDelegate : public IEditorDelegate {
public:
  explicit IGEditorDelegate(int nParams);
  ~IGEditorDelegate() override;

  // Makes the graphics object with the factory, attaches it to the parent
  // window, runs the layout function and calls OnUIOpen, so the open hook
  // already sees the editor in its window. Returns the graphics object, or
  // null when no factory is installed.
  IGraphics* OpenWindow(void* pParent);
  // Calls OnUIClose and destroys the graphics object. Nothing when closed.
  void CloseWindow();

  // The open editor's graphics object, null while the editor is closed.
  IGraphics* GetUI() { return mSurface ? mSurface->AsGraphics() : nullptr; }
  const IGraphics* GetUI() const { return mSurface ? mSurface->AsGraphics() : nullptr; }

  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;

  // Installed by the plug-in's constructor.
  MakeGraphicsFunc mMakeGraphicsFunc;
  LayoutFunc mLayoutFunc;

private:
  std::unique_ptr<IEditorSurface> mSurface;
};

} // namespace iplug::igraphics
