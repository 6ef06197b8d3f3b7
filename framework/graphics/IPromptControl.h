#pragma once
// File, folder and colour prompts. A prompt is synchronous: it shows an
// in-window modal control over the editor (raising the modal depth) and asks
// its provider for the answer. Providers: a queue of answers (tests and the
// script runner), or the window's: the desktop's file choosers in turn
// (portal, zenity, kdialog) while the editor keeps drawing, and when none
// answers the in-window control, for files a small file browser, run by a
// nested event loop. Without a window and without a provider the answer is
// empty.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/platform/FileChooser.h"

namespace iplug::igraphics {

// A folder the file panel offers beside its listing.
struct IFilePlace {
  std::string label;
  std::string path;
};

struct IPromptRequest {
  enum class EKind { OpenFile, SaveFile, Directory, Color };
  EKind kind = EKind::OpenFile;
  std::string title;
  // File extensions without the dot, spaces between (empty: any file).
  std::string ext;
  // The starting folder or suggested file name.
  std::string start;
  // The same split in two: the folder to start in and, on Save, the
  // proposed file name. Empty folder and name: taken from start.
  std::string folder;
  std::string name;
  // The panel's places (home and documents are always there).
  std::vector<IFilePlace> places;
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
  // The clock that decides when a desktop chooser hung (tests pass theirs).
  void SetClock(vxchooser::FileChooser::Clock clock) { mClock = std::move(clock); }
  // The desktop chooser's request for a prompt.
  static vxchooser::Request ChooserRequest(const IPromptRequest& request);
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

private:
  vxchooser::FileChooser::Clock mClock;
};

// The modal prompt over the editor: a veil, a panel with the title, a text
// field and OK and Cancel. For a colour the field holds it; for files and
// folders the panel is a small browser: the folder's path (editable) and an
// up button, places, the listing (folders first, then the files that match
// the extensions unless "All files" is on, with size and date), and the name
// field, which on Save proposes the name and on Open filters the listing.
// While a desktop chooser is open it only veils the editor.
class IPromptControl : public IControl {
public:
  static constexpr float kPanelW = 560.0f;
  static constexpr float kPanelH = 150.0f;
  static constexpr float kBrowserW = 760.0f;
  static constexpr float kBrowserH = 480.0f;
  static constexpr float kRowH = 20.0f;

  IPromptControl(const IRECT& window, const IPromptRequest& request);
  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;

  // The browser: every kind but a colour.
  bool IsBrowser() const { return mRequest.kind != IPromptRequest::EKind::Color; }
  void SetWaiting(bool waiting) {
    mWaiting = waiting;
    SetDirty(false);
  }
  bool Waiting() const { return mWaiting; }
  const std::string& Folder() const { return mFolder; }
  // Lists a folder; false (the old listing kept) when it cannot be read.
  bool SetFolder(const std::string& folder);
  void GoUp();
  // The listing as shown: filtered by the name field on Open.
  const std::vector<vxchooser::Entry>& Shown() const { return mShown; }
  int Selected() const { return mSelected; }
  void Select(int shownIndex);
  // Opens the selected folder, or answers the selected file.
  void Activate();
  bool AllFiles() const { return mAllFiles; }
  void SetAllFiles(bool all);
  const std::vector<IFilePlace>& Places() const { return mPlaces; }
  // Set when OK on Save meets an existing file: Yes replaces it.
  bool AskingReplace() const { return !mReplacePath.empty(); }
  const std::string& Note() const { return mNote; }
  // The path field has the keys (else the name field).
  bool PathFocused() const { return mPathFocus; }
  // The texts drawn last with the boxes they were fitted into.
  struct DrawnText {
    std::string text;
    IRECT box;
    float width;
  };
  const std::vector<DrawnText>& DrawnTexts() const { return mDrawn; }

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
  IRECT UpRect() const;
  IRECT PathRect() const;
  IRECT NameRect() const;
  IRECT PlaceRect(int i) const;
  IRECT ListRect() const;
  // The row of a shown entry; empty when it is scrolled out of view.
  IRECT RowRect(int shownIndex) const;
  IRECT AllFilesRect() const;
  IRECT YesRect() const;
  IRECT NoRect() const;

private:
  void Finish_(bool ok);
  void InitBrowser_();
  void FinishPath_(const std::string& path);
  void Filter_();
  void Accept_();
  void AcceptPath_();
  int VisibleRows_() const;
  void Reveal_();
  bool EditField_(std::string& field, const IKeyPress& key);
  bool BrowserKey_(const IKeyPress& key);
  void BrowserMouse_(float x, float y, bool dbl);
  void DrawBrowser_(IGraphics& g);
  void DrawFitted_(IGraphics& g, const IText& t, const std::string& s, const IRECT& box, bool keepEnd = false);
  IPromptRequest mRequest;
  std::string mField;
  IPromptAnswer mAnswer;
  bool mFinished = false;
  bool mAllSelected = false;
  bool mWaiting = false;
  // The browser's state.
  std::vector<std::string> mExts;
  std::string mFolder, mPathField, mNote, mReplacePath;
  std::vector<vxchooser::Entry> mListing, mShown;
  std::vector<IFilePlace> mPlaces;
  int mSelected = -1;
  int mTop = 0;
  bool mAllFiles = false;
  bool mPathFocus = false;
  std::vector<DrawnText> mDrawn;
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
