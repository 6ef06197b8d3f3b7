// What the graphics context takes from the desktop: SDL input turned into
// the editor's entry points, message boxes, the clipboard, cursors and URLs.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/MessageBoxPlace.h"
#include "framework/platform/VXPlatform.h"


namespace iplug::igraphics {

namespace {

// SDL key symbol to the Windows key code the controls read.
int VirtualKey(SDL_Keycode sym) {
  // SDL names letter keys by their lower case character, Windows by the upper case one: SDLK_c is
  // the third letter and gives 67, which is 'C'.
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
  if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return 112 + (sym - SDLK_F1);
  switch (sym) {
    case SDLK_BACKSPACE: return kVK_BACK;
    case SDLK_TAB: return kVK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kVK_RETURN;
    case SDLK_ESCAPE: return kVK_ESCAPE;
    case SDLK_SPACE: return kVK_SPACE;
    case SDLK_PAGEUP: return kVK_PRIOR;
    case SDLK_PAGEDOWN: return kVK_NEXT;
    case SDLK_END: return kVK_END;
    case SDLK_HOME: return kVK_HOME;
    case SDLK_LEFT: return kVK_LEFT;
    case SDLK_UP: return kVK_UP;
    case SDLK_RIGHT: return kVK_RIGHT;
    case SDLK_DOWN: return kVK_DOWN;
    case SDLK_DELETE: return kVK_DELETE;
    case SDLK_SEMICOLON: return kVK_OEM_1;
    case SDLK_EQUALS: return kVK_OEM_PLUS;
    case SDLK_COMMA: return kVK_OEM_COMMA;
    case SDLK_MINUS: return kVK_OEM_MINUS;
    case SDLK_PERIOD: return kVK_OEM_PERIOD;
    case SDLK_SLASH: return kVK_OEM_2;
    case SDLK_BACKQUOTE: return kVK_OEM_3;
    case SDLK_LEFTBRACKET: return kVK_OEM_4;
    case SDLK_BACKSLASH: return kVK_OEM_5;
    case SDLK_RIGHTBRACKET: return kVK_OEM_6;
    case SDLK_QUOTE: return kVK_OEM_7;
    // A key without a code is still delivered, with kVK_NONE and whatever text it has.
    default: return kVK_NONE;
  }
}

// Keys whose text arrives in a following text-input event.
bool TypesText(SDL_Keycode sym, Uint16 mod) {
  // The range is printable ASCII, 32 to 126. Shift does not matter, since shifted keys type too;
  // with Ctrl, Alt or the system key the press is a command and must not wait for text.
  return sym >= SDLK_SPACE && sym < SDLK_DELETE && !(mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI));
}

} // namespace

// Positions arrive in window pixels and are divided by the draw scale. Key, wheel and drop
// handling uses the last pointer position kept here. The result tells whether the event was taken.
bool IGraphics::ProcessSDLEvent(const SDL_Event& e) {
  // A key press whose text never came goes out without text.
  if (mKeyPending && e.type != SDL_TEXTINPUT) {
    // The mark is cleared before the handler runs, so the same press cannot go out a second time.
    mKeyPending = false;
    OnKeyDown(mSdlX, mSdlY, mPendingKey);
  }
  const float inv = 1.0f / mDrawScale;
  // The buttons come from the caller, while Shift, Ctrl and Alt come from the last key event,
  // because SDL mouse events do not carry them.
  auto mods = [&](bool l, bool r) {
    IMouseMod m(l, r, (mSdlMods & KMOD_SHIFT) != 0, (mSdlMods & KMOD_CTRL) != 0, (mSdlMods & KMOD_ALT) != 0);
    return m;
  };
  switch (e.type) {
    case SDL_MOUSEMOTION: {
      const float x = static_cast<float>(e.motion.x) * inv, y = static_cast<float>(e.motion.y) * inv;
      const float dX = static_cast<float>(e.motion.xrel) * inv, dY = static_cast<float>(e.motion.yrel) * inv;
      mSdlX = x;
      mSdlY = y;
      const bool l = (e.motion.state & SDL_BUTTON_LMASK) != 0, r = (e.motion.state & SDL_BUTTON_RMASK) != 0;
      // With a button down every motion is a drag, and the buttons held are read from the motion
      // event itself.
      if (mSdlDown) {
        OnMouseDrag({IMouseInfo{x, y, dX, dY, mods(l, r)}});
      } else {
        OnMouseOver(x, y, mods(false, false));
        // A motion without distance is the desktop saying where the pointer
        // is (the window opened or was entered under it), not a move.
        if (e.motion.xrel == 0 && e.motion.yrel == 0) mPointerFoundResting = true;
      }
      return true;
    }
    case SDL_MOUSEBUTTONDOWN: {
      if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) return false;
      const float x = static_cast<float>(e.button.x) * inv, y = static_cast<float>(e.button.y) * inv;
      mSdlX = x;
      mSdlY = y;
      // Only the button that caused the event is flagged, not another one still held.
      const IMouseMod m = mods(e.button.button == SDL_BUTTON_LEFT, e.button.button == SDL_BUTTON_RIGHT);
      mSdlDown = true;
      // Captured, the mouse keeps reporting motion and release outside the window, so a drag that
      // leaves it still gets its end.
      if (mWindow) SDL_CaptureMouse(SDL_TRUE);
      // The first click of a double click was already delivered as a down.
      if (e.button.clicks == 2)
        OnMouseDblClick(x, y, m);
      else
        OnMouseDown({IMouseInfo{x, y, 0.0f, 0.0f, m}});
      return true;
    }
    case SDL_MOUSEBUTTONUP: {
      if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) return false;
      const float x = static_cast<float>(e.button.x) * inv, y = static_cast<float>(e.button.y) * inv;
      mSdlX = x;
      mSdlY = y;
      mSdlDown = false;
      // The capture ends before the handler is called, so a message box opened from there does not
      // run with the mouse still held by this window.
      if (mWindow) SDL_CaptureMouse(SDL_FALSE);
      OnMouseUp({IMouseInfo{x, y, 0.0f, 0.0f,
                            mods(e.button.button == SDL_BUTTON_LEFT, e.button.button == SDL_BUTTON_RIGHT)}});
      return true;
    }
    case SDL_MOUSEWHEEL: {
      // Up and away from the user is positive, whatever the system's scrolling direction.
      float d = static_cast<float>(e.wheel.y);
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) d = -d;
      // A purely sideways scroll has no vertical part and is left unhandled.
      if (d == 0.0f) return false;
      OnMouseWheel(mSdlX, mSdlY, mods(false, false), d);
      return true;
    }
    case SDL_KEYDOWN: {
      // Kept for the mouse events that follow as well as for this key.
      mSdlMods = e.key.keysym.mod;
      const SDL_Keycode sym = e.key.keysym.sym;
      const int vk = VirtualKey(sym);
      const bool s = (mSdlMods & KMOD_SHIFT) != 0, c = (mSdlMods & KMOD_CTRL) != 0, a = (mSdlMods & KMOD_ALT) != 0;
      if (TypesText(sym, mSdlMods)) {
        // The press waits for its text so that controls get key and character in one OnKeyDown.
        // Typing a stores the code for A here; the text event then delivers it with "a".
        mPendingKey = IKeyPress("", vk, s, c, a);
        mKeyPending = true;
        return true;
      }
      char text[2] = {0, 0};
      // Here only presses with Ctrl, Alt or the system key still have a character, so Ctrl+C goes
      // out at once with text "c". Arrows, function keys and the like have empty text.
      if (sym >= SDLK_SPACE && sym < SDLK_DELETE) text[0] = static_cast<char>(sym);
      return OnKeyDown(mSdlX, mSdlY, IKeyPress(text, vk, s, c, a));
    }
    case SDL_KEYUP: {
      mSdlMods = e.key.keysym.mod;
      const int vk = VirtualKey(e.key.keysym.sym);
      return OnKeyUp(mSdlX, mSdlY,
                     IKeyPress("", vk, (mSdlMods & KMOD_SHIFT) != 0, (mSdlMods & KMOD_CTRL) != 0,
                               (mSdlMods & KMOD_ALT) != 0));
    }
    case SDL_TEXTINPUT: {
      // Text may come without a held key, for example from an input method; it then goes out with
      // no key code.
      IKeyPress key = mKeyPending ? mPendingKey : IKeyPress("", kVK_NONE);
      mKeyPending = false;
      // Key code and modifiers are those of the press, joined with the text that has now arrived.
      key = IKeyPress(e.text.text, key.VK, key.S, key.C, key.A);
      return OnKeyDown(mSdlX, mSdlY, key);
    }
    // Paths are gathered one by one until the drop completes, so several files reach the controls
    // as one drop.
    case SDL_DROPBEGIN: mDropped.clear(); return true;
    case SDL_DROPFILE: {
      if (e.drop.file) mDropped.emplace_back(e.drop.file);
      return true;
    }
    case SDL_DROPCOMPLETE: {
      std::vector<std::string> files;
      // The list is taken out before a handler runs, so the member is already empty for the next
      // drop, and the local strings keep the pointers below alive during the call.
      files.swap(mDropped);
      if (files.size() == 1) {
        OnDrop(files.front().c_str(), mSdlX, mSdlY);
      } else if (files.size() > 1) {
        std::vector<const char*> paths;
        // These pointers are valid only until this case ends; a handler that needs the paths later
        // must copy them.
        for (const std::string& f : files) paths.push_back(f.c_str());
        OnDropMultiple(paths, mSdlX, mSdlY);
      }
      return true;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
        OnMouseOut();
        return true;
      }
      return false;
    default: return false;
  }
}

// SDL sends text events only while text input is started. With it stopped, a printable key held
// back by ProcessSDLEvent goes out without text at the next event. The flag is kept even when
// there is no window.
void IGraphics::SetTextEntryOpen(bool open) {
  mTextEntryOpen = open;
  if (!mWindow) return;
  if (open)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

// Gives the window as parent only if it lies wholly within the usable area of its display;
// otherwise, or if SDL cannot tell, the box gets no parent.
void* MessageBoxParent(void* window) {
  auto* w = static_cast<SDL_Window*>(window);
  if (!w) return nullptr;
  const int display = SDL_GetWindowDisplayIndex(w);
  SDL_Rect usable;
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(w, &x, &y);
  SDL_GetWindowSize(w, &width, &height);
  // On a usable area 1920 wide starting at 0, a window at 1500 with width 800 ends at 2300, so it
  // does not count as inside.
  const bool inside = x >= usable.x && y >= usable.y && x + width <= usable.x + usable.w && y + height <= usable.y + usable.h;
  return inside ? w : nullptr;
}

namespace {

// What the user meant for the window while the box was up. A release is
// kept: the press before the box had it coming.
bool IsInputEvent(Uint32 type) {
  // Both releases fall within the first range below, so they have to be let through before it is
  // tested.
  if (type == SDL_KEYUP || type == SDL_MOUSEBUTTONUP) return false;
  // Relies on SDL numbering related events in a row: the first range takes in keys, text, mouse
  // motion, buttons and the wheel.
  return (type >= SDL_KEYDOWN && type <= SDL_MOUSEWHEEL) || (type >= SDL_FINGERDOWN && type <= SDL_MULTIGESTURE) ||
         (type >= SDL_DROPFILE && type <= SDL_DROPCOMPLETE);
}

// Reads what came for the window: input is dropped, an uncovered window is
// reported, the other events are kept for after the box.
bool TakeEventsMeanwhile(std::vector<SDL_Event>& kept) {
  bool exposed = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (IsInputEvent(e.type)) continue;
    // An exposure is reported instead of kept, since the caller can put the picture back at once.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
      exposed = true;
    else
      kept.push_back(e);
  }
  return exposed;
}

} // namespace

// SDL's box blocks until it is answered, so it runs on a thread of its own while this one keeps
// reading events and calls meanwhile about every 10 ms. Returns the id of the button, or -1 if the
// box failed or was closed without one.
int RunMessageBox(const void* data, const std::function<void(bool exposed)>& meanwhile) {
  const auto* box = static_cast<const SDL_MessageBoxData*>(data);
  constexpr int kPollMs = 10;
  std::mutex m;
  std::condition_variable answered;
  bool done = false;
  int pressed = -1;
  std::thread shower;
  try {
    // The thread uses the locals and the box data by reference. That holds because the function
    // does not return before the join.
    shower = std::thread([&] {
      int button = -1;
      const bool shown = SDL_ShowMessageBox(box, &button) == 0;
      // SDL keeps this thread's error text in its own thread storage, which
      // only threads SDL made free on their own: each box would leak it.
      SDL_TLSCleanup();
      // The answer and the done mark are set under one lock, so the waiting side never sees one
      // without the other.
      std::lock_guard<std::mutex> lock(m);
      pressed = shown ? button : -1;
      done = true;
      answered.notify_one();
    });
  } catch (const std::system_error&) {
    // No thread to spare: the box holds this one.
    int button = -1;
    // In this case meanwhile is not called, and events stay in SDL's queue until the box is gone.
    return SDL_ShowMessageBox(box, &button) == 0 ? button : -1;
  }
  std::vector<SDL_Event> kept;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m);
      // Wakes as soon as the answer comes, or after one poll interval for another round. Testing
      // done also covers an answer given before the wait began.
      if (answered.wait_for(lock, std::chrono::milliseconds(kPollMs), [&] { return done; })) break;
    }
    // Pumping answers the window manager's pings as it reads them.
    const bool exposed = TakeEventsMeanwhile(kept);
    if (meanwhile) meanwhile(exposed);
  }
  // A thread object destroyed without a join would end the program.
  shower.join();
  // Takes what came between the last round and the answer, so that late clicks and keys are
  // dropped too.
  TakeEventsMeanwhile(kept);
  // Kept events go back in their order, and only now: pushed back during the loop, they would be
  // read again in every round.
  for (SDL_Event& e : kept) SDL_PushEvent(&e);
  return pressed;
}

// The result goes both to the handler and to the caller. Without a window no box appears, but the
// handler still runs, with kNoResult.
EMsgBoxResult IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                        IMsgBoxCompletionHandlerFunc completionHandler) {
  EMsgBoxResult result = kNoResult;
  if (mWindow) {
    // A depth and not a flag, so that a box opened while another is up does not end the modal
    // state when it closes.
    ++mModalDepth;
    constexpr Uint32 kReturnKey = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    constexpr Uint32 kEscapeKey = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    SDL_MessageBoxButtonData buttons[3] = {};
    int n = 0;
    switch (type) {
      // The only button answers to both Return and Escape. In the other types Escape means Cancel,
      // or No where there is no Cancel, and Return means the agreeing button.
      case kMB_OK: buttons[n++] = {kReturnKey | kEscapeKey, kOK, "OK"}; break;
      case kMB_OKCANCEL:
        buttons[n++] = {kEscapeKey, kCANCEL, "Cancel"};
        buttons[n++] = {kReturnKey, kOK, "OK"};
        break;
      case kMB_YESNOCANCEL:
        buttons[n++] = {kEscapeKey, kCANCEL, "Cancel"};
        buttons[n++] = {0, kNO, "No"};
        buttons[n++] = {kReturnKey, kYES, "Yes"};
        break;
      case kMB_YESNO:
        buttons[n++] = {kEscapeKey, kNO, "No"};
        buttons[n++] = {kReturnKey, kYES, "Yes"};
        break;
    }
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, static_cast<SDL_Window*>(MessageBoxParent(mWindow)),
                                     caption ? caption : "", text ? text : "", n, buttons, nullptr};
    // The window keeps drawing what changes under the box.
    const int pressed = n > 0 ? RunMessageBox(&data, [this](bool exposed) {
      // Draw runs first in every round. An exposed window needs presenting even if nothing in it
      // changed, because its contents on the screen are gone.
      if (Draw() || exposed) Present();
    }) : -1;
    // The -1 of a failed or dismissed box is not a button, so the result stays kNoResult.
    if (pressed > 0) result = static_cast<EMsgBoxResult>(pressed);
    --mModalDepth;
  }
  if (completionHandler) completionHandler(result);
  return result;
}

bool IGraphics::OpenURL(const char* url) {
  return url && vxmac::openWithDesktop(url);
}

// No drag is ever started, and callers are told so.
bool IGraphics::InitiateExternalFileDragDrop(const char* /*path*/, const IRECT& /*iconBounds*/) { return false; }

bool IGraphics::SetTextInClipboard(const char* text) {
  // SDL's clipboard belongs to its video part and cannot be used before that is running.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // A null text is set as an empty one.
  return SDL_SetClipboardText(text ? text : "") == 0;
}

bool IGraphics::GetTextFromClipboard(std::string& text) {
  // Emptied first, so a failed call never leaves the caller's old text looking like clipboard
  // contents.
  text.clear();
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return false;
  char* t = SDL_GetClipboardText();
  if (!t) return false;
  text = t;
  // SDL hands over a copy that the caller has to free with SDL's own function.
  SDL_free(t);
  return !text.empty();
}

void IGraphics::SetMouseCursor(ECursor cursor) {
  if (cursor == mCursor) return;
  // Remembered even without a window, and compared above so that repeated calls during mouse
  // motion cost nothing.
  mCursor = cursor;
  if (!mWindow) return;
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  switch (cursor) {
    case ECursor::HAND: id = SDL_SYSTEM_CURSOR_HAND; break;
    case ECursor::SIZEWE: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case ECursor::SIZENS: id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case ECursor::IBEAM: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case ECursor::CROSS: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case ECursor::ARROW: break;
  }
  // System cursors live until SDL quits; one per kind is made.
  static SDL_Cursor* cursors[SDL_NUM_SYSTEM_CURSORS] = {};
  // The table is static and so shared by all instances. If SDL cannot make a cursor the entry
  // stays null: the pointer keeps its shape, and the next change to that kind tries again.
  if (!cursors[id]) cursors[id] = SDL_CreateSystemCursor(id);
  if (cursors[id]) SDL_SetCursor(cursors[id]);
}

void IGraphics::HideMouseCursor(bool hide) {
  mCursorHidden = hide;
  if (mWindow) SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

// Callers get the context through its interface and own it.
std::unique_ptr<IEditorSurface> MakeGraphics(IGEditorDelegate& dlg, int width, int height, int fps, float scale) {
  return std::make_unique<IGraphics>(dlg, width, height, fps, scale);
}

} // namespace iplug::igraphics
