#include "framework/plugin/IGEditorDelegate.h"

#include "framework/plugin/IParam.h"

namespace iplug::igraphics {

IGEditorDelegate::IGEditorDelegate(int nParams) : IEditorDelegate(nParams) {}

// The plug-in closes its editor before it goes; a surface left over is only
// dropped here, without the close hooks of an object half destroyed.
IGEditorDelegate::~IGEditorDelegate() = default;

IGraphics* IGEditorDelegate::OpenWindow(void* pParent) {
  if (mSurface) return GetUI();
  if (!mMakeGraphicsFunc) return nullptr;
  std::unique_ptr<IEditorSurface> surface = mMakeGraphicsFunc();
  if (!surface) return nullptr;
  mSurface = std::move(surface);
  mSurface->SetWindow(pParent);
  if (mLayoutFunc) mLayoutFunc(GetUI());
  OnUIOpen();
  return GetUI();
}

void IGEditorDelegate::CloseWindow() {
  if (!mSurface) return;
  OnUIClose();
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
