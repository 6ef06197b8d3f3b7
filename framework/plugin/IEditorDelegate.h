#pragma once
// The editor's view of the plug-in: the parameter records, the calls the UI
// makes when the user edits a value, and the calls the plug-in makes to tell
// the UI about a value it changed itself.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IPlugConstants.h"

namespace iplug {

class IParam;

class IEditorDelegate {
public:
  explicit IEditorDelegate(int nParams);
  virtual ~IEditorDelegate();
  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;

  int NParams() const { return static_cast<int>(mParams.size()); }
  // The record of parameter idx, or null when idx is out of range.
  IParam* GetParam(int idx);
  const IParam* GetParam(int idx) const;
  // Grows by at least one whenever any parameter's value changes (see
  // IParam::Set); equal counts mean no value changed in between.
  std::uint64_t ParamChangeCount() const { return mParamChanges.load(std::memory_order_acquire); }

  // Called when the editor has been built and attached; the default pushes
  // every parameter's normalised value to the editor.
  virtual void OnUIOpen();
  // After a state or a built-in preset was read; the default pushes every
  // parameter's normalised value to the editor.
  virtual void OnRestoreState();
  virtual void OnUIClose() {}
  // After a value was set from the UI (kUI), from the delegate (kDelegate)
  // or by a reset of all parameters (the reset's source).
  virtual void OnParamChangeUI(int /*paramIdx*/, EParamSource /*source*/) {}

  // The plug-in tells the editor about a value; the editor's controls follow
  // and OnParamChangeUI runs with kDelegate.
  virtual void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized);

  // The editor changes a value (the plug-in side sets it and dispatches).
  virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue);
  virtual void BeginInformHostOfParamChangeFromUI(int /*paramIdx*/) {}
  virtual void EndInformHostOfParamChangeFromUI(int /*paramIdx*/) {}
  // The editor plays a MIDI message (on-screen keys, auditions).
  virtual void SendMidiMsgFromUI(const IMidiMsg& /*msg*/) {}

  // Editor geometry in window pixels (design size times draw scale).
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  void SetEditorSize(int width, int height) {
    mEditorWidth = width;
    mEditorHeight = height;
  }
  // The graphics layer reports a new window size after a resize.
  virtual void EditorResizeFromUI(int width, int height, bool /*needsPlatformResize*/) {
    SetEditorSize(width, height);
  }
  // Asked before every resize with the requested size; may rewrite it.
  virtual bool ConstrainEditorResize(int& /*width*/, int& /*height*/) const { return false; }
  // The host's window changed its client size.
  virtual void OnParentWindowResize(int /*width*/, int /*height*/) {}

  // What the editor layer keeps for this delegate across editor rebuilds,
  // owned here so it goes with the delegate (the framework never looks
  // inside). Editor thread only.
  struct EditorKept {
    virtual ~EditorKept() = default;
  };
  std::unique_ptr<EditorKept>& KeptByEditor() const { return mEditorKept; }

  // Host gestures the editor holds open on this delegate, and the serial of
  // the run of gestures open now (0 while none is open): a run starts when
  // the count leaves 0 and takes the next serial of the process.
  int OpenGestures() const { return mOpenGestures.load(std::memory_order_acquire); }
  std::uint64_t OpenGestureSerial() const { return mGestureSerial.load(std::memory_order_acquire); }
  void AddOpenGestures(int n);

private:
  // SendParameterValueFromDelegate for every parameter, in index order.
  void SendCurrentParamValuesFromDelegate();

  std::atomic<std::uint64_t> mParamChanges{0};
  std::vector<std::unique_ptr<IParam>> mParams;
  int mEditorWidth = 0;
  int mEditorHeight = 0;
  mutable std::unique_ptr<EditorKept> mEditorKept;
  std::atomic<int> mOpenGestures{0};
  std::atomic<std::uint64_t> mGestureSerial{0};
};

} // namespace iplug
