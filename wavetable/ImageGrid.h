#pragma once
// Pictures to wavetable grids: a bitmap (through stb_image) or an SVG drawing
// (rasterised by librsvg) brought to a bounded pixel grid and scanned into
// 256 frames of 2048 brightness values in 0..1, row by row (frame 0 the
// bottom row) or along concentric rings around the centre.
#include <cstdint>
#include <string>
#include <vector>

namespace vxwt {

inline constexpr int kGridFrames = 256;
inline constexpr int kGridSamples = 2048;
inline constexpr std::size_t kGridSize = static_cast<std::size_t>(kGridFrames) * kGridSamples;
inline constexpr std::uint64_t kMaxFileBytes = 1ull << 30;
inline constexpr std::int64_t kMaxPixels = 33'554'432;
// Pixels a file may hold for each of its bytes: far more than the densest
// compression of a plain picture gives, far fewer than a header that
// promises pixels the file does not hold.
inline constexpr std::int64_t kMaxPixelsPerByte = 16384;
inline constexpr int kSvgRasterSide = 1024;
inline constexpr std::size_t kSvgMaxPathPoints = 50'000;
inline constexpr int kGridMaxWidth = 4096;
inline constexpr int kGridMaxHeight = 512;

// Reads a whole file of 1 byte to 1 GiB.
bool readFileAll(const std::string& path, std::vector<std::uint8_t>& bytes);

// Rasterises an SVG drawing at 1024 pixels on its longer side, composited
// over black: 1 channel (luminance) or 3 (red, green, blue), bytes row-major.
bool rasterizeSvg(const std::string& path, int& width, int& height, int channels, std::vector<std::uint8_t>& out);

// Shrinks a pixel grid by box averaging to at most maxW x maxH; never enlarges.
void areaResizeInPlace(std::vector<float>& grid, int& width, int& height, int maxW, int maxH, int channels);

// The brightness grid (one output) or the colour grids (three outputs) of a
// picture; outputs change only on success, else `why` says what is wrong.
bool decodeImageToWtGrid(const std::string& path, std::vector<float>& out, bool polarScan, std::string* why = nullptr);
bool decodeImageToWtGridRGB(const std::string& path, std::vector<float>& red, std::vector<float>& green,
                            std::vector<float>& blue, bool polarScan, std::string* why = nullptr);
// The same from an already decoded pixel grid (channels adjacent), for tests and callers with pixels.
void scanGrid(std::vector<float> grid, int width, int height, int channels, bool polarScan,
              std::vector<float>* const* outs);

} // namespace vxwt
