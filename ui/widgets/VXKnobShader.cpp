#include "ui/widgets/VXKnobShader.h"

#include <epoxy/gl.h>

#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "framework/gl/GLContext.h"

using iplug::igraphics::IBitmap;
using iplug::igraphics::IColor;
namespace gl = iplug::igraphics::gl;

namespace vxknobgl {

namespace {

constexpr int kMaxImages = 64;
constexpr int kMaxPx = 1024;

const char* const kVertex = R"(#version 330 core
void main() {
  vec2 c = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(c, 0.0, 1.0);
})";

// Coordinates in design units around the centre, y down; every edge is
// smoothed over one pixel. Output is premultiplied, as the frame is.
const char* const kFragment = R"(#version 330 core
uniform float uPx;
uniform float uOuter, uBody, uRing, uTrack, uTrackHalf, uArcStart, uArcEnd;
uniform vec4 uBgHi, uBgMid, uBgLo, uBodyHi, uBodyMid, uBodyLo;
out vec4 outColor;
vec4 ramp(vec4 a, vec4 b, vec4 c, float t, float mid) {
  t = clamp(t, 0.0, 1.0);
  return t < mid ? mix(a, b, t / mid) : mix(b, c, (t - mid) / (1.0 - mid));
}
void main() {
  float unit = 2.0 * uOuter / uPx;
  vec2 p = (vec2(gl_FragCoord.x, uPx - gl_FragCoord.y) - 0.5 * uPx) * unit;
  float d = length(p);
  vec4 ring = ramp(uBgHi, uBgMid, uBgLo, length(p - vec2(0.0, -0.3 * uRing)) / (1.3 * uRing), 0.55);
  float ringA = 1.0 - smoothstep(uRing + 1.0 - unit, uRing + 1.0, d);
  float angle = degrees(atan(p.x, -p.y));
  float onTrack = step(uArcStart, angle) * step(angle, uArcEnd) *
                  (1.0 - smoothstep(uTrackHalf - 0.5 * unit, uTrackHalf + 0.5 * unit, abs(d - uTrack)));
  vec4 c = mix(ring, uBgLo, onTrack);
  vec4 body = ramp(uBodyHi, uBodyMid, uBodyLo, length(p - vec2(-0.35, -0.45) * uBody) / (1.6 * uBody), 0.45);
  float bodyA = 1.0 - smoothstep(uBody - unit, uBody, d);
  c = mix(c, body, bodyA);
  float rim = 1.0 - smoothstep(0.4 - 0.5 * unit, 0.4 + 0.5 * unit, abs(d - uBody));
  c = mix(c, uBgLo, rim);
  float a = ringA * c.a;
  outColor = vec4(c.rgb * a, a);
})";

struct Program {
  unsigned id = 0;
  bool tried = false;
};
Program& program() {
  static Program p;
  if (!p.tried) {
    p.tried = true;
    p.id = gl::BuildProgram(kVertex, kFragment);
  }
  return p;
}

using Key = std::tuple<int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       float, float, float, float, float, float, float>;
std::map<Key, IBitmap>& cache() {
  static std::map<Key, IBitmap> m;
  return m;
}
int gRenders = 0;
bool gCairo = false;
// The frame buffer lives as long as the process; its key is the renderer.
const int kOwner = 0;

std::uint32_t Word(const IColor& c) {
  return (static_cast<std::uint32_t>(c.A) << 24) | (static_cast<std::uint32_t>(c.R) << 16) |
         (static_cast<std::uint32_t>(c.G) << 8) | static_cast<std::uint32_t>(c.B);
}

void SetColour(unsigned prog, const char* name, const IColor& c) {
  glUniform4f(glGetUniformLocation(prog, name), c.R / 255.0f, c.G / 255.0f, c.B / 255.0f, c.A / 255.0f);
}

gl::FrameBuffer& frameBuffer() {
  static gl::FrameBuffer fb(&kOwner);
  return fb;
}

// Draws the look into the bound frame buffer.
bool Shade(const Look& k, int px) {
  const unsigned prog = program().id;
  if (!prog || !frameBuffer().Bind(px, px)) return false;
  glDisable(GL_BLEND);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(prog);
  glUniform1f(glGetUniformLocation(prog, "uPx"), static_cast<float>(px));
  const std::pair<const char*, float> floats[] = {{"uOuter", k.outerR}, {"uBody", k.bodyR},
                                                  {"uRing", k.ringR},   {"uTrack", k.trackR},
                                                  {"uTrackHalf", k.trackHalfW}, {"uArcStart", k.arcStart},
                                                  {"uArcEnd", k.arcEnd}};
  for (const auto& [name, v] : floats) glUniform1f(glGetUniformLocation(prog, name), v);
  SetColour(prog, "uBgHi", k.bgHi);
  SetColour(prog, "uBgMid", k.bgMid);
  SetColour(prog, "uBgLo", k.bgLo);
  SetColour(prog, "uBodyHi", k.bodyHi);
  SetColour(prog, "uBodyMid", k.bodyMid);
  SetColour(prog, "uBodyLo", k.bodyLo);
  gl::DrawFullFrame();
  glUseProgram(0);
  return true;
}

bool Render(const Look& k, int px, IBitmap& out) {
  if (!Shade(k, px)) return false;
  ++gRenders;
  return frameBuffer().ReadInto(out);
}

} // namespace

void warmAhead() {
  // The driver compiles a program's code for the state it is first drawn
  // with: one tiny draw here does that off the UI thread's path.
  constexpr int kWarmPx = 4;
  Shade(Look{}, kWarmPx);
}

bool available() { return gl::Available() && program().id != 0; }

int renders() { return gRenders; }

void clearCache() { cache().clear(); }

void drawWithCairo(bool on) { gCairo = on; }
bool drawsWithCairo() { return gCairo; }

const IBitmap* bodyImage(const Look& k, int px) {
  if (px < 1 || px > kMaxPx || gCairo || !available()) return nullptr;
  const Key key{px, Word(k.bgHi), Word(k.bgMid), Word(k.bgLo), Word(k.bodyHi), Word(k.bodyMid), Word(k.bodyLo),
                k.bodyR, k.ringR, k.trackR, k.trackHalfW, k.outerR, k.arcStart, k.arcEnd};
  auto& m = cache();
  // The key holds every input of the shader, so a kept image is what a new
  // render would give: a relayout or a page shown again costs no round trip
  // through the GL renderer.
  if (auto it = m.find(key); it != m.end()) return &it->second;
  // A theme change leaves the old looks behind; they are dropped together.
  if (static_cast<int>(m.size()) >= kMaxImages) m.clear();
  IBitmap image;
  if (!Render(k, px, image)) return nullptr;
  return &m.emplace(key, std::move(image)).first->second;
}

} // namespace vxknobgl
