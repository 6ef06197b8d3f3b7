#pragma once
// The oscillator report: one small text file that fingerprints everything
// each oscillator consists of (its own table, display data, editor table,
// samples, unison layout, parameters and the modulation routes into it), so
// that two reports around an operation show which parts it changed.
#include <string>

class Corvalith;

namespace vxdev {

// Writes the report to path (nothing for an empty path or a file that
// cannot be made); `flag` is printed on its first line.
void writeOscReport(Corvalith& plug, const std::string& path, bool flag);

} // namespace vxdev
