// Writes the modulated delay reads' sinc kernels as a C++ source file: the
// program then carries them as constant data instead of computing them at
// every start. Each value is written as a hexadecimal float, so the carried
// table is bit for bit what the design computes.
#include <cstdio>

#include "engine/timefx/Sinc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sinc_table OUT.cpp\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const vxsinc::Table t = vxsinc::design();
  std::fprintf(out, "// Written by make_sinc_table at build time from vxsinc::design().\n"
                    "#include \"engine/timefx/Sinc.h\"\n\nnamespace vxsinc {\nnamespace {\nconstexpr Table kTable{{{\n");
  for (const auto& row : t.w) {
    std::fprintf(out, "    {{");
    for (std::size_t j = 0; j < row.size(); ++j) std::fprintf(out, "%s%af", j ? ", " : "", static_cast<double>(row[j]));
    std::fprintf(out, "}},\n");
  }
  std::fprintf(out, "}}};\n} // namespace\n\nconst Table& table() { return kTable; }\n\n} // namespace vxsinc\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
