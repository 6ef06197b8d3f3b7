#pragma once
// File, folder and colour prompts. A prompt is synchronous: it shows an
// in-window modal control over the editor (raising the modal depth) and asks
// its provider for the answer. Providers: a queue of answers (tests and the
// script runner), a desktop dialog tool when one is installed, or the
// in-window control itself run by a nested event loop. Without a window and
// without a provider the answer is empty.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "framework/graphics/IControl.h"

namespace iplug::igraphics {

struct IPromptRequest {
  enum class EKind { OpenFile, SaveFile, Directory, Color };
  EKind kind = EKind::OpenFile;
  std::string title;
  // File extension without the dot (empty: any file).
  std::string ext;
  // The starting folder or suggested file name.
  std::string start;
  IColor color;
};

struct IPromptAnswer {
  bool ok = false;
  // The path, or the colour as "#RRGGBB".
  std::string text;
};

class IPromptControl;

class IPromptProvider {
public:
  virtual ~IPromptProvider() = default;
  // Answers the request while the control is shown over the editor.
  virtual IPromptAnswer Run(IGraphics& g, IPromptControl& control, const IPromptRequest& request) = 0;
};

// Answers from a queue, first in first out; an empty queue cancels. The
// shown hook runs while the prompt is up (tests draw the frame then).
class IQueuedPromptProvider : public IPromptProvider {
public:
  void Push(const IPromptAnswer& a) { mAnswers.push_back(a); }
  void PushPath(const std::string& path) { Push(IPromptAnswer{true, path}); }
  void PushCancel() { Push(IPromptAnswer{}); }
  std::size_t Pending() const { return mAnswers.size(); }
  int Asked() const { return mAsked; }
  const IPromptRequest& LastRequest() const { return mLast; }
  void SetShownHook(std::function<void(IGraphics&)> f) { mShown = std::move(f); }
  IPromptAnswer Run(IGraphics& g, IPromptControl& control, const IPromptRequest& request) override;

private:
  std::deque<IPromptAnswer> mAnswers;
  std::function<void(IGraphics&)> mShown;
  IPromptRequest mLast;
  int mAsked = 0;
};

// The window's prompt: a desktop dialog tool (zenity, then kdialog) started
// with an argument vector when one is installed, else the in-window control
// run by a nested SDL event loop that keeps the editor drawn.
class IWindowPromptProvider : public IPromptProvider {
public:
  IPromptAnswer Run(IGraphics& g, IPromptControl& control, const IPromptRequest& request) override;
  // The full path of an executable found in PATH, or empty.
  static std::string FindTool(const char* name);
  // Runs a program with an argument vector (no shell) and collects its
  // standard output; true when it exited with status 0.
  static bool RunTool(const std::vector<std::string>& argv, std::string& out);
  // The argument vector for a dialog tool ("zenity" or "kdialog").
  static std::vector<std::string> ToolArguments(const std::string& tool, const IPromptRequest& request);
  // Reads a tool's colour answer ("#rrggbb", "rgb(r,g,b)", "rgba(...)").
  static bool ParseColor(const std::string& text, IColor& out);
  // Drops the key presses and text that reached the window while a tool's
  // dialog was open; key releases stay.
  static void DropKeysTypedMeanwhile();
};

// The modal prompt over the editor: a veil, a panel with the title, a text
// field (path or colour) and OK and Cancel.
class IPromptControl : public IControl {
public:
  static constexpr float kPanelW = 560.0f;
  static constexpr float kPanelH = 150.0f;

  IPromptControl(const IRECT& window, const IPromptRequest& request);
  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;

  bool Finished() const { return mFinished; }
  // Ctrl+A selected the whole field: the next letter replaces it.
  bool AllSelected() const { return mAllSelected; }
  const IPromptAnswer& Answer() const { return mAnswer; }
  const std::string& Field() const { return mField; }
  void SetField(const std::string& s) {
    mField = s;
    SetDirty(false);
  }
  IRECT OkRect() const;
  IRECT CancelRect() const;
  IRECT PanelRect() const;

private:
  void Finish_(bool ok);
  IPromptRequest mRequest;
  std::string mField;
  IPromptAnswer mAnswer;
  bool mFinished = false;
  bool mAllSelected = false;
};

// A yes/no question over the drawn editor that blocks nothing: attached as
// the topmost control, it takes every click until Yes or No, then removes
// itself and hands the answer on. The editor draws and the audio runs
// meanwhile.
class IQuestionControl : public IControl {
public:
  using Answer = std::function<void(bool yes)>;
  static constexpr float kPanelW = 560.0f;
  static constexpr float kPanelH = 170.0f;

  IQuestionControl(const IRECT& window, std::string caption, std::string text, Answer answer);
  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;

  bool Answered() const { return mAnswered; }
  const std::string& Caption() const { return mCaption; }
  IRECT YesRect() const;
  IRECT NoRect() const;
  IRECT PanelRect() const;

private:
  void Answer_(bool yes);
  std::string mCaption, mText;
  Answer mAnswer;
  bool mAnswered = false;
};

} // namespace iplug::igraphics
