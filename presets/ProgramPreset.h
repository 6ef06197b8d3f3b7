#pragma once
// Program preset files (".vxwp"): the instrument's state chunk, compressed
// ("VXZ1") and sealed ("VXWE2") with the preset's metadata in clear. The
// readers also take a sealed raw chunk, an unsealed raw chunk and the older
// "VXPR" layout (magic, version, name, state).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "presets/VXMeta.h"

namespace vxpreset {

// Largest program preset file and state (512 MiB).
inline constexpr std::uint64_t kMaxFileBytes = 536870912ull;
// A legacy name longer than this is skipped, not read.
inline constexpr std::uint32_t kMaxLegacyName = 4096;
inline constexpr char kLegacyMagic[4] = {'V', 'X', 'P', 'R'};

// The texts a failed load shows.
inline constexpr const char* kMsgOpen =
    "Unable to load: the file could not be opened. It may have been moved, renamed or deleted.";
inline constexpr const char* kMsgEmpty = "Unable to load: the file is empty.";
inline constexpr const char* kMsgTooLarge = "Unable to load: the file is too large.";
inline constexpr const char* kMsgShortRead =
    "Unable to load: the file could not be read completely. It may be on a disconnected drive or in use by another "
    "program.";
inline constexpr const char* kMsgCorrupted = "Unable to load: corrupted file.";
inline constexpr const char* kMsgFolder = "Unable to load: that is a folder, not a file.";
inline constexpr const char* kMsgSpecial = "Unable to load: that is not a regular file (a pipe, device or socket).";
inline constexpr const char* kMsgDenied = "Unable to load: permission to read the file is denied.";
inline constexpr const char* kMsgRejected = "Unable to load: the preset file is truncated or corrupted.";

// The whole file for a state chunk and its metadata; false when compression
// or sealing fails.
bool buildProgramFile(const std::uint8_t* chunk, std::size_t len, const vxmeta::PresetMeta& meta,
                      std::vector<std::uint8_t>& out);

// Reads a whole file of at most `maxBytes`, checking its size before
// allocating. On failure `error` holds one of the load messages above.
bool readFileBytes(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out, std::string& error);

// A file's bytes (not legacy) to the state chunk they carry: sealed files
// are opened and a compressed payload expanded; anything unsealed is taken
// as a raw chunk. False with kMsgCorrupted when the seal or stream is bad,
// a sealed file cut inside its header too.
bool programChunkOf(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& chunk, std::string& error);

bool isLegacy(const std::uint8_t* data, std::size_t len);
// The legacy layout; the state length is compared with the bytes present
// before anything is copied.
bool parseLegacy(const std::uint8_t* data, std::size_t len, std::string& name, std::vector<std::uint8_t>& chunk);
std::vector<std::uint8_t> buildLegacy(const std::string& name, const std::uint8_t* chunk, std::size_t len);

// The clear metadata of a program preset file on disk, read from its header
// alone (the preset library's view); false, with meta empty, when the file
// has none or a damaged one.
bool readClearMeta(const std::string& path, vxmeta::PresetMeta& meta);

} // namespace vxpreset
