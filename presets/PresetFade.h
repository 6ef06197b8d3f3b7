#pragma once
// How long the UI side waits for the audio side to fade out before a whole
// state change, from what it knows of the audio callbacks.
namespace vxpresets {

inline constexpr int kFadeWaitFloorMs = 40;
inline constexpr int kFadeWaitCeilMs = 400;

// The age (ms) beyond which the last audio stamp means the audio is not
// running: twice the callback interval, or two blocks but at least 3 ms.
int audioStaleMs(double sampleRate, int blockSize, double intervalUs);
// The longest wait for the fade-out: two callbacks plus the 12 ms fade, with
// a fifth to spare, kept within 40..400 ms.
int fadeWaitLimitMs(double sampleRate, int blockSize, double intervalUs);

} // namespace vxpresets
