#pragma once
// The developer copy of one oscillator onto another from a short text
// "a:b", "a:b:u" (then one undo step) or "a:b:ur" (then undo and redo).
// Oscillators are numbered 1..3; a of 0 or less does nothing at all, and a
// refused copy still takes its undo and redo steps.
#include <string>
#include <string_view>

class Corvalith;
namespace vxapp {
class CustomWaveStore;
}

namespace vxdev {

struct OscCopyText {
  int from = 0, to = 0;
  bool undo = false, redo = false;
};

// False when the text does not start with two decimal integers joined by ':'.
bool parseOscCopyText(std::string_view text, OscCopyText& out);

struct OscCopyResult {
  bool copied = false, undone = false, redone = false;
};

// The copy and its undo and redo steps, at once. The copy refuses while
// loads are in flight: callers wait for them first (the script runner's
// OSCCOPY waits through its own steps).
OscCopyResult applyOscCopy(Corvalith& plug, const OscCopyText& text);

// Appends " YAYIN_BEKLIYOR<k>" for every table k (counted from 1) of the store
// whose edit still waits for publication.
void appendAwaitingPublication(const vxapp::CustomWaveStore& store, std::string& out);
// Publishes every pending table now, then names in `out` those still waiting
// (the second text is not used).
void devApplyShapes(Corvalith& plug, std::string& out, const std::string& unused = {});

} // namespace vxdev
