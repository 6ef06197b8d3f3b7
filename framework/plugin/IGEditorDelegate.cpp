#include "framework/plugin/IGEditorDelegate.h"

#include "framework/plugin/IParam.h"

namespace iplug::igraphics {

IGEditorDelegate::IGEditorDelegate(int nParams) : IEditorDelegate(nParams) {}

IGEditorDelegate::~IGEditorDelegate() {
  // The plug-in closes its editor before it goes; a surface left over is
  // only dropped here, without the close hooks of an object half destroyed.
  mGraphics = nullptr;
  mSurface.reset();
}

IGraphics* IGEditorDelegate::OpenWindow(void* pParent) {
  if (mSurface) return mGraphics;
  if (!mMakeGraphicsFunc) return nullptr;
  std::unique_ptr<IEditorSurface> surface = mMakeGraphicsFunc();
  if (!surface) return nullptr;
  mSurface = std::move(surface);
  mGraphics = mSurface->AsGraphics();
  mSurface->SetWindow(pParent);
  if (mLayoutFunc) mLayoutFunc(mGraphics);
  OnUIOpen();
  return mGraphics;
}

void IGEditorDelegate::CloseWindow() {
  if (!mSurface) return;
  OnUIClose();
  mGraphics = nullptr;
  mSurface.reset();
}

void IGEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
  if (mSurface) {
    double n = value;
    if (!normalized) {
      const IParam* p = GetParam(paramIdx);
      n = p ? p->ToNormalized(value) : value;
    }
    mSurface->OnParamValueFromDelegate(paramIdx, n);
  }
  IEditorDelegate::SendParameterValueFromDelegate(paramIdx, value, normalized);
}

} // namespace iplug::igraphics
