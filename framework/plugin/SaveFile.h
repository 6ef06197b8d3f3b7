#pragma once
// The one way the program writes a file: whole or not at all.
#include <string>
#include <string_view>

namespace iplug {

// How far a save must have reached when it returns.
enum class SaveDurability {
  // On the disk: the file and its folder are flushed.
  kFlushed,
  // Left to the system to flush, for a copy that is written again wherever it
  // is found missing or empty (a power cut may leave it so); against a program
  // that stops mid-way it is still whole or not there.
  kRewrittenIfLost,
};

// Writes bytes to a unique temporary in the target's folder, fsyncs it and renames it over
// the target. On any failure the old file stays whole, no temporary is left and `error` says why.
bool SaveFileAtomically(const std::string& path, std::string_view bytes, std::string& error,
                        SaveDurability durability = SaveDurability::kFlushed);

// Removes the temporaries that saves killed mid-way left in `folder` and its
// subfolders down to `depth` levels (links are never followed): regular files
// of the temporaries' name shape, last written before `writtenBefore` (Unix
// seconds: the program's own start), that no save holds now (a save holds its
// temporary locked from its creation to its rename). The number removed.
int RemoveLeftTemporaries(const std::string& folder, int depth, double writtenBefore);

// Lets a test choose the temporaries' names ("<path>.tmp.<suffix>"); null restores random ones.
struct SaveFileTestAccess {
  using SuffixSource = std::string (*)();
  static void SetSuffixSource(SuffixSource source);
  // Called with the temporary's path just before a save writes it; null: none.
  using WriteHook = void (*)(const std::string& temporary);
  static void SetWriteHook(WriteHook hook);
  // Makes every write fail with this errno (ENOSPC: a full disk, which root's
  // writes meet too); 0 writes again.
  static void SetWriteError(int err);
  // The flushes (fsync) the saves have made so far.
  static long Flushes();
};

} // namespace iplug
