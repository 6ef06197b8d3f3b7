/*
 * Owns the parameter records and turns value changes into hook calls. Opening the editor and
 * restoring state both resend all parameters through the virtual SendParameterValueFromDelegate,
 * so a derived class can update its controls before the base version runs OnParamChangeUI.
 */
#include "framework/plugin/IEditorDelegate.h"

#include <algorithm>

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

void IEditorDelegate::AddOpenGestures(int n) {
  static std::atomic<std::uint64_t> nextSerial{1};
  if (n == 0) return;
  const int before = mOpenGestures.load(std::memory_order_relaxed);
  // A close of gestures never opened leaves the count at 0.
  const int after = std::max(before + n, 0);
  // Steps of +2, +1 and -3 make one run: the first takes a serial, the second keeps it, the third
  // sets it to 0. The serial is stored before the count, so a thread that reads the new count also
  // sees its serial.
  if (before == 0 && after > 0) mGestureSerial.store(nextSerial.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
  if (after == 0) mGestureSerial.store(0, std::memory_order_release);
  mOpenGestures.store(after, std::memory_order_release);
}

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
  // The base version stores no value and passes on just the index.
  OnParamChangeUI(paramIdx, kUI);
}

} // namespace iplug
