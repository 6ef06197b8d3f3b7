#pragma once
// The shared text parser: reads what a parameter shows (labels, numbers, numbers
// with a unit) back into a real value. Numbers are read the same in every locale.
#include <string>

#include "framework/plugin/IParam.h"

namespace vxparse {

// Unit classes of a reading.
enum UnitClass : int {
  kUnitNone = 0,
  kUnitTime = 1,     // seconds
  kUnitFreq = 2,     // Hz
  kUnitLevelDb = 3,  // dB
  kUnitPercent = 4,  // percent, 50 % stays 50
};

// Longest number readNum copies; characters beyond it are not part of the number.
inline constexpr int kMaxNumberLen = 64;

struct Canon {
  bool ok = false;
  int unitClass = kUnitNone;
  double value = 0.0;  // in the unit class's base unit
};

// Copy with white space (9..13, 32) trimmed at both ends and ASCII A-Z lower-cased;
// nullptr counts as empty.
std::string lowerTrim(const char* text);

// Reads a decimal number at the very start of text (a comma is the decimal
// separator when the number has no point); on success stores the value and the
// position just after the number.
bool readNum(const char* text, double& value, const char*& end);

// Reads a whole text as a number with an optional unit (ms, s, sec, sn, hz, khz, db, %).
Canon canon(const char* text);

// Text-entry callback of every parameter: accepts the displayed labels of stepped
// parameters and numbers, with or without a unit, of the others.
bool parseParamText(const iplug::IParam& param, const char* text, double& valueOut);

// Text-entry callback of the percent-shown parameters: a bare number is a percentage.
bool percentFirst(const iplug::IParam& param, const char* text, double& valueOut);

}  // namespace vxparse
