#pragma once
// WAV files of sample ranges: 16- or 24-bit PCM or 32-bit float, mono or
// stereo, forwards or reversed, written whole through the save helper.
#include <string>
#include <vector>

namespace vxwav {

// The bytes of a WAV file of frames [first, last) (clamped to the left
// channel); stereo when the right channel holds at least `last` samples.
// Bit depths other than 16, 24 and 32 give 24. Empty for no frames, a rate
// below 1,000 Hz or data beyond what a WAV file can hold.
std::string wavRangeBytes(const std::vector<float>& left, const std::vector<float>& right, long long first,
                          long long last, int headerRate, int bits, bool reverse);

// Writes such a file with the rate rounded to whole hertz. False, with a
// reason when asked, on failure; the target is then untouched.
bool writeRange(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, long long first,
                long long last, double rate, int bits, bool reverse, std::string* why = nullptr);

} // namespace vxwav
