#pragma once
// The plug-in side of parameter changes, state and host requests.
#include "framework/plugin/IPluginBase.h"

namespace iplug {

class IPlugAPIBase : public IPluginBase {
public:
  explicit IPlugAPIBase(const Config& config);
  ~IPlugAPIBase() override;

  // A parameter's value changed: the plug-in applies it to its engine.
  virtual void OnParamChange(int /*paramIdx*/) {}
  // Called by the host on the UI thread every 20 ms.
  virtual void OnIdle() {}
  // True when the plug-in showed its own about box.
  virtual bool OnHostRequestingAboutBox() { return false; }
  // True when the plug-in showed its own help.
  virtual bool OnHostRequestingProductHelp() { return false; }

  // Sets a normalised value and dispatches OnParamChange.
  void SetParameterValue(int paramIdx, double normalizedValue);
  // The UI's edit: SetParameterValue, then OnParamChangeUI with kUI.
  void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
  // One host gesture around UI edits. The standalone host records nothing,
  // but the nesting is tracked so callers can see an open gesture.
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
  void EndInformHostOfParamChangeFromUI(int paramIdx) override;
  int OpenHostGestures() const { return mOpenGestures; }

  // Runs OnParamChange and OnParamChangeUI for every parameter, in index
  // order, without changing any value (the host's start-up reset).
  void OnParamReset(EParamSource source);

private:
  int mOpenGestures = 0;
};

} // namespace iplug
