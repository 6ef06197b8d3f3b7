#include "framework/graphics/IGraphics.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/plugin/SaveFile.h"

namespace iplug::igraphics {

namespace {

int ScaledSize(int units, float scale) {
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(units) * scale)));
}

cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

IGraphics::IGraphics(IGEditorDelegate& dlg, int width, int height, int fps, float scale)
    : mDelegate(dlg),
      mWidth(std::max(1, width)),
      mHeight(std::max(1, height)),
      mFPS(fps > 0 ? fps : kDefaultFPS),
      mDrawScale(scale > 0.0f ? scale : 1.0f) {
  MakeSurface_();
  mDelegate.EditorResizeFromUI(WindowWidth(), WindowHeight(), false);
}

IGraphics::~IGraphics() {
  if (mSurface) cairo_surface_destroy(mSurface);
}

int IGraphics::WindowWidth() const { return ScaledSize(mWidth, mDrawScale); }
int IGraphics::WindowHeight() const { return ScaledSize(mHeight, mDrawScale); }

void IGraphics::MakeSurface_() {
  if (mSurface) cairo_surface_destroy(mSurface);
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WindowWidth(), WindowHeight());
  mDirty = true;
}

bool IGraphics::SurfaceReady_() const {
  return mSurface && cairo_surface_status(mSurface) == CAIRO_STATUS_SUCCESS;
}

void IGraphics::OnParamValueFromDelegate(int /*paramIdx*/, double /*normalizedValue*/) {
  // No controls are bound to parameters yet; the frame is simply redrawn.
  mDirty = true;
}

void IGraphics::SetScaleConstraints(float lo, float hi) {
  if (!(lo > 0.0f) || !(hi >= lo)) return;
  mMinScale = lo;
  mMaxScale = hi;
}

void IGraphics::Resize(int width, int height, float scale, bool needsPlatformResize) {
  mDelegate.ConstrainEditorResize(width, height);
  width = std::max(1, width);
  height = std::max(1, height);
  if (!(scale > 0.0f)) scale = mDrawScale;
  scale = std::clamp(scale, mMinScale, mMaxScale);
  if (width == mWidth && height == mHeight && std::fabs(scale - mDrawScale) < kScaleEpsilon) return;
  mWidth = width;
  mHeight = height;
  mDrawScale = scale;
  MakeSurface_();
  mDelegate.EditorResizeFromUI(WindowWidth(), WindowHeight(), needsPlatformResize);
}

void IGraphics::SetBackgroundColor(const IColor& c) {
  mBackground = c;
  mDirty = true;
}

void IGraphics::DrawBackground_(cairo_t* cr) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, mBackground.R / 255.0, mBackground.G / 255.0, mBackground.B / 255.0,
                        mBackground.A / 255.0);
  cairo_paint(cr);
}

bool IGraphics::Draw() {
  if (!mDirty || !SurfaceReady_()) return false;
  cairo_t* cr = cairo_create(mSurface);
  // Controls draw in design units; the scale maps them to pixels.
  cairo_scale(cr, mDrawScale, mDrawScale);
  DrawBackground_(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mSurface);
  mDirty = false;
  ++mSerial;
  return true;
}

IFrame IGraphics::GetFrame() {
  if (mSerial == 0) Draw();
  IFrame f;
  if (!SurfaceReady_()) return f;
  f.pixels = cairo_image_surface_get_data(mSurface);
  f.stride = cairo_image_surface_get_stride(mSurface);
  f.width = cairo_image_surface_get_width(mSurface);
  f.height = cairo_image_surface_get_height(mSurface);
  f.serial = mSerial;
  return f;
}

bool IGraphics::WritePNG(const std::string& path) {
  if (path.empty()) return false;
  Draw();
  if (!SurfaceReady_()) return false;
  std::string png;
  if (cairo_surface_write_to_png_stream(mSurface, AppendTo, &png) != CAIRO_STATUS_SUCCESS) return false;
  std::string error;
  return SaveFileAtomically(path, png, error);
}

EMsgBoxResult IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                        IMsgBoxCompletionHandlerFunc completionHandler) {
  EMsgBoxResult result = kNoResult;
  if (mWindow) {
    constexpr Uint32 kReturnKey = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    constexpr Uint32 kEscapeKey = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    SDL_MessageBoxButtonData buttons[3] = {};
    int n = 0;
    switch (type) {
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
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, static_cast<SDL_Window*>(mWindow),
                                     caption ? caption : "", text ? text : "", n, buttons, nullptr};
    int pressed = -1;
    if (n > 0 && SDL_ShowMessageBox(&data, &pressed) == 0 && pressed > 0)
      result = static_cast<EMsgBoxResult>(pressed);
  }
  if (completionHandler) completionHandler(result);
  return result;
}

std::unique_ptr<IEditorSurface> MakeGraphics(IGEditorDelegate& dlg, int width, int height, int fps,
                                             float scale) {
  return std::make_unique<IGraphics>(dlg, width, height, fps, scale);
}

} // namespace iplug::igraphics
