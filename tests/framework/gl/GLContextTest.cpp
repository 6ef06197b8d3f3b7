#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/gl/GLContext.h"
#include "support/AllowSoftwareGL.h"

using namespace iplug::igraphics;

TEST(GLContext, AFrameBufferReadsBackTopRowFirstAndDeletesLater) {
  if (!gl::Available()) GTEST_SKIP() << "no off-screen GL context here; renderers draw with Cairo";
  int key = 0;
  IBitmap bitmap;
  {
    gl::FrameBuffer fb(&key);
    ASSERT_TRUE(fb.Bind(8, 6));
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The top two rows red: GL counts rows from the bottom.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 4, 8, 2);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(fb.ReadInto(bitmap));
    ASSERT_EQ(bitmap.W(), 8);
    ASSERT_EQ(bitmap.H(), 6);
    auto px = [&](int x, int y) {
      return *reinterpret_cast<const std::uint32_t*>(bitmap.Pixels() + y * bitmap.Stride() + 4 * x);
    };
    EXPECT_EQ(px(0, 0), 0xFFFF0000u);
    EXPECT_EQ(px(7, 1), 0xFFFF0000u);
    EXPECT_EQ(px(3, 5), 0xFF0000FFu);
  }
  // The buffer's objects wait for the next time the context is made current.
  EXPECT_EQ(gl::PendingDeletes(), 2);
  ASSERT_TRUE(gl::MakeCurrent());
  EXPECT_EQ(gl::PendingDeletes(), 0);
}

TEST(GLContext, DeletesQueuedForAClosedEditorAreDropped) {
  int a = 0, b = 0;
  gl::DeferDelete(&a, gl::EObjectKind::Texture, 0); // id 0 is nothing
  EXPECT_EQ(gl::PendingDeletes(), 0);
  gl::DeferDelete(&a, gl::EObjectKind::Texture, 5);
  gl::DeferDelete(&b, gl::EObjectKind::Texture, 6);
  EXPECT_EQ(gl::PendingDeletes(), 2);
  // With a context everything queued is deleted now; without one only the
  // closed editor's entries are dropped.
  gl::ReleaseAllFor(&a);
  EXPECT_EQ(gl::PendingDeletes(), gl::Available() ? 0 : 1);
}

// The driver opened ahead on a worker serves the context made later on the
// calling thread, which then draws as a context made in place does. Each
// way in a fresh process: the context is made once per process.
namespace {
bool DrawsGreen() {
  int key = 0;
  IBitmap bitmap;
  gl::FrameBuffer fb(&key);
  if (!gl::MakeCurrent() || !fb.Bind(2, 2)) return false;
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return fb.ReadInto(bitmap) && *reinterpret_cast<const std::uint32_t*>(bitmap.Pixels()) == 0xFF00FF00u;
}
} // namespace

TEST(GLContext, ADriverOpenedAheadServesTheContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int inPlace = -1, ahead = -1;
  EXPECT_EXIT(std::exit(DrawsGreen() ? 0 : 1), [&](int status) { inPlace = status; return true; }, "");
  EXPECT_EXIT(
      {
        gl::PrepareAhead();
        gl::PrepareAhead();  // a second call changes nothing
        std::exit(DrawsGreen() ? 0 : 1);
      },
      [&](int status) { ahead = status; return true; }, "");
  // Warmed up on the worker with the calls a renderer makes there (the
  // context current, a frame buffer bound, a program built and drawn): the
  // program then serves the calling thread.
  int warmed = -1;
  EXPECT_EXIT(
      {
        static unsigned program = 0;
        static bool warmDrew = false;
        gl::PrepareAhead([] {
          program = gl::BuildProgram("#version 330 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }",
                                     "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }");
          warmDrew = gl::Available() && DrawsGreen();
        });
        const bool served = DrawsGreen() && program != 0 && glIsProgram(program) == GL_TRUE && warmDrew;
        std::exit(served ? 0 : 1);
      },
      [&](int status) { warmed = status; return true; }, "");
  if (!WIFEXITED(inPlace) || WEXITSTATUS(inPlace) != 0) GTEST_SKIP() << "no off-screen GL context here";
  EXPECT_TRUE(WIFEXITED(ahead) && WEXITSTATUS(ahead) == 0);
  EXPECT_TRUE(WIFEXITED(warmed) && WEXITSTATUS(warmed) == 0) << "the warmed program serves the UI thread";
}

namespace {

constexpr const char* kFullFrameVertex =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
    "  gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";
constexpr const char* kRedFragment = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n";

std::uint32_t PixelOf(IBitmap& b, int x, int y) {
  return *reinterpret_cast<const std::uint32_t*>(b.Pixels() + y * b.Stride() + 4 * x);
}

// Deletes what the test's buffers queued once they are gone, leaving no queue to the next test.
struct FlushAtEnd {
  ~FlushAtEnd() { gl::MakeCurrent(); }
};

void ClearErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

} // namespace

TEST(GLContext, ABufferNeverBoundHasNoSizeReadsNothingAndQueuesNothing) {
  if (gl::Available()) {
    ASSERT_TRUE(gl::MakeCurrent());
  }
  const int before = gl::PendingDeletes();
  int key = 0;
  {
    gl::FrameBuffer fb(&key);
    EXPECT_EQ(fb.W(), 0);
    EXPECT_EQ(fb.H(), 0);
    IBitmap bitmap;
    EXPECT_FALSE(fb.ReadInto(bitmap));
    EXPECT_FALSE(bitmap.IsValid());
  }
  EXPECT_EQ(gl::PendingDeletes(), before);
}

// The full-frame triangle reaches every pixel of the buffer, corner to corner.
TEST(GLContext, AFullFrameDrawCoversEveryPixel) {
  if (!gl::Available()) GTEST_SKIP() << "no off-screen GL context here";
  int key = 0;
  const FlushAtEnd flush;  // made before the buffer, so run after it is gone
  gl::FrameBuffer fb(&key);
  const unsigned program = gl::BuildProgram(kFullFrameVertex, kRedFragment);
  ASSERT_NE(program, 0u);
  ASSERT_TRUE(fb.Bind(5, 3));
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  gl::DrawFullFrame();
  glUseProgram(0);
  IBitmap bitmap;
  ASSERT_TRUE(fb.ReadInto(bitmap));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelOf(bitmap, x, y), 0xFFFF0000u) << x << "," << y;
  glDeleteProgram(program);
}

TEST(GLContext, StagesThatDoNotCompileOrLinkGiveNoProgram) {
  if (!gl::Available()) GTEST_SKIP() << "no off-screen GL context here";
  EXPECT_EQ(gl::BuildProgram("not a shader", kRedFragment), 0u);
  EXPECT_EQ(gl::BuildProgram(kFullFrameVertex, "#version 330 core\nvoid main() { nonsense; }\n"), 0u);
  // Each stage compiles, but the fragment stage has no main to link.
  EXPECT_EQ(gl::BuildProgram(kFullFrameVertex, "#version 330 core\nout vec4 c;\nvoid paint() { c = vec4(1.0); }\n"), 0u);
  ClearErrors();
}

// A new size replaces the buffer's objects; a bitmap of another size is made
// anew at the buffer's; a size past the driver's limit is refused.
TEST(GLContext, ResizesReplaceTheObjectsAndTheBitmap) {
  if (!gl::Available()) GTEST_SKIP() << "no off-screen GL context here";
  int key = 0;
  const FlushAtEnd flush;  // made before the buffer, so run after it is gone
  gl::FrameBuffer fb(&key);
  ASSERT_TRUE(fb.Bind(8, 6));
  GLint fbo = 0, tex = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
  ASSERT_TRUE(fb.Bind(8, 4));
  GLint fbo2 = 0, tex2 = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo2);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex2);
  // The old names are gone, or given again to the new objects.
  EXPECT_TRUE(fbo2 == fbo || glIsFramebuffer(static_cast<GLuint>(fbo)) == GL_FALSE);
  EXPECT_TRUE(tex2 == tex || glIsTexture(static_cast<GLuint>(tex)) == GL_FALSE);

  IBitmap bitmap = IBitmap::Create(8, 6);
  ASSERT_TRUE(fb.ReadInto(bitmap));
  EXPECT_EQ(bitmap.W(), 8);
  EXPECT_EQ(bitmap.H(), 4);

  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  EXPECT_FALSE(fb.Bind(maxSize + 1, 4));
  ClearErrors();
}

// Every kind of object queued is deleted at the next MakeCurrent, and only
// while the context is current.
TEST(GLContext, QueuedObjectsOfEveryKindGoWhenTheContextIsCurrent) {
  if (!gl::Available()) GTEST_SKIP() << "no off-screen GL context here";
  ASSERT_TRUE(gl::MakeCurrent());
  using K = gl::EObjectKind;
  struct Made {
    K kind;
    GLuint id;
    GLboolean (*exists)(GLuint);
  };
  std::vector<Made> made;
  GLuint id = 0;
  glGenFramebuffers(1, &id);
  glBindFramebuffer(GL_FRAMEBUFFER, id);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  made.push_back({K::FrameBuffer, id, [](GLuint n) { return glIsFramebuffer(n); }});
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glBindTexture(GL_TEXTURE_2D, 0);
  made.push_back({K::Texture, id, [](GLuint n) { return glIsTexture(n); }});
  glGenRenderbuffers(1, &id);
  glBindRenderbuffer(GL_RENDERBUFFER, id);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  made.push_back({K::RenderBuffer, id, [](GLuint n) { return glIsRenderbuffer(n); }});
  glGenBuffers(1, &id);
  glBindBuffer(GL_ARRAY_BUFFER, id);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  made.push_back({K::Buffer, id, [](GLuint n) { return glIsBuffer(n); }});
  glGenVertexArrays(1, &id);
  glBindVertexArray(id);
  glBindVertexArray(0);
  made.push_back({K::VertexArray, id, [](GLuint n) { return glIsVertexArray(n); }});
  made.push_back({K::Program, glCreateProgram(), [](GLuint n) { return glIsProgram(n); }});
  made.push_back({K::Shader, glCreateShader(GL_FRAGMENT_SHADER), [](GLuint n) { return glIsShader(n); }});

  int key = 0;
  for (const Made& m : made) {
    ASSERT_EQ(m.exists(m.id), GL_TRUE) << static_cast<int>(m.kind);
    gl::DeferDelete(&key, m.kind, m.id);
  }
  // Not current: the deletes wait.
  EGLDisplay display = eglGetCurrentDisplay();
  ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  gl::FlushDeferredDeletes();
  EXPECT_EQ(gl::PendingDeletes(), static_cast<int>(made.size()));
  ASSERT_TRUE(gl::MakeCurrent());
  EXPECT_EQ(gl::PendingDeletes(), 0);
  for (const Made& m : made) EXPECT_EQ(m.exists(m.id), GL_FALSE) << static_cast<int>(m.kind);
}

// The program itself takes a software rasteriser only when told to: where
// the machine has no GPU device the driver is not even loaded (no LLVM in
// the process), and a driver that turns out to draw in software is let go.
namespace {
bool MapsDriver() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libLLVM") != std::string::npos || line.find("_dri.so") != std::string::npos) return true;
  return false;
}
bool HasRenderNode() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().starts_with("renderD")) return true;
  return std::filesystem::exists("/dev/nvidiactl", ec);
}
// Mesa's software driver, which serves wherever it is installed once allowed.
bool MesaSoftwareInstalled() {
  std::error_code ec;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri", "/usr/lib/aarch64-linux-gnu/dri", "/usr/lib64/dri", "/usr/lib/dri"})
    if (std::filesystem::exists(std::filesystem::path(dir) / "swrast_dri.so", ec)) return true;
  return false;
}
enum Outcome { kHardware = 0, kSoftwareServed = 1, kDriverLoaded = 2, kNothingLoaded = 3 };
} // namespace

TEST(GLContext, ASoftwareRasteriserServesOnlyWhenAllowed) {
  const std::pair<const char*, bool> names[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true}, {"Mesa DRI swrast", true},
      {"Software Rasterizer", true}, {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false}, {"", false}, {nullptr, false}};
  for (const auto& [name, software] : names) EXPECT_EQ(gl::IsSoftwareRenderer(name), software) << (name ? name : "null");

  // Both ways of opening, each in a fresh process; the statuses are read
  // after both ran (a death test's child runs the test body up to its own).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int status[2] = {-1, -1};
  for (const bool ahead : {false, true})
    EXPECT_EXIT(
        {
          ::unsetenv("CORVALITH_GL_SOFTWARE");
          if (ahead) gl::PrepareAhead();
          if (gl::Available()) std::exit(gl::IsSoftwareRenderer(gl::RendererName()) ? kSoftwareServed : kHardware);
          std::exit(MapsDriver() ? kDriverLoaded : kNothingLoaded);
        },
        [&](int s) { status[ahead] = s; return true; }, "");
  for (const int ahead : {0, 1}) {
    ASSERT_TRUE(WIFEXITED(status[ahead])) << "ahead " << ahead;
    EXPECT_NE(WEXITSTATUS(status[ahead]), kSoftwareServed) << "ahead " << ahead;
    if (!HasRenderNode()) {
      EXPECT_EQ(WEXITSTATUS(status[ahead]), kNothingLoaded) << "ahead " << ahead;
    }
  }
  // This program allows one (the renderers' tests run everywhere); last, as
  // the children above run the body up to their own statement.
  ASSERT_TRUE(gl::SoftwareAllowed());
  if (MesaSoftwareInstalled()) {
    EXPECT_TRUE(gl::Available()) << "allowed, a software rasteriser serves";
  }
}
