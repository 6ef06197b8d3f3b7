#include "framework/plugin/IEditorDelegate.h"

#include "framework/plugin/IParam.h"

namespace iplug {

IEditorDelegate::IEditorDelegate(int nParams) {
  const int n = nParams < 0 ? 0 : nParams;
  mParams.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    mParams.push_back(std::make_unique<IParam>());
    mParams.back()->AttachChangeCounter(&mParamChanges);
  }
}

IEditorDelegate::~IEditorDelegate() = default;

IParam* IEditorDelegate::GetParam(int idx) {
  return (idx >= 0 && idx < NParams()) ? mParams[static_cast<std::size_t>(idx)].get() : nullptr;
}

const IParam* IEditorDelegate::GetParam(int idx) const {
  return (idx >= 0 && idx < NParams()) ? mParams[static_cast<std::size_t>(idx)].get() : nullptr;
}

void IEditorDelegate::OnUIOpen() { SendCurrentParamValuesFromDelegate(); }

void IEditorDelegate::OnRestoreState() { SendCurrentParamValuesFromDelegate(); }

void IEditorDelegate::SendCurrentParamValuesFromDelegate() {
  for (int i = 0; i < NParams(); ++i)
    SendParameterValueFromDelegate(i, mParams[static_cast<std::size_t>(i)]->GetNormalized(), true);
}

void IEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double /*value*/, bool /*normalized*/) {
  OnParamChangeUI(paramIdx, kDelegate);
}

void IEditorDelegate::SendParameterValueFromUI(int paramIdx, double /*normalizedValue*/) {
  OnParamChangeUI(paramIdx, kUI);
}

} // namespace iplug
