#include "framework/gl/GLContext.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <future>
#include <vector>

namespace iplug::igraphics::gl {

namespace {

constexpr EGLint kGLMajor = 3;
constexpr EGLint kGLMinor = 3;

struct Pending {
  ContextKey key;
  EObjectKind kind;
  unsigned id;
};

struct Made {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

struct Context {
  bool tried = false;
  // The context being made on a worker (see PrepareAhead).
  std::future<Made> ahead;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  std::vector<Pending> pending;
};

Context& ctx() {
  static Context c;
  return c;
}

// Set on the worker while it warms up with its context current: the calls
// below serve it from there instead of waiting for the worker itself.
thread_local bool tWarming = false;

bool Truthy(const char* v) { return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0; }

// Whether the machine has a device a hardware renderer could draw on: a DRM
// render node or NVIDIA's control device. Without one Mesa can only offer a
// software rasteriser, and asking it would load LLVM to find that out.
bool HasGpuDevice() {
  if (::access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* dir = ::opendir("/dev/dri");
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir))
    if (std::strncmp(e->d_name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  ::closedir(dir);
  return found;
}

// Known before the driver is loaded: only a software rasteriser could serve.
bool SoftwareOnlyHere() { return Truthy(std::getenv("LIBGL_ALWAYS_SOFTWARE")) || !HasGpuDevice(); }

EGLDisplay OpenDisplay() {
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY) return d;
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

EGLDisplay OpenAndInitialize() {
  EGLDisplay d = OpenDisplay();
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return d;
}

// A context on an initialised display, current on the calling thread.
Made CreateCurrent(EGLDisplay d) {
  if (d == EGL_NO_DISPLAY) return {};
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(d);
    return {};
  }
  const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  const bool noConfig = epoxy_has_egl_extension(d, "EGL_KHR_no_config_context");
  if (!noConfig && (!eglChooseConfig(d, configAttrs, &config, 1, &n) || n < 1)) {
    eglTerminate(d);
    return {};
  }
  const EGLint ctxAttrs[] = {EGL_CONTEXT_MAJOR_VERSION, kGLMajor, EGL_CONTEXT_MINOR_VERSION, kGLMinor,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(d, noConfig ? EGL_NO_CONFIG_KHR : config, EGL_NO_CONTEXT, ctxAttrs);
  if (context == EGL_NO_CONTEXT) {
    eglTerminate(d);
    return {};
  }
  if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    eglDestroyContext(d, context);
    eglTerminate(d);
    return {};
  }
  // A device was there, yet the driver draws in software (an unsupported GPU,
  // a virtual one): Cairo serves as it does on a machine without one.
  const GLubyte* renderer = glGetString(GL_RENDERER);
  if (!SoftwareAllowed() && IsSoftwareRenderer(reinterpret_cast<const char*>(renderer))) {
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d, context);
    eglTerminate(d);
    return {};
  }
  return {d, context};
}

// Whether the driver is worth opening at all.
bool WorthOpening() { return SoftwareAllowed() || !SoftwareOnlyHere(); }

bool MakeContext(Context& c) {
  c.tried = true;
  Made m;
  if (c.ahead.valid()) {
    m = c.ahead.get();
    // Made on the worker, which let go of it: current here from now on (the
    // bound API is the thread's own, and names which context is current).
    if (m.context != EGL_NO_CONTEXT && (!eglBindAPI(EGL_OPENGL_API) || !eglMakeCurrent(m.display, EGL_NO_SURFACE, EGL_NO_SURFACE, m.context))) {
      eglDestroyContext(m.display, m.context);
      eglTerminate(m.display);
      m = {};
    }
  } else if (WorthOpening()) {
    m = CreateCurrent(OpenAndInitialize());
  }
  if (m.context == EGL_NO_CONTEXT) return false;
  c.display = m.display;
  c.context = m.context;
  return true;
}

void DeleteObject(EObjectKind kind, unsigned id) {
  const GLuint gid = id;
  switch (kind) {
    case EObjectKind::FrameBuffer: glDeleteFramebuffers(1, &gid); break;
    case EObjectKind::Texture: glDeleteTextures(1, &gid); break;
    case EObjectKind::RenderBuffer: glDeleteRenderbuffers(1, &gid); break;
    case EObjectKind::Buffer: glDeleteBuffers(1, &gid); break;
    case EObjectKind::VertexArray: glDeleteVertexArrays(1, &gid); break;
    case EObjectKind::Program: glDeleteProgram(gid); break;
    case EObjectKind::Shader: glDeleteShader(gid); break;
  }
}

} // namespace

void WaitForPrepared() {
  Context& c = ctx();
  if (c.ahead.valid()) c.ahead.wait();
}

void PrepareAhead(std::function<void()> warm) {
  Context& c = ctx();
  if (c.tried || c.ahead.valid()) return;
  // Nothing to prepare: the first call below finds the same and makes none.
  if (!WorthOpening()) return;
  c.ahead = std::async(std::launch::async, [warm = std::move(warm)] {
    Made m = CreateCurrent(OpenAndInitialize());
    if (m.context == EGL_NO_CONTEXT) return m;
    if (warm) {
      tWarming = true;
      warm();
      tWarming = false;
    }
    // A context is current on one thread at a time: the UI thread takes it.
    glFinish();
    eglMakeCurrent(m.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return m;
  });
}

bool Available() {
  if (tWarming) return true;
  Context& c = ctx();
  if (!c.tried) MakeContext(c);
  return c.context != EGL_NO_CONTEXT;
}

bool MakeCurrent() {
  if (tWarming) return true;
  if (!Available()) return false;
  Context& c = ctx();
  if (eglGetCurrentContext() != c.context &&
      !eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context))
    return false;
  FlushDeferredDeletes();
  return true;
}

const char* RendererName() {
  if (!MakeCurrent()) return "";
  const GLubyte* s = glGetString(GL_RENDERER);
  return s ? reinterpret_cast<const char*>(s) : "";
}

bool IsSoftwareRenderer(const char* name) {
  if (!name) return false;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

bool SoftwareAllowed() { return Truthy(std::getenv("CORVALITH_GL_SOFTWARE")); }

void DeferDelete(ContextKey key, EObjectKind kind, unsigned id) {
  if (id != 0) ctx().pending.push_back({key, kind, id});
}

void FlushDeferredDeletes() {
  Context& c = ctx();
  if (c.context == EGL_NO_CONTEXT || eglGetCurrentContext() != c.context) return;
  std::vector<Pending> pending;
  pending.swap(c.pending);
  for (const Pending& p : pending) DeleteObject(p.kind, p.id);
}

int PendingDeletes() { return static_cast<int>(ctx().pending.size()); }

void ReleaseAllFor(ContextKey key) {
  // With a context everything queued is deleted now, this key's objects included.
  if (MakeCurrent()) return;
  Context& c = ctx();
  c.pending.erase(std::remove_if(c.pending.begin(), c.pending.end(), [key](const Pending& p) { return p.key == key; }),
                  c.pending.end());
}

namespace {
GLuint CompileStage(GLenum kind, const char* source) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = GL_FALSE;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return s;
  glDeleteShader(s);
  return 0;
}
} // namespace

unsigned BuildProgram(const char* vertexSource, const char* fragmentSource) {
  if (!MakeCurrent()) return 0;
  const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource);
  const GLuint fs = vs ? CompileStage(GL_FRAGMENT_SHADER, fragmentSource) : 0;
  GLuint program = 0;
  if (vs && fs) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  return program;
}

void DrawFullFrame() {
  // A core context draws only with a vertex array bound; an empty one serves.
  static GLuint vao = 0;
  if (vao == 0) glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
}

FrameBuffer::~FrameBuffer() {
  DeferDelete(mKey, EObjectKind::FrameBuffer, mFbo);
  DeferDelete(mKey, EObjectKind::Texture, mTex);
}

bool FrameBuffer::Bind(int w, int h) {
  if (w < 1 || h < 1 || !MakeCurrent()) return false;
  if (w != mW || h != mH || mFbo == 0) {
    if (mFbo) glDeleteFramebuffers(1, &mFbo);
    if (mTex) glDeleteTextures(1, &mTex);
    glGenTextures(1, &mTex);
    glBindTexture(GL_TEXTURE_2D, mTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glGenFramebuffers(1, &mFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      return false;
    }
    mW = w;
    mH = h;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  glViewport(0, 0, w, h);
  return true;
}

bool FrameBuffer::ReadInto(IBitmap& bitmap) const {
  if (mFbo == 0 || !MakeCurrent()) return false;
  if (!bitmap.IsValid() || bitmap.W() != mW || bitmap.H() != mH) bitmap = IBitmap::Create(mW, mH);
  std::uint8_t* dst = bitmap.Pixels();
  if (!dst) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(mW) * static_cast<std::size_t>(mH) * 4);
  glReadPixels(0, 0, mW, mH, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  // GL's first row is the bottom one.
  const std::size_t rowBytes = static_cast<std::size_t>(mW) * 4;
  for (int y = 0; y < mH; ++y)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * bitmap.Stride(),
                rows.data() + static_cast<std::size_t>(mH - 1 - y) * rowBytes, rowBytes);
  bitmap.MarkDirty();
  return true;
}

} // namespace iplug::igraphics::gl
