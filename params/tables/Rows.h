#pragma once
// Parameter rows as plain data, one per index, and the groups that declare them.
// Each group file holds the rows of one part of the instrument in index order;
// declareRows turns a table of rows into framework declarations.
#include <span>

#include "params/ParamTable.h"

namespace vxparams::tables {

using Labels = std::span<const char* const>;

enum class Kind : unsigned char {
  kDouble,
  kInt,
  kEnum,  // declared with its label list
  kBool,  // texts "off" and "on"
};

// Mapping between the normalised and the real value of a double.
enum Curve : unsigned char { kLin, kPow2, kPow3, kExp };

struct Row {
  int index;
  const char* name;
  Kind kind;
  double min;
  double max;
  double def;
  double step;
  const char* unit;
  Curve curve;
  Labels labels;
};

// The LFO rates' minimum is the single-precision 0.01 widened to double, as
// presets have always stored and normalised it.
inline constexpr double kLfoRateMin = static_cast<double>(0.01f);

// Row makers in the column order of the tables: range, default, step, unit, shape.
constexpr Row dbl(int index, const char* name, double min, double max, double def, double step,
                  const char* unit, Curve curve) {
  return {index, name, Kind::kDouble, min, max, def, step, unit, curve, {}};
}
constexpr Row integer(int index, const char* name, int min, int max, int def, const char* unit = "") {
  return {index, name, Kind::kInt, double(min), double(max), double(def), 1.0, unit, kLin, {}};
}
constexpr Row enm(int index, const char* name, Labels labels, int def) {
  return {index, name, Kind::kEnum, 0.0, double(labels.size()) - 1.0, double(def), 1.0, "", kLin, labels};
}
constexpr Row toggle(int index, const char* name, bool def) {
  return {index, name, Kind::kBool, 0.0, 1.0, def ? 1.0 : 0.0, 1.0, "", kLin, {}};
}

// Declares every row of the table on the record of its index.
void declareRows(ParamTable& params, std::span<const Row> rows);
// Declares one row.
void declareRow(ParamTable& params, const Row& row);
// Declares a row of a family at the given index under the given name (the row
// holds the family's format and everything its members share).
void declareMember(ParamTable& params, Row row, int index, const char* name);

// The groups, each declaring its rows and the display callbacks that belong
// right after them. declareAll runs them in this order.
void declareAmplifier(ParamTable& params);
void declareOscillators(ParamTable& params);
void declareFilters(ParamTable& params);
void declareEnvelopes(ParamTable& params);
void declareLfos(ParamTable& params);
void declareModulation(ParamTable& params);
void declareEffectsRouting(ParamTable& params);
void declareDynamics(ParamTable& params);
void declareEq(ParamTable& params);
void declareDistortion(ParamTable& params);
void declareReverbDelay(ParamTable& params);
void declareModulationEffects(ParamTable& params);
void declareGranularAndFilterFx(ParamTable& params);
void declareSampler(ParamTable& params);
void declareArpeggiators(ParamTable& params);
void declareAudioInput(ParamTable& params);
void declareRetired(ParamTable& params);

}  // namespace vxparams::tables
