// Writes the factory wavetable set into the folder given on the command line.
#include <cstdio>
#include <string>

#include "wavetable/FactoryShapes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_factory_wavetables FOLDER\n");
    return 2;
  }
  std::string why;
  if (!vxwt::writeFactorySet(argv[1], why)) {
    std::fprintf(stderr, "make_factory_wavetables: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
