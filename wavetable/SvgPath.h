#pragma once
// A single cycle drawn in a vector drawing program: the outline of the
// drawing's first path, read as a function of x (left to right is one cycle,
// up is positive) into 512 samples normalised to a peak of 1. Only the `d`
// attribute of the first path element is read; styles, transforms, other
// elements and arcs play no part.
#include <string>
#include <vector>

namespace vxwt {

inline constexpr int kSvgFrameLen = 512;
inline constexpr std::size_t kSvgMaxPoints = 200'000;

// Reads the next number of path data at pos and moves pos past it; false
// (pos unchanged) when no number starts there. A number that does not
// convert, or converts to an infinity or NaN, leaves value as it was.
bool svgParseFloat(const std::string& text, std::size_t& pos, float& value);

// The numbers one segment of a path command takes, either case ("A" 7); 0
// for a close or a letter that is no command.
int svgNumbersOf(char command);

// The points the path data draws, curves flattened.
void svgPathPoints(const std::string& d, std::vector<float>& xs, std::vector<float>& ys);

// The path data of the first path element of an SVG text; false when none.
bool svgFindPathData(const std::string& svg, std::string& d);

// The whole conversion of an SVG text; `out` (512 floats) is written only on
// success. On a refusal `why`, when given, says what the text lacks.
bool svgTextToFrame(const std::string& svg, float* out, std::string* why = nullptr);
// The same from a file.
bool svgFileToFrame(const std::string& path, float* out, std::string* why = nullptr);

// The ".svg" files of one folder (not its sub-folders), sorted by byte order of the paths.
std::vector<std::string> listSvgFolder(const std::string& folder);

} // namespace vxwt
