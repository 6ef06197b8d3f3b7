#include "framework/graphics/IPromptControl.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "framework/graphics/IGraphics.h"

extern char** environ;

namespace iplug::igraphics {

namespace {

constexpr IColor kVeil{170, 6, 8, 12};
constexpr IColor kPanel{255, 30, 33, 40};
constexpr IColor kPanelBorder{255, 70, 76, 90};
constexpr IColor kFieldFill{255, 14, 16, 20};
constexpr IColor kText{255, 225, 228, 235};
constexpr IColor kSelection{255, 52, 84, 140};
constexpr IColor kButton{255, 52, 58, 70};
constexpr float kButtonW = 90.0f;
constexpr float kButtonH = 28.0f;
constexpr float kMargin = 16.0f;
constexpr float kFieldH = 30.0f;
constexpr float kLineH = 18.0f;
constexpr int kLoopWaitMs = 16;
constexpr std::size_t kMaxToolOutput = 1 << 16;

std::string ColorText(const IColor& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.R & 0xff, c.G & 0xff, c.B & 0xff);
  return buf;
}

const char* DefaultTitle(IPromptRequest::EKind kind) {
  switch (kind) {
    case IPromptRequest::EKind::OpenFile: return "Open file";
    case IPromptRequest::EKind::SaveFile: return "Save file";
    case IPromptRequest::EKind::Directory: return "Choose folder";
    case IPromptRequest::EKind::Color: return "Choose colour";
  }
  return "";
}

// The veil over the editor, the panel and its title: the look every prompt shares.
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

// The two buttons at the panel's lower right: the first the right one.
IRECT RightButton(const IRECT& p) {
  return IRECT(p.R - kMargin - kButtonW, p.B - kMargin - kButtonH, p.R - kMargin, p.B - kMargin);
}
IRECT LeftButton(const IRECT& p) { return RightButton(p).GetTranslated(-(kButtonW + kMargin / 2), 0.0f); }

} // namespace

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
  if (args.empty()) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      if (out.size() < kMaxToolOutput) out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> IWindowPromptProvider::ToolArguments(const std::string& tool, const IPromptRequest& r) {
  using K = IPromptRequest::EKind;
  const std::string title = r.title.empty() ? DefaultTitle(r.kind) : r.title;
  std::vector<std::string> a{tool};
  const bool zenity = tool.size() >= 6 && tool.compare(tool.size() - 6, 6, "zenity") == 0;
  if (zenity) {
    if (r.kind == K::Color) {
      a.insert(a.end(), {"--color-selection", "--title=" + title, "--color=" + ColorText(r.color)});
      return a;
    }
    a.insert(a.end(), {"--file-selection", "--title=" + title});
    if (r.kind == K::SaveFile) a.insert(a.end(), {"--save", "--confirm-overwrite"});
    if (r.kind == K::Directory) a.push_back("--directory");
    if (!r.start.empty()) a.push_back("--filename=" + r.start);
    if (!r.ext.empty() && r.kind != K::Directory) a.push_back("--file-filter=*." + r.ext);
    return a;
  }
  switch (r.kind) {
    case K::Color: a.insert(a.end(), {"--getcolor", "--default", ColorText(r.color)}); break;
    case K::Directory: a.insert(a.end(), {"--getexistingdirectory", r.start.empty() ? "." : r.start}); break;
    case K::OpenFile:
    case K::SaveFile:
      a.push_back(r.kind == K::SaveFile ? "--getsavefilename" : "--getopenfilename");
      a.push_back(r.start.empty() ? "." : r.start);
      if (!r.ext.empty()) a.push_back("*." + r.ext);
      break;
  }
  a.insert(a.end(), {"--title", title});
  return a;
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
  for (const char* name : {"zenity", "kdialog"}) {
    const std::string tool = FindTool(name);
    if (tool.empty()) continue;
    IPromptAnswer a;
    a.ok = RunTool(ToolArguments(tool, request), a.text) && !a.text.empty();
    DropKeysTypedMeanwhile();
    if (a.ok && request.kind == IPromptRequest::EKind::Color) {
      IColor c;
      a.ok = ParseColor(a.text, c);
      a.text = a.ok ? ColorText(c) : std::string();
    }
    if (!a.ok) a.text.clear();
    return a;
  }
  // No tool: the in-window prompt takes the keyboard until OK or Cancel.
  if (!g.GetWindow() || !SDL_WasInit(SDL_INIT_VIDEO)) return IPromptAnswer{};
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
  mField = request.kind == IPromptRequest::EKind::Color ? ColorText(request.color) : request.start;
  if (mRequest.title.empty()) mRequest.title = DefaultTitle(request.kind);
}

IRECT IPromptControl::PanelRect() const { return mRECT.GetCentredInside(kPanelW, kPanelH); }

IRECT IPromptControl::OkRect() const { return RightButton(PanelRect()); }

IRECT IPromptControl::CancelRect() const { return LeftButton(PanelRect()); }

void IPromptControl::Finish_(bool ok) {
  mFinished = true;
  mAnswer.ok = ok && !mField.empty();
  mAnswer.text = mAnswer.ok ? mField : std::string();
  SetDirty(false);
}

void IPromptControl::OnMouseDown(float x, float y, const IMouseMod& /*mod*/) {
  if (OkRect().Contains(x, y)) Finish_(true);
  if (CancelRect().Contains(x, y)) Finish_(false);
}

bool IPromptControl::OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& key) {
  const bool typed = !key.C && !key.A && static_cast<unsigned char>(key.utf8[0]) >= static_cast<unsigned char>(' ');
  if (key.VK == kVK_RETURN) {
    Finish_(true);
  } else if (key.VK == kVK_ESCAPE) {
    Finish_(false);
  } else if (key.C && !key.A && (key.VK == 'A' || key.Text() == "a" || key.Text() == "A")) {
    mAllSelected = !mField.empty();
  } else if (key.VK == kVK_BACK || key.VK == kVK_DELETE) {
    if (mAllSelected) {
      mField.clear();
    } else if (key.VK == kVK_BACK) {
      // Drop the last UTF-8 character.
      while (!mField.empty() && (static_cast<unsigned char>(mField.back()) & 0xC0u) == 0x80u) mField.pop_back();
      if (!mField.empty()) mField.pop_back();
    }
    mAllSelected = false;
  } else if (typed) {
    // Typing over the whole field selected replaces it.
    if (mAllSelected) mField.clear();
    mAllSelected = false;
    mField += key.Text();
  } else if (key.VK != kVK_NONE) {
    mAllSelected = false;
  }
  SetDirty(false);
  return true;
}

void IPromptControl::Draw(IGraphics& g) {
  const IRECT p = PanelRect();
  DrawPanel(g, mRECT, p, mRequest.title);
  const IRECT field(p.L + kMargin, p.T + 46.0f, p.R - kMargin, p.T + 46.0f + kFieldH);
  g.FillRoundRect(kFieldFill, field, 3.0f);
  g.DrawRoundRect(kPanelBorder, field, 3.0f);
  if (mRequest.kind == IPromptRequest::EKind::Color) {
    IColor c;
    if (IWindowPromptProvider::ParseColor(mField, c))
      g.FillRoundRect(c, IRECT(field.R - kFieldH, field.T + 3.0f, field.R - 3.0f, field.B - 3.0f), 2.0f);
  }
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

void IGraphics::PromptForFile(std::string& fileName, std::string& path, EFileAction action, const char* ext) {
  IPromptRequest req;
  req.kind = action == EFileAction::Save ? IPromptRequest::EKind::SaveFile : IPromptRequest::EKind::OpenFile;
  req.ext = ext ? ext : "";
  req.start = !fileName.empty() ? (path.empty() ? fileName : path + "/" + fileName) : path;
  std::string text;
  RunPrompt_(req, text);
  fileName = text;
  const std::size_t slash = text.find_last_of('/');
  path = slash == std::string::npos ? std::string() : text.substr(0, slash);
}

bool IGraphics::PromptForDirectory(std::string& dir) {
  IPromptRequest req;
  req.kind = IPromptRequest::EKind::Directory;
  req.start = dir;
  RunPrompt_(req, dir);
  return !dir.empty();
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
