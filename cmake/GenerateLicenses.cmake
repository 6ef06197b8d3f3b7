# Gathers the licences of the libraries the program links (and the font it
# draws with) from the Debian packages' copyright files: the full texts go
# into OUT_TXT, installed beside the program, and a credit table into
# OUT_CPP for the about box. A missing file is reported and left out.
#
# Run with: cmake -DOUT_TXT=<file> -DOUT_CPP=<file> -DDOC_ROOT=<dir> -P GenerateLicenses.cmake
if(NOT DOC_ROOT)
  set(DOC_ROOT "/usr/share/doc")
endif()

# Component name, Debian package.
set(components
  "RtAudio|librtaudio-dev" "RtMidi|librtmidi-dev" "SDL2|libsdl2-dev" "libepoxy|libepoxy-dev"
  "FLAC|libflac-dev" "mpg123|libmpg123-dev" "FFTW|libfftw3-dev"
  "cairo|libcairo2-dev" "FreeType|libfreetype-dev" "librsvg|librsvg2-dev" "EGL|libegl-dev"
  "zlib|zlib1g-dev" "libsodium|libsodium-dev" "stb|libstb-dev" "fast_float|libfast-float-dev"
  "Roboto|fonts-roboto-unhinted")

set(text "Licences of the components Corvalith is built with, from their Debian packages' copyright files.\n")
set(rows "")
set(missing "")
foreach(entry IN LISTS components)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 pkg)
  set(file "${DOC_ROOT}/${pkg}/copyright")
  if(NOT EXISTS "${file}")
    list(APPEND missing "${pkg}")
    continue()
  endif()
  file(READ "${file}" body)
  # The licence of the package's own files: the first "License:" field.
  set(licence "see licences file")
  string(REGEX MATCH "\nLicense: *([^\n]+)" found "\n${body}")
  if(found)
    string(STRIP "${CMAKE_MATCH_1}" licence)
    # The first licence of a long expression; the file has the rest.
    string(REGEX REPLACE " and .*" "" licence "${licence}")
  endif()
  string(REPLACE "\\" "\\\\" licence "${licence}")
  string(REPLACE "\"" "\\\"" licence "${licence}")
  string(APPEND text "\n==== ${name} (Debian package ${pkg}) ====\n\n${body}")
  string(APPEND rows "    {\"${name}\", \"${licence}\"},\n")
endforeach()

if(missing)
  message(WARNING "Licences: no copyright file for: ${missing}; left out of the about box and the licences file")
endif()

file(WRITE "${OUT_TXT}.tmp" "${text}")
file(RENAME "${OUT_TXT}.tmp" "${OUT_TXT}")
file(WRITE "${OUT_CPP}.tmp" "// Made by cmake/GenerateLicenses.cmake at build time; do not edit.
#include \"ui/editor/LicenseCredits.h\"

namespace vxabout {

const std::vector<Credit>& credits() {
  static const std::vector<Credit> kCredits = {
${rows}  };
  return kCredits;
}

} // namespace vxabout
")
file(RENAME "${OUT_CPP}.tmp" "${OUT_CPP}")
