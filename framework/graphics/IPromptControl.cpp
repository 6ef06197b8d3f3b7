#include "framework/graphics/IPromptControl.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "framework/platform/VXPlatform.h"

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/PromptLook.h"

extern char** environ;

namespace iplug::igraphics {

using namespace promptlook;

namespace {

constexpr int kLoopWaitMs = 16;
constexpr useconds_t kToolPollUs = 16000;

std::string ColorText(const IColor& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.R & 0xff, c.G & 0xff, c.B & 0xff);
  return buf;
}

} // namespace

namespace promptlook {

const char* DefaultTitle(IPromptRequest::EKind kind) {
  switch (kind) {
    case IPromptRequest::EKind::OpenFile: return "Open file";
    case IPromptRequest::EKind::SaveFile: return "Save file";
    case IPromptRequest::EKind::Directory: return "Choose folder";
    case IPromptRequest::EKind::Color: return "Choose colour";
  }
  return "";
}

void SplitStart(const std::string& start, IPromptRequest::EKind kind, std::string& folder, std::string& name) {
  std::error_code ec;
  if (start.empty() || kind == IPromptRequest::EKind::Directory ||
      std::filesystem::is_directory(vxfile::u8ToPath(start), ec)) {
    folder = start;
    name.clear();
    return;
  }
  const std::size_t slash = start.find_last_of('/');
  folder = slash == std::string::npos ? std::string() : start.substr(0, slash == 0 ? 1 : slash);
  name = slash == std::string::npos ? start : start.substr(slash + 1);
}

void DrawPanel(IGraphics& g, const IRECT& window, const IRECT& p, const std::string& title) {
  g.FillRect(kVeil, window);
  g.FillRoundRect(kPanel, p, 6.0f);
  g.DrawRoundRect(kPanelBorder, p, 6.0f);
  const IText text(15.0f, kText, kDefaultFontID, EAlign::Near);
  g.DrawText(text, title.c_str(), IRECT(p.L + kMargin, p.T + 8.0f, p.R - kMargin, p.T + 36.0f));
}

void DrawButtons(IGraphics& g, std::initializer_list<std::pair<IRECT, const char*>> buttons) {
  const IText btn(13.0f, kText);
  for (auto [r, label] : buttons) {
    g.FillRoundRect(kButton, r, 4.0f);
    g.DrawRoundRect(kPanelBorder, r, 4.0f);
    g.DrawText(btn, label, r);
  }
}

IRECT RightButton(const IRECT& p) {
  return IRECT(p.R - kMargin - kButtonW, p.B - kMargin - kButtonH, p.R - kMargin, p.B - kMargin);
}
IRECT LeftButton(const IRECT& p) { return RightButton(p).GetTranslated(-(kButtonW + kMargin / 2), 0.0f); }

} // namespace promptlook

// ---- queue ---------------------------------------------------------------------

IPromptAnswer IQueuedPromptProvider::Run(IGraphics& g, IPromptControl& /*control*/, const IPromptRequest& request) {
  mLast = request;
  ++mAsked;
  if (mShown) mShown(g);
  if (mAnswers.empty()) return IPromptAnswer{};
  IPromptAnswer a = mAnswers.front();
  mAnswers.pop_front();
  return a;
}

// ---- window and desktop tools -----------------------------------------------------------

void IWindowPromptProvider::DropKeysTypedMeanwhile() {
  // Where the window under the pointer has the focus (no window manager),
  // what was typed into the tool's dialog also queued for the editor: typed
  // text must not play notes or step octaves once the dialog is gone. Key
  // releases stay, so that no note held before the dialog outlives its key.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_KEYDOWN);
  SDL_FlushEvent(SDL_TEXTEDITING);
  SDL_FlushEvent(SDL_TEXTINPUT);
}

std::string IWindowPromptProvider::FindTool(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path || !name || !*name) return {};
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string full = dir + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

bool IWindowPromptProvider::RunTool(const std::vector<std::string>& args, std::string& out) {
  out.clear();
  vxchooser::HelperProcess p;
  std::string why;
  if (args.empty() || !p.Start(args, why)) return false;
  while (!p.Poll()) ::usleep(kToolPollUs);
  out = p.Output();
  return p.Status() == 0;
}

vxchooser::Request IWindowPromptProvider::ChooserRequest(const IPromptRequest& r) {
  using K = IPromptRequest::EKind;
  vxchooser::Request c;
  c.kind = r.kind == K::SaveFile ? vxchooser::Request::EKind::Save
           : r.kind == K::Directory ? vxchooser::Request::EKind::Folder
                                    : vxchooser::Request::EKind::Open;
  c.title = r.title.empty() ? DefaultTitle(r.kind) : r.title;
  c.folder = r.folder;
  c.name = r.name;
  if (c.folder.empty() && c.name.empty()) SplitStart(r.start, r.kind, c.folder, c.name);
  c.exts = vxchooser::SplitExtensions(r.ext);
  return c;
}

std::vector<std::string> IWindowPromptProvider::ToolArguments(const std::string& tool, const IPromptRequest& r) {
  const std::string title = r.title.empty() ? DefaultTitle(r.kind) : r.title;
  const bool zenity = tool.size() >= 6 && tool.compare(tool.size() - 6, 6, "zenity") == 0;
  if (r.kind != IPromptRequest::EKind::Color) {
    std::vector<std::string> a = zenity ? vxchooser::FileChooser::ZenityArguments(ChooserRequest(r))
                                        : vxchooser::FileChooser::KdialogArguments(ChooserRequest(r));
    a[0] = tool;
    return a;
  }
  if (zenity) return {tool, "--color-selection", "--title=" + title, "--color=" + ColorText(r.color)};
  return {tool, "--getcolor", "--default", ColorText(r.color), "--title", title};
}

bool IWindowPromptProvider::ParseColor(const std::string& text, IColor& out) {
  int r = 0, g = 0, b = 0;
  unsigned hex = 0;
  if (text.size() == 7 && text[0] == '#' && std::sscanf(text.c_str() + 1, "%6x", &hex) == 1) {
    out = IColor::FromRGB(hex);
    return true;
  }
  if (std::sscanf(text.c_str(), "rgb(%d,%d,%d)", &r, &g, &b) == 3 ||
      std::sscanf(text.c_str(), "rgba(%d,%d,%d", &r, &g, &b) == 3) {
    out = IColor(255, std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    return true;
  }
  return false;
}

IPromptAnswer IWindowPromptProvider::Run(IGraphics& g, IPromptControl& control, const IPromptRequest& request) {
  const bool window = g.GetWindow() && SDL_WasInit(SDL_INIT_VIDEO);
  // While a chooser runs the editor keeps drawing; what is typed or clicked
  // meanwhile waits in the queue, and the typing is dropped after.
  const auto waitDrawing = [&](const std::function<bool()>& running) {
    control.SetWaiting(true);
    while (running()) {
      if (window) SDL_PumpEvents();
      ::usleep(kToolPollUs);
      g.Draw();
      g.Present();
    }
    control.SetWaiting(false);
    DropKeysTypedMeanwhile();
  };
  if (request.kind == IPromptRequest::EKind::Color) {
    for (const char* name : {"zenity", "kdialog"}) {
      vxchooser::HelperProcess p;
      std::string why;
      if (!p.Start(ToolArguments(name, request), why)) continue;
      waitDrawing([&] { return !p.Poll(); });
      IPromptAnswer a;
      IColor c;
      a.ok = p.Status() == 0 && ParseColor(p.Output(), c);
      if (a.ok) a.text = ColorText(c);
      return a;
    }
  } else {
    vxchooser::FileChooser chooser(ChooserRequest(request), mClock);
    vxchooser::EState state = chooser.Poll();
    waitDrawing([&] { return (state = chooser.Poll()) == vxchooser::EState::Running; });
    for (const std::string& why : chooser.Skipped()) std::fprintf(stderr, "file chooser: %s\n", why.c_str());
    if (state == vxchooser::EState::Chosen) return IPromptAnswer{true, chooser.Path()};
    if (state == vxchooser::EState::Cancelled) return IPromptAnswer{};
  }
  // No chooser: the in-window prompt takes the keyboard until OK or Cancel.
  if (!window) return IPromptAnswer{};
  SDL_StartTextInput();
  bool quit = false;
  while (!control.Finished()) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kLoopWaitMs)) {
      if (e.type == SDL_QUIT) {
        quit = true;
        break;
      }
      g.ProcessSDLEvent(e);
    }
    g.Draw();
    g.Present();
  }
  if (quit) {
    // The quit is for the main loop, after the prompt is gone.
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
    return IPromptAnswer{};
  }
  return control.Answer();
}

// ---- the control ------------------------------------------------------------------------

IPromptControl::IPromptControl(const IRECT& window, const IPromptRequest& request)
    : IControl(window), mRequest(request) {
  if (mRequest.title.empty()) mRequest.title = DefaultTitle(request.kind);
  if (!IsBrowser()) {
    mField = ColorText(request.color);
    return;
  }
  InitBrowser_();
}

IRECT IPromptControl::PanelRect() const {
  if (!IsBrowser()) return mRECT.GetCentredInside(kPanelW, kPanelH);
  // As large as designed, never past the window.
  return mRECT.GetCentredInside(std::min(kBrowserW, mRECT.W() - 2.0f * kMargin),
                                std::min(kBrowserH, mRECT.H() - 2.0f * kMargin));
}

IRECT IPromptControl::OkRect() const { return RightButton(PanelRect()); }

IRECT IPromptControl::CancelRect() const { return LeftButton(PanelRect()); }

void IPromptControl::Finish_(bool ok) {
  if (ok && IsBrowser()) return Accept_();
  mFinished = true;
  mAnswer.ok = ok && !mField.empty();
  mAnswer.text = mAnswer.ok ? mField : std::string();
  SetDirty(false);
}

void IPromptControl::OnMouseDown(float x, float y, const IMouseMod& /*mod*/) {
  if (mWaiting) return;
  if (IsBrowser()) return BrowserMouse_(x, y, false);
  if (OkRect().Contains(x, y)) Finish_(true);
  if (CancelRect().Contains(x, y)) Finish_(false);
}

void IPromptControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (mWaiting) return;
  if (IsBrowser()) return BrowserMouse_(x, y, true);
  OnMouseDown(x, y, mod);
}

bool IPromptControl::EditField_(std::string& field, const IKeyPress& key) {
  const bool typed = !key.C && !key.A && static_cast<unsigned char>(key.utf8[0]) >= static_cast<unsigned char>(' ');
  if (key.C && !key.A && (key.VK == 'A' || key.Text() == "a" || key.Text() == "A")) {
    mAllSelected = !field.empty();
  } else if (key.VK == kVK_BACK || key.VK == kVK_DELETE) {
    if (mAllSelected) {
      field.clear();
    } else if (key.VK == kVK_BACK) {
      // Drop the last UTF-8 character.
      while (!field.empty() && (static_cast<unsigned char>(field.back()) & 0xC0u) == 0x80u) field.pop_back();
      if (!field.empty()) field.pop_back();
    }
    mAllSelected = false;
  } else if (typed) {
    // Typing over the whole field selected replaces it.
    if (mAllSelected) field.clear();
    mAllSelected = false;
    field += key.Text();
  } else {
    if (key.VK != kVK_NONE) mAllSelected = false;
    return false;
  }
  return true;
}

bool IPromptControl::OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& key) {
  if (mWaiting) return true;
  if (IsBrowser()) {
    BrowserKey_(key);
  } else if (key.VK == kVK_RETURN) {
    Finish_(true);
  } else if (key.VK == kVK_ESCAPE) {
    Finish_(false);
  } else {
    EditField_(mField, key);
  }
  SetDirty(false);
  return true;
}

void IPromptControl::Draw(IGraphics& g) {
  mDrawn.clear();
  if (mWaiting) {
    // The desktop's chooser has the user: the editor only waits under a veil.
    g.FillRect(kVeil, mRECT);
    DrawFitted_(g, IText(15.0f, kText), "Waiting for the file chooser...", mRECT.GetCentredInside(mRECT.W(), 30.0f));
    return;
  }
  if (IsBrowser()) return DrawBrowser_(g);
  const IRECT p = PanelRect();
  DrawPanel(g, mRECT, p, mRequest.title);
  const IRECT field(p.L + kMargin, p.T + 46.0f, p.R - kMargin, p.T + 46.0f + kFieldH);
  g.FillRoundRect(kFieldFill, field, 3.0f);
  g.DrawRoundRect(kPanelBorder, field, 3.0f);
  IColor c;
  if (IWindowPromptProvider::ParseColor(mField, c))
    g.FillRoundRect(c, IRECT(field.R - kFieldH, field.T + 3.0f, field.R - 3.0f, field.B - 3.0f), 2.0f);
  const IText fieldText(13.0f, kText, kDefaultFontID, EAlign::Near);
  const IRECT textBox = field.GetPadded(8.0f, 0.0f, -8.0f, 0.0f);
  if (mAllSelected) {
    IRECT ink;
    const float w = std::min(g.MeasureText(fieldText, mField.c_str(), ink), textBox.W());
    g.FillRect(kSelection, IRECT(textBox.L - 1.0f, field.T + 6.0f, textBox.L + w + 1.0f, field.B - 6.0f));
  }
  g.DrawText(fieldText, mField.c_str(), textBox);
  DrawButtons(g, {{OkRect(), "OK"}, {CancelRect(), "Cancel"}});
}

// ---- the question ---------------------------------------------------------------------

IQuestionControl::IQuestionControl(const IRECT& window, std::string caption, std::string text, Answer answer)
    : IControl(window), mCaption(std::move(caption)), mText(std::move(text)), mAnswer(std::move(answer)) {}

IRECT IQuestionControl::PanelRect() const { return mRECT.GetCentredInside(kPanelW, kPanelH); }
IRECT IQuestionControl::YesRect() const { return RightButton(PanelRect()); }
IRECT IQuestionControl::NoRect() const { return LeftButton(PanelRect()); }

void IQuestionControl::Answer_(bool yes) {
  if (mAnswered) return;
  mAnswered = true;
  // Gone before the answer runs: whatever the answer opens comes on top.
  Answer answer = std::move(mAnswer);
  if (IGraphics* g = GetUI()) g->RemoveControl(this);
  if (answer) answer(yes);
}

void IQuestionControl::OnMouseDown(float x, float y, const IMouseMod& /*mod*/) {
  if (YesRect().Contains(x, y)) Answer_(true);
  else if (NoRect().Contains(x, y)) Answer_(false);
}

void IQuestionControl::Draw(IGraphics& g) {
  const IRECT p = PanelRect();
  DrawPanel(g, mRECT, p, mCaption);
  const IRECT body(p.L + kMargin, p.T + 44.0f, p.R - kMargin, p.B - 2.0f * kMargin - kButtonH);
  const IText text(13.0f, kText, kDefaultFontID, EAlign::Near, EVAlign::Top);
  // Lines broken at the text's own breaks and between words where they
  // would run past the panel.
  IRECT line = body.GetFromTop(kLineH);
  const auto widthOf = [&](const std::string& s) {
    IRECT bounds;
    return g.MeasureText(text, s.c_str(), bounds);
  };
  for (std::size_t at = 0; at <= mText.size();) {
    const std::size_t end = std::min(mText.find('\n', at), mText.size());
    std::string shown;
    for (std::size_t w = at; w < end;) {
      const std::size_t space = std::min(mText.find(' ', w), end);
      const std::string word = mText.substr(w, space - w);
      const std::string wider = shown.empty() ? word : shown + " " + word;
      if (!shown.empty() && widthOf(wider) > body.W()) {
        g.DrawText(text, shown.c_str(), line);
        line = line.GetTranslated(0.0f, kLineH);
        shown = word;
      } else {
        shown = wider;
      }
      w = space + 1;
    }
    g.DrawText(text, shown.c_str(), line);
    line = line.GetTranslated(0.0f, kLineH);
    at = end + 1;
  }
  DrawButtons(g, {{YesRect(), "Yes"}, {NoRect(), "No"}});
}

// ---- the graphics context's prompts ------------------------------------------------------------

void IGraphics::RunPrompt_(const IPromptRequest& req, std::string& text) {
  std::shared_ptr<IPromptProvider> provider = mPromptProvider;
  if (!provider && mWindow) provider = std::make_shared<IWindowPromptProvider>();
  text.clear();
  if (!provider) return;
  ++mModalDepth;
  mPromptControl = std::make_unique<IPromptControl>(GetBounds(), req);
  mPromptControl->SetDelegate(mDelegate);
  mPromptControl->SetGraphics_(this);
  mCapture = nullptr;
  LeaveMouseOver_();
  const IPromptAnswer a = provider->Run(*this, *mPromptControl, req);
  // The prompt ends inside its own mouse-down: the mouse-up that follows, and
  // every later event, must not reach it once it is gone.
  ForgetPointersTo_(mPromptControl.get());
  mPromptControl.reset();
  mAllDirty = true;
  --mModalDepth;
  if (a.ok) text = a.text;
}

namespace {

// The folders the prompts last answered in, by extension list; the program's
// whole run long, so a closed and reopened editor keeps them.
std::map<std::string, std::string>& LastFolders() {
  static std::map<std::string, std::string> sFolders;
  return sFolders;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(vxfile::u8ToPath(path), ec);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// A folder not made yet starts the prompt in the nearest one that is.
std::string NearestFolder(std::string folder) {
  while (!folder.empty() && folder != "/" && !IsFolder(folder)) folder = FolderOf(folder);
  return IsFolder(folder) && folder != "/" ? folder : vxmac::documentsDir();
}

} // namespace

std::string IGraphics::LastPromptFolder(const std::string& ext) {
  const auto it = LastFolders().find(ext);
  if (it != LastFolders().end()) return it->second;
  std::string stored = sPromptFolderRead ? sPromptFolderRead(ext) : std::string();
  if (!stored.empty()) LastFolders()[ext] = stored;
  return stored;
}

void IGraphics::ForgetPromptFolders() { LastFolders().clear(); }

void IGraphics::SetPromptFolderMemory(PromptFolderRead read, PromptFolderWrite write) {
  sPromptFolderRead = read;
  sPromptFolderWrite = write;
}

void IGraphics::RememberPromptFolder_(const std::string& kind, const std::string& folder) {
  std::string& last = LastFolders()[kind];
  if (last == folder) return;
  last = folder;
  if (sPromptFolderWrite) sPromptFolderWrite(kind, folder);
}

void IGraphics::PromptForFile(std::string& fileName, std::string& path, EFileAction action, const char* ext,
                              const char* title) {
  IPromptRequest req;
  req.kind = action == EFileAction::Save ? IPromptRequest::EKind::SaveFile : IPromptRequest::EKind::OpenFile;
  req.title = title ? title : "";
  req.ext = ext ? ext : "";
  // A proposed name that carries its folder gives both.
  std::string folder = path, name = fileName;
  if (name.find('/') != std::string::npos) {
    if (folder.empty()) folder = FolderOf(name);
    name = name.substr(name.find_last_of('/') + 1);
  }
  // The last folder this kind of prompt answered in, else the caller's, else
  // the documents folder.
  const std::string last = LastPromptFolder(req.ext);
  folder = IsFolder(last) ? last : NearestFolder(folder);
  req.folder = folder;
  req.name = req.kind == IPromptRequest::EKind::SaveFile ? name : std::string();
  req.start = req.name.empty() ? folder : folder + "/" + req.name;
  req.places = FilePlaces_(last);
  std::string text;
  RunPrompt_(req, text);
  fileName = text;
  path = FolderOf(text);
  if (!text.empty()) RememberPromptFolder_(req.ext, path);
}

bool IGraphics::PromptForDirectory(std::string& dir) {
  IPromptRequest req;
  req.kind = IPromptRequest::EKind::Directory;
  const std::string last = LastPromptFolder("/");
  req.folder = IsFolder(last) ? last : NearestFolder(dir);
  req.start = req.folder;
  req.places = FilePlaces_(last);
  RunPrompt_(req, dir);
  if (!dir.empty()) RememberPromptFolder_("/", dir);
  return !dir.empty();
}

std::vector<IFilePlace> IGraphics::FilePlaces_(const std::string& last) const {
  std::vector<IFilePlace> places{{"Home", vxmac::homeDir()}, {"Documents", vxmac::documentsDir()}};
  for (const auto& [label, folder] : mFilePlaces) places.push_back({label, folder});
  if (IsFolder(last)) places.push_back({"Last used", last});
  return places;
}

bool IGraphics::PromptForColor(IColor& color, const char* title) {
  IPromptRequest req;
  req.kind = IPromptRequest::EKind::Color;
  req.title = title ? title : "";
  req.color = color;
  std::string text;
  RunPrompt_(req, text);
  IColor picked;
  if (text.empty() || !IWindowPromptProvider::ParseColor(text, picked)) return false;
  color = IColor(color.A, picked.R, picked.G, picked.B);
  return true;
}

} // namespace iplug::igraphics
