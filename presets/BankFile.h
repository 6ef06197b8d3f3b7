#pragma once
// A bank file (".vxbank"): the program presets of one bank in one file, to
// hand a bank to another machine. Layout, all numbers little-endian:
//
//   8 bytes   "VXBANK1\n"
//   u32       preset count (1 to 4,096)
//   per preset:
//     u16     name length (1 to 255), then the name: the preset's file name
//             without ".vxwp", already safe as a file name, unique in the bank
//     u32     byte count (1 up to the bank's cap), then the program preset
//             file's bytes exactly as they were on disk
//
// Nothing may follow the last preset. A bank is read whole and checked whole
// (every name, every size, every preset's seal) before anything is written;
// an import goes into a new bank folder, never into an existing one, and a
// failure leaves no folder behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxbank {

inline constexpr const char* kExtension = ".vxbank";
inline constexpr char kMagic[8] = {'V', 'X', 'B', 'A', 'N', 'K', '1', '\n'};
inline constexpr std::uint32_t kMaxPresets = 4096;
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::uint64_t kMaxBankBytes = 268435456ull;

struct Entry {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The file bytes of a bank; entries must already be valid.
std::vector<std::uint8_t> encodeBank(const std::vector<Entry>& entries);
// Reads a whole bank; false (and why) when any part is wrong.
bool decodeBank(const std::uint8_t* data, std::size_t size, std::vector<Entry>& out, std::string& why);

// True when a bank name is a factory bank's ("factory", any case, alone or
// followed by a space): such banks are read-only.
bool isFactoryBankName(const std::string& bank);

// Writes the program preset files into one bank file through the save
// helper; names come from the files' names (a repeated one gets " 2", " 3").
bool exportBank(const std::vector<std::string>& presetPaths, const std::string& target, std::string& why);

// The bank folder an import of `bankPath` makes under `presetsRoot`: the
// file's safe name ("Imported Bank" when none), "Imported " before a factory
// name, and " 2", " 3" ... after a name already taken.
std::string importFolderName(const std::string& bankPath, const std::string& presetsRoot);

// Imports a bank file into a new folder under `presetsRoot`, all or nothing;
// `folder` gets the new bank's name and `count` the presets written.
bool importBank(const std::string& bankPath, const std::string& presetsRoot, std::string& folder, int& count,
                std::string& why);

} // namespace vxbank
