#pragma once
// WAV files the sampler streams from disk: the description of the file's
// sound data and the reader of its frame ranges that the engine's stream
// takes, both from the one RIFF reader and its acceptance rules.
#include <memory>
#include <string>

#include "engine/sampler/StreamSample.h"
#include "io/RiffWave.h"

namespace vxio {

// The description of a WAV file's sound data; false when the bytes are not a
// WAV file the reader accepts or hold no whole frame.
bool streamSourceOf(const ByteSource& bytes, vxnode::StreamSource& out);

// A reader that opens the file anew for each range (no handle is kept
// between reads, so a streamed library never runs out of descriptors).
std::unique_ptr<vxnode::StreamFrameReader> wavFrameReader(const vxnode::StreamSource& source);

// Reads the file's header and hands the stream its description, reader and
// first headFrames frames; false (the stream untouched) for a file it cannot stream.
bool openStreamSample(vxnode::StreamSample& stream, const std::string& path, int headFrames);

} // namespace vxio
