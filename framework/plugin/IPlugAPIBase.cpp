/*
 * Routes each parameter edit through the stored value first and the plug-in's hook second, so
 * OnParamChange already reads the new value when it runs.
 */
#include "framework/plugin/IPlugAPIBase.h"

#include "framework/plugin/IParam.h"

namespace iplug {

IPlugAPIBase::IPlugAPIBase(const Config& config) : IPluginBase(config) {}

IPlugAPIBase::~IPlugAPIBase() = default;

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue) {
  IParam* p = GetParam(paramIdx);
  if (!p) return;
  p->SetNormalized(normalizedValue);
  OnParamChange(paramIdx);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
  // Checked here too, because SetParameterValue reports nothing back and the base call would
  // otherwise run for an index without a parameter.
  if (!GetParam(paramIdx)) return;
  SetParameterValue(paramIdx, normalizedValue);
  IPluginBase::SendParameterValueFromUI(paramIdx, normalizedValue);
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int /*paramIdx*/) { ++mOpenGestures; }

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int /*paramIdx*/) {
  // An End without a matching Begin leaves the count at zero.
  if (mOpenGestures > 0) --mOpenGestures;
}

void IPlugAPIBase::OnParamReset(EParamSource source) {
  for (int i = 0; i < NParams(); ++i) {
    OnParamChange(i);
    OnParamChangeUI(i, source);
  }
}

} // namespace iplug
