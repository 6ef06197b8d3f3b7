#pragma once
// Included by a test program that checks the GL renderers themselves: lets a
// software rasteriser serve (the program takes one only when told to), so
// the renderers run on a machine without a GPU as well.
#include <cstdlib>

namespace testsupport {
namespace {
[[maybe_unused]] const bool kSoftwareGLAllowed = (::setenv("CORVALITH_GL_SOFTWARE", "1", 0), true);
} // namespace
} // namespace testsupport
