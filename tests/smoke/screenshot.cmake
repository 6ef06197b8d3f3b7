# Starts the real program headless with --no-io --screenshot and checks that
# it quits with status 0 and leaves a PNG of the editor's full design size.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/config" "${WORK}/docs" "${WORK}/tmp")
set(out "${WORK}/shot.png")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=SDL_VIDEODRIVER
          HOME=${WORK} XDG_CONFIG_HOME=${WORK}/config XDG_DOCUMENTS_DIR=${WORK}/docs TMPDIR=${WORK}/tmp
          "${EXE}" --no-io --screenshot "${out}"
  TIMEOUT 30
  RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit status ${rc}")
endif()
if(NOT EXISTS "${out}")
  message(FATAL_ERROR "no screenshot written")
endif()
# PNG signature, then the IHDR chunk: width and height as big-endian words.
file(READ "${out}" sig LIMIT 8 HEX)
file(READ "${out}" size OFFSET 16 LIMIT 8 HEX)
if(NOT sig STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "not a PNG: ${sig}")
endif()
if(NOT size STREQUAL "000006360000038a")
  message(FATAL_ERROR "expected 1590 x 906, IHDR size bytes ${size}")
endif()

# Failures say why on standard error and end with a non-zero status: an
# unknown switch, and a screenshot path that cannot be written.
function(expect_failure expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=SDL_VIDEODRIVER
            HOME=${WORK} XDG_CONFIG_HOME=${WORK}/config XDG_DOCUMENTS_DIR=${WORK}/docs TMPDIR=${WORK}/tmp
            "${EXE}" ${ARGN}
    TIMEOUT 30
    RESULT_VARIABLE rc
    ERROR_VARIABLE err)
  if(rc STREQUAL "0")
    message(FATAL_ERROR "${ARGN}: exit status 0")
  endif()
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${ARGN}: standard error lacks \"${expected}\": ${err}")
  endif()
endfunction()
expect_failure("Usage: corvalith [--no-io] [--screenshot PATH]" --frobnicate)
expect_failure("Cannot save the screenshot" --no-io --screenshot "${WORK}/no/such/folder/shot.png")
