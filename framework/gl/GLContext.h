#pragma once
// One process-wide off-screen OpenGL 3.3 core context (EGL, surfaceless
// where the driver offers it). Renderers draw into frame buffers of their
// own and read the pixels back into a Cairo bitmap, which the editor draws
// as a fitted bitmap. GL objects are registered under the key of the editor
// that owns them (its graphics context) so that they can be deleted later
// on the GL context's thread: deferred deletes. When no context can be made
// renderers draw with Cairo instead, and so they do where the only renderer
// is a software rasteriser: its shader compiler (LLVM) costs a start more
// time and memory than Cairo's drawing of the same pictures. UI thread only.
#include <cstdint>
#include <functional>

#include "framework/graphics/IBitmap.h"

namespace iplug::igraphics::gl {

// The key of an editor: its graphics context's address.
using ContextKey = const void*;

// Starts opening the driver on a worker thread: loading it and its shader
// compiler takes a large part of a start, which the program spends meanwhile
// on its own work; the first call below waits for it. The worker also makes
// the context and runs `warm` with it current (compiling the programs the
// first frame draws with), then lets go of it for the UI thread. Call at
// most once, before any other call here.
void PrepareAhead(std::function<void()> warm = {});
// Waits until the worker of PrepareAhead is done, without taking its
// context. Called before the process ends: the driver's shader compiler
// keeps static objects that the exit handlers destroy, and a worker still
// compiling then would run into freed memory.
void WaitForPrepared();
// True when the context exists (made on first call) and is current.
bool MakeCurrent();
// Whether a context could be made at all (makes it on first call).
bool Available();
// The renderer's name, for diagnostics ("" without a context).
const char* RendererName();

// Whether a renderer of this name draws in software (Mesa's llvmpipe,
// softpipe or swrast).
bool IsSoftwareRenderer(const char* name);
// Whether a software rasteriser may serve as the context: only when
// CORVALITH_GL_SOFTWARE is set to something other than 0. Read when the
// context is made.
bool SoftwareAllowed();

enum class EObjectKind { FrameBuffer, Texture, RenderBuffer, Buffer, VertexArray, Program, Shader };

// Queues a GL object for deletion at the next MakeCurrent.
void DeferDelete(ContextKey key, EObjectKind kind, unsigned id);
// Deletes every queued object now (the context must be current).
void FlushDeferredDeletes();
// Number of objects still queued.
int PendingDeletes();
// The editor closed: drop whatever is still queued under its key.
void ReleaseAllFor(ContextKey key);

// Compiles and links a program from its two sources (the context made
// current first); 0 when GL is missing or a stage fails. The caller owns it.
unsigned BuildProgram(const char* vertexSource, const char* fragmentSource);
// Draws one triangle over the whole bound frame buffer with the program in
// use; the vertex stage makes the corners from gl_VertexID.
void DrawFullFrame();

// An off-screen frame buffer with a colour texture.
class FrameBuffer {
public:
  explicit FrameBuffer(ContextKey key) : mKey(key) {}
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Makes the context current, (re)creates the buffer at w x h and binds it
  // with its viewport. False without GL.
  bool Bind(int w, int h);
  // Reads the buffer back into the bitmap (made at the buffer's size),
  // top row first, as premultiplied ARGB32.
  bool ReadInto(IBitmap& bitmap) const;
  int W() const { return mW; }
  int H() const { return mH; }

private:
  ContextKey mKey;
  unsigned mFbo = 0;
  unsigned mTex = 0;
  int mW = 0;
  int mH = 0;
};

} // namespace iplug::igraphics::gl
