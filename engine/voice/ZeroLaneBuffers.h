#pragma once
// A core's block render may leave a lane buffer unwritten when every sample
// it would store there is +0, if its caller takes such a buffer as +0 in
// every sample: the caller points this at a byte for the render on its own
// thread, and the render sets bit b of it when it left buffer b so (the
// buffers of a silent source group, which the mix would only read back).
// With no byte given every buffer is written.
#include <cstdint>

namespace vxnode {
inline thread_local std::uint8_t* tZeroLaneBuffers = nullptr;
} // namespace vxnode
