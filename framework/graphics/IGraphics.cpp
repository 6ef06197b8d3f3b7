/*
 * Keeps a list of controls, draws them with Cairo into one ARGB32 frame and routes mouse, wheel,
 * key and drop events to them. List order is stacking order: later entries are drawn over earlier
 * ones and are asked first about the pointer. Marks and polls gather the area that needs new
 * pixels, Draw repaints it, and GetFrame hands out the pixels with a serial and the changed
 * rectangle. Lookup tables and poll lists are rebuilt on use once mControlsSerial has moved.
 * Callbacks may attach, remove or raise controls in the middle of a walk, so removals and raises
 * wait until the dispatch ends.
 */
#include "framework/graphics/IGraphics.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/platform/VXPlatform.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/SaveFile.h"
#include "framework/platform/UiClock.h"

namespace iplug::igraphics {

bool gVxLargeUiText = false;
int gVxLargeUiTextOff = 0;

namespace {

// Shared by every editor of the process, so that two lists never show the same serial.
std::atomic<std::uint64_t> gControlsSerial{0};

// How far a dimmed control's drawing may reach outside its rectangle.
constexpr float kLayerMargin = 6.0f;

// Rounds to the nearest pixel: 101 units at scale 1.5 give 151.5, so 152. The floor of 1 keeps a
// tiny scale from asking for an empty surface.
int ScaledSize(int units, float scale) {
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(units) * scale)));
}

// Cairo calls this repeatedly with pieces of the encoded PNG; the closure is the std::string that
// WritePNG passes.
cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Bad input falls back instead of failing: sizes below 1 become 1, and a scale that is zero,
// negative or NaN becomes 1.
IGraphics::IGraphics(IGEditorDelegate& dlg, int width, int height, int fps, float scale)
    : mDelegate(dlg),
      mWidth(std::max(1, width)),
      mHeight(std::max(1, height)),
      mFPS(fps > 0 ? fps : kDefaultFPS),
      mDrawScale(scale > 0.0f ? scale : 1.0f) {
  // The size members are set by now, which MakeSurface_ needs, and the frame exists before the
  // delegate hears of the window size.
  MakeSurface_();
  mDelegate.EditorResizeFromUI(WindowWidth(), WindowHeight(), false);
}

IGraphics::~IGraphics() {
  // Controls may reach the graphics while they go; keep it whole until they are gone.
  mPopupControl.reset();
  mPromptControl.reset();
  mCornerResizer.reset();
  mCapture = mMouseOver = mKeyFocus = nullptr;
  std::vector<Entry> controls;
  controls.swap(mControls);
  controls.clear();
  if (mSurface) cairo_surface_destroy(mSurface);
}

int IGraphics::WindowWidth() const { return ScaledSize(mWidth, mDrawScale); }
int IGraphics::WindowHeight() const { return ScaledSize(mHeight, mDrawScale); }

namespace {
// Cairo tells user data apart by the key's address, so the content of this object is never used.
const cairo_user_data_key_t kFramePagesKey{};
// What munmap needs to give a frame's pages back. The surface owns it through its user data, and
// the release callback deletes it.
struct FramePages {
  void* at;
  std::size_t bytes;
};

// A zeroed ARGB32 frame on pages of its own: when the editor moves into a
// window's buffer, or to another size, they go back to the system at once,
// not into the allocator's free lists (several MB that would stay resident).
cairo_surface_t* NewFrameSurface(int w, int h) {
  // Cairo returns -1 for a width it cannot handle; bytes then becomes 0 and the fallback below is
  // taken. An 800 by 600 frame has a stride of 3200 and needs 1,920,000 bytes.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  const std::size_t bytes = stride > 0 && h > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(h) : 0;
  void* at = bytes ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
  // Cairo allocates for itself when the mapping fails. This call can fail too, and then yields a
  // surface in an error state rather than null, so callers check the status.
  if (at == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(at), CAIRO_FORMAT_ARGB32, w, h, stride);
  auto* pages = new FramePages{at, bytes};
  const auto release = [](void* p) {
    auto* f = static_cast<FramePages*>(p);
    ::munmap(f->at, f->bytes);
    delete f;
  };
  // Once attached, the pages live exactly as long as the surface, because Cairo runs release when
  // the last reference goes. If attaching fails Cairo does not call it, so the pages are released
  // by hand, after the surface that points into them.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &kFramePagesKey, pages, release) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    release(pages);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  return s;
}

// Copies row by row because the two strides may differ; bytes beyond width * 4 in a target row
// stay untouched. The target must hold as many rows as the source. Callers flush before and mark
// dirty after, since this goes around Cairo.
void CopyRows(const cairo_surface_t* fromSurface, unsigned char* to, int toStride) {
  auto* from = const_cast<cairo_surface_t*>(fromSurface);
  const unsigned char* src = cairo_image_surface_get_data(from);
  const int stride = cairo_image_surface_get_stride(from), h = cairo_image_surface_get_height(from);
  const auto bytes = static_cast<std::size_t>(cairo_image_surface_get_width(from)) * 4;
  for (int y = 0; y < h; ++y)
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride, src + static_cast<std::ptrdiff_t>(y) * stride, bytes);
}
} // namespace

// The new frame starts out blank, hence mAllDirty. A buffer set with SetFrameTarget is let go as
// well: drawing goes to the graphics' own pages until the caller sets a target again.
void IGraphics::MakeSurface_() {
  if (mSurface) cairo_surface_destroy(mSurface);
  mSurface = NewFrameSurface(WindowWidth(), WindowHeight());
  mTarget = nullptr;
  mAllDirty = true;
}

// Makes later frames land directly in the caller's buffer, which must hold stride * height bytes
// and stay valid until the target is dropped or replaced. False means nothing was changed, which
// includes the case that these pixels are already the target. At a width of 300 the stride must be
// at least 1200 and a multiple of 4: 1216 passes, 1202 does not.
bool IGraphics::SetFrameTarget(unsigned char* pixels, int stride) {
  const int w = WindowWidth(), h = WindowHeight();
  if (!pixels || pixels == mTarget || !SurfaceReady_() || cairo_image_surface_get_width(mSurface) != w ||
      cairo_image_surface_get_height(mSurface) != h || stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) ||
      stride % 4 != 0)
    return false;
  cairo_surface_t* target = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, stride);
  if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(target);
    return false;
  }
  // A frame still to be drawn whole needs none of the old pixels.
  if (!mAllDirty) {
    // Cairo may hold back drawing or cache pixels: the flush completes the old frame before it is
    // read, and marking the target dirty tells Cairo that its memory was written from outside.
    cairo_surface_flush(mSurface);
    CopyRows(mSurface, pixels, stride);
    cairo_surface_mark_dirty(target);
  }
  cairo_surface_destroy(mSurface);
  mSurface = target;
  mTarget = pixels;
  return true;
}

// Moves drawing back to the graphics' own pages. With keep the caller's pixels are read once more,
// so they must still be valid; without it, or if the new frame could not be made, the next Draw
// repaints everything.
void IGraphics::DropFrameTarget(bool keep) {
  if (!mTarget) return;
  cairo_surface_t* own = NewFrameSurface(cairo_image_surface_get_width(mSurface), cairo_image_surface_get_height(mSurface));
  if (keep && cairo_surface_status(own) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(mSurface);
    cairo_surface_flush(own);
    CopyRows(mSurface, cairo_image_surface_get_data(own), cairo_image_surface_get_stride(own));
    cairo_surface_mark_dirty(own);
  } else {
    mAllDirty = true;
  }
  // Nothing else holds the frame, so its surface goes without reading the
  // caller's pixels.
  cairo_surface_destroy(mSurface);
  mSurface = own;
  mTarget = nullptr;
}

// Cairo reports a failed creation through the status, not with a null pointer, so both are tested.
bool IGraphics::SurfaceReady_() const { return mSurface && cairo_surface_status(mSurface) == CAIRO_STATUS_SUCCESS; }

void IGraphics::OnParamValueFromDelegate(int paramIdx, double normalizedValue) {
  ForControlWithParam(paramIdx, [&](IControl& c) {
    // The control may hold several values, so it is asked which of them follows this parameter
    // before that one is set.
    const int v = c.LinkedToParam(paramIdx);
    if (v != kNoValIdx) c.SetValueFromDelegate(normalizedValue, v);
  });
}

// The negated tests also refuse NaN. The present scale is left alone; the new limits count from
// the next Resize.
void IGraphics::SetScaleConstraints(float lo, float hi) {
  if (!(lo > 0.0f) || !(hi >= lo)) return;
  mMinScale = lo;
  mMaxScale = hi;
}

void IGraphics::Resize(int width, int height, float scale, bool needsPlatformResize) {
  mDelegate.ConstrainEditorResize(width, height);
  width = std::max(1, width);
  height = std::max(1, height);
  // A scale of zero, below zero or NaN means "keep the present one", which is still clamped to the
  // limits on the next line.
  if (!(scale > 0.0f)) scale = mDrawScale;
  scale = std::clamp(scale, mMinScale, mMaxScale);
  // Leaves before the frame is thrown away, so a repeated request for the same size costs no full
  // redraw and does not reach EditorResizeFromUI.
  if (width == mWidth && height == mHeight && std::fabs(scale - mDrawScale) < kScaleEpsilon) return;
  const bool sizeChanged = width != mWidth || height != mHeight;
  mWidth = width;
  mHeight = height;
  mDrawScale = scale;
  MakeSurface_();
  if (sizeChanged && mLayoutOnResize) {
    // OnResize may remove controls; the scope delays their destruction, so the indices of this
    // loop stay valid. Those marked meanwhile are skipped by the IsRemoved test.
    DispatchScope_ scope(*this);
    for (int i = 0; i < NControls(); ++i)
      if (IControl* c = GetControl(i); c && !IsRemoved(c)) c->OnResize();
  }
  if (mCornerResizer) mCornerResizer->OnRescale();
  // Told last, when the frame, the layout and the resizer already match the new size.
  mDelegate.EditorResizeFromUI(WindowWidth(), WindowHeight(), needsPlatformResize);
}

// ---- control list ------------------------------------------------------------

IControl* IGraphics::AttachControl(IControl* control, int tag, const char* group) {
  if (!control) return nullptr;
  DispatchScope_ scope(*this);
  control->SetDelegate(mDelegate);
  control->SetGraphics_(this);
  control->SetTag_(tag, group ? group : "");
  // PollsDirty is asked once, here, and the answer is kept in the entry: a control that changes
  // its mind later is not noticed.
  mControls.push_back(Entry{std::unique_ptr<IControl>(control), tag, false, control->PollsDirty()});
  ControlsChanged_();
  // A value without a parameter yields null and keeps what the control was built with.
  for (int v = 0; v < control->NVals(); ++v)
    if (const IParam* p = control->GetParam(v)) control->SetValue(p->GetNormalized(), v);
  control->OnInit();
  control->OnAttached();
  control->SetDirty(false);
  SetRectDirty(control->GetRECT());
  return control;
}

IControl* IGraphics::GetControl(int idx) const {
  return idx >= 0 && idx < NControls() ? mControls[static_cast<std::size_t>(idx)].control.get() : nullptr;
}

// The pointer is only compared, never followed, so one to a control already destroyed simply gives
// -1. A control marked as removed keeps its index until the purge.
int IGraphics::GetControlIdx(const IControl* control) const {
  if (!control) return -1;
  // Asked for every tooltip, menu and overlay check of a tick: an index, not a walk.
  if (mIdxOfSerial == 0 || mIdxOfSerial != mControlsSerial) {
    mIdxOf.clear();
    mIdxOf.reserve(mControls.size());
    for (int i = 0; i < NControls(); ++i) mIdxOf[mControls[static_cast<std::size_t>(i)].control.get()] = i;
    mIdxOfSerial = mControlsSerial;
  }
  const auto it = mIdxOf.find(control);
  return it == mIdxOf.end() ? -1 : it->second;
}

// Null and unknown pointers count as removed, so callers can test a pointer they have kept across
// a callback before they use it.
bool IGraphics::IsRemoved(const IControl* control) const {
  const int i = GetControlIdx(control);
  return i < 0 || mControls[static_cast<std::size_t>(i)].removed;
}

IControl* IGraphics::GetControlWithTag(int tag) const {
  if (tag == kNoTag) return nullptr;
  // The editor looks its parts up by tag on every tick: an index, not a walk.
  if (mTagIndexSerial == 0 || mTagIndexSerial != mControlsSerial) {
    // Entries marked as removed are left out, and marking changes the serial, so a tag stops
    // finding its control at once although the object lives on until the purge.
    mTagIndex.clear();
    // The latest control attached with the tag wins.
    for (int i = 0; i < NControls(); ++i)
      if (const Entry& e = mControls[static_cast<std::size_t>(i)]; !e.removed && e.tag != kNoTag) mTagIndex[e.tag] = i;
    mTagIndexSerial = mControlsSerial;
  }
  const auto it = mTagIndex.find(tag);
  return it == mTagIndex.end() ? nullptr : mControls[static_cast<std::size_t>(it->second)].control.get();
}

int IGraphics::GetControlTag(const IControl* control) const {
  const int i = GetControlIdx(control);
  return i < 0 ? kNoTag : mControls[static_cast<std::size_t>(i)].tag;
}

// Builds, for each parameter, the ascending list of controls bound to it. The returned pointer
// holds only until the next rebuild, and the list may include controls marked as removed, which
// the caller skips.
const std::vector<int>* IGraphics::ControlsOfParam_(int paramIdx) {
  if (mParamIndexSerial == 0 || mParamIndexSerial != mControlsSerial) {
    // Clearing the inner lists instead of dropping them keeps their memory for the next rebuild.
    for (std::vector<int>& v : mParamIndex) v.clear();
    for (int i = 0; i < NControls(); ++i) {
      const IControl* c = mControls[static_cast<std::size_t>(i)].control.get();
      for (int v = 0; v < c->NVals(); ++v) {
        const int p = c->GetParamIdx(v);
        if (p < 0) continue;
        if (static_cast<std::size_t>(p) >= mParamIndex.size()) mParamIndex.resize(static_cast<std::size_t>(p) + 1);
        std::vector<int>& list = mParamIndex[static_cast<std::size_t>(p)];
        // A control with two values on the same parameter is listed once. Controls are walked in
        // order, so looking at the last element is enough: control 4 finds its own 4 there and is
        // not added again.
        if (list.empty() || list.back() != i) list.push_back(i);
      }
    }
    mParamIndexSerial = mControlsSerial;
  }
  return static_cast<std::size_t>(paramIdx) < mParamIndex.size() ? &mParamIndex[static_cast<std::size_t>(paramIdx)] : nullptr;
}

void IGraphics::ForControlWithParam(int paramIdx, const IControlFunction& f) {
  if (paramIdx < 0) return;
  DispatchScope_ scope(*this);
  const std::vector<int>* list = ControlsOfParam_(paramIdx);
  // Null means that no control was ever indexed for so high a parameter, which is no error.
  if (!list) return;
  // A copy: the function may attach controls or bind others, which remakes the index.
  int found[kMaxControlsPerParam];
  int n = 0;
  for (int i : *list) {
    if (n == kMaxControlsPerParam) break;
    found[n++] = i;
  }
  // The usual case fits the array on the stack and allocates nothing; only a longer list is copied
  // to the heap. Both copies are complete before the first call of the function.
  const bool overflow = list->size() > static_cast<std::size_t>(kMaxControlsPerParam);
  std::vector<int> all = overflow ? *list : std::vector<int>();
  const int count = overflow ? static_cast<int>(all.size()) : n;
  for (int k = 0; k < count; ++k) {
    const int i = overflow ? all[static_cast<std::size_t>(k)] : found[k];
    // The indices ascend, so once one lies past the end the rest do too.
    if (i >= NControls()) break;
    const Entry& e = mControls[static_cast<std::size_t>(i)];
    if (e.removed) continue;
    IControl* c = e.control.get();
    // Asked again right before the call, as an earlier call may have bound this control to
    // something else. The raw pointer was taken from the entry first, since the function may
    // attach controls and so move the entries in memory.
    if (c->LinkedToParam(paramIdx) != kNoValIdx) f(*c);
  }
}

// NControls is read anew on each round, so controls that the function attaches are visited too,
// unlike in ForControlWithParam, which walks a copy.
void IGraphics::ForAllControls(const IControlFunction& f) {
  DispatchScope_ scope(*this);
  for (int i = 0; i < NControls(); ++i) {
    const Entry& e = mControls[static_cast<std::size_t>(i)];
    if (!e.removed) f(*e.control);
  }
}

void IGraphics::ForControlInGroup(const char* group, const IControlFunction& f) {
  // Null asks for the empty group, the same one AttachControl gives to a control attached without
  // a group.
  const std::string g = group ? group : "";
  ForAllControls([&](IControl& c) {
    if (c.GetGroup() == g) f(c);
  });
}

void IGraphics::HideControl(int paramIdx, bool hide) {
  ForControlWithParam(paramIdx, [hide](IControl& c) { c.Hide(hide); });
}

void IGraphics::DisableControl(int paramIdx, bool disable) {
  ForControlWithParam(paramIdx, [disable](IControl& c) { c.SetDisabled(disable); });
}

// Clears the raw pointers kept beside the list, so that no later event reaches a destroyed
// control. A new member that remembers a control has to be cleared here as well.
void IGraphics::ForgetPointersTo_(IControl* control) {
  if (mCapture == control) mCapture = nullptr;
  if (mMouseOver == control) mMouseOver = nullptr;
  if (mKeyFocus == control) mKeyFocus = nullptr;
  if (mWheelTarget == control) mWheelTarget = nullptr;
  if (mTopLayer == control) mTopLayer = nullptr;
  if (mPopupControl) mPopupControl->ForgetCaller_(control);
}

// Only marks; destruction waits for PurgeRemoved_, so a control may remove itself from its own
// handler. The flag is set before the children are searched, which also ends the recursion at
// entries already marked. A panel holding a box that holds a knob marks all three in one call.
void IGraphics::MarkRemoved_(IControl* control) {
  const int idx = GetControlIdx(control);
  if (idx < 0 || mControls[static_cast<std::size_t>(idx)].removed) return;
  mControls[static_cast<std::size_t>(idx)].removed = true;
  ControlsChanged_();
  ForgetPointersTo_(control);
  SetRectDirty(control->GetRECT());
  // Its children go with it.
  for (int i = 0; i < NControls(); ++i) {
    const Entry& e = mControls[static_cast<std::size_t>(i)];
    if (!e.removed && e.control->GetParent() == control) MarkRemoved_(e.control.get());
  }
  mPurgeWanted = true;
}

void IGraphics::RemoveControl(IControl* control) {
  if (!control) return;
  DispatchScope_ scope(*this);
  MarkRemoved_(control);
}

void IGraphics::RemoveControlWithTag(int tag) { RemoveControl(GetControlWithTag(tag)); }

void IGraphics::RemoveAllControls() {
  DispatchScope_ scope(*this);
  // No search for children is needed, as the whole list goes. The pop-up, the prompt and the
  // corner resizer are kept outside this list and stay.
  for (int i = 0; i < NControls(); ++i) {
    Entry& e = mControls[static_cast<std::size_t>(i)];
    if (e.removed) continue;
    e.removed = true;
    ForgetPointersTo_(e.control.get());
  }
  mPurgeWanted = true;
  mAllDirty = true;
  ControlsChanged_();
}

// Gives the list a number no other state of any list in the process has had. fetch_add returns the
// old value, so the first serial is 1 and 0 stays free to mean "index never built". Only
// uniqueness matters, so relaxed order is enough.
void IGraphics::ControlsChanged_() { mControlsSerial = gControlsSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

void IGraphics::PurgeRemoved_() {
  while (mPurgeWanted) {
    mPurgeWanted = false;
    std::vector<Entry> gone;
    std::vector<Entry> kept;
    kept.reserve(mControls.size());
    // Moves each entry to one side or the other without changing the order of those kept, which is
    // their stacking order.
    for (Entry& e : mControls) (e.removed ? gone : kept).push_back(std::move(e));
    mControls.swap(kept);
    ControlsChanged_();
    // Destructors run with the list already consistent; a removal they make
    // is purged by the next round of this loop.
    ++mDispatchDepth;
    // With the depth raised, a RaiseControl made by a destructor is queued instead of reordering
    // the list right now.
    gone.clear();
    --mDispatchDepth;
  }
}

// Without beneath the control goes to the end of the list, where it is drawn last and asked first
// about the pointer. During a dispatch the request is only queued, because running walks rely on
// indices that a move would shift.
void IGraphics::RaiseControl(IControl* control, const IControl* beneath) {
  if (!control) return;
  mRaises.emplace_back(control, beneath);
  if (mDispatchDepth == 0) ApplyRaises_();
}

void IGraphics::ApplyRaises_() {
  for (std::size_t k = 0; k < mRaises.size(); ++k) {
    const auto [control, beneath] = mRaises[k];
    const int from = GetControlIdx(control);
    // The control may have gone between the request and now; the queued pointer is only compared,
    // and such a request is dropped.
    if (from < 0 || mControls[static_cast<std::size_t>(from)].removed) continue;
    Entry moving = std::move(mControls[static_cast<std::size_t>(from)]);
    mControls.erase(mControls.begin() + from);
    const int to = beneath ? GetControlIdx(beneath) : -1;
    mControls.insert(to >= 0 ? mControls.begin() + to : mControls.end(), std::move(moving));
    ControlsChanged_();
    SetRectDirty(control->GetRECT());
  }
  mRaises.clear();
}

// ---- redraw ----------------------------------------------------------------------

void IGraphics::SetAllControlsDirty() {
  mAllDirty = true;
  for (Entry& e : mControls)
    if (!e.removed) e.control->SetDirty(false);
}

void IGraphics::SetAllControlsClean() {
  for (Entry& e : mControls) e.control->SetClean();
  mAllDirty = false;
  mInvalid = IRECT();
}

// Keeps one enclosing rectangle, not a list: marking 0..10 and 90..100 on both axes redraws the
// full 0..100 square. Parts outside the editor are cut off first, so they cannot enlarge it.
void IGraphics::SetRectDirty(const IRECT& r) { mInvalid = mInvalid.Union(r.Intersect(GetBounds())); }

void IGraphics::SetBackgroundColor(const IColor& c) {
  mBackground = c;
  mAllDirty = true;
}

// Sorts the polling controls into three lists: visible ones asked on each frame, visible ones
// asked mainly when something changed, and hidden ones that still want to be asked. Only the first
// is returned; callers read the other two as members, and must call this first so that they are
// current.
const std::vector<IGraphics::Poller_>& IGraphics::PollList_() {
  if (mPollListSerial == 0 || mPollListSerial != mControlsSerial) {
    mPollList.clear();
    mWatchPollList.clear();
    mHiddenPollList.clear();
    // A hidden control is never dirty and draws nothing: asking it only
    // brings its memory into the cache on every tick.
    for (int i = 0; i < NControls(); ++i) {
      const Entry& e = mControls[static_cast<std::size_t>(i)];
      if (e.removed || !e.polls) continue;
      if (!e.control->IsHiddenWithParents())
        (e.control->PollsOnChange() ? mWatchPollList : mPollList).push_back({e.control.get(), i});
      else if (e.control->PollsWhileHidden())
        mHiddenPollList.push_back({e.control.get(), i});
    }
    mPollListSerial = mControlsSerial;
    // A control that just hid, showed or joined hears of it at the next frame.
    mHiddenPollDue = true;
    mWatchPollDue = true;
  }
  return mPollList;
}

// Replaces the delegate's parameter count as the sign of change; an empty function goes back to
// that count. Numbers from two sources cannot be compared, so one poll is forced.
void IGraphics::SetChangeStamp(std::function<std::uint64_t()> stamp) {
  mChangeStamp = std::move(stamp);
  mWatchPollDue = true;
}

// With take false this only looks, so IsDirty can ask as often as it likes without using up the
// poll that Draw is to make. With take true it counts a frame and must be called once per Draw.
bool IGraphics::WatchPollDue_(bool take) {
  const std::uint64_t stamp = mChangeStamp ? mChangeStamp() : mDelegate.ParamChangeCount();
  // Under the mouse, and at the first frame after it left, such a control
  // may follow the pointer.
  const auto watching = [](const IControl* c) { return c && c->PollsOnChange(); };
  const bool held = watching(mMouseOver) || watching(mCapture);
  // The last term bounds the wait: after a poll, kWatchPollFrames - 1 quiet frames may pass and
  // the next one polls, even if no stamp moved.
  const bool due = mWatchPollDue || held || mWatchHeld || stamp != mWatchStamp || mWatchPollWait + 1 >= kWatchPollFrames;
  if (!take) return due;
  // Remembered for one frame, so that a control the pointer has just left is asked once more and
  // can drop its highlight.
  mWatchHeld = held;
  if (due) {
    mWatchPollDue = false;
    mWatchStamp = stamp;
    mWatchPollWait = 0;
  } else {
    ++mWatchPollWait;
  }
  return due;
}

bool IGraphics::HiddenPollDue_() {
  const std::uint64_t changes = mDelegate.ParamChangeCount();
  // The counter moves only when neither other condition holds. After a poll, the call number
  // kHiddenPollFrames finds the limit reached and polls again. Each call counts as a frame, so
  // only Draw makes it.
  if (mHiddenPollDue || changes != mHiddenPollChanges || ++mHiddenPollWait >= kHiddenPollFrames) {
    mHiddenPollDue = false;
    mHiddenPollChanges = changes;
    mHiddenPollWait = 0;
    return true;
  }
  return false;
}

// Tells whether a Draw would be worthwhile, without consuming marks or poll turns. If nothing was
// marked since the last frame, only polling controls are asked; otherwise the whole list is.
bool IGraphics::IsDirty() {
  if (mAllDirty || !mInvalid.Empty()) return true;
  DispatchScope_ scope(*this);
  if (!mMarked) {
    // Indices stay valid within the scope: removals wait for its end, and a
    // control attached meanwhile is marked, so the next frame asks it.
    const std::vector<Poller_>& polls = PollList_();
    for (std::size_t k = 0; k < polls.size(); ++k)
      if (PollerLive_(polls[k]) && polls[k].control->IsDirty()) return true;
    if (!mWatchPollList.empty() && WatchPollDue_(false))
      for (std::size_t k = 0; k < mWatchPollList.size(); ++k)
        if (PollerLive_(mWatchPollList[k]) && mWatchPollList[k].control->IsDirty()) return true;
    return false;
  }
  for (int i = 0; i < NControls(); ++i) {
    IControl* c = GetControl(i);
    if (!mControls[static_cast<std::size_t>(i)].removed && c->IsDirty()) return true;
  }
  return false;
}

void IGraphics::DrawBackground_(cairo_t* cr) {
  cairo_save(cr);
  // SOURCE replaces the pixels, alpha included. With the default operator a translucent background
  // would blend with the previous frame and grow denser on every redraw.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, mBackground.R / 255.0, mBackground.G / 255.0, mBackground.B / 255.0,
                        mBackground.A / 255.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Draws one control between a save and a restore, so its clip and Cairo state do not leak into the
// next one. An empty clip rectangle means no clip of its own.
void IGraphics::DrawControl_(IControl& c) {
  cairo_save(mCR);
  if (const IRECT& clip = c.GetClipRECT(); !clip.Empty()) {
    cairo_rectangle(mCR, clip.L, clip.T, clip.W(), clip.H());
    cairo_clip(mCR);
  }
  mDrawClip = c.GetClipRECT();
  const float weight = c.GetBlend().mWeight;
  // A dimmed control is drawn into a group at full strength and then blended as one picture. At
  // weight 0.5, two overlapping opaque shapes so keep the upper one hiding the lower, which
  // blending each shape by itself would not.
  const bool layered = weight < 1.0f;
  if (layered) {
    // The group is only as large as the clip: without one it would span the
    // whole frame, allocated and cleared for every dimmed control.
    const IRECT r = c.GetRECT().GetPadded(kLayerMargin);
    cairo_rectangle(mCR, r.L, r.T, r.W(), r.H());
    cairo_clip(mCR);
    cairo_push_group(mCR);
  }
  // Drops path segments left by an earlier control, which would otherwise join this one's first
  // shape.
  PathClear();
  mDrawing = &c;
  c.Draw(*this);
  mDrawing = nullptr;
  mDrawClip = IRECT();
  if (layered) {
    cairo_pop_group_to_source(mCR);
    cairo_paint_with_alpha(mCR, std::clamp(weight, 0.0f, 1.0f));
  }
  cairo_restore(mCR);
}

// Returns true only if a new frame was drawn; false means either an unusable surface or nothing to
// change.
bool IGraphics::Draw() {
  if (!SurfaceReady_()) return false;
  DispatchScope_ scope(*this);
  // Collect what to redraw: every visible dirty control, then the areas left
  // by controls that moved, hid or went away.
  IRECT area = mInvalid;
  // A frame after which nothing was marked asks only the controls that poll:
  // the others can only have become dirty through a mark.
  const bool askAll = mMarked;
  // Cleared before the controls are asked, so a mark made while they answer survives and makes the
  // next frame ask everyone.
  mMarked = false;
  bool animating = false;
  const auto ask = [&](IControl* c) {
    if (c->IsDirty()) {
      if (mDirtyHook) mDirtyHook(c);
      area = area.Union(c->GetDirtyRECT());
    }
    if (c->IsAnimating()) animating = true;
  };
  if (askAll) {
    for (int i = 0; i < NControls(); ++i)
      if (!mControls[static_cast<std::size_t>(i)].removed) ask(GetControl(i));
    // Those that poll on change were asked with the rest.
    mWatchPollDue = true;
    // Called for its bookkeeping, not its answer: it stores the current stamp and restarts the
    // wait.
    WatchPollDue_(true);
  } else {
    const std::vector<Poller_>& polls = PollList_();
    for (std::size_t k = 0; k < polls.size(); ++k)
      if (PollerLive_(polls[k])) ask(polls[k].control);
    if (!mWatchPollList.empty() && WatchPollDue_(true))
      for (std::size_t k = 0; k < mWatchPollList.size(); ++k)
        if (PollerLive_(mWatchPollList[k])) ask(mWatchPollList[k].control);
    if (!mHiddenPollList.empty() && HiddenPollDue_())
      for (std::size_t k = 0; k < mHiddenPollList.size(); ++k)
        if (PollerLive_(mHiddenPollList[k])) ask(mHiddenPollList[k].control);
  }
  // An animating control counts as marked, so the next frame asks the whole list again without the
  // control having to mark itself.
  if (animating) mMarked = true;
  // The overlays are not in mControls, so no walk above has asked them.
  for (IControl* o : {static_cast<IControl*>(mPopupControl.get()), static_cast<IControl*>(mPromptControl.get()),
                      static_cast<IControl*>(mCornerResizer.get())})
    if (o && o->IsDirty()) area = area.Union(o->GetRECT());
  area = area.Intersect(GetBounds());
  const bool all = mAllDirty;
  if (!all && area.Empty()) return false;

  mCR = cairo_create(mSurface);
  const int surfaceW = cairo_image_surface_get_width(mSurface), surfaceH = cairo_image_surface_get_height(mSurface);
  // Left, top, right and bottom in device pixels, the last two exclusive. The whole frame is
  // assumed until a partial redraw narrows it.
  mChanged[0] = mChanged[1] = 0;
  mChanged[2] = surfaceW;
  mChanged[3] = surfaceH;
  if (!all) {
    // Whole device pixels, so that the clip has no soft edge.
    const double x0 = std::floor(area.L * mDrawScale), y0 = std::floor(area.T * mDrawScale);
    const double x1 = std::ceil(area.R * mDrawScale), y1 = std::ceil(area.B * mDrawScale);
    mChanged[0] = std::clamp(static_cast<int>(x0), 0, surfaceW);
    mChanged[1] = std::clamp(static_cast<int>(y0), 0, surfaceH);
    mChanged[2] = std::clamp(static_cast<int>(x1), mChanged[0], surfaceW);
    mChanged[3] = std::clamp(static_cast<int>(y1), mChanged[1], surfaceH);
    cairo_rectangle(mCR, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(mCR);
    // The area is widened to the same whole pixels, 10 to 20.67 in that example, because the
    // background is repainted there and each control touching the extra strip has to be drawn
    // again as well.
    area = IRECT(static_cast<float>(x0 / mDrawScale), static_cast<float>(y0 / mDrawScale),
                 static_cast<float>(x1 / mDrawScale), static_cast<float>(y1 / mDrawScale));
  }
  // Controls draw in design units; the scale maps them to pixels.
  cairo_scale(mCR, mDrawScale, mDrawScale);
  // The topmost opaque control that covers the whole area hides everything
  // attached before it: drawing starts there.
  const IRECT drawn = all ? GetBounds() : area;
  // Control 0 need not be tested: starting at 0 draws everything anyway, on top of the background.
  int first = 0;
  for (int i = NControls() - 1; i > 0; --i) {
    const IControl* c = GetControl(i);
    if (mControls[static_cast<std::size_t>(i)].removed || c->IsHidden()) continue;
    if (c->IsOpaque() && c->GetVisibleRECT().Contains(drawn)) {
      first = i;
      break;
    }
  }
  if (first == 0) DrawBackground_(mCR);
  // Opaque controls that cover only part of the area still hide every
  // control attached before them that lies wholly inside them.
  std::vector<std::pair<int, IRECT>> covers;
  for (int i = first + 1; i < NControls(); ++i) {
    const IControl* c = GetControl(i);
    if (!mControls[static_cast<std::size_t>(i)].removed && !c->IsHidden() && c->IsOpaque() && !c->GetVisibleRECT().Empty())
      covers.emplace_back(i, c->GetVisibleRECT());
  }
  // Only a control attached later can hide one, hence j > i. The cover has to contain the whole
  // visible rectangle; several covers that hide it together do not count.
  auto covered = [&covers](int i, const IRECT& r) {
    for (const auto& [j, cover] : covers)
      if (j > i && cover.Contains(r)) return true;
    return false;
  };
  const auto drawable = [this](int i, const IControl* c) {
    return !mControls[static_cast<std::size_t>(i)].removed && !c->IsHidden() && !c->GetVisibleRECT().Empty();
  };
  for (int i = first; i < NControls(); ++i) {
    IControl* c = GetControl(i);
    // The top layer is left out here and drawn after the loop, so it lies above the list whatever
    // its index is.
    if (c == mTopLayer || !drawable(i, c)) continue;
    if ((all || c->GetVisibleRECT().Intersects(area)) && !covered(i, c->GetVisibleRECT())) DrawControl_(*c);
  }
  if (const int top = GetControlIdx(mTopLayer);
      top >= 0 && drawable(top, mTopLayer) && (all || mTopLayer->GetVisibleRECT().Intersects(area)))
    DrawControl_(*mTopLayer);
  // Drawn last, so the overlays lie above all controls, in the order pop-up, prompt, resizer. The
  // clip still applies, so outside the redrawn area they keep their old pixels.
  for (IControl* o : {static_cast<IControl*>(mPopupControl.get()), static_cast<IControl*>(mPromptControl.get()),
                      static_cast<IControl*>(mCornerResizer.get())})
    if (o && !o->IsHidden() && !o->GetRECT().Empty()) DrawControl_(*o);
  cairo_destroy(mCR);
  mCR = nullptr;
  // Completes pending drawing, so that readers of the raw pixels from GetFrame see the finished
  // frame.
  cairo_surface_flush(mSurface);
  for (Entry& e : mControls)
    if (!e.removed) e.control->SetClean();
  for (IControl* o : {static_cast<IControl*>(mPopupControl.get()), static_cast<IControl*>(mPromptControl.get()),
                      static_cast<IControl*>(mCornerResizer.get())})
    if (o) o->SetClean();
  mAllDirty = false;
  mInvalid = IRECT();
  // Moves only with a real redraw, so equal serials tell a caller that no newer frame was drawn.
  ++mSerial;
  return true;
}

// Draws only if no frame exists yet; later frames are up to Draw. The pixels are lent, not copied,
// and the pointer goes stale when a resize or a change of target replaces the surface. An unusable
// surface gives a default IFrame.
IFrame IGraphics::GetFrame() {
  if (mSerial == 0) Draw();
  IFrame f;
  if (!SurfaceReady_()) return f;
  f.pixels = cairo_image_surface_get_data(mSurface);
  f.stride = cairo_image_surface_get_stride(mSurface);
  f.width = cairo_image_surface_get_width(mSurface);
  f.height = cairo_image_surface_get_height(mSurface);
  f.serial = mSerial;
  // The surface may have shrunk since mChanged was filled. With a changed span of 300 to 400 and a
  // width of now 200, x becomes 200 and the width 0 instead of reaching outside the frame.
  f.changedX = std::min(mChanged[0], f.width);
  f.changedY = std::min(mChanged[1], f.height);
  f.changedW = std::clamp(mChanged[2], f.changedX, f.width) - f.changedX;
  f.changedH = std::clamp(mChanged[3], f.changedY, f.height) - f.changedY;
  return f;
}

bool IGraphics::WritePNG(const std::string& path) {
  if (path.empty()) return false;
  // The result is ignored because false also means that the present frame is already up to date;
  // the surface check that follows catches real failure.
  Draw();
  if (!SurfaceReady_()) return false;
  std::string png;
  // The whole image is encoded in memory first, so a failed encoding never touches the file at the
  // path.
  if (cairo_surface_write_to_png_stream(mSurface, AppendTo, &png) != CAIRO_STATUS_SUCCESS) return false;
  std::string error;
  return SaveFileAtomically(path, png, error);
}

void IGraphics::OnGUIIdle() {
  DispatchScope_ scope(*this);
  if (mIdleListSerial == 0 || mIdleListSerial != mControlsSerial) {
    mIdleList.clear();
    for (int i = 0; i < NControls(); ++i)
      if (const Entry& e = mControls[static_cast<std::size_t>(i)]; !e.removed && e.control->WantsIdle())
        mIdleList.push_back({e.control.get(), i});
    mIdleListSerial = mControlsSerial;
  }
  // Remembered to notice when a tick changes the control list or has this list rebuilt; from then
  // on each entry is checked before use.
  const std::uint64_t serial = mIdleListSerial;
  // Controls attached or removed by a tick only change the list after the
  // walk: removals wait for the end of the dispatch, attachments append.
  // Until the list or a wish changes, every entry is live as it stands.
  const std::size_t n = mIdleList.size();
  // The bound n keeps controls added during the walk out of this tick; the second test guards
  // against a nested rebuild that left the list shorter.
  for (std::size_t k = 0; k < n && k < mIdleList.size(); ++k) {
    // A copy, since a rebuild during the call would overwrite the element.
    const Poller_ p = mIdleList[k];
    if (serial == mIdleListSerial && serial == mControlsSerial) {
      p.control->OnGUIIdle();
      continue;
    }
    if (p.idx >= NControls()) break;
    if (const Entry& e = mControls[static_cast<std::size_t>(p.idx)]; !e.removed && e.control->WantsIdle()) e.control->OnGUIIdle();
  }
}

// ---- input -------------------------------------------------------------------------

IControl* IGraphics::ModalOverlay_() const {
  // The prompt comes before the menu when both are open. While either is up it takes the input
  // ahead of the controls.
  if (mPromptControl && !mPromptControl->IsHidden()) return mPromptControl.get();
  if (mPopupControl && mPopupControl->GetState() != IPopupMenuControl::kCollapsed) return mPopupControl.get();
  return nullptr;
}

// Walks from the last entry to the first, so the topmost hit wins. A disabled control that does
// not want the event is passed over like a hidden one, and what lies beneath it can be hit;
// hovering and pressing have separate permissions for this.
IControl* IGraphics::GetMouseControl(float x, float y, bool mouseOver) const {
  for (int i = NControls() - 1; i >= 0; --i) {
    const Entry& e = mControls[static_cast<std::size_t>(i)];
    IControl* c = e.control.get();
    if (e.removed || c->GetIgnoreMouse() || c->IsHiddenWithParents()) continue;
    if (c->IsDisabled() && !(mouseOver ? c->GetMouseOverWhenDisabled() : c->GetMouseEventsWhenDisabled())) continue;
    // Parts of a control cut off by its clip are not drawn, so they cannot be hit either.
    if (const IRECT& clip = c->GetClipRECT(); !clip.Empty() && !clip.Contains(x, y)) continue;
    if (c->IsHit(x, y)) return c;
  }
  return nullptr;
}

namespace {
std::int64_t SteadyMs() {
  return vxplatform::uiNowMsInt();
}

// Marks a press (or its release) as being handled for the scope.
class PressScope {
public:
  // The earlier flag is restored rather than cleared, so a press handled inside another leaves the
  // outer one marked. A release does not set the time: during it, pressMs still names the press it
  // belongs to.
  PressScope(bool& inPress, std::int64_t& pressMs, bool newPress) : mFlag(inPress), mWas(inPress) {
    mFlag = true;
    if (newPress) pressMs = SteadyMs();
  }
  ~PressScope() { mFlag = mWas; }
  PressScope(const PressScope&) = delete;
  PressScope& operator=(const PressScope&) = delete;

private:
  bool& mFlag;
  bool mWas;
};
} // namespace

int IGraphics::DoubleClickMs() const {
  // Asked of the system once and kept, so a change of that setting does not reach an editor that
  // has already used it.
  if (mDoubleClickMs < 0) mDoubleClickMs = vxmac::doubleClickTimeMs();
  return mDoubleClickMs;
}

// Stores the time of the press, not of the closing, since the double-click interval runs from
// there. An overlay closed outside a press leaves nothing to swallow.
void IGraphics::NoteOverlayClosed() {
  if (mInPress) mClosedPressMs = mPressMs;
}

// Answers once and then forgets. With an interval of 500 ms and a closing press at 1000, a
// double-click at 1300 is swallowed and one at 1600 is not.
bool IGraphics::SwallowsRestOfDoubleClick_() {
  if (mClosedPressMs < 0) return false;
  const bool rest = SteadyMs() - mClosedPressMs < DoubleClickMs();
  mClosedPressMs = -1;
  return rest;
}

void IGraphics::MouseDown_(const IMouseInfo& info) {
  // A new first press: what closed before is no longer its double-click,
  // and the wheel starts a gesture of its own.
  mClosedPressMs = -1;
  mWheelTarget = nullptr;
  IControl* target = ModalOverlay_();
  if (!target && mCornerResizer && mCornerResizer->IsHit(info.x, info.y)) target = mCornerResizer.get();
  if (!target) target = GetMouseControl(info.x, info.y);
  if (!target) return;
  // Set before the handler runs, so that if the control removes itself there, ForgetPointersTo_
  // clears the capture again.
  mCapture = target;
  target->OnMouseDown(info.x, info.y, info.ms);
}

void IGraphics::OnMouseDown(const std::vector<IMouseInfo>& points) {
  DispatchScope_ scope(*this);
  PressScope press(mInPress, mPressMs, true);
  ++mPressSerial;
  for (const IMouseInfo& info : points) MouseDown_(info);
}

void IGraphics::OnMouseUp(const std::vector<IMouseInfo>& points) {
  DispatchScope_ scope(*this);
  PressScope press(mInPress, mPressMs, false);
  for (const IMouseInfo& info : points) {
    // The control that took the press gets the release wherever the pointer is. With no capture
    // only an open overlay hears of it, so a release never reaches a control that was not pressed.
    IControl* target = mCapture ? mCapture : ModalOverlay_();
    mCapture = nullptr;
    if (target) target->OnMouseUp(info.x, info.y, info.ms);
  }
  if (mCursorHidden) HideMouseCursor(false);
}

void IGraphics::OnMouseDrag(const std::vector<IMouseInfo>& points) {
  DispatchScope_ scope(*this);
  for (const IMouseInfo& info : points) {
    // Drags follow the captured control even outside its rectangle, so no hit test is made.
    IControl* target = mCapture ? mCapture : ModalOverlay_();
    if (target) target->OnMouseDrag(info.x, info.y, info.dX, info.dY, info.ms);
  }
}

bool IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  DispatchScope_ scope(*this);
  PressScope press(mInPress, mPressMs, true);
  ++mPressSerial;
  IControl* target = ModalOverlay_();
  // The rest of a double-click whose first press closed a pop-up belongs to
  // that pop-up, not to what it uncovered.
  const bool rest = SwallowsRestOfDoubleClick_();
  if (!target && rest) {
    // Without a capture, the release that follows is not sent to any control either.
    mCapture = nullptr;
    return true;
  }
  if (!target) target = GetMouseControl(x, y);
  if (!target) return false;
  mCapture = target;
  if (target->GetMouseDblAsSingleClick())
    target->OnMouseDown(x, y, mod);
  else
    target->OnMouseDblClick(x, y, mod);
  return true;
}

IControl* IGraphics::LatchedWheelTarget_(float x, float y) const {
  // The slack is measured on each axis by itself, from the position of the last notch.
  if (!mWheelTarget || mWheelTarget == ModalOverlay_()) return nullptr;
  if (std::fabs(x - mWheelX) > kWheelLatchSlack || std::fabs(y - mWheelY) > kWheelLatchSlack) return nullptr;
  // A control that scrolled out of view hands the gesture to what holds it.
  IControl* c = mWheelTarget;
  while (c && c->IsHidden()) c = c->GetParent();
  // Overlays are not in the control list, so IsRemoved reports them as removed: a latch left on a
  // menu that has closed ends here.
  return c && !c->IsHiddenWithParents() && !IsRemoved(c) ? c : nullptr;
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float delta) {
  DispatchScope_ scope(*this);
  IControl* target = ModalOverlay_();
  // The notches of one wheel gesture go where its first went: a page that
  // scrolls keeps scrolling while its controls pass under a pointer held
  // still (also after a pause), and only a control the pointer was moved
  // onto turns.
  if (!target) target = LatchedWheelTarget_(x, y);
  if (!target) target = GetMouseControl(x, y);
  mWheelTarget = target;
  // Updated with every notch, so the pointer may drift a little between notches without ending the
  // gesture.
  mWheelX = x;
  mWheelY = y;
  if (target) target->OnMouseWheel(x, y, mod, delta);
}

bool IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
  DispatchScope_ scope(*this);
  mMouseOverX = x;
  mMouseOverY = y;
  mMouseOverKnown = true;
  mPointerFoundResting = false;
  // A pointer moved away ends the wheel gesture, even if it comes back.
  if (std::fabs(x - mWheelX) > kWheelLatchSlack || std::fabs(y - mWheelY) > kWheelLatchSlack) mWheelTarget = nullptr;
  // The overlay takes the hover, and what lies below is told that the pointer has left, so no
  // highlight stays on behind it.
  if (IControl* modal = ModalOverlay_()) {
    LeaveMouseOver_();
    modal->OnMouseOver(x, y, mod);
    return true;
  }
  // The resizer is told beside the controls, not instead of them: the control under the same point
  // still gets its hover below.
  if (mCornerResizer) {
    if (mCornerResizer->IsHit(x, y))
      mCornerResizer->OnMouseOver(x, y, mod);
    else if (mCornerResizer->GetMouseIsOver())
      mCornerResizer->OnMouseOut();
  }
  if (!mHandleMouseOver) return false;
  IControl* c = GetMouseControl(x, y, true);
  // The old control hears that the pointer left before the new one hears that it came. A null
  // result leaves no control hovered.
  if (c != mMouseOver) {
    if (mMouseOver) mMouseOver->OnMouseOut();
    mMouseOver = c;
  }
  if (c) c->OnMouseOver(x, y, mod);
  return c != nullptr;
}

void IGraphics::LeaveMouseOver_() {
  // What lies under a menu or prompt is not under the pointer any more.
  if (mMouseOver) mMouseOver->OnMouseOut();
  mMouseOver = nullptr;
}

void IGraphics::OnMouseOut() {
  DispatchScope_ scope(*this);
  if (mMouseOver) mMouseOver->OnMouseOut();
  mMouseOver = nullptr;
}

// Offers the key to the focused control, then to the one under the pointer, then to the key
// handler, and stops at the first that takes it. True means the key was used; an open overlay uses
// up every key, whatever it does with it.
bool IGraphics::OnKeyDown(float x, float y, const IKeyPress& key) {
  DispatchScope_ scope(*this);
  if (IControl* modal = ModalOverlay_()) {
    modal->OnKeyDown(x, y, key);
    return true;
  }
  if (mKeyFocus && mKeyFocus->OnKeyDown(x, y, key)) return true;
  // The focused control has already declined, so it is not asked twice when the pointer is over
  // it.
  if (IControl* c = GetMouseControl(x, y); c && c != mKeyFocus && c->OnKeyDown(x, y, key)) return true;
  return mKeyHandler ? mKeyHandler(key, false) : false;
}

bool IGraphics::OnKeyUp(float x, float y, const IKeyPress& key) {
  DispatchScope_ scope(*this);
  // The overlay's answer is discarded by the comma: the release counts as used, like the press.
  if (IControl* modal = ModalOverlay_()) return modal->OnKeyUp(x, y, key), true;
  if (mKeyFocus && mKeyFocus->OnKeyUp(x, y, key)) return true;
  if (IControl* c = GetMouseControl(x, y); c && c != mKeyFocus && c->OnKeyUp(x, y, key)) return true;
  return mKeyHandler ? mKeyHandler(key, true) : false;
}

void IGraphics::OnDrop(const char* str, float x, float y) {
  DispatchScope_ scope(*this);
  // While a menu or prompt is open a drop is discarded, not handed to the control hidden beneath.
  if (ModalOverlay_()) return;
  if (IControl* c = GetMouseControl(x, y)) c->OnDrop(str);
}

void IGraphics::OnDropMultiple(const std::vector<const char*>& paths, float x, float y) {
  DispatchScope_ scope(*this);
  if (ModalOverlay_() || paths.empty()) return;
  if (IControl* c = GetMouseControl(x, y)) c->OnDropMultiple(paths);
}

void IGraphics::EnableTooltips(bool enable) {
  mTooltips = enable;
  // Tooltips depend on hover events, so these are switched on too. Turning tooltips off leaves
  // them on, as other controls may rely on them.
  if (enable) mHandleMouseOver = true;
}

// ---- framework overlays --------------------------------------------------------------

void IGraphics::AttachPopupMenuControl(const IText& text, const IRECT& bounds) {
  // Replaces an earlier pop-up. It never passes through AttachControl, so delegate and graphics
  // are set by hand, and it has neither an index nor a tag.
  mPopupControl = std::make_unique<IPopupMenuControl>(kNoParameter, text, IRECT(), bounds);
  mPopupControl->SetDelegate(mDelegate);
  mPopupControl->SetGraphics_(this);
  mPopupControl->OnAttached();
}

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& anchor, int valIdx) {
  if (!mPopupControl) AttachPopupMenuControl();
  DispatchScope_ scope(*this);
  // The control below loses its hover before the menu opens, as hover events go to the menu from
  // then on.
  LeaveMouseOver_();
  mPopupControl->CreatePopupMenu(menu, anchor, &control, valIdx);
}

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, float x, float y, int valIdx) {
  // The point is passed as an anchor of zero size.
  CreatePopupMenu(control, menu, IRECT(x, y, x, y), valIdx);
}

// A null chosen means the menu closed without a choice, and the caller is still told. The menu's
// own function runs first and may remove the caller, so IsRemoved is asked only after it.
void IGraphics::OnPopupMenuClosed_(IControl* caller, IPopupMenu* chosen, int valIdx) {
  if (chosen) chosen->ExecFunction();
  if (caller && !IsRemoved(caller)) caller->OnPopupMenuSelection(chosen, valIdx);
  mAllDirty = true;
}

void IGraphics::AttachCornerResizer(EUIResizerMode mode, bool layoutOnResize, const IColor& color,
                                    const IColor& mouseOverColor, const IColor& dragColor, float size) {
  mCornerResizer = std::make_unique<ICornerResizerControl>(GetBounds(), size, color, mouseOverColor, dragColor);
  mCornerResizer->SetDelegate(mDelegate);
  mCornerResizer->SetGraphics_(this);
  mCornerResizer->SetMode(mode);
  // Decides whether a later Resize that changes the design size calls OnResize on the controls; a
  // change of scale alone never does.
  mLayoutOnResize = layoutOnResize;
  // Comes last, when the resizer knows its graphics and mode, so it can place itself for the
  // present scale.
  mCornerResizer->OnRescale();
}

} // namespace iplug::igraphics
