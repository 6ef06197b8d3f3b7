/*
 * Turns table rows into parameter declarations: the row's kind picks the Init call, and its index
 * picks the parameter that receives it.
 */
#include "params/tables/Rows.h"

#include "framework/plugin/IParam.h"

namespace vxparams::tables {

namespace {

constexpr double kSquare = 2.0;
constexpr double kCube = 3.0;

iplug::IParam::Shape shapeOf(Curve curve) {
  switch (curve) {
    case kPow2: return iplug::IParam::ShapePowCurve(kSquare);
    case kPow3: return iplug::IParam::ShapePowCurve(kCube);
    case kExp: return iplug::IParam::ShapeExp();
    // Leaves the switch for the linear return, which also covers a value outside the listed
    // curves.
    case kLin: break;
  }
  return iplug::IParam::ShapeLinear();
}

}  // namespace

void declareRow(ParamTable& params, const Row& row) {
  // The index is not range-checked here, so each row must name an existing parameter.
  iplug::IParam& p = params[row.index];
  switch (row.kind) {
    case Kind::kDouble:
      p.InitDouble(row.name, row.def, row.min, row.max, row.step, row.unit, 0, "", shapeOf(row.curve));
      break;
    case Kind::kInt:
      // The casts drop any fraction, so a default of 2.9 becomes 2.
      p.InitInt(row.name, static_cast<int>(row.def), static_cast<int>(row.min), static_cast<int>(row.max),
                row.unit);
      break;
    case Kind::kEnum:
      p.InitEnum(row.name, static_cast<int>(row.def), row.labels);
      break;
    case Kind::kBool:
      p.InitBool(row.name, row.def >= 0.5, "", 0, "", "off", "on");
      break;
  }
}

// The row is taken by value, so one template row can declare several parameters without being
// altered.
void declareMember(ParamTable& params, Row row, int index, const char* name) {
  row.index = index;
  row.name = name;
  declareRow(params, row);
}

void declareRows(ParamTable& params, std::span<const Row> rows) {
  for (const Row& row : rows) declareRow(params, row);
}

}  // namespace vxparams::tables
