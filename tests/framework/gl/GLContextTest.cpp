#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <epoxy/gl.h>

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
          warmDrew = DrawsGreen();
        });
        const bool served = DrawsGreen() && program != 0 && glIsProgram(program) == GL_TRUE && warmDrew;
        std::exit(served ? 0 : 1);
      },
      [&](int status) { warmed = status; return true; }, "");
  if (!WIFEXITED(inPlace) || WEXITSTATUS(inPlace) != 0) GTEST_SKIP() << "no off-screen GL context here";
  EXPECT_TRUE(WIFEXITED(ahead) && WEXITSTATUS(ahead) == 0);
  EXPECT_TRUE(WIFEXITED(warmed) && WEXITSTATUS(warmed) == 0) << "the warmed program serves the UI thread";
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
