#pragma once
// How the process-wide wavetable library finds and reads its files: the
// folder walk that accepts ".wt" and wavetable WAV files, the factory folder's
// search order and the hook that hands both to the library.
#include <functional>
#include <string>
#include <vector>

#include "engine/library/WavetableBank.h"

namespace vxwt {

inline constexpr int kScanMaxChunks = 256;
inline constexpr const char* kLibraryEnv = "VXW_LIBRARY_DIR";

// Walks a folder tree (not into linked folders) and appends every accepted
// file: ".wt" files unopened, ".wav" files whose header shows a wavetable or
// a single cycle. Files with a slot prefix other than 22 go to `slotted`.
void scanWavetableDir(const std::string& root, std::vector<vxnode::ScanCand>& slotted,
                      std::vector<vxnode::ScanCand>& unslotted);

// Whether a WAV file's header makes it a library wavetable.
bool wavHeaderAccepted(const std::string& path);

// The candidates of the factory folder, in search order: $VXW_LIBRARY_DIR,
// then beside the program's binary, then the machine-wide library.
std::vector<std::string> factoryDirCandidates();
// The first candidate that is a folder; empty when none is.
std::string findFactoryDir();
// The machine-wide library folder.
std::string machineLibraryDir();

// Installs the scan, the reader and the folders in a library (the
// process-wide one by default). The user folder comes from the caller,
// which knows the preferences.
void installLibraryIo(std::function<std::string()> userDir,
                      vxnode::WavetableBank& bank = vxnode::WavetableBank::get());
vxnode::WavetableBank::Io libraryIo(std::function<std::string()> factoryDir, std::function<std::string()> userDir);

} // namespace vxwt
